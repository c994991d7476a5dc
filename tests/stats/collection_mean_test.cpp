// The collection mean: hand-worked cases (with their formulas), the degenerate ones,
// and generated collections in both hemispheres and of mixed polarity checked against
// the independent computation of the tests' support.
#include "stats/collection_mean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "support/independent_stats.h"
#include "support/lcg_random.h"

namespace vx::test {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

TEST(FisherStatistics, HandWorkedCases) {
    // Two directions 20 degrees apart on one meridian: the mean halfway, R = 2 cos 10,
    // k = 1 / (2 - R), cos alpha-95 = 1 - (2 - R) / R (20 - 1).
    const double r = 2 * std::cos(10 * kDeg);
    FisherStatistics s = fisherStatistics({{0, 30}, {0, 50}});
    EXPECT_EQ(2, s.n);
    EXPECT_NEAR(0, s.declination, 1e-12);
    EXPECT_NEAR(40, s.inclination, 1e-12);
    EXPECT_NEAR(r, s.r, 1e-14);
    ASSERT_TRUE(s.k && s.alpha95);
    EXPECT_NEAR(1 / (2 - r), *s.k, 1e-9);
    EXPECT_NEAR(std::acos(1 - (2 - r) / r * 19) / kDeg, *s.alpha95, 1e-9);

    // Across the 0/360 seam: declination 0 (not 180, not 360), tan I = tan 20 / cos 10.
    s = fisherStatistics({{350, 20}, {10, 20}});
    EXPECT_NEAR(0, s.declination < 180 ? s.declination : s.declination - 360, 1e-12);
    EXPECT_LT(s.declination, 360);
    EXPECT_NEAR(std::atan(std::tan(20 * kDeg) / std::cos(10 * kDeg)) / kDeg, s.inclination, 1e-12);

    // Poles on opposite meridians at latitude 80: the mean is the geographic pole.
    s = fisherStatistics({{0, 80}, {180, 80}});
    EXPECT_NEAR(90, s.inclination, 1e-6);
    EXPECT_NEAR(r, s.r, 1e-14);
}

TEST(FisherStatistics, DegenerateMeans) {
    // N = 0 and N = 1: no cone and no k.
    EXPECT_EQ(0, fisherStatistics({}).n);
    FisherStatistics s = fisherStatistics({{123.4, -56.7}});
    EXPECT_EQ(1, s.n);
    EXPECT_FALSE(s.k);
    EXPECT_FALSE(s.alpha95);
    EXPECT_NEAR(123.4, s.declination, 1e-12);
    EXPECT_NEAR(-56.7, s.inclination, 1e-12);
    // Identical directions: k infinite (left empty), alpha-95 0, whatever the rounding
    // of their resultant.
    for (const UnitDirection d : {UnitDirection{10, 40}, UnitDirection{359.9, -12.3}, UnitDirection{0.1, 89.9}}) {
        s = fisherStatistics({d, d, d});
        EXPECT_FALSE(s.k) << d.declination;
        ASSERT_TRUE(s.alpha95);
        EXPECT_EQ(0, *s.alpha95);
    }
    // Directions so far apart that the cone takes the sphere: 180.
    s = fisherStatistics({{0, 0}, {100, 0}});
    ASSERT_TRUE(s.alpha95);
    EXPECT_EQ(180, *s.alpha95);
}

TEST(CollectionMean, ReversedSitesAreBroughtToNormalPolarity) {
    // A normal site and a reversed one at the antipodes of its direction and VGP: the
    // two coincide once brought over.
    const SiteResult normal{{10, -40}, 70, 280}, reversed{{190, 40}, -70, 100};
    EXPECT_FALSE(isReversed(normal));
    EXPECT_TRUE(isReversed(reversed));
    const CollectionMean mean = collectionMean({normal, reversed});
    EXPECT_EQ(1u, mean.reversed);
    EXPECT_NEAR(10, mean.direction.declination, 1e-9);
    EXPECT_NEAR(-40, mean.direction.inclination, 1e-9);
    EXPECT_NEAR(280, mean.pole.declination, 1e-9);
    EXPECT_NEAR(70, mean.pole.inclination, 1e-9);
    EXPECT_NEAR(2, mean.pole.n, 0);
    // Brought over, the two coincide to the last bits or nearly: no cone to speak of.
    ASSERT_TRUE(mean.pole.alpha95);
    EXPECT_NEAR(0, *mean.pole.alpha95, 1e-5);

    // VGPs across the 0/360 seam: the pole's longitude is 0, in 0 to 360.
    const CollectionMean seam = collectionMean({{{0, 45}, 80, 359}, {{0, 45}, 80, 1}});
    EXPECT_GE(seam.pole.declination, 0);
    EXPECT_LT(seam.pole.declination, 360);
    EXPECT_NEAR(0, seam.pole.declination > 180 ? seam.pole.declination - 360 : seam.pole.declination, 1e-9);
    EXPECT_GT(seam.pole.inclination, 80);
}

double angleDifference(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

TEST(CollectionMean, AgreesWithTheIndependentComputation) {
    // Collections about a pole in each hemisphere and across the seam, with reversed
    // sites among them (their directions and VGPs at the antipodes, scattered).
    struct Collection {
        const char* what;
        double poleLatitude, poleLongitude, declination, inclination;
        int sites;
        double reversedShare;
    };
    const Collection collections[] = {
        {"northern, all normal", 82, 300, 350, 45, 12, 0},
        {"southern sites, mixed", 78, 10, 5, -38, 20, 0.4},
        {"across the seam, mostly reversed", 85, 359, 358, 60, 15, 0.8},
        {"upward directions, mixed", 70, 120, 20, -10, 9, 0.5},
    };
    Random random{20261225};
    for (const Collection& c : collections) {
        SCOPED_TRACE(c.what);
        std::vector<SiteResult> sites;
        std::vector<IndependentSite> independent;
        for (int s = 0; s < c.sites; ++s) {
            double d = std::fmod(c.declination + random.between(-15, 15) + 360, 360);
            double i = std::clamp(c.inclination + random.between(-12, 12), -89.0, 89.0);
            double lat = std::clamp(c.poleLatitude + random.between(-10, 10), 1.0, 89.9);
            double lon = std::fmod(c.poleLongitude + random.between(-20, 20) + 360, 360);
            if (random.uniform() < c.reversedShare) {
                d = std::fmod(d + 180, 360);
                i = -i;
                lat = -lat;
                lon = std::fmod(lon + 180, 360);
            }
            sites.push_back({{d, i}, lat, lon});
            independent.push_back({d, i, lat, lon});
        }
        const CollectionMean mean = collectionMean(sites);
        const auto [direction, pole] = independentCollection(independent);
        EXPECT_EQ(static_cast<double>(c.sites), mean.direction.n);
        EXPECT_LT(angleDifference(static_cast<double>(direction.azimuth), mean.direction.declination), 1e-9);
        EXPECT_NEAR(static_cast<double>(direction.elevation), mean.direction.inclination, 1e-9);
        EXPECT_NEAR(static_cast<double>(direction.alpha95), *mean.direction.alpha95, 1e-9);
        EXPECT_NEAR(1, *mean.direction.k / static_cast<double>(direction.k), 1e-9);
        EXPECT_LT(angleDifference(static_cast<double>(pole.azimuth), mean.pole.declination), 1e-9);
        EXPECT_NEAR(static_cast<double>(pole.elevation), mean.pole.inclination, 1e-9);
        EXPECT_NEAR(static_cast<double>(pole.alpha95), *mean.pole.alpha95, 1e-9);
        EXPECT_NEAR(1, *mean.pole.k / static_cast<double>(pole.k), 1e-9);
        EXPECT_NEAR(static_cast<double>(pole.r), mean.pole.r, 1e-12);
        EXPECT_GE(mean.pole.declination, 0);
        EXPECT_LT(mean.pole.declination, 360);
    }
}

}  // namespace
}  // namespace vx::test
