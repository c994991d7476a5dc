#include "screens/command_loop.h"

#include <string>

#include "datafile/site_loader.h"
#include "frame/run.h"
#include "results/saved_means.h"
#include "screens/site_screen.h"
#include "stats/fisher.h"
#include "stats/pole.h"

namespace vx {

namespace {

constexpr const char* kSaveWithoutMeanNotice = "Calcule a media (M) antes de gravar";

/// The sample cursor of one visit of a site.
struct LoopState {
    std::size_t k = 1;           // the current sample, from 1
    bool advancePending = false; // set by ENTER: the next key handling moves down first
};

bool isKey(const std::string& key, char code) { return key == extendedKey(code); }

/// A one-character key compared in upper case (letters only).
bool isLetter(const std::string& key, char upper) {
    return key.size() == 1 && (key[0] == upper || key[0] == upper - 'A' + 'a');
}

/// ">" in a cursor cell, its pixels taken away again, then the x mark in the colour
/// of the sample's mark: the cell flickers between the two.
void drawCursorCell(Run& run, double row, double column, double mark) {
    run.glyph.row = row;
    run.glyph.column = column;
    drawGlyphText(run.console, run.glyph, ">");
    // Rows past the bottom are drawn in glyph row 1, as the glyph text wraps them.
    const double cellRow = 6 * row - 6 >= kGlyphRows * 6 ? 1 : row;
    const double x = 4 * column - 4, y = 6 * cellRow - 6;
    drawCursorMark(run.console, x, y, kBackground);
    drawCrossMark(run.console, x, y, mark != 0 ? kForeground : kBackground);
}

/// The drawing at the top of each pass: both cursor cells of sample k and the
/// flicker of its symbol.
void drawSampleCursor(Run& run, std::size_t k) {
    const SampleRow& row = run.samples.rows[k - 1];
    const GlyphCursor place = sampleRowPlace(k);
    // The first cell stands just left of the name, the second after the MAD text.
    drawCursorCell(run, place.row, place.column - 1, row.mark);
    drawCursorCell(run, place.row, place.column + 15, row.mark);
    const PixelPoint at = projectSample(row.declination, row.inclination);
    const float x = static_cast<float>(at.x), y = static_cast<float>(at.y);
    for (int i = 0; i < 3; ++i) run.console.drawCircle(x, y, 2, kBackground);
    run.console.drawCircle(x, y, 2, kForeground);
    drawSampleSymbol(run.console, at, row.inclination);
}

/// Holds what M or the save notice showed until a key arrives, then clears it and
/// shows the prompt again. Returns that key, which then acts as a command.
std::string holdUntilKey(Console& console) {
    console.locateText(23, 1);
    console.printText(std::string(160, ' '), false);
    std::string key;
    while (key.empty()) key = console.pollKey();
    console.locateText(19, 1);
    for (int i = 0; i < 4; ++i) console.printText(std::string(43, ' '), true);
    showPrompt(console);
    return key;
}

/// The mean of the marked samples and its pole; only such a mean can be saved with G.
void showSiteMean(Run& run) {
    if (!computeMean(run.samples, run.mean)) {
        showNoSampleNotice(run.console);
        return;
    }
    showMean(run.console, run.mean);
    computePole(run.header, run.mean);
    showPole(run.console, run.mean);
    run.meanSavable = true;
    run.meanSampleList = savedSampleList(run.samples);
}

/// Where the search for the previous marked site starts: the nearest marked site
/// before s is found by the forward search from the returned position (0 = from the
/// first site, which finds s again when no marked site lies before it).
std::size_t searchStartBefore(const SiteIndex& index, std::size_t s) {
    std::size_t start = s - 2;
    while (start >= 1 && index.entries[start].selectionMark == 0) --start;
    return start;
}

/// The next marked site after s, or 0 when the search runs past the last one.
std::size_t nextMarkedSite(const SiteIndex& index, std::size_t s) {
    for (std::size_t next = s + 1; next <= index.siteCount(); ++next)
        if (index.entries[next - 1].selectionMark != 0) return next;
    return 0;
}

}  // namespace

SiteExit runCommandLoop(Run& run) {
    LoopState state;
    const std::size_t n = run.samples.rows.size();
    for (;;) {
        if (n > 0) drawSampleCursor(run, state.k);
        std::string key = run.console.pollKey();
        // Several tests can act on one key; M and the save notice hand the key that
        // dismissed them back to the tests, without drawing or polling first.
        for (;;) {
            if (isKey(key, kKeyDown) || state.advancePending) {
                state.advancePending = false;
                if (n > 0) state.k = state.k < n ? state.k + 1 : 1;
            }
            if (isKey(key, kKeyUp) && n > 0) state.k = state.k > 1 ? state.k - 1 : n;
            if ((isKey(key, kKeyRight) || key == "+") && n > 0) state.k = state.k < n ? state.k + 1 : 1;
            if ((isKey(key, kKeyLeft) || key == "-") && n > 0) state.k = state.k > 1 ? state.k - 1 : n;
            if (key == std::string(1, kKeyEnter) && n > 0) {
                SampleRow& row = run.samples.rows[state.k - 1];
                row.mark = 1 - row.mark;
                const PixelPoint at = projectSample(row.declination, row.inclination);
                run.console.drawBox(static_cast<float>(at.x - 4), static_cast<float>(at.y - 2),
                                    static_cast<float>(at.x + 4), static_cast<float>(at.y + 2),
                                    row.mark != 0 ? kForeground : kBackground);
                state.advancePending = true;
            }
            if (isLetter(key, 'P')) return SiteExit::Next;
            if (isLetter(key, 'V') && run.currentSite > 1) return SiteExit::Back;
            if (isLetter(key, 'F')) return SiteExit::Finish;
            if (isLetter(key, 'G')) {
                if (!run.meanSavable) {
                    run.console.locateText(19, 1);
                    run.console.printText(kSaveWithoutMeanNotice, false);
                    key = holdUntilKey(run.console);
                    continue;
                }
                appendSavedMean(run);
            }
            if (!isLetter(key, 'M')) break;
            showSiteMean(run);
            key = holdUntilKey(run.console);
        }
    }
}

void walkSites(Run& run) {
    std::size_t s = nextMarkedSite(run.index, 0);
    while (s != 0) {
        run.currentSite = s;
        loadSite(run.files, run.dataFileName, run.index, s, run.header, run.samples, run.loadNames);
        run.meanSavable = false;  // a mean of an earlier visit is not saved under this one
        showSite(run.console, run.glyph, run.header, run.samples);
        switch (runCommandLoop(run)) {
        case SiteExit::Next: s = nextMarkedSite(run.index, s); break;
        case SiteExit::Back: s = nextMarkedSite(run.index, searchStartBefore(run.index, s)); break;
        case SiteExit::Finish: return;
        }
    }
}

}  // namespace vx
