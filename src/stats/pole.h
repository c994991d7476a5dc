// The virtual geomagnetic pole of a mean direction, under the geocentric axial
// dipole: site latitude and longitude in degrees (SiteHeader), the rest radians.
#pragma once

#include "datafile/field_reader.h"
#include "frame/console.h"
#include "stats/fisher.h"

namespace vx {

/// Fills mean.poleLongitude (0 to 2 pi) and mean.poleLatitude from the mean
/// direction and the site position.
void computePole(const SiteHeader& site, MeanResult& mean);

/// "Polo: " with the pole longitude and latitude in degrees at row 19, column 24.
void showPole(Console& console, const MeanResult& mean);

}  // namespace vx
