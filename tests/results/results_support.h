// Helpers of the results tests: a run in a temporary directory, what its finish
// gave back, and the disk with faults where a test asks.
#pragma once

#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "datafile/site_index.h"
#include "results/merge.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {

/// The parts of a run that its finish works on, and what the finish gave back.
struct FinishRun {
    FileSystem& files;
    std::string dataFileName;
    SiteIndex index;
    MergeReport report;                 // of the last merge that succeeded
    std::vector<std::string> failures;  // the messages of the merges that failed
    bool merging = false;               // the merge said it had means to merge
};

/// The merge as the run makes it: its failure is the exit status 1 and a message.
inline int mergeResults(FinishRun& run) {
    RunLocks none;
    try {
        run.report = vx::mergeResults(run.files, run.dataFileName, run.index, none, [&run] { run.merging = true; });
        return 0;
    } catch (const RunFailure& failure) {
        run.failures.emplace_back(failure.what());
        return 1;
    }
}

/// A run over a data file in a temporary directory, with the given index entries
/// (site key, selected).
struct RunFixture {
    explicit RunFixture(const std::string& dataFileName = "DADOS.TXT")
        : run{files, dataFileName, {}, {}, {}, false} {}
    void addSite(double siteKey, bool selected) {
        SiteEntry entry;
        entry.linePosition = static_cast<double>(run.index.entries.size() + 1);
        entry.selectionMark = selected ? 1 : 0;
        entry.siteKey = siteKey;
        run.index.entries.push_back(entry);
    }

    TempDir dir;
    InDirectory inDir{dir.path()};
    NativeFileSystem disk;
    FaultyFileSystem files{disk};  // the disk, with faults where a test asks
    FinishRun run;
};

}  // namespace vx::test
