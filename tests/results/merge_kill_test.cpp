// The finish stopped dead at every call of every file operation in turn, as a kill
// stops the process there: the data file is then exactly the old one or exactly the
// merged one, the saved means are in it or still in "VORTANEX.$$1", and the next run
// (its start-up check of an interrupted finish, then its finish) ends with each mean
// in the data file once and leaves no scratch file.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "frame/run_values.h"
#include "results/merge.h"
#include "results/results_support.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

constexpr const char* kDataName = "DADOS.TXT";

const std::string kData = crlf({
    "COL,PA,1,\"Bacia do Parana\"",
    "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,11,1,10,5,3,45.56,12.34,7",
    "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,348.0,-36.9,3.2,\"0,100,200,300\"",
    "SIT,2,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
    "DIR,12.5,-32.6,1.9,\"0,100,200,300\"",
    "SIT,3,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
    "DIR,5.0,-39.4,2.8,\"0,100,200,300\"",
});
const std::string kSavedMeans = crlf({
    " 1   14.8 -45.1   9.3  \"11-a(0-300)\"",
    " 3    5.0 -39.4   2.8  \"31-(0-300)\"",
});

/// The finish of a run over files: sites 1 and 3 selected (the scan is not under
/// test and reads the data file outside the counted calls), then the merge.
/// Returns its status, or -1 when it was stopped dead.
int finish(MemoryFileSystem& files) {
    SiteIndex index;
    {
        TextReader in(memoryInput(files.text(kDataName)));
        SiteHeader header;
        scanSites(in, index, header);
    }
    for (SiteEntry& entry : index.entries) entry.selectionMark = entry.siteKey == 2 ? 0 : 1;
    try {
        (void)vx::mergeResults(files, kDataName, index);
        return 0;
    } catch (const RunFailure&) {
        return 1;
    } catch (const Killed&) {
        return -1;
    }
}

/// A next run over what a finish left: start-up makes a missing saved-means file and
/// deals with an interrupted finish.
int nextRun(MemoryFileSystem& files) {
    if (!files.exists(kSavedMeansFile)) files.openAppend(kSavedMeansFile)->close();
    RunLocks locks;
    RecoveryReport recovered;
    recoverEarlierFinish(files, files.resolveLinks(kDataName), locks, recovered);
    return finish(files);
}

TEST(MergeKilled, AtEveryCallOfEveryOperationLosesNothing) {
    std::map<FileOp, int> calls;
    std::string once;
    {
        MemoryFileSystem files;
        files.put(kDataName, kData);
        files.put(kSavedMeansFile, kSavedMeans);
        ASSERT_EQ(0, finish(files));
        for (FileOp op : allFileOps()) calls[op] = files.calls(op);
        once = files.text(kDataName);
    }
    ASSERT_NE(kData, once);

    int kills = 0, keptOld = 0, merged = 0, meansLeft = 0;
    for (FileOp op : allFileOps()) {
        for (int n = 1; n <= calls[op]; ++n) {
            SCOPED_TRACE(std::string("killed at call ") + std::to_string(n) + " of " + fileOpName(op));
            MemoryFileSystem files;
            files.put(kDataName, kData);
            files.put(kSavedMeansFile, kSavedMeans);
            files.killAt(op, n);
            ASSERT_EQ(-1, finish(files));
            ++kills;

            const std::string after = files.text(kDataName);
            const bool saved = files.content(kSavedMeansFile) != nullptr;
            if (after == kData) {
                ++keptOld;
                ASSERT_TRUE(saved) << "the saved means are lost";
                EXPECT_EQ(kSavedMeans, files.text(kSavedMeansFile));
            } else if (after == once) {
                ++merged;
                if (saved && files.text(kSavedMeansFile) == kSavedMeans) {
                    // The records not yet taken out: the journal tells the next run.
                    ++meansLeft;
                    EXPECT_NE(nullptr, files.content(kJournalFile));
                }
            } else {
                ADD_FAILURE() << "the data file is neither the old nor the merged one:\n" << after;
                continue;
            }

            files.clearFaults();
            EXPECT_EQ(0, nextRun(files));
            // Each mean once, whatever the kill left.
            EXPECT_EQ(once, files.text(kDataName));
            // The data file and the backup of its previous version.
            EXPECT_EQ((std::vector<std::string>{kDataName, std::string("VORTANEX.$$0.") + kDataName}), files.paths());
            EXPECT_EQ(0, files.openHandles());
        }
    }
    std::cout << "[ kills    ] " << kills << " finishes stopped dead, " << keptOld << " left the old file, "
              << merged << " the merged one (" << meansLeft << " with the merged means still to take out)\n";
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(merged, 0);
}

// With every saved mean merged, the finish syncs the merged file, the journal and the
// folder twice (before and after the rename), and the saved-means file is removed
// without being rewritten first.
TEST(MergeKilled, NothingWaitingTheSavedMeansGoWithoutARewrite) {
    MemoryFileSystem files;
    files.put(kDataName, kData);
    files.put(kSavedMeansFile, kSavedMeans);
    ASSERT_EQ(0, finish(files));
    EXPECT_EQ(2, files.calls(FileOp::Flush));
    EXPECT_EQ(2, files.calls(FileOp::SyncDirectory));
    for (const std::string& path : files.callPaths(FileOp::CreateNew))
        EXPECT_EQ(std::string::npos, path.find(kSavedMeansFile)) << path;
    EXPECT_EQ(nullptr, files.content(kSavedMeansFile));
    EXPECT_EQ(nullptr, files.content(kJournalFile));
}

// The journal tells how often each merged mean line stood in the data file before the
// finish: its copies there are counted wherever the merged file's writes cut the file,
// whatever bytes the lines around them are made of, and only whole lines that are the
// mean line as the merge writes it.
TEST(MergeKilled, TheJournalCountsTheCopiesOfTheMeanLinesInTheDataFile) {
    const std::string mean1 = "\"MED\" 14.8,-45.1 9.300000000000001 \"11-a(0-300)\"";
    const std::string mean3 = "\"MED\" 5,-39.4 2.8 \"31-(0-300)\"";
    struct Filler {
        const char* name;
        std::string line;
    };
    const std::vector<Filler> fillers = {
        {"directions", "DIR,348.0,-36.9,3.2,\"0,100,200,300\""},
        {"the mean line's own letters", "OBS \"MED\" MEDMED 14.8,-45.1 9.300000000000001 \"11-a(0-300)\" EE DD MM (((("},
        {"near copies", "MED,14.8,-45.1 9.300000000000001 \"11-a(0-300)\" "},
    };
    for (const Filler& filler : fillers) {
        for (const std::size_t fillerBytes : {std::size_t{0}, std::size_t{1100000}, std::size_t{2600000}}) {
            SCOPED_TRACE(std::string(filler.name) + ", " + std::to_string(fillerBytes) + " bytes of them");
            std::string block;
            while (block.size() < fillerBytes) block += filler.line + "\r\n";
            // Copies: written, stored otherwise but written the same, after the fillers and
            // ending the file without a line end; not copies: other numbers, a longer line.
            const std::string data = crlf({"COL,PA,1,\"Bacia do Parana\"", "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
                                           mean1, "DIR,348.0,-36.9,3.2,\"0,100,200,300\"",
                                           "SIT,2,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
                                           "MED,14.8,-45.1 9.300000000000001 \"11-a(0-300)\"", mean3}) +
                                     block +
                                     crlf({mean1, "MED,14.8,-45.1 9.300000000000002 \"11-a(0-300)\"", mean1 + " 1",
                                           "SIT,3,15,6,87,-23,45,0,-47,5,0,760.04,1.25", "DIR,5.0,-39.4,2.8,\"0,100,200,300\""}) +
                                     mean1;
            MemoryFileSystem files;
            files.put(kDataName, data);
            files.put(kSavedMeansFile, kSavedMeans);
            files.killAt(FileOp::Rename, 1, kDataName);
            ASSERT_EQ(-1, finish(files));
            const std::string journal = files.text(kJournalFile);
            EXPECT_NE(std::string::npos, journal.find("\r\nMED 4 " + mean1 + "\r\n")) << journal;
            EXPECT_NE(std::string::npos, journal.find("\r\nMED 1 " + mean3 + "\r\n")) << journal;
        }
    }
}

// The journal of a finish that another run ends and takes away between the start-up's
// test for it and its reading (a run may start in that moment under Windows): there is
// then no interrupted finish, and the start-up goes on without failing.
TEST(MergeKilled, AJournalGoneBeforeItIsReadIsNoInterruptedFinish) {
    MemoryFileSystem files;
    files.put(kDataName, kData);
    files.put(kSavedMeansFile, kSavedMeans);
    files.killAt(FileOp::Rename, 1, kDataName);
    ASSERT_EQ(-1, finish(files));
    files.clearFaults();
    ASSERT_NE(nullptr, files.content(kJournalFile));
    files.actBefore(FileOp::OpenRead, [&files](const std::string& path) {
        if (path == kJournalFile && files.content(kJournalFile) != nullptr) files.remove(kJournalFile);
    });
    RunLocks locks;
    RecoveryReport recovered;
    EXPECT_NO_THROW(recoverEarlierFinish(files, files.resolveLinks(kDataName), locks, recovered));
    EXPECT_EQ(kData, files.text(kDataName));
    EXPECT_EQ(kSavedMeans, files.text(kSavedMeansFile));
}

}  // namespace
}  // namespace vx::test
