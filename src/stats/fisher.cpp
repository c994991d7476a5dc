// Fisher mean direction, precision and cone of confidence of the marked samples.
//
// Notation: D, I a sample's declination and inclination (degrees, I single
// precision); X, Y, Z the sums of cos D cos I, sin D cos I, sin I (radians inside);
// H the horizontal resultant; N the count, R the resultant length; c the cosine of
// alpha-95. pi is the program's own kPi, and 2 pi means 2.0 * kPi.
#include "stats/fisher.h"

#include <cmath>

#include "frame/run_values.h"

namespace vx {
namespace {

// ln 20 for the 95 % level, at its single-precision value, and K of a lone direction.
constexpr double kLn20 = static_cast<double>(2.9957f);
constexpr float kSingleDirectionK = 100000.0f;

}  // namespace

double quadrantAngle(double x, double y) {
    const double a = std::atan(std::fabs(y / x));
    if (y >= 0) return x < 0 ? kPi - a : a;
    return x < 0 ? kPi + a : 2.0 * kPi - a;
}

double alpha95FromCosine(double c) {
    if (c < -1) return kPi;
    if (c > 1) return 0;
    // For c > 0 the arctangent form equals arccos c and is kept for its exact digits;
    // for c <= 0 it would fold the cone back below 90 degrees, so arccos takes over.
    if (c > 0) return std::atan(std::sqrt(1.0 / (c * c) - 1.0));
    return std::acos(c);
}

bool computeMean(const SampleTable& table, MeanResult& mean) {
    double n = 0, x = 0, y = 0, z = 0, lastMad = 0;
    for (const SampleRow& row : table.rows) {
        if (row.mark == 0) continue;
        n += 1;
        const double d = row.declination * kDegToRad;
        const double i = static_cast<double>(row.inclination) * kDegToRad;
        x += std::cos(d) * std::cos(i);
        y += std::sin(d) * std::cos(i);
        z += std::sin(i);
        lastMad = row.mad;
    }
    if (n == 0) return false;

    double h = std::sqrt(x * x + y * y);
    if (h == 0) h = kZeroDivisorGuard;
    const double inclination = std::atan(z / h);
    // The replaced X also enters R.
    if (x == 0) x = kZeroDivisorGuard;
    const double declination = quadrantAngle(x, y);
    const double r = std::sqrt(x * x + y * y + z * z);

    float k;
    double alpha95;
    if (n == 1) {
        // The sample's own MAD stands in for the cone of a single direction.
        k = kSingleDirectionK;
        alpha95 = lastMad * kDegToRad;
    } else if (n - r <= 0) {
        // Coincident directions: K is unbounded and the cone has no width.
        k = kCoincidentK;
        alpha95 = 0;
    } else {
        k = static_cast<float>((n - 1) / (n - r));
        const double c = 1 - ((n - r) * (std::exp(kLn20 / (n - 1)) - 1)) / r;
        alpha95 = alpha95FromCosine(c);
    }

    mean.n = n;
    mean.declination = declination;
    mean.inclination = inclination;
    mean.r = r;
    mean.k = k;
    mean.alpha95 = alpha95;
    return true;
}

}  // namespace vx
