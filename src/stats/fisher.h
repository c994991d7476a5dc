// Fisher's statistics of the marked directions of a site.
//
// Notation: D, I declination and inclination of a direction; X, Y, Z the sums of
// the unit vectors (north, east, down); N the count, R the resultant length, K the
// precision parameter, alpha-95 the half-angle of the 95 % cone of confidence.
// Degrees at the interface of the data (SampleTable), radians in the MeanResult.
#pragma once

#include "datafile/site_loader.h"
#include "frame/console.h"

namespace vx {

/// One record for the run; each M with marked samples overwrites it, nothing else.
struct MeanResult {
    double n = 0;
    double declination = 0;  // radians, 0 to 2 pi
    double inclination = 0;  // radians, -pi/2 to pi/2
    double r = 0;
    float k = 0;
    double alpha95 = 0;      // radians
    double poleLongitude = 0;  // radians, 0 to 2 pi
    double poleLatitude = 0;   // radians
};

/// The Fisher mean of the rows whose mark is not 0. Returns false, leaving mean as it
/// was, when no row is marked.
bool computeMean(const SampleTable& table, MeanResult& mean);

/// The four result lines at text rows 19 to 22 ("Media:", "Alfa 95=", "R=", "K=").
void showMean(Console& console, const MeanResult& mean);

/// In place of the result lines when M finds no marked sample.
void showNoSampleNotice(Console& console);

/// The notice text of showNoSampleNotice.
inline constexpr const char* kNoSampleNotice = "Nenhuma amostra marcada";

}  // namespace vx
