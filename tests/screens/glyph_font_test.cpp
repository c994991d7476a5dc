// The glyph font and drawGlyphText: shapes, cells, wrapping and the row step.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "screens/glyph_font.h"
#include "screens/screen_fixture.h"

namespace vx::test {
namespace {

/// The 3 x 5 pixels of the cell with top-left (x, y), "#" set, "." clear, rows joined by "/".
std::string cellPicture(const ScreenBuffer& screen, int x, int y) {
    // Any nonzero pixel shows as "#". The separator goes before rows 1 to 4 only, so a picture is
    // 15 pixel characters and 4 slashes, with nothing trailing that would spoil a comparison with
    // kA or kOne.
    std::string picture;
    for (int j = 0; j < 5; ++j) {
        if (j > 0) picture += '/';
        for (int i = 0; i < 3; ++i) picture += screen.pixel(x + i, y + j) ? '#' : '.';
    }
    return picture;
}

// Sums the stored pixel values, which gives the count because a set pixel holds 1.
int setPixels(const ScreenBuffer& screen) {
    int count = 0;
    for (const auto pixel : screen.pixels) count += pixel;
    return count;
}

/// The same count of scattered pixels set on both consoles.
void scatterPoints(Console& one, Console& other, std::mt19937& random, int count) {
    // The coordinates are drawn once and used for both consoles, so the two start out identical.
    // Points may repeat, so fewer than count pixels can end up set.
    for (int k = 0; k < count; ++k) {
        const auto x = static_cast<float>(random() % kScreenWidth), y = static_cast<float>(random() % kScreenHeight);
        one.plotPoint(x, y);
        other.plotPoint(x, y);
    }
}

constexpr const char* kA = ".#./#.#/###/#.#/#.#";
constexpr const char* kOne = ".#./##./.#./.#./###";

TEST(GlyphFont, DrawsTheShapesInTheirCellsAndStepsTheRow) {
    auto console = scriptedConsole("");
    // Cells are 4 pixels wide and 6 high, counted from 1: row 2, column 3 has its top-left at x =
    // (3 - 1) * 4 = 8, y = (2 - 1) * 6 = 6. The glyph fills 3 x 5 of that, which leaves a clear
    // gap to its neighbours.
    GlyphCursor cursor{2, 3};
    drawGlyphText(*console, cursor, "A1");
    EXPECT_EQ(kA, cellPicture(console->screen(), 8, 6));
    EXPECT_EQ(kOne, cellPicture(console->screen(), 12, 6));
    EXPECT_EQ(10 + 8, setPixels(console->screen()));  // nothing outside the two glyphs
    EXPECT_EQ(3, cursor.row);
    EXPECT_EQ(3, cursor.column);

    drawGlyphText(*console, cursor, "");
    EXPECT_EQ(4, cursor.row);  // an empty text steps the row too
}

TEST(GlyphFont, LowerCaseSharesTheCapitalsAndHighCodesAreBlank) {
    for (unsigned char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(glyphBits(c), glyphBits(c + 32)) << c;
    EXPECT_EQ(0u, glyphBits(' '));
    EXPECT_EQ(0u, glyphBits(127));
    // One octal digit holds one pixel row, top row first: 2 is .#., 5 is #.#, 7 is ###, so
    // 2-5-7-5-5 reads as kA.
    EXPECT_EQ(025755u, glyphBits('A'));

    auto console = scriptedConsole("");
    GlyphCursor cursor;
    // Codes from 128 up draw nothing, yet the text still counts as a line and moves the cursor
    // from row 1 to row 2.
    drawGlyphText(*console, cursor, std::string("\x80\xC8\xFF", 3));
    EXPECT_EQ(0, setPixels(console->screen()));
    EXPECT_EQ(2, cursor.row);
}

TEST(GlyphFont, DrawsOverWhatIsThere) {
    auto console = scriptedConsole("");
    GlyphCursor cursor{2, 3};
    drawGlyphText(*console, cursor, "A");
    // The first text stepped the cursor to row 3; it has to go back to row 2 to hit the same cell.
    // The column is unchanged by drawing.
    cursor.row = 2;
    drawGlyphText(*console, cursor, "A");
    EXPECT_EQ(kA, cellPicture(console->screen(), 8, 6));  // twice looks like once
    console->plotPoint(8, 6);  // a pixel that neither glyph sets
    cursor.row = 2;
    drawGlyphText(*console, cursor, "1");
    EXPECT_EQ("##./###/###/###/###", cellPicture(console->screen(), 8, 6));  // the union
}

TEST(GlyphFont, WrapsAtTheRightEdgeToTheNextRowFromTheStartingColumn) {
    auto console = scriptedConsole("");
    // Columns 159 and 160 take "A" and the first "1". The second "1" wraps to row 6 at column 159,
    // which is y = (6 - 1) * 6 = 30, and the final step leaves row 7.
    GlyphCursor cursor{5, 159};
    drawGlyphText(*console, cursor, "A11");
    EXPECT_EQ(kA, cellPicture(console->screen(), 632, 24));
    EXPECT_EQ(kOne, cellPicture(console->screen(), 636, 24));  // the last column is used
    EXPECT_EQ(kOne, cellPicture(console->screen(), 632, 30));
    EXPECT_EQ(7, cursor.row);
    EXPECT_EQ(159, cursor.column);
}

TEST(GlyphFont, WrapsPastTheBottomToRowOne) {
    auto console = scriptedConsole("");
    // Row 33 is the last that fits, at y = 192 to 196; a row 34 would need y = 198 to 202 on a
    // screen that ends at 199. The wrapped "1" therefore lands at y = 0, and the step after it
    // gives row 2.
    GlyphCursor cursor{33, 159};
    drawGlyphText(*console, cursor, "AA1");
    EXPECT_EQ(kA, cellPicture(console->screen(), 632, 192));
    EXPECT_EQ(kA, cellPicture(console->screen(), 636, 192));
    EXPECT_EQ(kOne, cellPicture(console->screen(), 632, 0));
    EXPECT_EQ(2, cursor.row);

    // A row set beyond the bottom starts at row 1.
    auto other = scriptedConsole("");
    GlyphCursor below{34, 1};
    drawGlyphText(*other, below, "1");
    EXPECT_EQ(kOne, cellPicture(other->screen(), 0, 0));
    EXPECT_EQ(2, below.row);
}

TEST(GlyphFont, BlocksDrawWhatPointByPointDraws) {
    using glyph_font_internal::Route;
    // A fixed seed repeats the same sequence of random numbers on each run, so a failing round can
    // be run again.
    std::mt19937 random(5);
    // Cursors on the grid, off it, between its cells, and far away.
    const double rows[] = {1, 2, 17, 32, 33, 33.5, 34, 0, -1, 0.25, 1.5, 2.75, 1e7, -1e7, 1e9, 1.0 / 3,
                           std::numeric_limits<double>::quiet_NaN()};
    const double columns[] = {1, 2, 90, 126, 158, 159, 160, 161, 0, -1, -2, 1.25, 1.5, 90.75, 1e7, -1e7,
                              1e9, std::numeric_limits<double>::infinity()};
    for (int round = 0; round < 1000; ++round) {
        auto blocks = scriptedConsole(""), points = scriptedConsole("");
        // Both start from the same scattered pixels, so pixels a glyph leaves alone show.
        scatterPoints(*blocks, *points, random, 500);
        GlyphCursor a;
        // Two draws in three take a whole row from 1 to 35, which includes rows just past the
        // bottom; the others take one of the special values. Columns work the same way, from 1 to
        // 162.
        a.row = random() % 3 ? 1 + static_cast<double>(random() % 35) : rows[random() % std::size(rows)];
        a.column = random() % 3 ? 1 + static_cast<double>(random() % 162) : columns[random() % std::size(columns)];
        // Each route moves its own cursor, so both need a copy of the same starting place.
        GlyphCursor b = a;
        std::string text(random() % 60, ' ');
        // About two thirds of the characters are printable codes 32 to 126; the rest may be any
        // byte, including control codes and the blank high codes.
        for (char& c : text) c = static_cast<char>(random() % 3 ? 32 + random() % 95 : random() % 256);
        glyph_font_internal::drawGlyphText(*blocks, a, text, Route::Blocks);
        glyph_font_internal::drawGlyphText(*points, b, text, Route::Points);
        // By now b has been moved by the drawing, so the message names where the text ended, not
        // where it began.
        const std::string where = "round " + std::to_string(round) + " at " + std::to_string(b.row) + ", " +
                                  std::to_string(b.column);
        if (blocks->screen().pixels != points->screen().pixels)
            FAIL() << where << ": " << pixelDifferences(blocks->screen(), points->screen());
        ASSERT_TRUE(blocks->screen().lit == points->screen().lit) << where;
        // NaN is unequal even to itself, so a row that is NaN on both sides needs its own test. An
        // infinite column compares equal without one.
        ASSERT_TRUE((a.row == b.row || (std::isnan(a.row) && std::isnan(b.row))) && a.column == b.column) << where;
    }
}

TEST(GlyphFont, GatheredTextDrawsWhatTextDrawnInTurnDraws) {
    std::mt19937 random(9);
    // Places on the grid and off it; texts that wrap at the right edge and past the bottom.
    const double rows[] = {1, 2, 32, 33, 34, 35, 66, 67, 99972, 0, -3, 1.5, 1e9};
    const double columns[] = {1, 2, 90, 126, 159, 160, 161, 0, -1, 90.5};
    for (int round = 0; round < 400; ++round) {
        auto gathered = scriptedConsole(""), inTurn = scriptedConsole("");
        scatterPoints(*gathered, *inTurn, random, 300);
        GlyphLayer layer;
        for (int text = 1 + static_cast<int>(random() % 12); text > 0; --text) {
            GlyphCursor a;
            a.row = random() % 2 ? 1 + static_cast<double>(random() % 40) : rows[random() % std::size(rows)];
            a.column = random() % 2 ? 1 + static_cast<double>(random() % 160) : columns[random() % std::size(columns)];
            GlyphCursor b = a;
            // A text of pieces, each padded with blanks to a width (or not).
            std::vector<std::string> parts(random() % 4);
            std::vector<TextPiece> pieces;
            for (std::string& part : parts) {
                // One part in three can reach 199 characters, enough to wrap past the 160 columns;
                // the others stay under 12.
                part.resize(random() % 3 == 0 ? random() % 200 : random() % 12);
                for (char& c : part) c = static_cast<char>(random() % 4 ? 32 + random() % 95 : random() % 256);
                pieces.push_back({part, random() % 2 ? random() % 20 : 0});
            }
            std::string characters;
            // The pieces joined into one string serve as the reference, so both forms of add are
            // held to the same text.
            joinedText(characters, pieces);
            // The layer takes only whole rows from 1 to 1e6 and whole columns from 1 to 160. Row
            // 99972 is accepted, while 1e9, 1.5 and column 161 are refused.
            const bool onGrid = a.row >= 1 && a.row <= 1e6 && a.row == std::floor(a.row) && a.column >= 1 &&
                                a.column <= 160 && a.column == std::floor(a.column);
            const GlyphCursor before = a;
            ASSERT_EQ(onGrid, random() % 2 ? layer.add(a, pieces) : layer.add(a, characters)) << a.row << ", " << a.column;
            if (!onGrid) {
                // A refused text must leave the cursor alone, because the caller then draws it
                // directly from that same place. What was gathered so far is drawn first to keep
                // the order of the texts, and the emptied layer goes on gathering.
                ASSERT_TRUE(a.row == before.row && a.column == before.column);
                layer.drawOn(*gathered);
                drawGlyphText(*gathered, a, characters);
            }
            drawGlyphText(*inTurn, b, characters);
            ASSERT_TRUE(a.row == b.row && a.column == b.column) << "round " << round;
        }
        layer.drawOn(*gathered);
        if (gathered->screen().pixels != inTurn->screen().pixels)
            FAIL() << "round " << round << ": " << pixelDifferences(gathered->screen(), inTurn->screen());
        ASSERT_TRUE(gathered->screen().lit == inTurn->screen().lit) << "round " << round;
    }
}

TEST(GlyphFont, GatheredTextTouchesTheBoxesOfItsCellsOnly) {
    GlyphLayer layer;
    EXPECT_FALSE(layer.touches(0, 0, 639, 199));
    GlyphCursor at{3, 90};  // the cells from x = 356, y = 12 to 16
    ASSERT_TRUE(layer.add(at, "AB"));
    // This pixel is the clear top-left corner of "A", so the test is against the cell's box and
    // not the pixels set in it.
    EXPECT_TRUE(layer.touches(356, 12, 356, 12));
    EXPECT_TRUE(layer.touches(300, 16, 400, 20));
    // These three areas stop one pixel short of the text: left of it at x = 355, below it at y =
    // 17 and above it at y = 11.
    EXPECT_FALSE(layer.touches(300, 12, 355, 16));
    EXPECT_FALSE(layer.touches(356, 17, 400, 17));
    EXPECT_FALSE(layer.touches(356, 0, 400, 11));
    auto console = scriptedConsole("");
    layer.drawOn(*console);
    EXPECT_FALSE(layer.touches(0, 0, 639, 199));  // drawn: it holds nothing more
}

TEST(GlyphFont, CellMarksShareNoPixel) {
    auto console = scriptedConsole("");
    drawCursorMark(*console, 40, 18, kForeground);
    EXPECT_EQ("#../.#./..#/.#./#..", cellPicture(console->screen(), 40, 18));
    drawCrossMark(*console, 40, 18, kForeground);
    EXPECT_EQ("#../###/.##/###/#..", cellPicture(console->screen(), 40, 18));
    // Clearing the cursor mark must leave the cross whole. That works only because the five pixels
    // of one mark are disjoint from the five of the other; a shared pixel would leave a hole in
    // the cross.
    drawCursorMark(*console, 40, 18, kBackground);
    EXPECT_EQ(".../#.#/.#./#.#/...", cellPicture(console->screen(), 40, 18));
}

}  // namespace
}  // namespace vx::test
