// The Fisher mean of the marked samples: worked examples, the quadrant rules, the
// single direction, and the degenerate sets (none marked, coincident, opposite,
// widely scattered) that must give finite, sensible values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/run_values.h"
#include "stats/fisher.h"

namespace vx {
namespace {

struct Dir {
    double declination;
    float inclination;
    double mad = 0;
    double mark = 1;
};

SampleTable tableOf(const std::vector<Dir>& dirs) {
    SampleTable table;
    for (const Dir& d : dirs) {
        SampleRow row;
        row.name = "AB1-1";
        row.declination = d.declination;
        row.inclination = d.inclination;
        row.mad = d.mad;
        row.mark = d.mark;
        table.rows.push_back(row);
    }
    return table;
}

MeanResult meanOf(const std::vector<Dir>& dirs) {
    MeanResult mean;
    EXPECT_TRUE(computeMean(tableOf(dirs), mean));
    return mean;
}

double degrees(double radians) { return radians * kRadToDeg; }

TEST(ComputeMean, WorkedExampleIgnoresUnmarkedSamples) {
    // The unmarked rows, far from the others, would move every value if they entered.
    const MeanResult mean = meanOf({{200, -60.0f, 3, 0},
                                    {10, 45.0f, 1},
                                    {20, 50.0f, 2},
                                    {330, 10.0f, 9, 0},
                                    {15, 40.0f, 3}});
    EXPECT_EQ(3, mean.n);
    EXPECT_NEAR(14.848, degrees(mean.declination), 5e-4);
    EXPECT_NEAR(45.070, degrees(mean.inclination), 5e-4);
    EXPECT_NEAR(2.98876, mean.r, 5e-6);
    EXPECT_NEAR(178.0092, mean.k, 5e-5);
    EXPECT_NEAR(9.267, degrees(mean.alpha95), 5e-4);
}

TEST(ComputeMean, DeclinationsStraddlingNorthGiveAMeanNearNorth) {
    const MeanResult mean =
        meanOf({{350, -30.0f}, {10, -35.0f}, {5, -25.0f}, {355, -40.0f}});
    EXPECT_NEAR(0.070, degrees(mean.declination), 5e-4);
    EXPECT_LT(mean.inclination, 0);
}

TEST(ComputeMean, SingleDirectionTakesItsMadAsTheCone) {
    // Only the marked row counts: the unmarked rows after it carry other MADs.
    const MeanResult mean = meanOf({{123, 33.0f, 4.5}, {10, 10.0f, 7.0, 0}, {20, 20.0f, 8.0, 0}});
    EXPECT_EQ(1, mean.n);
    EXPECT_EQ(100000.0f, mean.k);
    EXPECT_DOUBLE_EQ(4.5 * kDegToRad, mean.alpha95);
    EXPECT_NEAR(1.0, mean.r, 1e-12);
    EXPECT_NEAR(123.0, degrees(mean.declination), 1e-9);
    EXPECT_NEAR(33.0, degrees(mean.inclination), 1e-9);
}

TEST(ComputeMean, NoMarkedSampleLeavesTheResultAsItWas) {
    MeanResult mean;
    mean.n = 4;
    mean.declination = 1.25;
    mean.inclination = -0.5;
    mean.r = 3.9;
    mean.k = 55.5f;
    mean.alpha95 = 0.1;
    mean.poleLongitude = 2.0;
    mean.poleLatitude = 1.0;
    const MeanResult before = mean;

    EXPECT_FALSE(computeMean(tableOf({{10, 20.0f, 1, 0}, {30, 40.0f, 2, 0}}), mean));
    EXPECT_FALSE(computeMean(SampleTable{}, mean));
    EXPECT_EQ(before.n, mean.n);
    EXPECT_EQ(before.declination, mean.declination);
    EXPECT_EQ(before.inclination, mean.inclination);
    EXPECT_EQ(before.r, mean.r);
    EXPECT_EQ(before.k, mean.k);
    EXPECT_EQ(before.alpha95, mean.alpha95);
    EXPECT_EQ(before.poleLongitude, mean.poleLongitude);
    EXPECT_EQ(before.poleLatitude, mean.poleLatitude);
}

TEST(ComputeMean, EastComponentExactlyZeroGivesNorthOrSouth) {
    // sin(-D) = -sin(D) exactly, so each pair cancels east-west to exactly zero.
    EXPECT_EQ(0.0, meanOf({{0, 30.0f}}).declination);
    EXPECT_EQ(0.0, meanOf({{10, 30.0f}, {-10, 30.0f}}).declination);
    EXPECT_EQ(kPi, meanOf({{170, 30.0f}, {-170, 30.0f}}).declination);
}

TEST(ComputeMean, CoincidentDirectionsGiveAFiniteHugeKAndNoCone) {
    // 0/0: N - R is exactly 0; 0/-71 three times: R comes out above N by rounding.
    for (const Dir& d : {Dir{0, 0.0f}, Dir{0, -71.0f}, Dir{123.4, 56.7f}}) {
        SCOPED_TRACE(d.inclination);
        const MeanResult mean = meanOf({d, d, d});
        EXPECT_TRUE(std::isfinite(mean.k));
        EXPECT_GE(mean.k, 1e7f);
        EXPECT_TRUE(std::isfinite(mean.alpha95));
        EXPECT_NEAR(0, mean.alpha95, 1e-6);
    }
    const MeanResult exact = meanOf({{0, 0.0f}, {0, 0.0f}});
    EXPECT_EQ(kCoincidentK, exact.k);
    EXPECT_EQ(0, exact.alpha95);
    EXPECT_EQ(2, exact.r);
}

TEST(ComputeMean, OppositeDirectionsGiveTheWidestCone) {
    // The north components cancel exactly, so the zero-divisor guard takes X's place
    // and becomes the resultant length.
    const MeanResult mean = meanOf({{0, 30.0f}, {180, -30.0f}});
    EXPECT_NEAR(kZeroDivisorGuard, mean.r, 1e-9);
    EXPECT_NEAR(0.5f, mean.k, 1e-6f);
    EXPECT_DOUBLE_EQ(kPi, mean.alpha95);
    EXPECT_TRUE(std::isfinite(mean.declination));
    EXPECT_NEAR(0, mean.inclination, 1e-12);
}

TEST(ComputeMean, WidelyScatteredPairsGiveConesBeyondNinetyDegrees) {
    // Two directions on the horizon 60 degrees apart: the cosine of the cone falls
    // below -1, and the cone is the whole sphere. 44 degrees apart: c is about -0.5.
    EXPECT_DOUBLE_EQ(kPi, meanOf({{0, 0.0f}, {60, 0.0f}}).alpha95);
    const MeanResult pair = meanOf({{0, 0.0f}, {44, 0.0f}});
    const double c =
        1 - ((2 - pair.r) * (std::exp(static_cast<double>(2.9957f)) - 1)) / pair.r;
    ASSERT_LT(c, 0);
    EXPECT_GT(degrees(pair.alpha95), 90);
    EXPECT_DOUBLE_EQ(std::acos(c), pair.alpha95);
}

TEST(Alpha95FromCosine, IsTheArcCosineAndTheWholeSphereBelowMinusOne) {
    const double deg = kPi / 180;  // true-pi degrees would differ only in the 12th digit
    EXPECT_EQ(0, alpha95FromCosine(1));
    EXPECT_EQ(0, alpha95FromCosine(1.0000001));
    EXPECT_NEAR(60 * deg, alpha95FromCosine(0.5), 1e-10);
    EXPECT_NEAR(90 * deg, alpha95FromCosine(0), 1e-10);
    EXPECT_NEAR(120 * deg, alpha95FromCosine(-0.5), 1e-10);
    EXPECT_NEAR(180 * deg, alpha95FromCosine(-1), 1e-10);
    EXPECT_EQ(kPi, alpha95FromCosine(-1.0000001));
    EXPECT_EQ(kPi, alpha95FromCosine(-50));
    // Just either side of zero the two forms meet.
    EXPECT_NEAR(alpha95FromCosine(1e-9), alpha95FromCosine(-1e-9), 1e-8);
}

TEST(QuadrantAngle, EachSignCombinationAndTheAxes) {
    EXPECT_EQ(0.0, quadrantAngle(1, 0));
    EXPECT_EQ(0.0, quadrantAngle(1, -0.0));
    EXPECT_EQ(kPi, quadrantAngle(-1, 0));
    EXPECT_DOUBLE_EQ(std::atan(1.0), quadrantAngle(2, 2));
    EXPECT_DOUBLE_EQ(kPi - std::atan(1.0), quadrantAngle(-2, 2));
    EXPECT_DOUBLE_EQ(kPi + std::atan(1.0), quadrantAngle(-2, -2));
    EXPECT_DOUBLE_EQ(2 * kPi - std::atan(1.0), quadrantAngle(2, -2));
    EXPECT_NEAR(kPi / 2, quadrantAngle(kZeroDivisorGuard, 1), 1e-6);
}

}  // namespace
}  // namespace vx
