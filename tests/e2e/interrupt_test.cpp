// A run stopped from outside (SIGKILL at random moments of a large merge) or by a
// failing file operation (each one of a whole run, in turn): afterwards the data file
// is exactly the old one or exactly the merged one, the saved means are in it or
// still, whole, in "VORTANEX.$$1", and the next run completes the merge.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "app/run.h"
#include "headless/scripted_console.h"
#include "e2e/saved_means_support.h"
#include "support/bounded_run.h"
#include "support/memory_file_system.h"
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
    writeFile(dir.file(kSavedMeans), savedMeansFor(dir.file(kDataName), kSaved));
}

ProgramResult finishRun(const TempDir& dir) { return runKeysBounded(dir, kKeys, kDataName); }

/// The merged files of runs in dir (each run names its own).
std::set<std::string> mergedFilesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("VORTANEX.$$2")) names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> namesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
}

TEST(Interrupt, KilledDuringTheMergeLosesNothing) {
    const std::string data = largeData();

    // The merged file of one finish, and the saved means it leaves (site 7 is not in
    // the file).
    std::string once, waiting;
    {
        TempDir dir;
        prepare(dir, data);
        ASSERT_EQ(0, finishRun(dir).exitStatus);
        once = readFile(dir.file(kDataName));
        waiting = readFile(dir.file(kSavedMeans));
        ASSERT_NE(data, once);
        ASSERT_EQ(savedMeansFor(dir.file(kDataName), crlf({" 7    1.0   2.0   3.0  \"7-c(0-300)\""})), waiting);
        waiting = waiting.substr(waiting.find("\r\n") + 2);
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
        while (!programEnded(program)) {
            if (mergeStart < 0 && !mergedFilesIn(dir).empty())
                mergeStart = std::chrono::duration<double>(Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        runEnd = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_EQ(0, finishProgram(program).exitStatus);
        if (mergeStart < 0) mergeStart = runEnd / 2;
    }

    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> moment(0.9 * mergeStart, runEnd);
    int kills = 0, keptOld = 0, merged = 0, meansLeftAfterMerge = 0, staleMergedFile = 0, bytesLost = 0,
        journalsLeft = 0;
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
        killProgram(program);
        const ProgramResult killed = finishProgram(program);
        ASSERT_TRUE(killed.exitStatus == kKilled || killed.exitStatus == 0) << killed.err;
        if (killed.exitStatus != 0) ++kills;

        const std::string after = readFile(dir.file(kDataName));
        const std::string bound = savedMeansFor(dir.file(kDataName), kSaved);
        ASSERT_TRUE(fileExists(dir.file(kSavedMeans))) << "the saved means are lost";
        const std::string saved = readFile(dir.file(kSavedMeans));
        if (!mergedFilesIn(dir).empty()) ++staleMergedFile;
        if (fileExists(dir.file("VORTANEX.$$3"))) ++journalsLeft;
        if (after == data) {
            ++keptOld;
            EXPECT_EQ(bound, saved);
        } else if (after == once) {
            ++merged;
            if (saved == bound) {
                ++meansLeftAfterMerge;
                EXPECT_TRUE(fileExists(dir.file("VORTANEX.$$3"))) << "nothing tells the next run they are merged";
            } else {
                EXPECT_EQ(savedMeansFor(dir.file(kDataName), waiting), saved);
            }
        } else {
            ++bytesLost;
            ADD_FAILURE() << "the data file is neither the old nor the merged one (" << after.size() << " bytes)";
            continue;
        }

        // The next run completes the merge, each mean once, and leaves no scratch file
        // but the mean that waits for a site 7.
        const ProgramResult next = finishRun(dir);
        EXPECT_EQ(0, next.exitStatus) << next.err;
        EXPECT_EQ("", firstDifference(once, readFile(dir.file(kDataName))));
        EXPECT_EQ(savedMeansFor(dir.file(kDataName), waiting), readFile(dir.file(kSavedMeans)));
        // Beside it, the previous version: the old file or, when the killed run's
        // finish was done, the merged one the next run rewrote.
        EXPECT_EQ((std::set<std::string>{kDataName, "VORTANEX.$$0.DADOS.TXT", kSavedMeans, "keys.txt"}), namesIn(dir));
        const std::string previous = readFile(dir.file("VORTANEX.$$0.DADOS.TXT"));
        EXPECT_TRUE(previous == data || previous == once) << "the backup is no earlier version";
    }
    std::cout << "[ kills    ] " << kills << " of " << kKills << " runs killed (" << data.size()
              << "-byte data file, merge from " << mergeStart << " s to " << runEnd << " s): " << keptOld
              << " left the old file, " << merged << " the merged one (" << meansLeftAfterMerge
              << " with the merged means still to take out), " << staleMergedFile << " a partial merged file, "
              << journalsLeft << " a journal; " << bytesLost << " lost data\n";
    EXPECT_EQ(0, bytesLost);
}

// --- every file operation of a whole run, failed once in turn (in this process) ---



const std::string kSmallData = kTwoSites;
// Sites 1 and 2 selected; a mean saved on each; F.
constexpr const char* kWholeRun = "Enter Enter C Enter M Idle G P Enter M Idle G F\n";
constexpr const char* kFirstMean = "Enter Enter C Enter M Idle G\n";   // stops after one G
constexpr const char* kBothMeans = "Enter Enter C Enter M Idle G P Enter M Idle G\n";
// The next run: the same sites selected, F at once.
constexpr const char* kNextRun = "Enter Enter C F\n";

struct InProcessRun {
    int exitStatus;
    std::string failure;
};

InProcessRun runInProcess(FileSystem& files, const std::string& keys) {
    FailureKeepingConsole console(keys);
    Run run(console, files, kDataName);
    const int status = runVortanex(run);
    return {status, console.failure};
}

/// The records of a saved-means file, without its binding line.
std::string recordsOf(const std::string& saved) {
    return saved.starts_with("ARQUIVO-DOS-DADOS ") ? saved.substr(saved.find("\r\n") + 2) : saved;
}

/// What a clean run leaves: the data file and the saved records (empty when none).
struct Files {
    std::string data, saved;
};

Files cleanRun(const std::string& data, const std::string& saved, const std::string& keys) {
    TempDir dir;
    InDirectory inDir(dir);
    writeFile(dir.file(kDataName), data);
    if (!saved.empty()) writeFile(dir.file(kSavedMeans), savedMeansFor(dir.file(kDataName), saved));
    NativeFileSystem disk;
    runInProcess(disk, keys);
    return {readFile(dir.file(kDataName)),
            fileExists(dir.file(kSavedMeans)) ? recordsOf(readFile(dir.file(kSavedMeans))) : std::string()};
}

TEST(Interrupt, EveryFileOperationOfARunFailsOnceWithoutLoss) {
    const std::string firstMean = cleanRun(kSmallData, "", kFirstMean).saved;
    const std::string bothMeans = cleanRun(kSmallData, "", kBothMeans).saved;
    ASSERT_NE("", firstMean);
    ASSERT_EQ(0u, bothMeans.rfind(firstMean, 0));
    const std::string merged = cleanRun(kSmallData, "", kWholeRun).data;
    ASSERT_EQ(merged, cleanRun(kSmallData, bothMeans, kNextRun).data);
    // The next run over each state a fault may leave.
    const std::map<std::string, std::string> nextFromOld = {
        {"", kSmallData},
        {firstMean, cleanRun(kSmallData, firstMean, kNextRun).data},
        {bothMeans, merged},
    };

    std::map<FileOp, int> calls;
    {
        TempDir dir;
        InDirectory inDir(dir);
        writeFile(dir.file(kDataName), kSmallData);
        NativeFileSystem disk;
        FaultyFileSystem counting(disk);
        ASSERT_EQ(0, runInProcess(counting, kWholeRun).exitStatus);
        for (FileOp op : allFileOps()) calls[op] = counting.calls(op);
    }

    int faults = 0, keptOld = 0, done = 0, cutRecords = 0;
    for (FileOp op : allFileOps()) {
        for (int n = 1; n <= calls[op]; ++n) {
            SCOPED_TRACE(std::string("failing call ") + std::to_string(n) + " of " + fileOpName(op));
            TempDir dir;
            InDirectory inDir(dir);
            writeFile(dir.file(kDataName), kSmallData);
            NativeFileSystem disk;
            FaultyFileSystem files(disk);
            files.failCall(op, n, std::string("Device I/O error: injected ") + fileOpName(op));
            const InProcessRun result = runInProcess(files, kWholeRun);
            faults += files.faultsInjected();
            EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus;
            if (result.exitStatus == 1) {
                EXPECT_NE("", result.failure);
            }

            const std::string after = readFile(dir.file(kDataName));
            const bool meansLeft = fileExists(dir.file(kSavedMeans));
            const std::string savedFile = meansLeft ? readFile(dir.file(kSavedMeans)) : "";
            const std::string saved = recordsOf(savedFile);
            if (saved != savedFile) {
                EXPECT_EQ(savedMeansFor(dir.file(kDataName), saved), savedFile) << "bound to another file";
            }
            std::string expectedNext;
            if (after == kSmallData) {
                ++keptOld;
                // A record cut short by the fault may stay behind, but the next merge
                // must not take it in.
                const std::string whole = saved.substr(0, saved.rfind("\r\n") == std::string::npos
                                                              ? 0
                                                              : saved.rfind("\r\n") + 2);
                if (whole != saved) ++cutRecords;
                const auto next = nextFromOld.find(whole);
                if (next == nextFromOld.end()) {
                    ADD_FAILURE() << "the saved means are not the ones saved:\n" << saved;
                    continue;
                }
                expectedNext = next->second;
            } else if (after == merged) {
                ++done;
                if (meansLeft) {
                    // Merged, the records not yet taken out (the next run takes them out),
                    // or taken out but the emptied file not deleted.
                    EXPECT_TRUE(saved == bothMeans || saved.empty()) << saved;
                }
                expectedNext = merged;
            } else {
                ADD_FAILURE() << "the data file is neither the old nor the merged one:\n" << after;
                continue;
            }
            NativeFileSystem next;
            const InProcessRun nextRun = runInProcess(next, kNextRun);
            EXPECT_EQ(0, nextRun.exitStatus) << nextRun.failure;
            EXPECT_EQ(expectedNext, readFile(dir.file(kDataName))) << "saved means before the next run:\n" << saved;
            EXPECT_EQ((std::set<std::string>{kDataName}), withoutBackups(namesIn(dir)));
        }
    }
    std::cout << "[ faults   ] whole run: " << faults << " faults injected, " << keptOld << " left the old file, "
              << done << " the merged one, " << cutRecords << " a saved mean cut short\n";
}

}  // namespace
}  // namespace vx::test
