// Fisher's statistics of the marked directions of a site.
//
// Notation: D, I declination and inclination of a direction; X, Y, Z the sums of
// the unit vectors (north, east, down); N the count, R the resultant length, K the
// precision parameter, alpha-95 the half-angle of the 95 % cone of confidence.
// Degrees at the interface of the data (SampleTable), radians in the MeanResult.
#pragma once

#include <limits>

#include "datafile/sample_table.h"
#include "stats/mean_result.h"

namespace vx {

/// The Fisher mean of the rows whose mark is not 0. Returns false, leaving mean as it
/// was, when no row is marked.
bool computeMean(const SampleTable& table, MeanResult& mean);

/// The single-precision 1E-07 that stands in for a divisor that is exactly zero.
inline constexpr double kZeroDivisorGuard = static_cast<double>(1E-07f);

/// K of directions that coincide (N - R zero or below through rounding): the largest
/// finite single, above any K the formula can give for N - R > 0.
inline constexpr float kCoincidentK = std::numeric_limits<float>::max();

/// The angle of the vector (x, y) from the x axis towards the y axis, 0 to 2 pi
/// (0 for y = 0 and x > 0, pi for y = 0 and x < 0); x must not be 0.
double quadrantAngle(double x, double y);

/// alpha-95 in radians from its cosine c: arccos c for c in [-1, 1], pi below -1,
/// 0 above 1.
double alpha95FromCosine(double c);

}  // namespace vx
