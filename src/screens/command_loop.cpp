#include "screens/command_loop.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>

#include "datafile/site_loader.h"
#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/run_values.h"
#include "results/saved_means.h"
#include "screens/detail_view.h"
#include "screens/site_screen.h"
#include "stats/fisher.h"
#include "screens/result_lines.h"
#include "stats/pole.h"

namespace vx {

namespace {

constexpr const char* kSaveWithoutMeanNotice = "Calcule a media (M) antes de gravar";

/// Text without its leading blanks.
std::string trimmedText(const std::string& text) { return text.substr(std::min(text.find_first_not_of(' '), text.size())); }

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
void drawCursorCell(SiteVisit& visit, double row, double column, double mark) {
    visit.glyph.row = row;
    visit.glyph.column = column;
    drawGlyphText(visit.console, visit.glyph, ">");
    // Rows past the bottom are drawn in glyph row 1, as the glyph text wraps them.
    const double cellRow = 6 * row - 6 >= kGlyphRows * 6 ? 1 : row;
    const double x = 4 * column - 4, y = 6 * cellRow - 6;
    drawCursorMark(visit.console, x, y, kBackground);
    drawCrossMark(visit.console, x, y, mark != 0 ? kForeground : kBackground);
}

/// The drawing at the top of each pass: both cursor cells of sample k and the
/// flicker of its symbol.
void drawSampleCursor(SiteVisit& visit, std::size_t k) {
    const SampleRow& row = visit.samples.rows[k - 1];
    const GlyphCursor place = sampleRowPlace(k);
    // The first cell stands just left of the name, the second after the MAD text.
    drawCursorCell(visit, place.row, place.column - 1, row.mark);
    drawCursorCell(visit, place.row, place.column + 15, row.mark);
    const PixelPoint at = projectSample(row.declination, row.inclination);
    const float x = static_cast<float>(at.x), y = static_cast<float>(at.y);
    for (int i = 0; i < 3; ++i) visit.console.drawCircle(x, y, 2, kBackground);
    visit.console.drawCircle(x, y, 2, kForeground);
    drawSampleSymbol(visit.console, at, row.inclination);
}

/// Holds what M or the save notice showed until a key arrives, then clears it and
/// shows the prompt again. Returns that key, which then acts as a command.
std::string holdUntilKey(Console& console) {
    console.locateText(23, 1);
    console.printBlanks(160, false);
    std::string key;
    while (key.empty()) key = console.pollKey();
    console.locateText(19, 1);
    for (int i = 0; i < 4; ++i) console.printBlanks(43, true);
    showPrompt(console);
    return key;
}

/// The mean of the marked samples and its pole; only such a mean can be saved with G.
void showSiteMean(SiteVisit& visit) {
    if (!computeMean(visit.samples, visit.mean)) {
        showNoSampleNotice(visit.console);
        return;
    }
    showMean(visit.console, visit.mean);
    computePole(visit.header, visit.mean);
    showPole(visit.console, visit.mean);
    visit.meanSavable = true;
    visit.meanSampleList = savedSampleList(visit.samples);
}

/// "site 12" as the messages name a site.
std::string siteText(double key) { return "site " + numberText(key); }

/// "3 means kept (2 of site 12)"
std::string keptText(const KeptMeans& kept, double key) {
    return numberText(static_cast<double>(kept.all)) + (kept.all == 1 ? " mean" : " means") + " kept (" +
           numberText(static_cast<double>(kept.ofSite)) + " of " + siteText(key) + ")";
}

/// A message about the kept means, on standard error and beside the screen.
void tell(SiteVisit& visit, const std::string& message) {
    // One write: standard error is unbuffered, and each part would be a write of its own.
    std::cerr << "vortanex: " + message + '\n';
    visit.console.showNote(message);
}

/// After G appended line: which site's mean was kept, how many are kept, and whether it
/// repeats one kept for the site before (it is kept all the same, as a record of its own).
void tellKept(SiteVisit& visit, KeptMeansTally& tally, std::string_view line) {
    try {
        const KeptMeans kept = tally.afterAppend(visit.files, line, visit.siteKey);
        tell(visit, "mean of " + siteText(visit.siteKey) + " kept" +
                        (kept.repeat ? ", a repeat of one already kept for it (A takes the last one back)" : "") +
                        ": " + keptText(kept, visit.siteKey));
    } catch (const RunFailure& failure) {
        tally.forget();
        tell(visit, "mean of " + siteText(visit.siteKey) + " kept; " + kSavedMeansFile +
                        " cannot be read again: " + failure.what());
    }
}

/// G: the last mean is appended to the saved-means file for the shown site.
void keepMean(SiteVisit& visit, KeptMeansTally& tally) {
    RunLocks none;
    RunLocks& locks = visit.locks != nullptr ? *visit.locks : none;
    tally.beforeAppend(visit.files);
    const SaveOutcome saved = appendSavedMean(visit.files, locks, visit.dataFilePath, visit.siteKey, visit.mean,
                                              visit.meanSampleList);
    // A mean kept elsewhere than the run's own file, or not kept, is said as such; the
    // file counted is then no longer the one the means are kept in.
    if (saved.notice.empty()) {
        tellKept(visit, tally, saved.line);
    } else {
        tally.forget();
        tell(visit, saved.notice);
    }
}

/// A: the last mean kept for the shown site is taken back out of the saved-means file.
void takeBackMean(SiteVisit& visit, KeptMeansTally& tally) {
    RunLocks none;
    RunLocks& locks = visit.locks != nullptr ? *visit.locks : none;
    try {
        const std::optional<SavedMean> taken = takeBackLastMean(visit.files, locks, visit.siteKey);
        if (!taken) {
            tell(visit, "no mean of " + siteText(visit.siteKey) + " is kept: nothing was taken back");
            return;
        }
        const KeptMeans kept = tally.reread(visit.files, visit.siteKey);
        tell(visit, "last mean of " + siteText(visit.siteKey) + " taken back (" +
                        trimmedText(formatNumber(taken->declination, kFixedFormat, Precision::Double)) + " " +
                        trimmedText(formatNumber(taken->inclination, kFixedFormat, Precision::Double)) +
                        ", alpha-95 " +
                        trimmedText(formatNumber(taken->alpha95, kFixedFormat, Precision::Double)) + ", \"" +
                        taken->list + "\"): " + keptText(kept, visit.siteKey));
    } catch (const RunFailure& failure) {
        tally.forget();
        tell(visit, std::string("nothing was taken back: ") + failure.what());
    }
}

}  // namespace

SiteExit runCommandLoop(SiteVisit& visit) {
    KeptMeansTally visitTally;
    KeptMeansTally& tally = visit.keptMeans != nullptr ? *visit.keptMeans : visitTally;
    LoopState state;
    const std::size_t n = visit.samples.rows.size();
    for (;;) {
        if (n > 0) drawSampleCursor(visit, state.k);
        std::string key = visit.console.pollKey();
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
                SampleRow& row = visit.samples.rows[state.k - 1];
                row.mark = 1 - row.mark;
                const PixelPoint at = projectSample(row.declination, row.inclination);
                visit.console.drawBox(static_cast<float>(at.x - 4), static_cast<float>(at.y - 2),
                                      static_cast<float>(at.x + 4), static_cast<float>(at.y + 2),
                                      row.mark != 0 ? kForeground : kBackground);
                state.advancePending = true;
            }
            if (isLetter(key, kDetailKey)) {
                const DetailView view{visit.header, visit.samples, visit.meanSavable ? &visit.mean : nullptr};
                runDetailView(visit.console, visit.glyph, view, state.k);
            }
            if (isLetter(key, 'P')) return SiteExit::Next;
            if (isLetter(key, 'V') && visit.backAllowed) return SiteExit::Back;
            if (isLetter(key, 'F')) return SiteExit::Finish;
            if (isLetter(key, 'G')) {
                if (!visit.meanSavable) {
                    visit.console.locateText(19, 1);
                    visit.console.printText(kSaveWithoutMeanNotice, false);
                    key = holdUntilKey(visit.console);
                    continue;
                }
                keepMean(visit, tally);
            }
            if (isLetter(key, kTakeBackKey)) takeBackMean(visit, tally);
            if (!isLetter(key, 'M')) break;
            showSiteMean(visit);
            key = holdUntilKey(visit.console);
        }
    }
}

}  // namespace vx
