// The site selection screen: pages of labels, the cursor, the x marks and paging.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frame/number_text.h"
#include "screens/screen_fixture.h"
#include "screens/site_selection.h"

namespace vx::test {
namespace {

constexpr const char* kPrompt =
    "Selecione (x) os sitios usando <ENTER> e as teclas de flechas; (C) continua:";

SiteIndex indexOfSites(std::size_t count) {
    SiteIndex index;
    for (std::size_t i = 1; i <= count; ++i) index.entries.push_back({2.0 * i, 0, 10.0 * i});
    return index;
}

/// The page starting at site first as it must look: the prompt, each label in its
/// slot (glyph row 3 + d mod 30, column 2 + 10 (d div 30)), x marks in the given slots.
void drawExpectedPage(Console& console, const SiteIndex& index, std::size_t first,
                      const std::vector<int>& crossSlots) {
    console.clearScreen();
    console.printText(kPrompt, true);
    for (int d = 0; d < 480; ++d) {
        const std::size_t site = first + d;
        if (site > index.siteCount()) break;
        GlyphCursor at{3.0 + d % 30, 2.0 + 10 * (d / 30)};
        drawGlyphText(console, at, numberText(index.entries[site - 1].siteKey));
    }
    for (const int d : crossSlots) drawCrossMark(console, 40 * (d / 30), 12 + 6 * (d % 30), kForeground);
}

std::string repeated(const std::string& key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += key + " ";
    return keys;
}

struct SelectionCase {
    const char* name;
    std::size_t siteCount;
    std::string keys;
    std::vector<std::size_t> selected;  // sites whose mark is set at the end
    std::size_t pageShown;              // first site of the page on screen at the end
    std::vector<int> crossSlots;        // slots showing an x mark at the end
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class SiteSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(SiteSelection, MarksAndScreen) {
    const SelectionCase& c = GetParam();
    SiteIndex index = indexOfSites(c.siteCount);
    auto console = scriptedConsole(c.keys);
    GlyphCursor cursor;
    selectSites(*console, cursor, index);

    ASSERT_EQ(c.siteCount, index.siteCount());  // no entry is made for slots beyond the last
    std::vector<std::size_t> selected;
    for (std::size_t i = 1; i <= index.siteCount(); ++i) {
        if (index.entries[i - 1].selectionMark != 0) {
            EXPECT_EQ(1, index.entries[i - 1].selectionMark);
            selected.push_back(i);
        }
        EXPECT_EQ(10.0 * i, index.entries[i - 1].siteKey);
    }
    EXPECT_EQ(c.selected, selected);

    auto expected = scriptedConsole("");
    drawExpectedPage(*expected, index, c.pageShown, c.crossSlots);
    EXPECT_EQ("", pixelDifferences(console->screen(), expected->screen()));
    EXPECT_EQ(kPrompt, trimmed(textRow(console->screen(), 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SiteSelection,
    testing::Values(
        // Enter marks and steps down; Left and Right move by whole columns, Up stops at
        // the first site, a second Enter erases the mark; Page Down on page 1 does nothing.
        SelectionCase{"ArrowsAndEnter", 35, "PgDn Enter Right Enter Left Left Up Up Up Enter C",
                      {32}, 1, {31}},
        // Down and Right never pass the last site; Enter there toggles without moving.
        SelectionCase{"LastSiteStops", 3, "Down Down Down Down Right Enter Enter Up Enter c",
                      {2}, 1, {1}},
        // Enter on the last slot of a page stays there; Page Up keeps the slot, which
        // is empty on the next page: Enter draws its x mark but selects nothing.
        SelectionCase{"PageUpKeepsTheSlot", 481,
                      repeated("Right", 15) + repeated("Down", 29) + "Enter Enter Enter PgUp Enter C",
                      {480}, 481, {479}},
        // Marks survive a page change, and each page shows its own again: back on page 1
        // only the x mark of site 1; page 2 after leaving and coming back, those of 481
        // and of the empty slot toggled there.
        SelectionCase{"MarksShownAgainAfterPageDown", 481, "Enter PgUp Up Enter PgDn C", {1, 481}, 1, {0}},
        SelectionCase{"MarksShownAgainAfterPageUp", 481, "Enter PgUp Enter Up Enter PgDn PgUp C", {1, 481}, 481,
                      {0, 1}},
        SelectionCase{"OnePageDoesNotPage", 480, "PgUp Enter C", {1}, 1, {0}},
        // No sites: an empty page; Enter draws and erases the x mark of slot 0.
        SelectionCase{"NoSitesEnterOnce", 0, "Enter Down Right C", {}, 1, {0}},
        SelectionCase{"NoSitesEnterTwice", 0, "Idle:3 Enter Enter C", {}, 1, {}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(SiteSelectionCursor, FlickersInTheCellOfItsSlot) {
    // Nothing of the cursor stays on screen, but each pass draws it in its cell.
    SiteIndex index = indexOfSites(40);
    auto console = scriptedConsole("Right Down Down C");
    GlyphCursor cursor;
    selectSites(*console, cursor, index);
    const ScreenBuffer& screen = console->screen();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 24}, {41, 25}, {42, 26}, {41, 27}, {40, 28}}) {
        EXPECT_EQ(0, screen.pixel(x, y));
        EXPECT_EQ(1, screen.lit[y * kScreenWidth + x]) << x << "," << y;
    }
}

}  // namespace
}  // namespace vx::test
