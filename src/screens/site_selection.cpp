#include "screens/site_selection.h"

#include <cmath>
#include <map>
#include <string>

#include "frame/number_text.h"

namespace vx {

namespace {

constexpr int kSitesPerPage = 480;
constexpr int kSitesPerColumn = 30;
constexpr const char* kSelectionPrompt =
    "Selecione (x) os sitios usando <ENTER> e as teclas de flechas; (C) continua:";

/// The top-left pixel of the mark cell of page slot d.
double slotX(int d) { return 40.0 * (d / kSitesPerColumn); }
double slotY(int d) { return 12.0 + 6.0 * (d % kSitesPerColumn); }

/// Prompt line, the labels of the page that starts at site first, and the x marks of
/// its slots that are selected (marksBeyondLast: those of the slots past the last site),
/// so that a page shown again after a page change shows what is selected on it.
void drawSelectionPage(Console& console, GlyphCursor& cursor, const SiteIndex& index, float first,
                       const std::map<double, double>& marksBeyondLast) {
    console.clearScreen();
    console.printText(kSelectionPrompt, true);
    const double count = static_cast<double>(index.siteCount());
    cursor.row = 3;
    cursor.column = 2;
    for (double i = first; i <= first + (kSitesPerPage - 1); ++i) {
        // The rows are counted by the glyph cursor itself, so a label that wraps
        // pushes the labels after it down instead of being overdrawn.
        if (cursor.row >= kGlyphRows) {
            cursor.row = 3;
            cursor.column += 10;
        }
        if (i <= count)
            drawGlyphText(console, cursor,
                          numberText(index.entries[static_cast<std::size_t>(i) - 1].siteKey));
    }
    for (int d = 0; d < kSitesPerPage; ++d) {
        const double i = first + d;
        double mark = 0;
        if (i <= count) {
            mark = index.entries[static_cast<std::size_t>(i) - 1].selectionMark;
        } else if (const auto beyond = marksBeyondLast.find(i); beyond != marksBeyondLast.end()) {
            mark = beyond->second;
        }
        if (mark != 0) drawCrossMark(console, slotX(d), slotY(d), kForeground);
    }
}

}  // namespace

void selectSites(Console& console, GlyphCursor& cursor, SiteIndex& index) {
    const double count = static_cast<double>(index.siteCount());
    float first = 1;     // first site of the page
    double current = 1;  // the site under the cursor
    // Slots beyond the last site can be toggled too; their marks live here, since
    // the index has no entry for them and the site loop never looks at them.
    std::map<double, double> marksBeyondLast;
    drawSelectionPage(console, cursor, index, first, marksBeyondLast);
    for (;;) {
        const int slot = static_cast<int>(std::nearbyint(current - first));
        const double x = slotX(slot);
        const double y = slotY(slot);
        // Drawn twice and erased: the cursor flickers while the loop polls.
        drawCursorMark(console, x, y, kForeground);
        drawCursorMark(console, x, y, kForeground);
        drawCursorMark(console, x, y, kBackground);

        const std::string key = console.pollKey();
        if (key == extendedKey(kKeyPageUp)) {
            if (first + kSitesPerPage <= count) {
                first += kSitesPerPage;
                current += kSitesPerPage;
                drawSelectionPage(console, cursor, index, first, marksBeyondLast);
            }
        } else if (key == extendedKey(kKeyPageDown)) {
            if (first > 1) {
                first -= kSitesPerPage;
                current -= kSitesPerPage;
                drawSelectionPage(console, cursor, index, first, marksBeyondLast);
            }
        } else if (key == extendedKey(kKeyLeft)) {
            if (current - kSitesPerColumn >= first) current -= kSitesPerColumn;
        } else if (key == extendedKey(kKeyRight)) {
            if (current + kSitesPerColumn < first + kSitesPerPage && current + kSitesPerColumn <= count)
                current += kSitesPerColumn;
        } else if (key == extendedKey(kKeyUp)) {
            if (current - 1 >= first) current -= 1;
        } else if (key == extendedKey(kKeyDown)) {
            if (current + 1 < first + kSitesPerPage && current < count) current += 1;
        } else if (key == std::string(1, kKeyEnter)) {
            double& mark = current <= count
                               ? index.entries[static_cast<std::size_t>(current) - 1].selectionMark
                               : marksBeyondLast[current];
            mark = 1 - mark;
            drawCrossMark(console, x, y, mark != 0 ? kForeground : kBackground);
            if (current + 1 < first + kSitesPerPage && current < count) current += 1;
        } else if (key == "C" || key == "c") {
            return;
        }
    }
}

}  // namespace vx
