// The virtual geomagnetic pole of a mean direction, under the geocentric axial
// dipole: site latitude and longitude in degrees (SiteHeader), the rest radians.
#pragma once

#include "datafile/site_header.h"
#include "stats/mean_result.h"

namespace vx {

/// Fills mean.poleLongitude (0 to 2 pi) and mean.poleLatitude from the mean
/// direction and the site position.
void computePole(const SiteHeader& site, MeanResult& mean);

}  // namespace vx
