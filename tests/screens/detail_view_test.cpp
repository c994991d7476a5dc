// The detail view: the window fitted to the directions, the symbols that tell marked
// from unmarked and the hemispheres apart, the cursor's direction, the mean's circle,
// and the analysis screen given back exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/run_values.h"
#include "screens/detail_view.h"
#include "screens/screen_fixture.h"
#include "screens/site_screen.h"

namespace vx::test {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

SampleRow direction(double d, float i, double mark = 0) {
    SampleRow row;
    row.name = "PA1-a";
    row.declination = d;
    row.inclination = i;
    row.mad = 1;
    row.steps = "0,100";
    row.stepRangeLabel = "(0-100)";
    row.mark = mark;
    return row;
}

/// The Lambert equal-area point of a direction worked by hand: radius sqrt(2) sin of
/// half the angle from the vertical, x east, y north.
std::pair<double, double> handPoint(double d, double i) {
    const double r = std::sqrt(2.0) * std::sin((90 - std::fabs(i)) * kDeg / 2);
    return {r * std::sin(d * kDeg), r * std::cos(d * kDeg)};
}

PixelPoint pixelOf(const NetWindow& window, double d, double i) {
    const auto [x, y] = handPoint(d, i);
    return detailPixel(window, x, y);
}

std::uint8_t pixelAt(const ScreenBuffer& screen, PixelPoint at) {
    return screen.pixel(static_cast<int>(std::nearbyint(at.x)), static_cast<int>(std::nearbyint(at.y)));
}

struct FitCase {
    const char* name;
    std::vector<SampleRow> rows;
    double largestHalfSide;  // the window is at most this large
    bool wholeNet;
};

class DetailFit : public testing::TestWithParam<FitCase> {};

TEST_P(DetailFit, EveryDirectionInsideTheFrame) {
    const FitCase& c = GetParam();
    SampleTable table;
    table.rows = c.rows;
    const NetWindow window = fitNetWindow(table);
    EXPECT_LE(window.halfSide, c.largestHalfSide);
    EXPECT_GE(window.halfSide, 0.035);  // never blown up past some 3 degrees
    if (c.wholeNet) {
        EXPECT_EQ(0, window.x);
    }
    for (const SampleRow& row : table.rows) {
        const PixelPoint at = pixelOf(window, row.declination, row.inclination);
        EXPECT_GT(at.x, 4 + 5) << row.declination;
        EXPECT_LT(at.x, 428 - 5) << row.declination;
        EXPECT_GT(at.y, 10 + 2) << row.inclination;
        EXPECT_LT(at.y, 188 - 2) << row.inclination;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetailFit,
    testing::Values(
        // A cluster of two degrees fills the frame: thirty times the whole net.
        FitCase{"TightCluster", {direction(180.4, 45.2f), direction(182, 46.8f), direction(179.6, 45.7f)}, 0.05, false},
        FitCase{"OneDirection", {direction(10, -60)}, 0.035, false},
        // Directions over both hemispheres and all round: the whole net.
        FitCase{"Spread", {direction(0, 10), direction(90, -5), direction(180, 20), direction(270, 0)}, 1.08, true},
        FitCase{"ExampleSite", {direction(348, -36.9f), direction(358.9f, -36.7f), direction(336.7, -34.9f),
                                direction(5.1, -36.6f)}, 0.3, false}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(DetailTicks, SpacingFollowsTheWindow) {
    EXPECT_EQ(30, tickSpacing({0, 0, 1.08}));
    EXPECT_EQ(1, tickSpacing({0.5, 0.5, 0.035}));
    const double spacing = tickSpacing({0, -0.6, 0.19});
    EXPECT_GE(spacing, 2);
    EXPECT_LE(spacing, 10);
}

struct Drawn {
    SampleTable table;
    NetWindow window;
    ScreenBuffer screen;
};

/// Three directions: a marked one below the horizontal, an unmarked one above it, an
/// unmarked one below it; the cursor on row k.
Drawn drawn(std::size_t k, const MeanResult* mean) {
    Drawn d;
    d.table.rows = {direction(10, 40, 1), direction(30, -40), direction(20, 30)};
    d.window = fitNetWindow(d.table);
    auto console = scriptedConsole("");
    GlyphCursor glyph;
    const SiteHeader header;
    drawDetailView(*console, glyph, DetailView{header, d.table, mean}, k);
    d.screen = console->screen();
    return d;
}

TEST(DetailSymbols, MarkedSquaresUnmarkedCirclesFilledBelow) {
    const Drawn d = drawn(1, nullptr);
    const PixelPoint marked = pixelOf(d.window, 10, 40);
    const PixelPoint upper = pixelOf(d.window, 30, -40);
    const PixelPoint lower = pixelOf(d.window, 20, 30);
    // A square has its corners, a circle none.
    EXPECT_EQ(1, pixelAt(d.screen, {marked.x + 4, marked.y + 2}));
    EXPECT_EQ(0, pixelAt(d.screen, {upper.x + 4, upper.y + 2}));
    EXPECT_EQ(0, pixelAt(d.screen, {lower.x + 4, lower.y + 2}));
    // Filled in the lower hemisphere, open in the upper one.
    EXPECT_EQ(1, pixelAt(d.screen, marked));
    EXPECT_EQ(1, pixelAt(d.screen, lower));
    EXPECT_EQ(0, pixelAt(d.screen, upper));
    EXPECT_EQ(1, pixelAt(d.screen, {upper.x + 4, upper.y}));  // its outline
}

TEST(DetailCursor, HighlightAndValuesOfTheDirectionUnderIt) {
    for (const std::size_t k : {1u, 3u}) {
        const Drawn d = drawn(k, nullptr);
        const PixelPoint first = pixelOf(d.window, 10, 40), third = pixelOf(d.window, 20, 30);
        EXPECT_EQ(k == 1 ? 1 : 0, pixelAt(d.screen, {first.x + 13, first.y})) << k;
        EXPECT_EQ(k == 3 ? 1 : 0, pixelAt(d.screen, {third.x + 13, third.y})) << k;
        EXPECT_EQ(k == 1 ? "D=  10.0  I=  40.0" : "D=  20.0  I=  30.0", trimmed(textRow(d.screen, 12, 56, 25)));
    }
}

TEST(DetailMean, ConfidenceCircleOnlyForTwoOrMoreAndUnderNinety) {
    MeanResult mean;
    // In radians as the statistics give them, with the program's own factor.
    mean.declination = 23 * kDegToRad;
    mean.inclination = 33 * kDegToRad;
    const auto drawnWith = [&mean](double n, double alpha95) {
        mean.n = n;
        mean.alpha95 = alpha95 * kDegToRad;
        return drawn(1, &mean);
    };
    const Drawn withCircle = drawnWith(3, 5), one = drawnWith(1, 5), wide = drawnWith(3, 90);
    // The circle passes through the direction alpha-95 steeper than the mean.
    const PixelPoint onCircle = pixelOf(withCircle.window, 23, 38);
    EXPECT_EQ(1, pixelAt(withCircle.screen, onCircle));
    EXPECT_EQ(0, pixelAt(one.screen, onCircle));
    // Without a circle the nets are the same, the mean's star included.
    EXPECT_EQ("", pixelDifferences(wide.screen, one.screen, 0, 0, 430, 199));
    const PixelPoint at = pixelOf(one.window, 23, 33);
    EXPECT_EQ(1, pixelAt(one.screen, {at.x + 7, at.y}));
    EXPECT_EQ("circulo: alfa 95", trimmed(textRow(withCircle.screen, 17, 56, 25)));
    EXPECT_EQ("sem circulo: N=1", trimmed(textRow(one.screen, 17, 56, 25)));
    EXPECT_EQ("sem circulo: alfa>=90", trimmed(textRow(wide.screen, 17, 56, 25)));
}

TEST(DetailView, GivesBackTheScreenExactlyAsItWas) {
    SampleTable table;
    table.rows = {direction(10, 40, 1), direction(30, -40), direction(20, 30)};
    auto console = scriptedConsole("Down Down Idle:2 M G d");
    GlyphCursor glyph{7, 33};
    SiteHeader header;
    showSite(*console, glyph, header, table);
    glyph = {7, 33};
    const ScreenBuffer before = console->screen();
    std::size_t k = 1;
    runDetailView(*console, glyph, DetailView{header, table, nullptr}, k);
    EXPECT_EQ(3u, k);  // moved by the arrows; M and G did nothing here
    EXPECT_EQ(before.pixels, console->screen().pixels);
    EXPECT_EQ(before.text, console->screen().text);
    EXPECT_EQ(before.cursorRow, console->screen().cursorRow);
    EXPECT_EQ(before.cursorColumn, console->screen().cursorColumn);
    EXPECT_EQ(7, glyph.row);
    EXPECT_EQ(33, glyph.column);
}

}  // namespace
}  // namespace vx::test
