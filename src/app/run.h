// The run record: everything one run of the program holds, passed by reference
// to the procedures of every phase. No globals, so a whole run can be driven in a test.
#pragma once

#include <cstddef>
#include <string>

#include "app/results_run.h"
#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "frame/console.h"
#include "frame/file_system.h"
#include "results/merge.h"
#include "results/saved_means.h"
#include "screens/glyph_font.h"
#include "stats/fisher.h"

namespace vx {

struct Run {
    Run(Console& console, FileSystem& files, std::string dataFileName)
        : console(console), files(files), dataFileName(std::move(dataFileName)) {}

    Console& console;
    FileSystem& files;
    std::string dataFileName;  // as typed on the command line
    std::size_t dataFileWords = 1;  // the command-line arguments the name was joined from
    /// A saved-means file of an earlier version (it does not name its data file) is
    /// taken as this data file's: its means are merged into it.
    bool adoptSavedMeans = false;
    RunLocks locks;  // held from start-up to the end of the run
    std::string dataFilePath;     // the data file, links resolved, once it is found
    bool madeSavedMeans = false;  // this run made the saved-means file of the folder
    bool walking = false;         // the sites are being walked (means may be kept)
    /// What the start-up recovery did and the run has not told yet: told at once, and
    /// before the failure when a later step of it fails.
    RecoveryReport recovered;

    SiteIndex index;
    SiteHeader header;
    SampleTable samples;
    LoadNames loadNames;
    MeanResult mean;
    GlyphCursor glyph;

    std::size_t currentSite = 0;  // position of the shown site in index, from 1; 0 before any
    KeptMeansTally keptMeans;     // the means of the saved-means file, counted for G's notice

    /// Set for a run that writes the tables and figures of the kept means instead
    /// (--export, --figures): it shows nothing, and its failures go to standard error.
    ResultsRequest* results = nullptr;
};

/// The phases of a run in order: start-up checks and locks (the saved-means file
/// made when there is none), scan, selection, site walk, finish; or, for a run with
/// results, the tables and figures alone. A run that fails before its site walk leaves
/// no file it made. Returns the exit status (0 done, 1 failure, 3 stopped from
/// outside). What the start-up recovery and the finish did is told here, from what
/// they return; failures are reported here and nowhere else, on the console
/// (standard error for a run with results).
int runVortanex(Run& run);

/// Visits the selected sites from the first one on, in a loop (P goes forward, V back),
/// until F or the last selected site is passed. Returns when the run is to be finished.
void walkSites(Run& run);

}  // namespace vx
