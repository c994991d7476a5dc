// Runs never step on each other: two runs at once (in one folder, on data files side
// by side, on one data file), means left for another data file, a run killed at every
// file operation, and what the start-up refuses. Whatever happens, each mean kept with
// G ends up exactly once in the data file of its collection, or waits in
// "VORTANEX.$$1" and the user is told where.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "app/run.h"
#include "e2e/saved_means_support.h"
#include "frame/file_system.h"
#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRaces = 8;  // the sanitizers slow every run down several times
#else
constexpr int kRaces = 25;
#endif

/// A collection of two sites; code names it, shift makes its directions its own.
std::string collection(const std::string& code, int shift) {
    const std::string d = std::to_string(shift);
    return crlf({
        "COL," + code + ",1,\"Colecao " + code + "\"",
        "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
        "BLO,11,1,10,5,3,45.56,12.34,7",
        "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
        "DIR,3" + d + ".0,-36.9,3.2,\"0,100,200,300\"",
        "DIR,358.9,-36.7,2.2,\"300,400,500\"",
        "SIT,2,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
        "BLO,21,1,10,5,3,45.56,12.34,7",
        "AMO,b,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
        "DIR,1" + d + ".5,-32.6,1.9,\"0,100,200,300\"",
    });
}
const std::string kPA = collection("PA", 1);
const std::string kRB = collection("RB", 7);

// A mean kept on site 1 or site 2, then F.
constexpr const char* kMeanOnSite1 = "Enter C Enter M Idle G F\n";
constexpr const char* kMeanOnSite2 = "Down Enter C Enter M Idle G F\n";
// The same, stopped (end of the key script) after G.
constexpr const char* kKeptOnSite1 = "Enter C Enter M Idle G\n";
// Both sites selected, F at once: what was kept before is merged.
constexpr const char* kMergeKept = "Enter Enter C F\n";

/// Runs "vortanex OPTIONS --keys NAME dataFile" in cwd with the key script written to
/// cwd/NAME, ended after timeoutSeconds at the latest.
ProgramResult runIn(const std::string& cwd, const std::string& keys, const std::string& dataFile,
                    const std::vector<std::string>& options = {}, const std::string& name = "keys.txt") {
    writeFile(cwd + "/" + name, keys);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--keys", name, dataFile});
    TempDir capture;
    return finishProgram(startProgram(args, cwd, capture.path(), 60));
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// The data file after clean runs, one after the other, of these key scripts on data.
std::string afterRuns(const std::string& data, const std::vector<std::string>& scripts) {
    TempDir dir;
    writeFile(dir.file("D.TXT"), data);
    for (const std::string& keys : scripts) EXPECT_EQ(0, runKeysBounded(dir, keys, "D.TXT").exitStatus);
    return readFile(dir.file("D.TXT"));
}

// --- two runs at once ---

struct RunPlace {
    std::string cwd;       // relative to the test directory
    std::string dataFile;  // as given on the command line, from cwd
    std::string realData;  // relative to the test directory
    const char* keys;
};

struct TwoRuns {
    const char* name;
    RunPlace first, second;
};

void PrintTo(const TwoRuns& race, std::ostream* out) { *out << race.name; }

class RunsAtOnce : public testing::TestWithParam<TwoRuns> {};

TEST_P(RunsAtOnce, EachMeanEndsUpOnceInItsOwnCollectionOrTheRunIsRefused) {
    const TwoRuns& race = GetParam();
    const bool sameData = race.first.realData == race.second.realData;
    const std::string firstOriginal = kPA, secondOriginal = sameData ? kPA : kRB;
    // What each data file holds after the runs that were done.
    const std::string firstAlone = afterRuns(firstOriginal, {race.first.keys});
    const std::string secondAlone = afterRuns(secondOriginal, {race.second.keys});
    const std::string both = afterRuns(kPA, {race.first.keys, race.second.keys});
    if (sameData) {
        ASSERT_EQ(both, afterRuns(kPA, {race.second.keys, race.first.keys}));
    }

    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> delay(0, 8000);  // microseconds between the two starts
    int bothDone = 0, refused = 0;
    for (int round = 0; round < kRaces; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir, captureFirst, captureSecond;
        for (const RunPlace* place : {&race.first, &race.second}) {
            std::filesystem::create_directories(dir.file(place->cwd));
            std::filesystem::create_directories(std::filesystem::path(dir.file(place->realData)).parent_path());
        }
        writeFile(dir.file(race.first.realData), firstOriginal);
        if (!sameData) writeFile(dir.file(race.second.realData), secondOriginal);
        writeFile(dir.file(race.first.cwd + "/keys1.txt"), race.first.keys);
        writeFile(dir.file(race.second.cwd + "/keys2.txt"), race.second.keys);

        const StartedProgram first = startProgram({"--keys", "keys1.txt", race.first.dataFile},
                                                  dir.file(race.first.cwd), captureFirst.path(), 60);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        const StartedProgram second = startProgram({"--keys", "keys2.txt", race.second.dataFile},
                                                   dir.file(race.second.cwd), captureSecond.path(), 60);
        const ProgramResult firstResult = finishProgram(first), secondResult = finishProgram(second);

        for (const ProgramResult* result : {&firstResult, &secondResult}) {
            ASSERT_TRUE(result->exitStatus == 0 || result->exitStatus == 1) << result->exitStatus << result->err;
            if (result->exitStatus == 1) {
                ++refused;
                EXPECT_NE(std::string::npos, result->err.find("is open in another run of vortanex")) << result->err;
                EXPECT_NE(std::string::npos, result->err.find("Nothing was changed")) << result->err;
            }
        }
        EXPECT_FALSE(firstResult.exitStatus == 1 && secondResult.exitStatus == 1) << "both runs refused";
        const bool firstDone = firstResult.exitStatus == 0, secondDone = secondResult.exitStatus == 0;
        if (firstDone && secondDone) ++bothDone;

        // Each data file holds its own collection with exactly the means of the runs
        // that were done, once each.
        if (sameData) {
            const std::string expected = firstDone && secondDone ? both : firstDone ? firstAlone : secondAlone;
            EXPECT_EQ("", firstDifference(expected, readFile(dir.file(race.first.realData))));
        } else {
            EXPECT_EQ("", firstDifference(firstDone ? firstAlone : firstOriginal, readFile(dir.file(race.first.realData))));
            EXPECT_EQ("", firstDifference(secondDone ? secondAlone : secondOriginal,
                                          readFile(dir.file(race.second.realData))));
        }
        // No scratch file stays behind: an empty saved-means file at most, made at the
        // start of a refused run.
        for (const std::string& folder : {std::filesystem::path(dir.file(race.first.realData)).parent_path().string(),
                                          dir.file(race.first.cwd), dir.file(race.second.cwd)})
            for (const std::string& name : namesIn(folder)) {
                if (!name.starts_with("VORTANEX.")) continue;
                EXPECT_EQ("VORTANEX.$$1", name) << "in " << folder;
                if (name == "VORTANEX.$$1") {
                    EXPECT_EQ("", readFile(folder + "/" + name)) << "in " << folder;
                }
            }
    }
    std::cout << "[ races    ] " << race.name << ": " << kRaces << " pairs of runs, " << bothDone
              << " both done, " << refused << " refused at start-up; none lost or misplaced a mean\n";
}

INSTANTIATE_TEST_SUITE_P(
    Places, RunsAtOnce,
    testing::Values(
        // Two collections in one folder, both runs started there: one saved-means file.
        TwoRuns{"SameFolder", {".", "PA.TXT", "PA.TXT", kMeanOnSite1}, {".", "RB.TXT", "RB.TXT", kMeanOnSite1}},
        // Two collections side by side on a shared folder, each run in a folder of its own.
        TwoRuns{"SideBySideDataFiles",
                {"a", "../lab/PA.TXT", "lab/PA.TXT", kMeanOnSite1},
                {"b", "../lab/RB.TXT", "lab/RB.TXT", kMeanOnSite1}},
        // One data file, two runs from two folders (one through a second path to it).
        TwoRuns{"SameDataFile",
                {"a", "../lab/PA.TXT", "lab/PA.TXT", kMeanOnSite1},
                {"b", "../lab/../lab/PA.TXT", "lab/PA.TXT", kMeanOnSite2}}),
    [](const testing::TestParamInfo<TwoRuns>& info) { return info.param.name; });

// A run that holds the data file refuses a second one at once, whatever name reaches
// the file, and the second touches nothing.
TEST(RunsAtOnce, ASecondRunOnTheDataFileIsRefusedWhileTheFirstIsOpen) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    writeFile(dir.file("PA.TXT"), kPA);
    std::filesystem::create_symlink("../PA.TXT", dir.file("b/link.txt"));
    // The first run waits on the selection screen long enough.
    writeFile(dir.file("a/keys.txt"), "Idle:4000000 Enter C Enter M Idle G F\n");
    TempDir capture;
    const StartedProgram first = startProgram({"--keys", "keys.txt", "../PA.TXT"}, dir.file("a"), capture.path(), 60);
    // Once it has bound its saved means, it holds both locks.
    for (int i = 0; i < 5000 && (!fileExists(dir.file("a/VORTANEX.$$1")) || readFile(dir.file("a/VORTANEX.$$1")).empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const ProgramResult second = runIn(dir.file("b"), kMeanOnSite2, "link.txt");
    EXPECT_EQ(1, second.exitStatus);
    EXPECT_NE(std::string::npos, second.err.find("link.txt is open in another run of vortanex")) << second.err;
    // A second run in the first one's folder, on another data file.
    writeFile(dir.file("RB.TXT"), kRB);
    const ProgramResult third = runIn(dir.file("a"), kMeanOnSite1, "../RB.TXT", {}, "keys3.txt");
    EXPECT_EQ(1, third.exitStatus);
    EXPECT_NE(std::string::npos, third.err.find("VORTANEX.$$1 of this folder")) << third.err;
    EXPECT_EQ(kRB, readFile(dir.file("RB.TXT")));
    const ProgramResult firstResult = finishProgram(first);
    EXPECT_EQ(0, firstResult.exitStatus) << firstResult.err;
    EXPECT_EQ(afterRuns(kPA, {kMeanOnSite1}), readFile(dir.file("PA.TXT")));
}

}  // namespace
}  // namespace vx::test
