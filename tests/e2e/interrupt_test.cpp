// The program killed (SIGKILL) at random moments while it merges a large data file:
// afterwards the data file is exactly the old one or exactly the merged one, the
// saved means are in it or still in "VORTANEX.$$1", and the next run completes the
// merge.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDataName = "DADOS.TXT";
constexpr const char* kSavedMeans = "VORTANEX.$$1";
// Sites 1 and 2 selected, F at once on site 1: the finish merges what was saved before.
constexpr const char* kKeys = "Enter Enter C F\n";
const std::string kSaved = crlf({" 1   14.8 -45.1   9.3  \"1-a(0-300)\"", " 2   10.0 -30.0   5.0  \"2-b(0-300)\"",
                                 " 7    1.0   2.0   3.0  \"7-c(0-300)\""});

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSites = 100;  // the sanitizers slow the program down several times
#else
constexpr int kSites = 300;
#endif

/// A collection of kSites sites of 200 directions each: about 8 kB a site.
std::string largeData() {
    std::string data = crlf({"COL,PA,1,\"Bacia do Parana\""});
    for (int s = 1; s <= kSites; ++s) {
        const std::string key = std::to_string(s);
        data += crlf({"SIT," + key + ",15,6,87,-23,30,15,-46,37,40,760.04,1.25", "BLO," + key + ",1,10,5,3,45.56,12.34,7"});
        for (char amo = 'a'; amo < 'a' + 10; ++amo) {
            data += crlf({std::string("AMO,") + amo + ",1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4"});
            for (int d = 0; d < 20; ++d)
                data += crlf({"DIR," + std::to_string(d * 7 % 360) + ".5,-" + std::to_string(d) + ".5,2.1,\"" +
                              std::to_string(d * 10) + ",100,200,300\""});
        }
    }
    return data;
}

void prepare(const TempDir& dir, const std::string& data) {
    writeFile(dir.file(kDataName), data);
    writeFile(dir.file(kSavedMeans), kSaved);
}

ProgramResult finishRun(const TempDir& dir) { return runKeysBounded(dir, kKeys, kDataName); }

std::set<std::string> namesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    return names;
}

TEST(Interrupt, KilledDuringTheMergeLosesNothing) {
    const std::string data = largeData();

    // The merged files of one finish, and of a second one over it with the same means.
    std::string once, twice;
    {
        TempDir dir;
        prepare(dir, data);
        ASSERT_EQ(0, finishRun(dir).exitStatus);
        once = readFile(dir.file(kDataName));
        writeFile(dir.file(kSavedMeans), kSaved);
        ASSERT_EQ(0, finishRun(dir).exitStatus);
        twice = readFile(dir.file(kDataName));
        ASSERT_NE(data, once);
    }

    // When the merge starts (its new file appears) and when the run ends.
    double mergeStart = -1, runEnd = 0;
    {
        TempDir dir, capture;
        prepare(dir, data);
        writeFile(dir.file("keys.txt"), kKeys);
        const auto start = Clock::now();
        const StartedProgram program =
            startProgram({"--keys", "keys.txt", kDataName}, dir.path(), capture.path(), 60);
        int status = 0;
        while (::waitpid(program.pid, &status, WNOHANG) == 0) {
            if (mergeStart < 0 && fileExists(dir.file("VORTANEX.$$2")))
                mergeStart = std::chrono::duration<double>(Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        runEnd = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (mergeStart < 0) mergeStart = runEnd / 2;
    }

    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> moment(0.9 * mergeStart, runEnd);
    int kills = 0, keptOld = 0, merged = 0, meansLeftAfterMerge = 0, staleMergedFile = 0, bytesLost = 0;
    constexpr int kKills = 20;
    for (int k = 0; k < kKills; ++k) {
        const double delay = moment(random);
        SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(delay) + " s");
        TempDir dir, capture;
        prepare(dir, data);
        writeFile(dir.file("keys.txt"), kKeys);
        const StartedProgram program =
            startProgram({"--keys", "keys.txt", kDataName}, dir.path(), capture.path(), 60);
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        ::kill(program.pid, SIGKILL);
        const ProgramResult killed = finishProgram(program);
        ASSERT_TRUE(killed.exitStatus == 128 + SIGKILL || killed.exitStatus == 0) << killed.err;
        if (killed.exitStatus != 0) ++kills;

        const std::string after = readFile(dir.file(kDataName));
        const bool meansLeft = fileExists(dir.file(kSavedMeans));
        if (fileExists(dir.file("VORTANEX.$$2"))) ++staleMergedFile;
        if (after == data) {
            ++keptOld;
            ASSERT_TRUE(meansLeft) << "the saved means are lost";
            EXPECT_EQ(kSaved, readFile(dir.file(kSavedMeans)));
        } else if (after == once) {
            ++merged;
            if (meansLeft) {
                ++meansLeftAfterMerge;
                EXPECT_EQ(kSaved, readFile(dir.file(kSavedMeans)));
            }
        } else {
            ++bytesLost;
            ADD_FAILURE() << "the data file is neither the old nor the merged one (" << after.size() << " bytes)";
            continue;
        }

        // The next run completes the merge and leaves no scratch file.
        const ProgramResult next = finishRun(dir);
        EXPECT_EQ(0, next.exitStatus) << next.err;
        EXPECT_TRUE(readFile(dir.file(kDataName)) == (after == once && meansLeft ? twice : once));
        EXPECT_EQ((std::set<std::string>{kDataName, "keys.txt"}), namesIn(dir));
    }
    std::cout << "[ kills    ] " << kills << " of " << kKills << " runs killed (" << data.size()
              << "-byte data file, merge from " << mergeStart << " s to " << runEnd << " s): " << keptOld
              << " left the old file, " << merged << " the merged one (" << meansLeftAfterMerge
              << " with the saved means still there), " << staleMergedFile << " a partial merged file; "
              << bytesLost << " lost data\n";
    EXPECT_EQ(0, bytesLost);
}

}  // namespace
}  // namespace vx::test
