// Helpers of the results tests: a run in a temporary directory, a console that
// keeps what it reports, and the disk with faults where a test asks.
#pragma once

#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "datafile/site_index.h"
#include "headless/scripted_console.h"
#include "results/merge.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {

/// A scripted console without keys that records failure reports and text mode.
class RecordingConsole : public ScriptedConsole {
public:
    RecordingConsole() : ScriptedConsole({}) {}
    void setTextMode() override { textMode = true; }
    void reportFailure(std::string_view message) override { failures.emplace_back(message); }

    bool textMode = false;
    std::vector<std::string> failures;
};

/// The parts of a run that its finish works on.
struct FinishRun {
    Console& console;
    FileSystem& files;
    std::string dataFileName;
    SiteIndex index;
};

inline int mergeResults(FinishRun& run) {
    return vx::mergeResults(run.console, run.files, run.dataFileName, run.index);
}

/// A run over a data file in a temporary directory, with the given index entries
/// (site key, selected).
struct RunFixture {
    explicit RunFixture(const std::string& dataFileName = "DADOS.TXT")
        : run{console, files, dataFileName, {}} {}
    void addSite(double siteKey, bool selected) {
        SiteEntry entry;
        entry.linePosition = static_cast<double>(run.index.entries.size() + 1);
        entry.selectionMark = selected ? 1 : 0;
        entry.siteKey = siteKey;
        run.index.entries.push_back(entry);
    }

    TempDir dir;
    InDirectory inDir{dir.path()};
    RecordingConsole console;
    NativeFileSystem disk;
    FaultyFileSystem files{disk};  // the disk, with faults where a test asks
    FinishRun run;
};

}  // namespace vx::test
