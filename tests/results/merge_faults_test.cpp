// Every file operation of the finish fails once, in turn: the data file is then
// exactly the old one or exactly the merged one, the saved means are in the data file
// or still in "VORTANEX.$$1", and the next run (its start-up check of an interrupted
// finish, then its own finish) ends with each mean in the data file exactly once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "frame/file_system.h"
#include "frame/run_values.h"
#include "results/merge.h"
#include "results/saved_means.h"
#include "results/results_support.h"
#include "support/bounded_run.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

const std::string kData = crlf({
    "COL,PA,1,\"Bacia do Parana\"",
    "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,11,1,10,5,3,45.56,12.34,7",
    "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,348.0,-36.9,3.2,\"0,100,200,300\"",
    "DIR,358.9,-36.7,2.2,\"300,400,500\"",
    "SIT,2,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
    "DIR,12.5,-32.6,1.9,\"0,100,200,300\"",
    "",
    "SIT,3,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
    "BLO,31,1,10,5,3,45.56,12.34,7",
    "DIR,5.0,-39.4,2.8,\"0,100,200,300\"",
});
// Means of sites 1 and 3 (selected) and of site 2 (not selected).
const std::string kSavedMeans = crlf({
    " 1   14.8 -45.1   9.3  \"11-a(0-300),11-a(300-500)\"",
    " 2   10.0 -30.0   5.0  \"0-(0-300)\"",
    " 3    5.0 -39.4   2.8  \"31-(0-300)\"",
    " 1   15.0 -44.0   8.0  \"11-a(0-300)\"",
});
constexpr unsigned kDataMode = 0640;
#ifdef _WIN32
// Windows keeps one bit of these, the owner's write bit: a writable file reads as 0666.
constexpr unsigned kKeptMode = 0666;
#else
constexpr unsigned kKeptMode = kDataMode;
#endif

/// kData with a long site after it: over a megabyte, read and written in several blocks.
std::string largeData() {
    std::string data = kData;
    data += crlf({"SIT,4,15,6,87,-23,45,0,-47,5,0,760.04,1.25", "BLO,41,1,10,5,3,45.56,12.34,7"});
    for (int i = 0; i < 25000; ++i) data += "DIR,12.5,-32.6,1.9,\"0,100,200,300,400\"\r\n";
    return data;
}

/// Where the data file lies (in the current directory, or reached through a link)
/// and what it holds.
struct Layout {
    const char* name;
    std::string dataName;  // as given on the command line
    std::string realPath;  // relative to the directory of the run
    std::string data;
};

void prepare(const TempDir& dir, const Layout& layout, const std::string& savedMeans) {
    const std::string real = dir.file(layout.realPath);
    std::filesystem::create_directories(std::filesystem::path(real).parent_path());
    writeFile(real, layout.data);
    ::chmod(real.c_str(), kDataMode);
    if (layout.realPath != layout.dataName)
        std::filesystem::create_symlink(layout.realPath, dir.file(layout.dataName));
    writeFile(dir.file(kSavedMeansFile), savedMeans);
}

struct MergeOutcome {
    int status = -1;
    std::string failure;  // the failure's message
};

/// The finish of a run in the current directory: the start-up check of an earlier
/// finish, scan, sites 1 and 3 selected, merge.
MergeOutcome finishRun(FileSystem& files, const std::string& dataName) {
    FinishRun run{files, dataName, {}, {}, {}, false};
    NativeFileSystem disk;  // the scan is not under test here
    RunLocks locks;
    try {
        RecoveryReport recovered;
        recoverEarlierFinish(files, disk.resolveLinks(dataName), locks, recovered);
    } catch (const RunFailure& failure) {
        return {1, failure.what()};
    }
    {
        TextReader in = openTextReader(disk, dataName);
        SiteHeader header;
        scanSites(in, run.index, header);
    }
    for (SiteEntry& entry : run.index.entries) entry.selectionMark = entry.siteKey == 2 ? 0 : 1;
    // A saved-means file made at start-up when none was there.
    if (!disk.exists(kSavedMeansFile)) disk.openAppend(kSavedMeansFile)->close();
    MergeOutcome outcome;
    try {
        (void)mergeResults(run.files, run.dataFileName, run.index, locks);
        outcome.status = 0;
    } catch (const RunFailure& failure) {
        outcome.status = 1;
        outcome.failure = failure.what();
    }
    return outcome;
}

/// The names in dir, links and subdirectories included, without descending.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

/// The merged file of one clean finish and the saved means it leaves (the record of
/// site 2, which is not selected).
struct References {
    std::string once, waiting;
    std::map<FileOp, int> calls;  // the calls of each operation during one finish
};

/// The saved-means file of dir after a complete finish: bound to the data file, the
/// record of the unselected site left.
std::string waitingIn(const TempDir& dir, const Layout& layout, const References& refs) {
    return bindingLine(std::filesystem::canonical(dir.file(layout.realPath)).generic_string()) + refs.waiting;
}

References references(const Layout& layout) {
    References refs;
    TempDir dir;
    InDirectory inDir(dir.path());
    prepare(dir, layout, kSavedMeans);
    NativeFileSystem disk;
    FaultyFileSystem counting(disk);
    EXPECT_EQ(0, finishRun(counting, layout.dataName).status);
    for (FileOp op : allFileOps()) refs.calls[op] = counting.calls(op);
    refs.once = readFile(dir.file(layout.realPath));
    refs.waiting = crlf({" 2   10.0 -30.0   5.0  \"0-(0-300)\""});
    EXPECT_EQ(waitingIn(dir, layout, refs), readFile(dir.file(kSavedMeansFile)));
    return refs;
}

struct Tally {
    int faults = 0, keptOld = 0, merged = 0, mergedMeansLeft = 0, bytesLost = 0;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class MergeFaults : public testing::TestWithParam<Layout> {};

TEST_P(MergeFaults, EveryCallOfEveryOperationFailsOnceWithoutLoss) {
    const Layout& layout = GetParam();
    if (layout.realPath != layout.dataName && !symbolicLinksWork()) GTEST_SKIP() << kNoSymbolicLinks;
    const References refs = references(layout);
    ASSERT_NE(layout.data, refs.once);

    Tally tally;
    for (FileOp op : allFileOps()) {
        for (int n = 1; n <= refs.calls.at(op); ++n) {
            SCOPED_TRACE(std::string("failing call ") + std::to_string(n) + " of " + fileOpName(op));
            TempDir dir;
            InDirectory inDir(dir.path());
            prepare(dir, layout, kSavedMeans);
            NativeFileSystem disk;
            FaultyFileSystem files(disk);
            files.failCall(op, n, std::string("Device I/O error: injected ") + fileOpName(op));

            const MergeOutcome outcome = finishRun(files, layout.dataName);
            tally.faults += files.faultsInjected();
            EXPECT_EQ(1, files.faultsInjected());

            const std::string real = dir.file(layout.realPath);
            const std::string after = readFile(real);
            const bool meansLeft = fileExists(dir.file(kSavedMeansFile));
            if (layout.realPath != layout.dataName) {
                EXPECT_TRUE(std::filesystem::is_symlink(dir.file(layout.dataName)));
            }
            EXPECT_EQ(kKeptMode, static_cast<unsigned>(std::filesystem::status(real).permissions()) & 0777u);
            bool recoverable = true;
            if (after == layout.data) {
                ++tally.keptOld;
                EXPECT_EQ(1, outcome.status);
                EXPECT_NE("", outcome.failure);
                ASSERT_TRUE(meansLeft) << "the saved means are lost";
                EXPECT_EQ(kSavedMeans, readFile(dir.file(kSavedMeansFile)));
            } else if (after == refs.once) {
                ++tally.merged;
                ASSERT_TRUE(meansLeft) << "the mean of the unselected site is lost";
                if (readFile(dir.file(kSavedMeansFile)) != waitingIn(dir, layout, refs)) {
                    // Merged, but the merged records could not be taken out: the run says
                    // so, and the journal tells the next run to take them out.
                    ++tally.mergedMeansLeft;
                    EXPECT_EQ(kSavedMeans, readFile(dir.file(kSavedMeansFile)));
                    EXPECT_EQ(1, outcome.status);
                    EXPECT_TRUE(fileExists(dir.file(kJournalFile)));
                    EXPECT_NE(std::string::npos, outcome.failure.find(kSavedMeansFile)) << outcome.failure;
                }
            } else {
                ++tally.bytesLost;
                recoverable = false;
                ADD_FAILURE() << "the data file is neither the old nor the merged one:\n" << after.substr(0, 2000);
            }
            if (!recoverable) continue;

            // The next run: no fault, the same sites selected.
            const MergeOutcome next = finishRun(disk, layout.dataName);
            EXPECT_EQ(0, next.status) << next.failure;
            // Each mean exactly once, whatever the fault left.
            EXPECT_EQ("", firstDifference(refs.once, readFile(real)));
            EXPECT_EQ(waitingIn(dir, layout, refs), readFile(dir.file(kSavedMeansFile)));
            std::set<std::string> expected = {layout.dataName, kSavedMeansFile};
            if (layout.realPath != layout.dataName) expected.insert("dados");
            // Besides them, the previous version's backup beside the data file.
            const auto withoutBackup = [](std::set<std::string> names) {
                std::erase_if(names, [](const std::string& name) { return name.starts_with("VORTANEX.$$0."); });
                return names;
            };
            EXPECT_EQ(expected, withoutBackup(namesIn(dir.path())));
            if (layout.realPath != layout.dataName) {
                EXPECT_EQ(std::set<std::string>{"REAL.TXT"}, withoutBackup(namesIn(dir.file("dados"))));
            }
        }
    }
    std::cout << "[ faults   ] " << layout.name << ": " << tally.faults << " faults injected, " << tally.keptOld
              << " left the old file, " << tally.merged << " the merged one (" << tally.mergedMeansLeft
              << " with the merged means still to take out), " << tally.bytesLost << " lost data\n";
    EXPECT_EQ(0, tally.bytesLost);
    EXPECT_GT(tally.faults, 10);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MergeFaults,
                         testing::Values(Layout{"PlainFile", "DADOS.TXT", "DADOS.TXT", kData},
                                         Layout{"LinkedFile", "DADOS.TXT", "dados/REAL.TXT", kData},
                                         Layout{"LargeFile", "DADOS.TXT", "DADOS.TXT", largeData()}),
                         [](const testing::TestParamInfo<Layout>& info) { return info.param.name; });

}  // namespace
}  // namespace vx::test
