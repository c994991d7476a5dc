// The virtual geomagnetic pole of a mean direction: worked examples in all four
// hemispheres of site position, and the far-side pole.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/run_values.h"
#include "stats/pole.h"

namespace vx {
namespace {

struct PoleCase {
    const char* what;
    double declination, inclination;    // degrees
    double siteLatitude, siteLongitude;  // degrees
    double poleLongitude, poleLatitude;  // degrees, expected
};

MeanResult poleOf(double declination, double inclination, double latitude, double longitude) {
    MeanResult mean;
    mean.declination = declination * kDegToRad;
    mean.inclination = inclination * kDegToRad;
    SiteHeader site;
    site.latitude = latitude;
    site.longitude = longitude;
    computePole(site, mean);
    return mean;
}

TEST(ComputePole, WorkedExamples) {
    const PoleCase cases[] = {
        {"southern and western site", 350.0, -40.0, -23.5, -46.6, 226.018, 80.776},
        {"northern and eastern site", 14.848, 45.070, 40.0, 10.0, 142.808, 71.804},
    };
    for (const PoleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MeanResult mean = poleOf(c.declination, c.inclination, c.siteLatitude, c.siteLongitude);
        EXPECT_NEAR(c.poleLongitude, mean.poleLongitude * kRadToDeg, 5e-4);
        EXPECT_NEAR(c.poleLatitude, mean.poleLatitude * kRadToDeg, 5e-4);
    }
}

TEST(ComputePole, LeavesTheMeanDirectionAlone) {
    const MeanResult mean = poleOf(14.848, 45.070, 40.0, 10.0);
    EXPECT_DOUBLE_EQ(14.848 * kDegToRad, mean.declination);
    EXPECT_DOUBLE_EQ(45.070 * kDegToRad, mean.inclination);
}

TEST(ComputePole, FarSidePoleLiesOppositeTheSiteLongitude) {
    // Northward at a site 20 degrees from the geographic pole, with a palaeolatitude
    // lambda of about 41 degrees: the pole lies 90 - lambda away, beyond the geographic
    // pole, on the meridian opposite the site's, at latitude lambda + 20.
    const MeanResult mean = poleOf(0.0, 60.0, 70.0, 20.0);
    const double lambda = std::atan(0.5 * std::tan(60.0 * kDegToRad)) * kRadToDeg;
    EXPECT_NEAR(200.0, mean.poleLongitude * kRadToDeg, 1e-6);
    EXPECT_NEAR(lambda + 20.0, mean.poleLatitude * kRadToDeg, 1e-6);
}

TEST(ComputePole, LongitudeStaysWithinZeroTo360) {
    for (double longitude : {-179.0, -90.0, -1.0, 0.0, 1.0, 90.0, 179.0}) {
        for (double declination : {0.0, 90.0, 180.0, 270.0, 359.0}) {
            const MeanResult mean = poleOf(declination, -30.0, -45.0, longitude);
            EXPECT_GE(mean.poleLongitude, 0.0);
            EXPECT_LT(mean.poleLongitude, 2 * kPi);
        }
    }
}

TEST(ComputePole, EastComponentExactlyZeroGivesLongitudeZero) {
    // A site at the north pole on longitude 90 with a mean declination of three
    // right angles: every rotation is exact and the east component is exactly zero.
    MeanResult mean;
    mean.declination = 3.0 * kPi / 2.0;
    mean.inclination = 30.0 * kDegToRad;
    SiteHeader site;
    site.latitude = 90.0;
    site.longitude = 90.0;
    computePole(site, mean);
    EXPECT_EQ(0.0, mean.poleLongitude);
}

}  // namespace
}  // namespace vx
