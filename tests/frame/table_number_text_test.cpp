// The texts of the result tables: shortest round-trip forms in the value's own
// precision, and coordinates rounded below their representation noise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frame/number_text.h"

namespace vx {
namespace {

TEST(ShortestText, ReadsBackAsTheSameValue) {
    EXPECT_EQ("9.3", shortestText(9.3));
    EXPECT_EQ("0.1", shortestText(0.1));
    EXPECT_EQ("-0.0001", shortestText(-0.0001));
    EXPECT_EQ("100000", shortestText(100000.0));
    EXPECT_EQ("1e-07", shortestText(1e-7));
    EXPECT_EQ("-23.258333333333333", shortestText(-(23 + 15.0 / 60 + 30.0 / 3600)));
    EXPECT_EQ("", shortestText(std::numeric_limits<double>::infinity()));
    EXPECT_EQ("", shortestText(std::nan("")));
    for (const double x : {1.0 / 3, 14.848386454378, 1e-7, 359.99999999999994, 3.4028234663852886e38})
        EXPECT_EQ(x, std::stod(shortestText(x))) << x;
}

TEST(ShortestText, SingleValuesInTheirOwnPrecision) {
    // The float -36.9 is the double -36.900001525878906; as the single it is, -36.9.
    EXPECT_EQ("-36.900001525878906", shortestText(static_cast<double>(-36.9f)));
    EXPECT_EQ("-36.9", shortestText(-36.9f));
    EXPECT_EQ("178.0092", shortestText(178.0092f));
    EXPECT_EQ("100000", shortestText(100000.0f));
    for (const float x : {0.1f, 45.6f, -89.99f, 1e-6f, 3.4028235e38f}) EXPECT_EQ(x, std::stof(shortestText(x))) << x;
}

TEST(RoundedText, CoordinatesWithoutTheDivisionsNoise) {
    // 35 degrees 22 minutes 24.24 seconds.
    const double latitude = 35 + 22.0 / 60 + 24.24 / 3600;
    EXPECT_NE("35.3734", shortestText(latitude));
    EXPECT_EQ("35.3734", roundedText(latitude, 9));
    EXPECT_EQ("-23.258333333", roundedText(-(23 + 15.0 / 60 + 30.0 / 3600), 9));
    EXPECT_EQ("312.916666667", roundedText(360 - (47 + 5.0 / 60), 9));
    EXPECT_EQ("0", roundedText(-1e-12, 9));
    EXPECT_EQ("358", roundedText(358.0, 9));
    EXPECT_EQ("9.3", roundedText(9.26, 1));
    EXPECT_EQ("", roundedText(std::numeric_limits<double>::infinity(), 9));
}

}  // namespace
}  // namespace vx
