// A run killed at each file operation while it keeps two means (the second
// a repeat) and takes the last one back: the saved-means file is then the one before or
// the one after each step, byte for byte, never a mean lost or doubled, and the next run
// merges exactly the means it holds.
#include <gtest/gtest.h>

#ifdef _WIN32
// Each kill is a fork of the test process ended at one operation: Windows has no fork.
TEST(TakeBackKill, AKillAtEveryFileOperationLosesAndDoublesNoMean) {
    GTEST_SKIP() << "not applicable on Windows: the kill at each operation ends a fork of the test process";
}
#else
#include <set>
#include <string>

#include "e2e/killed_run_support.h"
#include "e2e/saved_means_support.h"
#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

// Waiting from an earlier run: a mean of site 2, which is not selected and stays.
const std::string kSite2Record = " 2   10.0 -30.0   5.0  \"21-(0-300)\"\r\n";
const std::string kNewRecord = " 1  348.0 -36.9   3.2  \"11-a(0-300)\"\r\n";
const std::string kNewMeanLine = "\"MED\" 348,-36.9 3.2 \"11-a(0-300)\"\r\n";

TEST(TakeBackKill, AKillAtEveryFileOperationLosesAndDoublesNoMean) {
    int kills = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed before operation " + std::to_string(killAt));
        TempDir dir;
        writeFile(dir.file("DADOS.TXT"), kTwoSites);
        const std::string before = savedMeansFor(dir.file("DADOS.TXT"), kSite2Record);
        writeFile(dir.file("VORTANEX.$$1"), before);
        // Site 1: M, G, G again (a repeat), A takes the repeat back; the script ends.
        if (!runKilledAt(dir.path(), "Enter C Enter M x G G A\n", killAt)) break;
        ++kills;
        const std::string saved = readFile(dir.file("VORTANEX.$$1"));
        int kept = -1;
        for (int n = 0; n <= 2; ++n) {
            std::string records = kSite2Record;
            for (int i = 0; i < n; ++i) records += kNewRecord;
            if (saved == savedMeansFor(dir.file("DADOS.TXT"), records)) kept = n;
        }
        ASSERT_NE(-1, kept) << saved;
        // The next run merges each mean the file holds once; site 2's still waits.
        const ProgramResult next = runKeysBounded(dir, "Enter C F\n", "DADOS.TXT");
        ASSERT_EQ(0, next.exitStatus) << next.err;
        EXPECT_EQ(kept, countOf(readFile(dir.file("DADOS.TXT")), kNewMeanLine));
        EXPECT_EQ(before, readFile(dir.file("VORTANEX.$$1")));
        EXPECT_EQ((std::set<std::string>{"DADOS.TXT", "VORTANEX.$$1", "keys.txt"}), withoutBackups(namesIn(dir.path())));
    }
    EXPECT_GE(kills, 20);
}

}  // namespace
}  // namespace vx::test
#endif
