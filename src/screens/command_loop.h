// The command loop of the site analysis screen.
#pragma once

#include <cstddef>
#include <string>

#include "datafile/field_reader.h"
#include "datafile/site_loader.h"
#include "frame/console.h"
#include "frame/file_system.h"
#include "results/saved_means.h"
#include "screens/glyph_font.h"
#include "stats/fisher.h"

namespace vx {

/// The key that takes back the last mean kept for the shown site ("A" or "a": apaga).
inline constexpr char kTakeBackKey = 'A';

/// What ended the command loop of a site.
enum class SiteExit { Next, Back, Finish };

/// The parts of the run that one visit of a site works on.
struct SiteVisit {
    Console& console;
    FileSystem& files;
    GlyphCursor& glyph;
    const SiteHeader& header;
    SampleTable& samples;
    MeanResult& mean;  // the run's one MeanResult: each M overwrites it, across sites
    double siteKey;    // the key the site has in the SiteIndex, under which G saves
    bool backAllowed;  // V leaves only when the site is not the first of the index

    // G saves only a mean that M made at this visit; the list is that of the samples
    // that entered it.
    bool meanSavable = false;
    std::string meanSampleList;

    // The run's locks and its data file (links resolved): G keeps its means in the
    // saved-means file the run locked. Without locks G appends by name.
    RunLocks* locks = nullptr;
    std::string dataFilePath;
    // The run's count of the means kept, carried from visit to visit; without it a
    // visit counts them afresh.
    KeptMeansTally* keptMeans = nullptr;
};

/// Runs on the screen that showSite has built until the user leaves the site
/// (P, V or F).
SiteExit runCommandLoop(SiteVisit& visit);

}  // namespace vx
