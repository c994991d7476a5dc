// A run killed at every file operation, in turn: before the operation happens, the
// process ends as a kill ends it (no handler, no clean-up; its locks go with it). The
// next run of the real program must then end with each mean kept with G in the data
// file exactly once, and the mean of a site that is not in the file still waiting.
// Where the kill left the journal of an interrupted finish, the next run is killed at
// each of its operations in turn as well, before a last run completes.
#include <gtest/gtest.h>

#ifdef _WIN32
// Each kill is a fork of the test process ended at one operation: Windows has no fork.
// The kills of the real program at random moments (interrupt_test) run there.
TEST(FinishKill, AKillAtEveryFileOperationLosesAndDoublesNoMean) {
    GTEST_SKIP() << "not applicable on Windows: the kill at each operation ends a fork of the test process";
}
TEST(FinishKill, AnInterruptedFinishIsCompletedAfterAnotherRunChangedTheDataFile) {
    GTEST_SKIP() << "not applicable on Windows: the kill at each operation ends a fork of the test process";
}
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>

#include "app/run.h"
#include "e2e/killed_run_support.h"
#include "e2e/saved_means_support.h"
#include "frame/file_system.h"
#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {


const std::string kData = kTwoSites;
// Kept by an earlier run: a mean of site 2 (merged by this run) and one of site 7
// (not in the file: it waits).
const std::string kSite2Record = " 2   10.0 -30.0   5.0  \"21-(0-300)\"\r\n";
const std::string kSite7Record = " 7    1.0   2.0   3.0  \"7-c(0-300)\"\r\n";
// Sites 1 and 2 selected, a new mean kept on site 1, F.
constexpr const char* kRunKeys = "Enter Enter C Enter M Idle G F\n";
// The same sites, F at once.
constexpr const char* kNextKeys = "Enter Enter C F\n";

void prepare(const TempDir& dir) {
    writeFile(dir.file("DADOS.TXT"), kData);
    writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("DADOS.TXT"), kSite2Record + kSite7Record));
}

std::set<std::string> namesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
}

struct References {
    std::string withNewMean, withoutNewMean;  // the data file merged with and without the new mean
    std::string newRecord;                    // the line the new mean's G appends
    std::string newMeanLine, site2MeanLine;   // their "MED" lines
};

References references() {
    References refs;
    {
        TempDir dir;
        prepare(dir);
        EXPECT_EQ(0, runKeysBounded(dir, kRunKeys, "DADOS.TXT").exitStatus);
        refs.withNewMean = readFile(dir.file("DADOS.TXT"));
        EXPECT_EQ(savedMeansFor(dir.file("DADOS.TXT"), kSite7Record), readFile(dir.file("VORTANEX.$$1")));
    }
    {
        TempDir dir;
        prepare(dir);
        EXPECT_EQ(0, runKeysBounded(dir, kNextKeys, "DADOS.TXT").exitStatus);
        refs.withoutNewMean = readFile(dir.file("DADOS.TXT"));
    }
    {
        TempDir dir;
        prepare(dir);
        EXPECT_EQ(3, runKeysBounded(dir, "Enter Enter C Enter M Idle G\n", "DADOS.TXT").exitStatus);
        const std::string saved = readFile(dir.file("VORTANEX.$$1"));
        refs.newRecord = saved.substr(savedMeansFor(dir.file("DADOS.TXT"), kSite2Record + kSite7Record).size());
    }
    refs.site2MeanLine = "\"MED\" 10,-30 5 \"21-(0-300)\"\r\n";
    for (std::size_t at = 0; at < refs.withNewMean.size();) {
        const std::size_t end = refs.withNewMean.find("\r\n", at) + 2;
        const std::string line = refs.withNewMean.substr(at, end - at);
        if (line.starts_with("\"MED\"") && line != refs.site2MeanLine) refs.newMeanLine = line;
        at = end;
    }
    return refs;
}

struct Tally {
    int kills = 0, nestedKills = 0, journals = 0, meansLost = 0, meansDoubled = 0;
};

/// After the kills, the last run of the real program: each mean once, the mean of site
/// 7 waiting, no scratch file left. newKept: the killed run had kept its new mean.
void checkNextRun(const TempDir& dir, const References& refs, bool newKept, Tally& tally) {
    const ProgramResult next = runKeysBounded(dir, kNextKeys, "DADOS.TXT");
    EXPECT_EQ(0, next.exitStatus) << next.err;
    const std::string data = readFile(dir.file("DADOS.TXT"));
    const int site2 = countOf(data, refs.site2MeanLine), fresh = countOf(data, refs.newMeanLine);
    tally.meansLost += (site2 == 0) + (newKept && fresh == 0);
    tally.meansDoubled += (site2 > 1) + (fresh > 1);
    EXPECT_EQ("", firstDifference(newKept ? refs.withNewMean : refs.withoutNewMean, data));
    EXPECT_EQ(savedMeansFor(dir.file("DADOS.TXT"), kSite7Record), readFile(dir.file("VORTANEX.$$1")));
    EXPECT_EQ((std::set<std::string>{"DADOS.TXT", "VORTANEX.$$0.DADOS.TXT", "VORTANEX.$$1", "keys.txt"}), namesIn(dir));
}

/// Whether the new mean was kept: its record waits, or its line is in the data file.
bool newMeanKept(const TempDir& dir, const References& refs) {
    return readFile(dir.file("VORTANEX.$$1")).find(refs.newRecord) != std::string::npos ||
           readFile(dir.file("DADOS.TXT")).find(refs.newMeanLine) != std::string::npos;
}

TEST(FinishKill, AKillAtEveryFileOperationLosesAndDoublesNoMean) {
    // Hundreds of runs: on a file system in memory, where a sync costs nothing, when
    // there is one (what a kill leaves does not depend on it).
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    const References refs = references();
    ASSERT_NE("", refs.newMeanLine);
    ASSERT_EQ(1, countOf(refs.withNewMean, refs.site2MeanLine));
    Tally tally;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed at file operation " + std::to_string(killAt));
        TempDir dir;
        prepare(dir);
        if (!runKilledAt(dir.path(), kRunKeys, killAt)) break;
        ++tally.kills;
        const bool journal = fileExists(dir.file("VORTANEX.$$3"));
        const bool newKept = newMeanKept(dir, refs);
        if (journal) {
            ++tally.journals;
            // The next run killed too, at each operation until it has dealt with the
            // journal; then the last run.
            for (int nextKillAt = 1;; ++nextKillAt) {
                SCOPED_TRACE("next run killed at file operation " + std::to_string(nextKillAt));
                TempDir again;
                prepare(again);
                ASSERT_TRUE(runKilledAt(again.path(), kRunKeys, killAt));
                const bool killed = runKilledAt(again.path(), kNextKeys, nextKillAt);
                if (killed) ++tally.nestedKills;
                const bool journalLeft = fileExists(again.file("VORTANEX.$$3"));
                EXPECT_EQ(newKept, newMeanKept(again, refs));
                checkNextRun(again, refs, newKept, tally);
                if (!killed || !journalLeft) break;
            }
        }
        checkNextRun(dir, refs, newKept, tally);
    }
    std::cout << "[ kills    ] " << tally.kills << " kills of a whole run, one at each file operation (" << tally.journals
              << " left the journal of an interrupted finish), and " << tally.nestedKills
              << " kills of the run after those; means lost: " << tally.meansLost
              << ", means doubled: " << tally.meansDoubled << "\n";
    EXPECT_EQ(0, tally.meansLost);
    EXPECT_EQ(0, tally.meansDoubled);
    EXPECT_GT(tally.journals, 0);
}

// A finish killed after its rename, then a run from another folder that merges a mean
// of its own into the same data file: when the first folder's next run comes, the
// data file is neither the old one nor the merged one, and its "MED" lines tell that
// the interrupted finish's means are in it. Each mean once.
TEST(FinishKill, AnInterruptedFinishIsCompletedAfterAnotherRunChangedTheDataFile) {
    TempDir dir;
    for (const char* folder : {"lab", "a", "b"}) std::filesystem::create_directory(dir.file(folder));
    const std::string data = dir.file("lab/DADOS.TXT");
    int killAt = 1;
    for (;; ++killAt) {
        ASSERT_LT(killAt, 500) << "no kill left the journal";
        writeFile(data, kData);
        writeFile(dir.file("a/VORTANEX.$$1"), savedMeansFor(data, kSite2Record + kSite7Record));
        ASSERT_TRUE(runKilledAt(dir.file("a"), kNextKeys, killAt, "../lab/DADOS.TXT"));
        if (fileExists(dir.file("a/VORTANEX.$$3")) && readFile(data) != kData) break;
    }
    const std::string site2Line = "\"MED\" 10,-30 5 \"21-(0-300)\"\r\n";
    ASSERT_EQ(1, countOf(readFile(data), site2Line));

    writeFile(dir.file("b/keys.txt"), "Down Enter C Enter M Idle G F\n");
    TempDir capture;
    const ProgramResult other =
        finishProgram(startProgram({"--keys", "keys.txt", "../lab/DADOS.TXT"}, dir.file("b"), capture.path(), 60));
    ASSERT_EQ(0, other.exitStatus) << other.err;
    const std::string changed = readFile(data);
    ASSERT_EQ(countOf(changed, "\"MED\""), 2);

    writeFile(dir.file("a/keys.txt"), kNextKeys);
    const ProgramResult next =
        finishProgram(startProgram({"--keys", "keys.txt", "../lab/DADOS.TXT"}, dir.file("a"), capture.path(), 60));
    EXPECT_EQ(0, next.exitStatus) << next.err;
    EXPECT_NE(std::string::npos, next.err.find("was interrupted after the file was rewritten")) << next.err;
    EXPECT_EQ(changed, readFile(data)) << "a mean was merged twice";
    EXPECT_EQ(1, countOf(readFile(data), site2Line));
    EXPECT_EQ(savedMeansFor(data, kSite7Record), readFile(dir.file("a/VORTANEX.$$1")));
    EXPECT_FALSE(fileExists(dir.file("a/VORTANEX.$$3")));
}

// A finish killed between the backup's link and the rename leaves the data file with
// a second name. A run from another folder, which has no journal of it, takes that
// name away instead of refusing the file for it; the first folder's means still wait
// and are merged by its next run. Each mean once.
TEST(FinishKill, TheSecondNameOfAFinishKilledBeforeItsRenameDoesNotBlockTheDataFile) {
    TempDir dir;
    for (const char* folder : {"lab", "a", "b"}) std::filesystem::create_directory(dir.file(folder));
    const std::string data = dir.file("lab/DADOS.TXT");
    const auto secondName = [&] {
        struct stat info {};
        return ::stat(data.c_str(), &info) == 0 && info.st_nlink == 2;
    };
    int killAt = 1;
    for (;; ++killAt) {
        ASSERT_LT(killAt, 500) << "no kill left the backup as a second name";
        writeFile(data, kData);
        writeFile(dir.file("a/VORTANEX.$$1"), savedMeansFor(data, kSite2Record));
        ASSERT_TRUE(runKilledAt(dir.file("a"), kNextKeys, killAt, "../lab/DADOS.TXT"));
        if (secondName()) break;
    }
    writeFile(dir.file("b/keys.txt"), "Down Enter C Enter M Idle G F\n");
    TempDir capture;
    const ProgramResult other =
        finishProgram(startProgram({"--keys", "keys.txt", "../lab/DADOS.TXT"}, dir.file("b"), capture.path(), 60));
    EXPECT_EQ(0, other.exitStatus) << other.err;
    EXPECT_NE(std::string::npos, other.err.find("was a second name of")) << other.err;
    writeFile(dir.file("a/keys.txt"), kNextKeys);
    const ProgramResult next =
        finishProgram(startProgram({"--keys", "keys.txt", "../lab/DADOS.TXT"}, dir.file("a"), capture.path(), 60));
    EXPECT_EQ(0, next.exitStatus) << next.err;
    EXPECT_EQ(1, countOf(readFile(data), "\"MED\" 10,-30 5 \"21-(0-300)\"\r\n"));
    EXPECT_EQ(2, countOf(readFile(data), "\"MED\""));
    EXPECT_FALSE(secondName());
    EXPECT_FALSE(fileExists(dir.file("a/VORTANEX.$$3")));
}

// A finish interrupted after its journal, then the data file renamed: its journal
// names a file that no longer exists. The next run on the new name says so and how
// to adopt it; with --adopt-means it completes that finish: the mean once.
TEST(FinishKill, AnInterruptedFinishOfAMovedDataFileIsCompletedWhenAdopted) {
    int journals = 0;
    for (int killAt = 1; killAt < 500; ++killAt) {
        SCOPED_TRACE("killed at file operation " + std::to_string(killAt));
        TempDir dir;
        writeFile(dir.file("DADOS.TXT"), kData);
        writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("DADOS.TXT"), kSite2Record));
        if (!runKilledAt(dir.path(), kNextKeys, killAt)) break;
        if (!fileExists(dir.file("VORTANEX.$$3"))) continue;
        ++journals;
        std::filesystem::rename(dir.file("DADOS.TXT"), dir.file("DADOS-2.TXT"));
        const ProgramResult refused = runKeysBounded(dir, kNextKeys, "DADOS-2.TXT");
        EXPECT_EQ(1, refused.exitStatus);
        EXPECT_NE(std::string::npos, refused.err.find("that file no longer exists (moved or renamed?)")) << refused.err;
        EXPECT_NE(std::string::npos, refused.err.find("--adopt-means")) << refused.err;
        TempDir capture;
        const ProgramResult adopted = finishProgram(startProgram(
            {"--adopt-means", "--keys", "keys.txt", "DADOS-2.TXT"}, dir.path(), capture.path(), 60));
        EXPECT_EQ(0, adopted.exitStatus) << adopted.err;
        EXPECT_EQ(1, countOf(readFile(dir.file("DADOS-2.TXT")), "\"MED\" 10,-30 5 \"21-(0-300)\"\r\n"));
        EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$3")));
        EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    }
    EXPECT_GT(journals, 0);
}

// G twice on a site gives two identical "MED" lines. A finish killed before its
// rename, then a change of the data file by another program: the next run must not
// take the line merged earlier for the one of the interrupted finish. The mean is
// merged by that run, and the line stands twice.
TEST(FinishKill, AMeanLineThatStoodBeforeTheInterruptedFinishIsNotTakenForItsOwn) {
    const std::string site2Line = "\"MED\" 10,-30 5 \"21-(0-300)\"\r\n";
    // The data file after an earlier finish that merged the same mean.
    std::string withEarlier;
    {
        TempDir dir;
        writeFile(dir.file("DADOS.TXT"), kData);
        writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("DADOS.TXT"), kSite2Record));
        ASSERT_EQ(0, runKeysBounded(dir, kNextKeys, "DADOS.TXT").exitStatus);
        withEarlier = readFile(dir.file("DADOS.TXT"));
        ASSERT_EQ(1, countOf(withEarlier, site2Line));
    }
    const std::string appended = "REM, written by another program\r\n";
    int journals = 0;
    for (int killAt = 1; killAt < 500; ++killAt) {
        SCOPED_TRACE("killed at file operation " + std::to_string(killAt));
        TempDir dir;
        writeFile(dir.file("DADOS.TXT"), withEarlier);
        writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("DADOS.TXT"), kSite2Record));
        if (!runKilledAt(dir.path(), kNextKeys, killAt)) break;
        if (!fileExists(dir.file("VORTANEX.$$3")) || readFile(dir.file("DADOS.TXT")) != withEarlier) continue;
        ++journals;
        writeFile(dir.file("DADOS.TXT"), withEarlier + appended);
        const ProgramResult next = runKeysBounded(dir, kNextKeys, "DADOS.TXT");
        EXPECT_EQ(0, next.exitStatus) << next.err;
        const std::string data = readFile(dir.file("DADOS.TXT"));
        EXPECT_EQ(2, countOf(data, site2Line)) << "the mean of the interrupted finish was lost";
        EXPECT_NE(std::string::npos, data.find(appended));
        EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    }
    EXPECT_GT(journals, 0) << "no kill left the journal before the rename";
}

}  // namespace
}  // namespace vx::test
#endif
