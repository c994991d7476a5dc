// The result lines of M on the site analysis screen: the mean, its confidence and
// the pole, at text rows 19 to 22.
#pragma once

#include "frame/console.h"
#include "stats/fisher.h"

namespace vx {

/// The four result lines at text rows 19 to 22 ("Media:", "Alfa 95=", "R=", "K=").
void showMean(Console& console, const MeanResult& mean);

/// In place of the result lines when M finds no marked sample.
void showNoSampleNotice(Console& console);

/// The notice text of showNoSampleNotice.
inline constexpr const char* kNoSampleNotice = "Nenhuma amostra marcada";

/// "Polo: " with the pole longitude and latitude in degrees at row 19, column 24.
void showPole(Console& console, const MeanResult& mean);

}  // namespace vx
