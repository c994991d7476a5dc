// Random direction sets (fixed seed) against an independent computation of the
// textbook formulas: the mean by atan2/asin of the vector sum, alpha-95 from
// cos a95 = 1 - (N - R)/R (20^(1/(N-1)) - 1), and the pole by the spherical triangle.
// The program's own ln 20 (2.9957 in single precision) and pi are used here too, so
// that the two agree to rounding; the true ln 20 is checked separately.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/run_values.h"
#include "stats/fisher.h"
#include "stats/pole.h"

namespace vx {
namespace {

constexpr double kTolerance = 1e-6;  // degrees
const double kProgramTwenty = std::exp(2.995699882507324);

// Uniform in [0, 1) from the raw engine output, which is the same on every library.
double uniform(std::mt19937& engine) { return engine() / 4294967296.0; }

double wrap360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// Angles on a circle: 359.9999999 and 0 are neighbours.
double circularDifference(double a, double b) {
    const double d = std::fabs(wrap360(a) - wrap360(b));
    return std::min(d, 360.0 - d);
}

struct DirectionSet {
    std::vector<double> declinations;
    std::vector<float> inclinations;
};

// Directions scattered around a random mean; spread runs from tight clusters to
// sets spread over the whole sphere.
DirectionSet randomSet(std::mt19937& engine) {
    const double u = uniform(engine);
    const int n = 2 + static_cast<int>(u * u * 24);  // small sets more often
    const double md = uniform(engine) * 2 * kPi;
    const double mi = std::asin(2 * uniform(engine) - 1);
    const double spread = 0.02 * std::pow(250.0, uniform(engine));
    DirectionSet set;
    for (int j = 0; j < n; ++j) {
        double x = std::cos(md) * std::cos(mi) + spread * (uniform(engine) - 0.5);
        double y = std::sin(md) * std::cos(mi) + spread * (uniform(engine) - 0.5);
        double z = std::sin(mi) + spread * (uniform(engine) - 0.5);
        const double length = std::sqrt(x * x + y * y + z * z);
        set.declinations.push_back(wrap360(std::atan2(y, x) * 180 / kPi));
        set.inclinations.push_back(static_cast<float>(std::asin(z / length) * 180 / kPi));
    }
    return set;
}

struct TextbookMean {
    double declination, inclination, r, alpha95;  // degrees, except r
    float k;
};

TextbookMean textbookMean(const DirectionSet& set, double twenty) {
    const double n = static_cast<double>(set.declinations.size());
    double x = 0, y = 0, z = 0;
    for (std::size_t j = 0; j < set.declinations.size(); ++j) {
        const double d = set.declinations[j] * kPi / 180;
        const double i = static_cast<double>(set.inclinations[j]) * kPi / 180;
        x += std::cos(i) * std::cos(d);
        y += std::cos(i) * std::sin(d);
        z += std::sin(i);
    }
    TextbookMean m;
    m.r = std::sqrt(x * x + y * y + z * z);
    m.declination = wrap360(std::atan2(y, x) * 180 / kPi);
    m.inclination = std::asin(z / m.r) * 180 / kPi;
    m.k = static_cast<float>((n - 1) / (n - m.r));
    const double c = 1 - (n - m.r) / m.r * (std::pow(twenty, 1 / (n - 1)) - 1);
    m.alpha95 = c < -1 ? 180.0 : std::acos(c) * 180 / kPi;
    return m;
}

TEST(ReferenceTable, MeanMatchesTheTextbookFormulas) {
    std::mt19937 engine(20240517);
    int narrow = 0, beyondRightAngle = 0, wholeSphere = 0;
    double worstTrueTwenty = 0;
    for (int s = 0; s < 400; ++s) {
        const DirectionSet set = randomSet(engine);
        SampleTable table;
        for (std::size_t j = 0; j < set.declinations.size(); ++j) {
            SampleRow row;
            row.declination = set.declinations[j];
            row.inclination = set.inclinations[j];
            row.mark = 1;
            table.rows.push_back(row);
        }
        MeanResult mean;
        ASSERT_TRUE(computeMean(table, mean));
        const TextbookMean expected = textbookMean(set, kProgramTwenty);
        SCOPED_TRACE(testing::Message() << "set " << s << ", N " << mean.n);

        EXPECT_EQ(static_cast<double>(set.declinations.size()), mean.n);
        EXPECT_LT(circularDifference(expected.declination, mean.declination * kRadToDeg), kTolerance);
        EXPECT_NEAR(expected.inclination, mean.inclination * kRadToDeg, kTolerance);
        EXPECT_NEAR(expected.r, mean.r, 1e-12);
        EXPECT_FLOAT_EQ(expected.k, mean.k);
        EXPECT_NEAR(expected.alpha95, mean.alpha95 * kRadToDeg, kTolerance);

        const double alpha = expected.alpha95;
        if (alpha < 45) {
            ++narrow;
            const double trueTwenty = textbookMean(set, 20.0).alpha95;
            worstTrueTwenty = std::max(worstTrueTwenty, std::fabs(trueTwenty - mean.alpha95 * kRadToDeg));
        } else if (alpha > 90 && alpha < 180) {
            ++beyondRightAngle;
        } else if (alpha == 180) {
            ++wholeSphere;
        }
    }
    // The table reaches every regime of the cone.
    EXPECT_GT(narrow, 0);
    EXPECT_GT(beyondRightAngle, 0);
    EXPECT_GT(wholeSphere, 0);
    // The program's ln 20 moves cones below 45 degrees by under a thousandth of a degree;
    // wider cones, where alpha-95 says little, move by a few thousandths.
    EXPECT_LT(worstTrueTwenty, 1e-3);
}

// The pole by the spherical triangle: p the magnetic colatitude (cot p = tan I / 2),
// the pole latitude from the cosine rule, beta the longitude difference.
void textbookPole(double d, double i, double siteLat, double siteLon, double& poleLon,
                  double& poleLat) {
    const double rad = kPi / 180;
    d *= rad;
    i *= rad;
    const double ls = siteLat * rad;
    const double p = std::atan2(2 * std::cos(i), std::sin(i));
    const double sinLp = std::sin(ls) * std::cos(p) + std::cos(ls) * std::sin(p) * std::cos(d);
    const double lp = std::asin(std::clamp(sinLp, -1.0, 1.0));
    const double sinBeta = std::sin(p) * std::sin(d) / std::cos(lp);
    const double beta = std::asin(std::clamp(sinBeta, -1.0, 1.0)) / rad;
    poleLat = lp / rad;
    poleLon = std::cos(p) >= std::sin(ls) * std::sin(lp) ? siteLon + beta : siteLon + 180 - beta;
    poleLon = wrap360(poleLon);
}

TEST(ReferenceTable, PoleMatchesTheSphericalTriangle) {
    std::mt19937 engine(19620415);
    for (int s = 0; s < 400; ++s) {
        const double d = uniform(engine) * 360;
        const double i = uniform(engine) * 178 - 89;
        SiteHeader site;
        site.latitude = uniform(engine) * 178 - 89;
        site.longitude = uniform(engine) * 360 - 180;
        MeanResult mean;
        mean.declination = d * kDegToRad;
        mean.inclination = i * kDegToRad;
        computePole(site, mean);

        double lon = 0, lat = 0;
        textbookPole(d, i, site.latitude, site.longitude, lon, lat);
        SCOPED_TRACE(testing::Message() << "D " << d << " I " << i << " site " << site.latitude
                                        << "/" << site.longitude);
        EXPECT_GE(mean.poleLongitude, 0);
        EXPECT_LT(mean.poleLongitude, 2 * kPi);
        EXPECT_NEAR(lat, mean.poleLatitude * kRadToDeg, kTolerance);
        EXPECT_LT(circularDifference(lon, mean.poleLongitude * kRadToDeg), kTolerance);
    }
}

}  // namespace
}  // namespace vx
