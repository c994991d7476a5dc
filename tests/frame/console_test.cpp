// Drawing on the screen buffer: pixels, styled lines, boxes, circles, the text grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "frame/console.h"
#include "frame/text_font.h"
#include "headless/scripted_console.h"

namespace vx {
namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Gathers the set pixels as (x, y) pairs in an ordered set, so two pictures compare equal whatever
// order their pixels were drawn in. It reads the pixels alone; the tests that care about the lit
// map compare it separately.
PixelSet setPixels(const ScreenBuffer& screen) {
    PixelSet result;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            if (screen.pixel(x, y)) result.insert({x, y});
    return result;
}

/// The x of the set pixels on row y.
std::set<int> rowPixels(const ScreenBuffer& screen, int y) {
    std::set<int> result;
    for (int x = 0; x < kScreenWidth; ++x)
        if (screen.pixel(x, y)) result.insert(x);
    return result;
}

// Rows and columns of the grid count from 1 but the string counts from 0, so column c is at index
// c - 1. The result has one character per column, blanks included, which is why substr(78) later
// means columns 79 and 80.
std::string rowText(const ScreenBuffer& screen, int row) {
    std::string text;
    for (int column = 1; column <= kTextColumns; ++column) text += screen.textAt(row, column);
    return text;
}

// Gives each test a console of its own with nothing drawn on it. Tests that compare two pictures,
// or need a clean screen for each case, make further ScriptedConsole objects rather than clear
// this one.
class ConsoleTest : public ::testing::Test {
protected:
    ScriptedConsole console{{}};
    const ScreenBuffer& screen() const { return console.screen(); }
};

// --- points ---

TEST_F(ConsoleTest, PointsRoundToNearestWithHalvesToEven) {
    // A half goes to the even neighbour: 2.5 gives 2 while 3.5 gives 4, and 0.5 gives 0 while 1.5
    // gives 2. Both -0.5 and -0.4 become 0 and so still land on the screen.
    const struct {
        float x, y;
        Pixel expected;
    } cases[] = {
        {2.5f, 3.5f, {2, 4}},     {1.5f, 0.5f, {2, 0}},   {10.49f, 7.51f, {10, 8}},
        {-0.5f, -0.4f, {0, 0}},   {639.4f, 199.5f, {639, 200}},  // 200 is off: nothing
    };
    for (const auto& c : cases) {
        ScriptedConsole fresh{{}};
        fresh.plotPoint(c.x, c.y);
        // The last case rounds 199.5 up to row 200, one below the last row, so the expected
        // picture is empty rather than a pixel moved back to row 199.
        const PixelSet expected = c.expected.second < kScreenHeight ? PixelSet{c.expected} : PixelSet{};
        EXPECT_EQ(expected, setPixels(fresh.screen())) << c.x << ", " << c.y;
    }
}

TEST_F(ConsoleTest, PointsOffTheScreenOrNotANumberAreIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first four points lie one step outside the left, right, top and bottom edges. The later
    // ones include values that no int can hold, whose conversion would be undefined in C++, so
    // they have to be turned away before any conversion to int.
    console.plotPoint(-1, 5);
    console.plotPoint(640, 5);
    console.plotPoint(5, -1);
    console.plotPoint(5, 200);
    console.plotPoint(nan, 5);
    console.plotPoint(5, nan);
    console.plotPoint(inf, -inf);
    console.plotPoint(3e38f, 5);
    EXPECT_TRUE(setPixels(screen()).empty());
    // The far corner is still on the screen, which shows that the limits above are not one pixel
    // too tight.
    console.plotPoint(639, 199);
    EXPECT_EQ((PixelSet{{639, 199}}), setPixels(screen()));
}

// The lit map remembers that a pixel was set in the foreground even if it is erased again before
// the frame is shown. Plotting in the background clears the pixel but neither sets nor clears its
// lit mark; clearLit is what starts the map afresh.
TEST_F(ConsoleTest, BackgroundErasesAndOnlyForegroundMarksLit) {
    console.plotPoint(4, 4);
    console.plotPoint(4, 4, kBackground);
    console.plotPoint(5, 5, kBackground);
    EXPECT_EQ(0, screen().pixel(4, 4));
    EXPECT_EQ(1, screen().lit[4 * kScreenWidth + 4]);  // flickered since the last frame
    EXPECT_EQ(0, screen().lit[5 * kScreenWidth + 5]);
    console.clearLit();
    for (auto value : screen().lit) ASSERT_EQ(0, value);
}

/// A screen with pixels and lit map set at random, so stores that should leave a
/// pixel as it is can be seen to.
void scatterPixels(Console& console, std::mt19937& random) {
    // About a third of the points are erasures. A pixel can therefore end up unset and unlit, set
    // and lit, or unset but lit, and a wrong store shows against one of these. The same seed gives
    // the same scatter, so two consoles can start out alike.
    for (int k = 0; k < 3000; ++k) {
        const auto x = static_cast<float>(random() % kScreenWidth), y = static_cast<float>(random() % kScreenHeight);
        console.plotPoint(x, y, random() % 3 == 0 ? kBackground : kForeground);
    }
}

// Draws a block with one plotBits call on one console and with one plotPoint per set bit on
// another, then compares pixels and lit maps. plotPoint serves as the measure because its rounding
// and edge rules are tested on their own above.
TEST_F(ConsoleTest, BlocksOfBitsPlotWhatPointByPointPlots) {
    std::mt19937 random(31);
    // Blocks everywhere on the screen, across its edges and far off it.
    const int places[] = {0, 1, 3, 7, 100, 188, 191, 192, 193, 195, 196, 197, 199, 200, 632, 633, 635,
                          636, 637, 639, 640, -1, -3, -8, 100000, -100000, 2147483647, -2147483647};
    for (int round = 0; round < 2000; ++round) {
        ScriptedConsole blocks{{}}, points{{}};
        std::mt19937 same(round);
        scatterPixels(blocks, same);
        // Seeding again with the same number makes the second scatter equal to the first; without
        // it the consoles would differ before the block is drawn.
        same.seed(round);
        scatterPixels(points, same);
        // Half the time a coordinate comes from the list of awkward places, otherwise from a band
        // reaching 10 pixels past both edges: x from -10 to 649 and y from -10 to 209.
        const int x = random() % 2 ? places[random() % std::size(places)] : static_cast<int>(random() % 660) - 10;
        const int y = random() % 2 ? places[random() % std::size(places)] : static_cast<int>(random() % 220) - 10;
        const int width = 1 + static_cast<int>(random() % 8);
        // The height is limited so that the block fits in 32 bits. A width of 5 allows heights up
        // to 32 / 5 = 6, which uses 30 bits.
        const int height = 1 + static_cast<int>(random() % (32 / width));
        const unsigned bits = static_cast<unsigned>(random());
        const Colour colour = random() % 4 == 0 ? kBackground : kForeground;
        blocks.plotBits(x, y, bits, width, height, colour);
        // The block is read row by row from its highest used bit: in a 3 x 2 block bit 5 is the
        // top left pixel and bit 0 the bottom right one. The sums are made in long long because x
        // or y may be 2147483647, where adding i or j to an int would overflow.
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                if ((bits >> (width * height - 1 - (j * width + i))) & 1u)
                    points.plotPoint(static_cast<float>(static_cast<long long>(x) + i),
                                     static_cast<float>(static_cast<long long>(y) + j), colour);
        ASSERT_TRUE(blocks.screen().pixels == points.screen().pixels &&
                    blocks.screen().lit == points.screen().lit)
            << "block at " << x << ", " << y << " of " << width << " x " << height << " bits " << bits;
    }
}

// A block is refused whole, not cut down, when it has more than 32 bits (8 x 5 is 40), when it has
// no width, or when it is wider than 8 pixels. The 9 x 1 block is refused for its width alone, as
// its bits would fit.
TEST_F(ConsoleTest, BlocksBeyondThirtyTwoBitsPlotNothing) {
    console.plotBits(10, 10, ~0u, 8, 5);
    console.plotBits(10, 10, ~0u, 0, 5);
    console.plotBits(10, 10, ~0u, 9, 1);
    EXPECT_TRUE(setPixels(screen()).empty());
    // The upper three bits, 101, are row 10 and set x 10 and 12; the lower three, 010, are row 11
    // and set x 11.
    console.plotBits(10, 10, 0b101'010u, 3, 2);
    EXPECT_EQ((PixelSet{{10, 10}, {12, 10}, {11, 11}}), setPixels(screen()));
}

// --- lines ---

TEST_F(ConsoleTest, LineStylesRunFromTheTopBitOneBitPerPixel) {
    // The top bit belongs to the first pixel and the pattern starts again after 16 pixels. 0x8888
    // has bits 15, 11, 7 and 3 set, which gives pixels 0, 4, 8 and 12, and then 16 from the second
    // round.
    const struct {
        std::uint16_t style;
        std::set<int> expected;  // x of the set pixels of the line 0..19 on one row
    } cases[] = {
        {0xFFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {0x5555, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}},
        {0x8888, {0, 4, 8, 12, 16}},
        {0xF000, {0, 1, 2, 3, 16, 17, 18, 19}},  // cyclic after 16 pixels
        {0x0001, {15}},
        {0x0000, {}},
    };
    for (const auto& c : cases) {
        ScriptedConsole forward{{}}, backward{{}};
        forward.drawLine(0, 10, 19, 10, kForeground, c.style);
        // The style is counted from the left end even when the line is given from right to left.
        // Counted from the given start, 0x0001 would set x 19 - 15 = 4 instead of 15.
        backward.drawLine(19, 10, 0, 10, kForeground, c.style);  // still from the smaller x
        EXPECT_EQ(c.expected, rowPixels(forward.screen(), 10)) << std::hex << c.style;
        EXPECT_EQ(c.expected, rowPixels(backward.screen(), 10)) << std::hex << c.style;
    }
}

// With equal x the smaller y takes the part of the start. The line is given from 30 up to 20, and
// 0x8888 counts from 20: rows 20, 24 and 28. Counted from 30 it would set 30, 26 and 22.
TEST_F(ConsoleTest, VerticalLineStyleRunsFromTheSmallerY) {
    console.drawLine(7, 30, 7, 20, kForeground, 0x8888);
    EXPECT_EQ((PixelSet{{7, 20}, {7, 24}, {7, 28}}), setPixels(screen()));
}

TEST_F(ConsoleTest, LinesFollowBresenhamFromTheSmallerX) {
    // From (0,0) to (2,1) the true line passes x 1 at exactly y 0.5, and the pixel stays on row 0.
    // The second case gives the same ends in reverse and has to break the tie the same way, which
    // it does because drawing starts from the smaller x.
    const struct {
        float x1, y1, x2, y2;
        PixelSet expected;
    } cases[] = {
        {0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {2, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}}},
        {0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {5, 5, 5, 5, {{5, 5}}},
        {0.4f, 0.6f, 2.5f, 1.4f, {{0, 1}, {1, 1}, {2, 1}}},  // endpoints rounded first
    };
    for (const auto& c : cases) {
        ScriptedConsole fresh{{}};
        fresh.drawLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(c.expected, setPixels(fresh.screen()))
            << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST_F(ConsoleTest, ClippedLinesKeepTheirStylePhase) {
    // Starts three pixels off the left edge: the set pixels are those of the whole line.
    console.drawLine(-3, 5, 20, 5, kForeground, 0x8888);
    // The style counts from x -3, so its set pixels are -3, 1, 5 and so on. Counting from the
    // screen's edge would give 0, 4, 8 instead, and the dashes would shift when a line is moved
    // partly off the screen.
    EXPECT_EQ((std::set<int>{1, 5, 9, 13, 17}), rowPixels(screen(), 5));

    // A steep line entering from above the screen, style counted from its off-screen start.
    ScriptedConsole steep{{}};
    steep.drawLine(10, -6, 10, 5, kForeground, 0x8888);
    // Counted from y -6 the set rows are -6, -2 and 2; the next would be 6, past the end at 5, so
    // one pixel is left.
    EXPECT_EQ((PixelSet{{10, 2}}), setPixels(steep.screen()));

    ScriptedConsole rising{{}};
    rising.drawLine(0, 203, 3, 196, kForeground, 0xFFFF);  // y-major, going up
    // The line climbs 7 rows while x grows by 3, so there is one pixel per row. At row 199, four
    // steps in, x is 4 * 3 / 7 = 1.71, rounded to 2. Rows 203 to 200 are below the screen and drop
    // out without disturbing the rest.
    EXPECT_EQ((PixelSet{{2, 199}, {2, 198}, {3, 197}, {3, 196}}), setPixels(rising.screen()));
}

TEST_F(ConsoleTest, LinesFarOffTheScreenDrawWhatIsOnItAndNothingElse) {
    console.drawLine(-1e30f, 100, 1e30f, 100);
    // The first count shows that row 100 is filled from edge to edge, the second that no other row
    // got a pixel.
    EXPECT_EQ(static_cast<std::size_t>(kScreenWidth), rowPixels(screen(), 100).size());
    EXPECT_EQ(static_cast<std::size_t>(kScreenWidth), setPixels(screen()).size());

    ScriptedConsole missing{{}};
    // The first line spans the rows of the screen but stays left of it, the second runs one row
    // above it, and the third has an end that is not a number, which cancels the whole line.
    missing.drawLine(-50, -50, -10, 300);
    missing.drawLine(0, -1, 639, -1);
    missing.drawLine(std::numeric_limits<float>::quiet_NaN(), 0, 10, 10);
    EXPECT_TRUE(setPixels(missing.screen()).empty());
}

// --- boxes ---

TEST_F(ConsoleTest, LinesSteppedFromPixelToPixelAreTheLinesOfOneDivisionAPixel) {
    using console_internal::LineRoute;
    // Compares two ways of working out a line's pixels: a division for each pixel, which is the
    // plain reading of the rule, and stepping from one pixel to the next, which carries a
    // remainder along. An error in the carried remainder would grow with the length, so very long
    // lines are included.
    std::mt19937_64 random(77);
    const std::int64_t far = std::int64_t{1} << 28;
    // Picks one of four kinds of coordinate: on the screen, within one screen size to either side,
    // anywhere up to 2^28 from zero, or exactly at that distance.
    const auto coordinate = [&](std::int64_t size) -> std::int64_t {
        switch (random() % 4) {
            case 0: return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size));
            case 1: return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(3 * size)) - size;
            case 2: return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(2 * far + 1)) - far;
            default: return random() % 2 ? far : -far;
        }
    };
    const std::uint16_t styles[] = {0xFFFF, 0x5555, 0x8888, 0x0001, 0x8000, 0xF0F0};
    for (int round = 0; round < 20000; ++round) {
        std::int64_t ax = coordinate(kScreenWidth), ay = coordinate(kScreenHeight);
        std::int64_t bx = coordinate(kScreenWidth), by = coordinate(kScreenHeight);
        if (round % 5 == 0) by = ay + static_cast<std::int64_t>(random() % 5) - 2;  // nearly flat
        if (round % 7 == 0) bx = ax + static_cast<std::int64_t>(random() % 3);     // nearly upright
        // linePixelsOf is given the end with the smaller x first, as drawLine arranges for itself.
        // Both coordinates are swapped together so that the line stays the same one.
        if (bx < ax) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const std::uint16_t style = styles[random() % std::size(styles)];
        ASSERT_EQ(console_internal::linePixelsOf(ax, ay, bx, by, style, LineRoute::Division),
                  console_internal::linePixelsOf(ax, ay, bx, by, style, LineRoute::Stepping))
            << ax << "," << ay << " to " << bx << "," << by;
    }
}

// Checks drawLine as a whole against the pixels that linePixelsOf works out, plotted one at a
// time. This covers clipping, colour and the lit map, which the comparison of the two stepping
// methods above leaves out.
TEST_F(ConsoleTest, LinesSetThePixelsOfTheirStepsWhereverTheyLie) {
    // Lines on the screen, across its edges and off it, in both colours over scattered
    // pixels: the pixels set are those of the steps, one plotPoint each.
    std::mt19937 random(12);
    for (int round = 0; round < 1500; ++round) {
        ScriptedConsole lines{{}}, points{{}};
        std::mt19937 same(round);
        scatterPixels(lines, same);
        same.seed(round);
        scatterPixels(points, same);
        // Gives whole numbers from -20 to size + 19. As they have no fraction, the casts to
        // std::int64_t below are exact and the test need not repeat drawLine's rounding.
        const auto coordinate = [&](int size) { return static_cast<float>(static_cast<int>(random() % (size + 40)) - 20); };
        const float x1 = coordinate(kScreenWidth), y1 = coordinate(kScreenHeight);
        const float x2 = coordinate(kScreenWidth), y2 = coordinate(kScreenHeight);
        const std::uint16_t style = random() % 2 ? 0xFFFF : static_cast<std::uint16_t>(random());
        const Colour colour = random() % 3 == 0 ? kBackground : kForeground;
        lines.drawLine(x1, y1, x2, y2, colour, style);
        auto ax = static_cast<std::int64_t>(x1), ay = static_cast<std::int64_t>(y1);
        auto bx = static_cast<std::int64_t>(x2), by = static_cast<std::int64_t>(y2);
        // Repeats the order drawLine uses, smaller x first and smaller y when x is equal. Without
        // it the style would be counted from the wrong end and the pictures would differ for lines
        // given backwards.
        if (bx < ax || (bx == ax && by < ay)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // Pixels that lie outside the screen need no check here, since plotPoint ignores them.
        for (const auto& [x, y] : console_internal::linePixelsOf(ax, ay, bx, by, style, console_internal::LineRoute::Division))
            points.plotPoint(static_cast<float>(x), static_cast<float>(y), colour);
        ASSERT_TRUE(lines.screen().pixels == points.screen().pixels && lines.screen().lit == points.screen().lit)
            << x1 << "," << y1 << " to " << x2 << "," << y2 << " style " << style;
    }
}

/// Draws with both routes on two consoles holding the same scattered pixels: true when
/// pixels and lit maps agree.
template <typename Draw>
bool routesAgree(std::uint32_t seed, Draw draw) {
    // The consoles are prepared identically and draw is called once on each with a different
    // route, so a difference at the end can come only from the route. A caller passes a new seed
    // for each case to vary the pixels underneath.
    ScriptedConsole fast{{}}, reference{{}};
    std::mt19937 same(seed);
    scatterPixels(fast, same);
    same.seed(seed);
    scatterPixels(reference, same);
    draw(fast, Route::Fast);
    draw(reference, Route::Reference);
    return fast.screen().pixels == reference.screen().pixels && fast.screen().lit == reference.screen().lit;
}

// Compares the fast route of drawLineBy with the reference route, first on shapes chosen for their
// edge cases and then on random lines. The shapes are tried in each style, in both colours and in
// both directions, which makes 12 * 2 * 2 = 48 drawings a shape on each route.
TEST_F(ConsoleTest, LinesClippedOnceSetWhatLinesClippedPixelByPixelSet) {
    struct Shape {
        float x1, y1, x2, y2;
    };
    std::vector<Shape> shapes = {
        // Degenerate: a point on the screen, on its corners, just off each edge; far off.
        {10, 10, 10, 10}, {0, 0, 0, 0}, {639, 199, 639, 199}, {-1, 5, -1, 5}, {640, 5, 640, 5},
        {5, -1, 5, -1}, {5, 200, 5, 200}, {1e30f, -1e30f, 1e30f, -1e30f},
        // Along the edges, and one pixel outside them.
        {0, 0, 639, 0}, {0, 199, 639, 199}, {0, 0, 0, 199}, {639, 0, 639, 199},
        {-5, -1, 700, -1}, {-5, 200, 700, 200}, {-1, -5, -1, 300}, {640, -5, 640, 300},
        // Crossing each edge, shallow and steep, and two edges at once.
        {-30, 50, 40, 60}, {-3, 20, 30, 120}, {600, 20, 700, 40}, {630, 10, 650, 150},
        {100, -20, 130, 30}, {100, -90, 120, 40}, {200, 180, 210, 260}, {200, 150, 400, 230},
        {-10, -10, 20, 20}, {630, 190, 660, 215}, {-100, 100, 800, 120}, {300, -100, 310, 300},
        {-50, 250, 700, -50}, {-2000, -300, 2000, 500},
        // Off the screen though the box of their ends is not.
        {-50, 150, 50, 260}, {600, -60, 700, 40}, {-40, 30, 10, -30}, {620, 230, 700, 150},
        // Halves rounded to even at the ends; ends far out (pulled in to 2^28).
        {2.5f, 3.5f, 100.5f, 40.5f}, {-1e9f, 100, 1e9f, 101}, {320, -1e9f, 321, 1e9f},
        {-3e38f, -3e38f, 3e38f, 3e38f},
    };
    // Every octant and both axes from the middle of the screen, short and long.
    for (const int length : {1, 7, 60, 150})
        for (const auto& [dx, dy] : {std::pair{5, 1}, {1, 5}, {-1, 5}, {-5, 1}, {-5, -1}, {-1, -5}, {1, -5}, {5, -1},
                                     {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}})
            shapes.push_back({320, 100, 320 + static_cast<float>(dx * length) / 5, 100 + static_cast<float>(dy * length) / 5});
    // Sparse styles such as 0x8000 and 0x0001 set one pixel in 16, so a style that slips by one at
    // the clipped edge is seen at once. 0xFFFE is solid but for one pixel, and 0x0000 must leave
    // both maps untouched.
    const std::uint16_t styles[] = {0xFFFF, 0x5555, 0xAAAA, 0x8888, 0x0808, 0x8080, 0x8000, 0x0001,
                                    0xF0F0, 0x1234, 0xFFFE, 0x0000};
    std::uint32_t seed = 0;
    for (const Shape& s : shapes)
        for (const std::uint16_t style : styles)
            for (const Colour colour : {kForeground, kBackground})
                for (const bool reversed : {false, true})
                    ASSERT_TRUE(routesAgree(++seed, [&](Console& console, Route route) {
                        // The same two ends are handed over in the opposite order, so both routes
                        // have to sort them alike, including the ties and the style's starting
                        // point.
                        if (reversed)
                            console.drawLineBy(s.x2, s.y2, s.x1, s.y1, colour, style, route);
                        else
                            console.drawLineBy(s.x1, s.y1, s.x2, s.y2, colour, style, route);
                    })) << s.x1 << "," << s.y1 << " to " << s.x2 << "," << s.y2 << " style " << std::hex << style;

    // Lines anywhere near the screen, at any slope and in any style.
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        // Ranges from one screen size before the screen to one after it: for a width of 640, from
        // -640 to 1279. The added quarter steps bring in fractions, among them exact halves, so
        // rounding of the ends is compared too.
        const auto coordinate = [&](int size) {
            return static_cast<float>(static_cast<int>(random() % (3 * size)) - size) + (random() % 4) * 0.25f;
        };
        const float x1 = coordinate(kScreenWidth), y1 = coordinate(kScreenHeight);
        const float x2 = coordinate(kScreenWidth), y2 = coordinate(kScreenHeight);
        const auto style = static_cast<std::uint16_t>(random() % 2 ? styles[random() % std::size(styles)] : random());
        const Colour colour = random() % 3 == 0 ? kBackground : kForeground;
        ASSERT_TRUE(routesAgree(static_cast<std::uint32_t>(round), [&](Console& console, Route route) {
            console.drawLineBy(x1, y1, x2, y2, colour, style, route);
        })) << x1 << "," << y1 << " to " << x2 << "," << y2 << " style " << std::hex << style;
    }
}

// Compares the two routes of drawCircleBy for each pairing of the radii and centres below, in both
// colours. The radii run from a single point to 152 pixels, with halves in between to exercise the
// rounding.
TEST_F(ConsoleTest, CirclesFromTheTableSetWhatTracedCirclesSet) {
    const float radii[] = {0, 0.4f, 0.5f, 1, 1.5f, 2, 2.5f, 3, 4, 9, 16, 16.5f, 17, 40, 152};
    // Many centres put a small circle right at an edge. With radius 2, a centre at x 2 touches
    // column 0 and one at x 637 touches column 639. A centre at x -3 misses the screen with radius
    // 2 and touches column 0 with radius 3.
    const std::pair<float, float> centres[] = {
        {320, 100}, {10.5f, 20.5f}, {2, 100},   {637, 100}, {320, 1},    {320, 198}, {0, 0},
        {639, 199}, {1, 198},       {-3, 100},  {642, 100}, {320, -2},   {320, 201}, {-1, -1},
        {-20, 100}, {660, 100},     {320, -10}, {320, 215}, {1e6f, 50},  {-1e30f, 1e30f},
    };
    std::uint32_t seed = 0;
    for (const float radius : radii)
        for (const auto& [x, y] : centres)
            for (const Colour colour : {kForeground, kBackground})
                ASSERT_TRUE(routesAgree(++seed, [&](Console& console, Route route) {
                    console.drawCircleBy(x, y, radius, colour, route);
                })) << "circle at " << x << "," << y << " of radius " << radius;
}

// The corners are given as bottom right and top left, so drawBox has to sort them: the outline
// runs over x 2 to 5 and y 1 to 4.
TEST_F(ConsoleTest, BoxIsTheSolidOutlineWhicheverCornersAreGiven) {
    console.drawBox(5, 4, 2, 1);
    PixelSet expected;
    for (int x = 2; x <= 5; ++x) expected.insert({{x, 1}, {x, 4}});
    for (int y = 1; y <= 4; ++y) expected.insert({{2, y}, {5, y}});
    EXPECT_EQ(expected, setPixels(screen()));

    // The left and top sides lie off the screen and must vanish. Row 0 therefore holds the right
    // side's pixel alone; sides pushed in to the edge would fill that row.
    ScriptedConsole clipped{{}};
    clipped.drawBox(-10, -10, 10, 10);
    EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), rowPixels(clipped.screen(), 10));
    EXPECT_EQ((std::set<int>{10}), rowPixels(clipped.screen(), 0));
}

// --- circles ---

TEST_F(ConsoleTest, CircleOfRadiusTwoIsFiveWideAndThreeHigh) {
    // The vertical radius is (107 * 2 + 128) div 256 = 1, so a circle is an ellipse in pixels: 5
    // columns by 3 rows here, without the corner pixels.
    console.drawCircle(10, 10, 2);
    const PixelSet expected{{9, 9},  {10, 9},  {11, 9},  {8, 10}, {12, 10},
                            {9, 11}, {10, 11}, {11, 11}};
    EXPECT_EQ(expected, setPixels(screen()));
}

TEST_F(ConsoleTest, SmallRadiiDegenerateToAPointOrAFlatLine) {
    // A radius of 0.4 rounds to 0 and leaves the centre pixel. A negative radius, tried last,
    // draws nothing at all.
    console.drawCircle(10, 10, 0.4f);
    EXPECT_EQ((PixelSet{{10, 10}}), setPixels(screen()));
    ScriptedConsole one{{}};
    one.drawCircle(10, 10, 1);  // vertical radius (107 + 128) div 256 = 0
    EXPECT_EQ((PixelSet{{9, 10}, {10, 10}, {11, 10}}), setPixels(one.screen()));
    ScriptedConsole negative{{}};
    negative.drawCircle(10, 10, -3);
    EXPECT_TRUE(setPixels(negative.screen()).empty());
}

TEST_F(ConsoleTest, ProjectionCircleReachesItsFourExtremes) {
    // The vertical radius comes from (107 * 152 + 128) div 256 = 64, so the outline spans rows 76
    // - 64 = 12 to 76 + 64 = 140 and columns 180 - 152 = 28 to 180 + 152 = 332.
    console.drawCircle(180, 76, 152);  // vertical radius 64
    const PixelSet drawn = setPixels(screen());
    for (const Pixel& extreme : {Pixel{180, 12}, Pixel{180, 140}, Pixel{28, 76}, Pixel{332, 76}})
        EXPECT_TRUE(drawn.count(extreme)) << extreme.first << "," << extreme.second;
    // Reaching the extremes is not enough: a pixel beyond them would also be wrong, so the whole
    // outline has to stay inside that box.
    for (const auto& [x, y] : drawn) {
        EXPECT_TRUE(x >= 28 && x <= 332 && y >= 12 && y <= 140) << x << "," << y;
    }
}

// Every radius draws a closed, gapless, symmetric outline through its four extremes.
TEST_F(ConsoleTest, CirclesAreClosedWithoutGaps) {
    // Radius 1 is left out because it is a flat line whose ends have one neighbour. Up to 200 the
    // circle fits on the screen: x runs from 120 to 520 and y from 16 to 184, so clipping cannot
    // open the loop.
    for (int r = 2; r <= 200; ++r) {
        ScriptedConsole fresh{{}};
        const int cx = 320, cy = 100;
        fresh.drawCircle(cx, cy, static_cast<float>(r));
        const PixelSet drawn = setPixels(fresh.screen());
        const int ry = (107 * r + 128) / 256;
        for (const Pixel& extreme : {Pixel{cx, cy - ry}, Pixel{cx, cy + ry}, Pixel{cx - r, cy},
                                    Pixel{cx + r, cy}})
            ASSERT_TRUE(drawn.count(extreme)) << "radius " << r;
        // One 8-connected piece in which every pixel has two neighbours at least: a loop.
        PixelSet reached{*drawn.begin()};
        // Pixels wait here until their neighbours have been looked at. The search starts from one
        // pixel of the outline and spreads through touching pixels, diagonals included.
        std::vector<Pixel> todo{*drawn.begin()};
        while (!todo.empty()) {
            const Pixel p = todo.back();
            todo.pop_back();
            int neighbours = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const Pixel q{p.first + dx, p.second + dy};
                    if ((dx || dy) && drawn.count(q)) {
                        ++neighbours;
                        // insert reports true the first time a pixel is met, so it is queued once
                        // and the search comes to an end.
                        if (reached.insert(q).second) todo.push_back(q);
                    }
                }
            ASSERT_GE(neighbours, 2) << "radius " << r << " at " << p.first << "," << p.second;
        }
        // reached holds nothing but drawn pixels, so equal sizes mean that the search met the
        // whole outline and that it is one piece.
        ASSERT_EQ(drawn.size(), reached.size()) << "radius " << r;
        // Each pixel must have its opposite through the centre: (cx + 5, cy - 3) requires (cx - 5,
        // cy + 3).
        for (const auto& [x, y] : drawn) ASSERT_TRUE(drawn.count({2 * cx - x, 2 * cy - y}));
    }
}

TEST_F(ConsoleTest, CirclesSetTheReflectionsOfTheirQuarterWhereverTheyLie) {
    // Small and large circles on the screen, across its edges and off it, in both
    // colours over scattered pixels.
    std::mt19937 random(3);
    for (int round = 0; round < 1500; ++round) {
        ScriptedConsole circles{{}}, points{{}};
        std::mt19937 same(round);
        scatterPixels(circles, same);
        same.seed(round);
        scatterPixels(points, same);
        // The centre lies between x -30 and 669 and y -30 and 229. One circle in four may have a
        // radius up to 199, the others stay below 20, so that many of them cross an edge or miss
        // the screen.
        const auto x = static_cast<float>(static_cast<int>(random() % 700) - 30);
        const auto y = static_cast<float>(static_cast<int>(random() % 260) - 30);
        const auto radius = static_cast<std::int64_t>(random() % 4 == 0 ? random() % 200 : random() % 20);
        const Colour colour = random() % 3 == 0 ? kBackground : kForeground;
        circles.drawCircle(x, y, static_cast<float>(radius), colour);
        // ellipseQuarterOf gives offsets from the centre for one quarter, and the four sign pairs
        // mirror them into the rest. A pixel on an axis is plotted more than once, which does no
        // harm as the colour is the same.
        for (const auto& [dx, dy] : console_internal::ellipseQuarterOf(radius))
            for (const auto& [sx, sy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
                points.plotPoint(x + static_cast<float>(sx * dx), y + static_cast<float>(sy * dy), colour);
        ASSERT_TRUE(circles.screen().pixels == points.screen().pixels && circles.screen().lit == points.screen().lit)
            << "circle at " << x << "," << y << " of radius " << radius;
    }
}

TEST_F(ConsoleTest, CirclesPartlyOffTheScreenAreClipped) {
    // With the centre in the top left corner one quarter remains visible. Its vertical radius is
    // (107 * 20 + 128) div 256 = 8, so it ends at (20, 0) and (0, 8).
    console.drawCircle(0, 0, 20);
    const PixelSet drawn = setPixels(screen());
    EXPECT_TRUE(drawn.count({20, 0}));
    EXPECT_TRUE(drawn.count({0, 8}));
    for (const auto& [x, y] : drawn) EXPECT_TRUE(x <= 20 && y <= 8);
    // Neither a circle with huge values nor one whose radius is not a number may add a pixel, so
    // the picture must equal the one taken before.
    console.drawCircle(-1e30f, 1e30f, 3e38f);
    console.drawCircle(100, 100, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(drawn, setPixels(screen()));
}

// --- the text grid ---

TEST_F(ConsoleTest, CharactersReplaceTheirWholeCellAndAreRecorded) {
    // The box outlines the first two text cells, so there are pixels under the text that printing
    // has to remove.
    console.drawBox(0, 0, 15, 7);
    console.locateText(1, 1);
    console.printText("H ", false);
    const TextGlyph& h = textGlyph('H');
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 16; ++column) {
            // Bit 7 of a glyph row is the leftmost pixel of the cell. The second cell holds a
            // blank, which must come out as 0 throughout, with nothing left of the box.
            const int expected = column < 8 ? (h[row] >> (7 - column)) & 1 : 0;
            ASSERT_EQ(expected, screen().pixel(column, row)) << column << "," << row;
        }
    EXPECT_EQ('H', screen().textAt(1, 1));
    EXPECT_EQ(' ', screen().textAt(1, 2));
    EXPECT_EQ(1, screen().cursorRow);
    EXPECT_EQ(3, screen().cursorColumn);
}

// Texts set a row of a cell at a time against pixel by pixel, on a screen with lines
// under them, across wraps and scrolls; and the screen cleared in one fill against
// pixel by pixel.
TEST_F(ConsoleTest, TextAndClearingSetWhatPixelByPixelSets) {
    ScriptedConsole fast{{}}, reference{{}};
    std::mt19937 random(2212);
    for (int round = 0; round < 300; ++round) {
        // The screens are cleared once in 50 rounds; in between, the texts and lines pile up, so
        // later rounds print over a crowded picture and a difference would stay visible.
        if (round % 50 == 0) {
            fast.clearScreenBy(Route::Fast);
            reference.clearScreenBy(Route::Reference);
        }
        const float x1 = static_cast<float>(random() % 640), y1 = static_cast<float>(random() % 200);
        for (Console* c : {static_cast<Console*>(&fast), static_cast<Console*>(&reference)})
            c->drawLine(x1, y1, 639 - x1, 199 - y1);
        const int row = 1 + static_cast<int>(random() % 25), column = 1 + static_cast<int>(random() % 80);
        // Lengths go from 0 to 119, so some texts are longer than a row of 80. The bytes are drawn
        // from the whole range, codes without a picture included, and a third or so are forced to
        // blanks.
        std::string text(random() % 120, ' ');
        for (char& c : text) c = random() % 3 == 0 ? ' ' : static_cast<char>(random() % 256);
        const bool lineEnd = random() % 2 == 0;
        fast.locateText(row, column);
        reference.locateText(row, column);
        fast.printTextBy(text, lineEnd, Route::Fast);
        reference.printTextBy(text, lineEnd, Route::Reference);
        // Pixels, lit map, recorded text and cursor are four separate results of printing, and the
        // fast route must match in each of them.
        ASSERT_EQ(reference.screen().pixels, fast.screen().pixels) << round;
        ASSERT_EQ(reference.screen().lit, fast.screen().lit) << round;
        ASSERT_EQ(reference.screen().text, fast.screen().text) << round;
        ASSERT_EQ(reference.screen().cursorRow, fast.screen().cursorRow);
        ASSERT_EQ(reference.screen().cursorColumn, fast.screen().cursorColumn);
    }
}

// Blanks cleared a row's run of cells in one fill against the blanks printed pixel by
// pixel, over text and lines, from any place, across wraps and scrolls.
TEST_F(ConsoleTest, BlanksClearWhatPrintedBlanksClear) {
    ScriptedConsole fast{{}}, reference{{}};
    std::mt19937 random(2213);
    for (int round = 0; round < 300; ++round) {
        const float x1 = static_cast<float>(random() % 640), y1 = static_cast<float>(random() % 200);
        std::string text(random() % 200, 'x');
        // Codes 33 to 126 have a visible picture, so the text laid down first has no blank cell
        // that would hide a missed clearing.
        for (char& c : text) c = static_cast<char>(33 + random() % 94);
        const int textRow = 1 + static_cast<int>(random() % 25), row = 1 + static_cast<int>(random() % 25);
        const int column = 1 + static_cast<int>(random() % 80);
        // The line and the text are drawn by the same route on both consoles, so a difference
        // afterwards can come only from the blanks.
        for (Console* c : {static_cast<Console*>(&fast), static_cast<Console*>(&reference)}) {
            c->drawLine(x1, y1, 639 - x1, 199 - y1);
            c->locateText(textRow, 1);
            c->printTextBy(text, false, Route::Reference);
            c->locateText(row, column);
        }
        // One count in four ends near the end of the row. From column 78 three cells are left, and
        // the count is then 2, 3 or 4: one short, an exact fit, or one too many. Other counts go
        // up to 239, close to three full rows.
        const std::size_t count = random() % 4 == 0 ? 80 - static_cast<std::size_t>(column) + random() % 3 : random() % 240;
        const bool lineEnd = random() % 2 == 0;
        fast.printBlanksBy(count, lineEnd, Route::Fast);
        reference.printTextBy(std::string(count, ' '), lineEnd, Route::Reference);
        ASSERT_EQ(reference.screen().pixels, fast.screen().pixels) << round;
        ASSERT_EQ(reference.screen().lit, fast.screen().lit) << round;
        ASSERT_EQ(reference.screen().text, fast.screen().text) << round;
        ASSERT_EQ(reference.screen().cursorRow, fast.screen().cursorRow) << round;
        ASSERT_EQ(reference.screen().cursorColumn, fast.screen().cursorColumn) << round;
    }
}

TEST_F(ConsoleTest, FontDrawsEveryPrintableCodeDistinctlyAndTheRestBlank) {
    // Inserting into the set fails if the same glyph is already there, which is how two codes with
    // one picture are found.
    std::set<TextGlyph> seen;
    for (int code = 33; code <= 126; ++code) {
        const TextGlyph& glyph = textGlyph(static_cast<char>(code));
        EXPECT_NE(TextGlyph{}, glyph) << "code " << code;
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " looks like another";
    }
    // Where char is signed, 128, 200 and 255 arrive as negative values, and they still have to
    // give the blank glyph rather than an index before the table.
    for (const int code : {0, 9, 31, 32, 127, 128, 200, 255})
        EXPECT_EQ(TextGlyph{}, textGlyph(static_cast<char>(code))) << "code " << code;

    // A code without a picture still takes its cell and its place in the shadow.
    console.printText("A\x01" "B", false);
    // The literal is split in two because \x takes in every hexadecimal digit that follows, and B
    // is one: unsplit, it would be a single character.
    EXPECT_EQ("A\x01" "B", rowText(screen(), 1).substr(0, 3));
    EXPECT_EQ(4, screen().cursorColumn);
}

// A text that does not fit in the rest of its row starts on the next row, and filling column 80
// moves the cursor on at once. A full row with a line end therefore moves down twice, from row 3
// to row 5. From column 1, 85 characters leave 5 on the second row and the cursor at column 6.
TEST_F(ConsoleTest, CursorWrapsFitsAndEndsLines) {
    const struct {
        const char* what;
        int row, column;
        std::string text;
        bool lineEnd;
        int endRow, endColumn;
    } cases[] = {
        {"advances per character", 3, 5, "abc", false, 3, 8},
        {"line end", 3, 5, "abc", true, 4, 1},
        {"fills the row exactly", 3, 78, "abc", false, 4, 1},
        {"does not fit: next row first", 3, 79, "abc", false, 4, 4},
        {"longer than a row from column 1 wraps", 3, 1, std::string(85, 'x'), false, 4, 6},
        {"full row then line end", 3, 1, std::string(80, 'x'), true, 5, 1},
        {"empty text with line end", 3, 40, "", true, 4, 1},
    };
    for (const auto& c : cases) {
        ScriptedConsole fresh{{}};
        fresh.locateText(c.row, c.column);
        fresh.printText(c.text, c.lineEnd);
        EXPECT_EQ(c.endRow, fresh.screen().cursorRow) << c.what;
        EXPECT_EQ(c.endColumn, fresh.screen().cursorColumn) << c.what;
    }

    console.locateText(3, 79);
    console.printText("abc", false);
    // The two cells that were too few for the text stay blank: it is moved as a whole, not split
    // at column 80.
    EXPECT_EQ("  ", rowText(screen(), 3).substr(78));
    EXPECT_EQ("abc", rowText(screen(), 4).substr(0, 3));
}

// From row 23, 160 blanks fill exactly two rows and the cursor comes to rest at row 25, column 1.
// That is not yet past the last row, so nothing scrolls; a scroll would carry off the text on row
// 1.
TEST_F(ConsoleTest, BlankingRowsTwentyThreeAndTwentyFourDoesNotScroll) {
    console.locateText(1, 1);
    console.printText("top", false);
    console.locateText(25, 1);
    console.printText("bottom", false);
    console.locateText(23, 1);
    console.printText(std::string(160, ' '), false);
    EXPECT_EQ(25, screen().cursorRow);
    EXPECT_EQ(1, screen().cursorColumn);
    EXPECT_EQ("top", rowText(screen(), 1).substr(0, 3));
    EXPECT_EQ("bottom", rowText(screen(), 25).substr(0, 6));
}

TEST_F(ConsoleTest, FailureIsShownWholeOnTheBottomRowsWrappedAtBlanks) {
    console.locateText(1, 1);
    console.printText("top", false);
    // The run of 100 x is longer than a row can take, so it has to be broken inside the word,
    // while the rest can be broken at its blanks.
    const std::string message =
        "Disk full - the results were not merged: /home/ana/coleta/DADOS.TXT is unchanged; "
        "the saved means stay in VORTANEX.$$1 " + std::string(100, 'x');
    console.showFailure(message);
    // Puts the message together again from the rows it was spread over, so that a lost or doubled
    // character shows whichever way it was wrapped.
    std::string shown;
    int firstRow = 0;
    for (int row = 1; row <= 24; ++row) {
        const std::string text = rowText(screen(), row);
        // Column 80 stays blank on these rows, which leaves 79 columns for the message. A
        // character there would make the cursor wrap.
        EXPECT_EQ(' ', text[79]) << "row " << row;
        if (row > 1 && text.find_first_not_of(' ') != std::string::npos) {
            if (firstRow == 0) firstRow = row;
            const std::string trimmed = text.substr(0, text.find_last_not_of(' ') + 1);
            // A break at a blank swallowed that blank, so it is put back. After an x the break
            // fell inside the long word, and nothing is added: its 100 characters take 79 on row
            // 23 and 21 on row 24.
            shown += (shown.empty() || shown.back() == 'x' ? "" : " ") + trimmed;
        }
    }
    EXPECT_EQ(message, shown);
    EXPECT_EQ(21, firstRow);  // four rows, the last one row 24
    EXPECT_EQ("top", rowText(screen(), 1).substr(0, 3));
    // The first row holds 70 characters. The next word with its blank needs 11 more, which makes
    // 81 and exceeds the 79 available.
    EXPECT_EQ("Disk full - the results were not merged: /home/ana/coleta/DADOS.TXT is", rowText(screen(), 21).substr(0, 70));
    EXPECT_EQ("Hit any key to return to system", rowText(screen(), 25).substr(0, 31));
}

TEST_F(ConsoleTest, MovingPastRowTwentyFiveScrollsPixelsAndText) {
    console.locateText(1, 1);
    console.printText("first", false);
    console.locateText(2, 1);
    console.printText("second", false);
    console.plotPoint(600, 199);  // in the last text row
    console.locateText(25, 1);
    // The line end on row 25 has no row to go to, so the picture moves up by one text row of 8
    // pixels: the point goes from y 199 to 191, and the texts of rows 2 and 25 go to rows 1 and
    // 24.
    console.printText("last", true);
    EXPECT_EQ(25, screen().cursorRow);
    EXPECT_EQ(1, screen().cursorColumn);
    EXPECT_EQ("second", rowText(screen(), 1).substr(0, 6));
    EXPECT_EQ("last", rowText(screen(), 24).substr(0, 4));
    EXPECT_EQ(std::string(80, ' '), rowText(screen(), 25));
    EXPECT_EQ(1, screen().pixel(600, 191));
    // The 8 pixel rows of the new row 25 must be empty, or the old bottom row would be seen twice.
    for (int y = 192; y < kScreenHeight; ++y) EXPECT_TRUE(rowPixels(screen(), y).empty());
    // What moved up is shown as lit in the frame.
    EXPECT_EQ(1, screen().lit[191 * kScreenWidth + 600]);

    // A text that does not fit in the rest of row 25 scrolls and starts on the new row 25.
    console.locateText(25, 75);
    // Six cells are left from column 75 and the text needs ten. Moving it to the next row scrolls
    // once more, which takes the earlier text from row 24 to row 23.
    console.printText("0123456789", false);
    EXPECT_EQ("0123456789", rowText(screen(), 25).substr(0, 10));
    EXPECT_EQ("last", rowText(screen(), 23).substr(0, 4));
}

TEST_F(ConsoleTest, ClearScreenAndGraphicsModeStartAfresh) {
    console.drawLine(0, 0, 639, 199);
    console.locateText(10, 10);
    console.printText("x", false);
    // Setting the graphics mode also clears the pixels and the text and sends the cursor home, so
    // a caller need not clear the screen first.
    console.setGraphicsMode();
    EXPECT_TRUE(screen().graphics);
    EXPECT_TRUE(setPixels(screen()).empty());
    EXPECT_EQ(std::string(80, ' '), rowText(screen(), 10));
    EXPECT_EQ(1, screen().cursorRow);
    EXPECT_EQ(1, screen().cursorColumn);
    console.setTextMode();
    EXPECT_FALSE(screen().graphics);
}

TEST_F(ConsoleTest, LocateOutsideTheGridStaysOnIt) {
    // A place outside the grid is pulled to the nearest cell on it, separately for row and column,
    // so that printing afterwards starts from a real cell: (0, 0) becomes (1, 1) and (99, 99)
    // becomes (25, 80).
    console.locateText(0, 0);
    EXPECT_EQ(1, screen().cursorRow);
    EXPECT_EQ(1, screen().cursorColumn);
    console.locateText(99, 99);
    EXPECT_EQ(25, screen().cursorRow);
    EXPECT_EQ(80, screen().cursorColumn);
}

}  // namespace
}  // namespace vx
