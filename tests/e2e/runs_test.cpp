// Runs never step on each other: two runs at once (in one folder, on data files side
// by side, on one data file), means left for another data file, a run killed at every
// file operation, and what the start-up refuses. Whatever happens, each mean kept with
// G ends up exactly once in the data file of its collection, or waits in
// "VORTANEX.$$1" and the user is told where.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "app/run.h"
#include "e2e/saved_means_support.h"
#include "results/saved_means.h"
#include "frame/file_system.h"
#include "headless/screen_shot.h"
#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRaces = 8;  // the sanitizers slow every run down several times
#else
constexpr int kRaces = 25;
#endif

/// Pairs of runs tried for each case: VORTANEX_RACES in the environment asks for more.
int racesToTry() {
    const char* asked = std::getenv("VORTANEX_RACES");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : kRaces;
}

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
    const int races = racesToTry();
    for (int round = 0; round < races; ++round) {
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
#ifdef _WIN32
                // Where a file cannot be renamed over an open one, a run lets its lock go for
                // the moment of a replace: a second run in the folder may then read the first
                // run's kept means, and is refused because they are another data file's.
                const bool refusedAsOpen = result->err.find("is open in another run of vortanex") != std::string::npos ||
                                           result->err.find(" kept for ") != std::string::npos;
#else
                const bool refusedAsOpen = result->err.find("is open in another run of vortanex") != std::string::npos;
#endif
                EXPECT_TRUE(refusedAsOpen) << result->err;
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
        // No scratch file stays behind, not even one made by a refused run.
        for (const std::string& folder : {std::filesystem::path(dir.file(race.first.realData)).parent_path().string(),
                                          dir.file(race.first.cwd), dir.file(race.second.cwd)})
            for (const std::string& name : withoutBackups(namesIn(folder)))
                EXPECT_FALSE(name.starts_with("VORTANEX.")) << name << " in " << folder;
    }
    std::cout << "[ races    ] " << race.name << ": " << races << " pairs of runs, " << bothDone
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
    // Another name of the file: a link, or where there are none, another path.
    const std::string otherName = symbolicLinksWork() ? "link.txt" : "../PA.TXT";
    if (otherName == "link.txt") std::filesystem::create_symlink("../PA.TXT", dir.file("b/link.txt"));
    writeFile(dir.file("a/keys.txt"), "Idle:100000 Enter C Enter M Idle G F\n");
    TempDir capture;
    const StartedProgram first = startProgram({"--keys", "keys.txt", "../PA.TXT"}, dir.file("a"), capture.path(), 60);
    // Once it has bound its saved means, it holds both locks: it is held there (stopped,
    // its locks kept) while the others try.
    // (The file may be in the middle of being replaced, and unreadable for that moment.)
    const auto bound = [&] {
        try {
            return !readFile(dir.file("a/VORTANEX.$$1")).empty();
        } catch (const std::exception&) {
            return false;
        }
    };
    // On a busy machine the start can take seconds: the wait is bounded by time, not
    // by a count of naps.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bound() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(bound()) << "the first run did not bind its saved means within 60 s";
    ASSERT_TRUE(pauseProgram(first));
    const ProgramResult second = runIn(dir.file("b"), kMeanOnSite2, otherName);
    EXPECT_EQ(1, second.exitStatus);
    EXPECT_NE(std::string::npos, second.err.find(otherName + " is open in another run of vortanex")) << second.err;
    // A second run in the first one's folder, on another data file.
    writeFile(dir.file("RB.TXT"), kRB);
    const ProgramResult third = runIn(dir.file("a"), kMeanOnSite1, "../RB.TXT", {}, "keys3.txt");
    EXPECT_EQ(1, third.exitStatus);
    EXPECT_NE(std::string::npos, third.err.find("VORTANEX.$$1 of this folder")) << third.err;
    EXPECT_EQ(kRB, readFile(dir.file("RB.TXT")));
    resumeProgram(first);
    const ProgramResult firstResult = finishProgram(first);
    EXPECT_EQ(0, firstResult.exitStatus) << firstResult.err;
    EXPECT_EQ(afterRuns(kPA, {kMeanOnSite1}), readFile(dir.file("PA.TXT")));
}

// --- means kept for another data file ---

// A run on PA stopped after G, then a run on RB in the same folder: PA's mean is not
// merged into RB, the user is told whose it is, and nothing is lost.
TEST(KeptMeans, MeansOfAnotherDataFileStopTheRunAndWaitForTheirOwn) {
    TempDir dir;
    writeFile(dir.file("PA.TXT"), kPA);
    writeFile(dir.file("RB.TXT"), kRB);
    const ProgramResult stopped = runIn(dir.path(), kKeptOnSite1, "PA.TXT");
    EXPECT_EQ(3, stopped.exitStatus) << stopped.err;
    const std::string pa = std::filesystem::canonical(dir.file("PA.TXT")).generic_string();
    EXPECT_NE(std::string::npos, stopped.err.find("end of key script")) << stopped.err;
    EXPECT_NE(std::string::npos, stopped.err.find("1 mean (site 1) kept with G waits in VORTANEX.$$1 in " +
                                                  std::filesystem::canonical(dir.path()).generic_string() +
                                                  ": the next run on " + pa + " started in this folder"))
        << stopped.err;
    EXPECT_TRUE(readFile(dir.file("VORTANEX.$$1")).starts_with(bindingLine(pa)));
    // A save cut short after it stays as it is too, until a run on PA drops it.
    writeFile(dir.file("VORTANEX.$$1"), readFile(dir.file("VORTANEX.$$1")) + " 2   1.0   2");
    const std::string kept = readFile(dir.file("VORTANEX.$$1"));

    const ProgramResult other = runIn(dir.path(), kMeanOnSite1, "RB.TXT");
    EXPECT_EQ(1, other.exitStatus);
    EXPECT_NE(std::string::npos, other.err.find("VORTANEX.$$1 in this folder holds 1 mean of site 1 kept for " + pa +
                                                ", not for " + std::filesystem::canonical(dir.file("RB.TXT")).generic_string()))
        << other.err;
    EXPECT_EQ(kRB, readFile(dir.file("RB.TXT")));
    EXPECT_EQ(kept, readFile(dir.file("VORTANEX.$$1")));

    // The next run on PA merges it, once.
    const ProgramResult own = runIn(dir.path(), kMergeKept, "PA.TXT");
    EXPECT_EQ(0, own.exitStatus) << own.err;
    EXPECT_EQ(afterRuns(kPA, {kMeanOnSite1}), readFile(dir.file("PA.TXT")));
    EXPECT_EQ((std::set<std::string>{"PA.TXT", "RB.TXT", "VORTANEX.$$0.PA.TXT", "keys.txt"}), namesIn(dir.path()));
}

// A saved-means file of an earlier version names no data file: its means are merged
// only when the user says whose they are.
TEST(KeptMeans, MeansOfAnEarlierVersionAreMergedOnlyWhenAdopted) {
    TempDir dir;
    writeFile(dir.file("RB.TXT"), kRB);
    const std::string old = crlf({" 2   10.0 -30.0   5.0  \"21-b(0-300)\"", " 1   14.8 -45.1   9.3  \"11-a(0-300)\""});
    writeFile(dir.file("VORTANEX.$$1"), old);
    const ProgramResult refused = runIn(dir.path(), kMergeKept, "RB.TXT");
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_NE(std::string::npos, refused.err.find("holds 2 means of sites 2, 1 saved by an earlier version")) << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("--adopt-means")) << refused.err;
    EXPECT_EQ(kRB, readFile(dir.file("RB.TXT")));
    EXPECT_EQ(old, readFile(dir.file("VORTANEX.$$1")));

    const ProgramResult adopted = runIn(dir.path(), kMergeKept, "RB.TXT", {"--adopt-means"});
    EXPECT_EQ(0, adopted.exitStatus) << adopted.err;
    const std::string merged = readFile(dir.file("RB.TXT"));
    EXPECT_EQ(1, countOf(merged, "\"MED\" 10,-30 5 \"21-b(0-300)\""));
    EXPECT_EQ(1, countOf(merged, "\"MED\" 14.8,-45.1 9.300000000000001 \"11-a(0-300)\""));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

// --- what the start-up refuses ---

#ifdef _WIN32
TEST(StartUpRefusal, IsImmediateNamesTheFileAndChangesNothing) {
    GTEST_SKIP() << "not applicable on Windows: FIFOs, sockets, POSIX permission bits, owners and other users";
}
#else

constexpr uid_t kNobody = 65534;

/// Runs "vortanex --keys keys.txt dataFile" in cwd as the user nobody (the test runs
/// as root), with no supplementary groups.
ProgramResult runAsNobody(const std::string& cwd, const std::string& dataFile) {
    TempDir capture;
    const std::string out = capture.file("out"), err = capture.file("err");
    std::string program = programForUnprivilegedUser(), keysOption = "--keys", keys = "keys.txt", data = dataFile;
    char* argv[] = {program.data(), keysOption.data(), keys.data(), data.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::alarm(60);
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    return finishProgram({pid, out, err});
}

struct Refusal {
    const char* name;
    /// Prepares dir (its data file holds kPA when it is a regular file) and returns the
    /// data file's name as the command line gives it.
    std::function<std::string(const TempDir& dir)> prepare;
    const char* message;  // what the failure says after the data file's name
    bool asNobody = false;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class StartUpRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(StartUpRefusal, IsImmediateNamesTheFileAndChangesNothing) {
    const Refusal& refusal = GetParam();
    if (refusal.asNobody && ::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    TempDir dir;
    const std::string dataFile = refusal.prepare(dir);
    const std::string real = dataFile.starts_with("/") ? dataFile : dir.file(dataFile);
    const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(real));
    writeFile(dir.file("keys.txt"), kMeanOnSite1);
    const std::set<std::string> before = namesIn(dir.path());
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = refusal.asNobody ? runAsNobody(dir.path(), dataFile)
                                                  : runIn(dir.path(), kMeanOnSite1, dataFile);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the run waited";
    EXPECT_EQ(1, result.exitStatus) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(dataFile + refusal.message)) << result.err;
    if (regular) {
        EXPECT_EQ(kPA, readFile(real));
    }
    // A refused run makes no file, not even an empty saved-means file.
    EXPECT_EQ(before, namesIn(dir.path()));
}

std::string plainData(const TempDir& dir, const std::string& name = "DADOS.TXT") {
    writeFile(dir.file(name), kPA);
    return name;
}

/// The test directory opened to every user, so that nobody can work in it.
void openToAll(const TempDir& dir) { ::chmod(dir.path().c_str(), 0777); }

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpRefusal,
    testing::Values(
        Refusal{"Fifo", [](const TempDir& dir) {
                    ::mkfifo(dir.file("DADOS.TXT").c_str(), 0644);
                    return std::string("DADOS.TXT");
                }, " is a FIFO (named pipe), not a regular data file"},
        Refusal{"Directory", [](const TempDir& dir) {
                    std::filesystem::create_directory(dir.file("DADOS.TXT"));
                    return std::string("DADOS.TXT");
                }, " is a directory, not a regular data file"},
        Refusal{"Device", [](const TempDir&) { return std::string("/dev/zero"); }, " is a device, not a regular data file"},
        Refusal{"Socket", [](const TempDir& dir) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    const std::string path = dir.file("DADOS.TXT");
                    path.copy(address.sun_path, sizeof address.sun_path - 1);
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                    ::close(fd);
                    return std::string("DADOS.TXT");
                }, " is a socket, not a regular data file"},
        Refusal{"HardLink", [](const TempDir& dir) {
                    plainData(dir);
                    std::filesystem::create_hard_link(dir.file("DADOS.TXT"), dir.file("OUTRO.TXT"));
                    return std::string("DADOS.TXT");
                }, " has 2 names (hard links), and the finish would split them"},
        Refusal{"NoWriteBits", [](const TempDir& dir) {
                    plainData(dir);
                    ::chmod(dir.file("DADOS.TXT").c_str(), 0444);
                    return std::string("DADOS.TXT");
                }, " cannot be written, and the finish replaces it"},
        Refusal{"FolderWithoutWriteBits", [](const TempDir& dir) {
                    std::filesystem::create_directory(dir.file("ro"));
                    plainData(dir, "ro/DADOS.TXT");
                    ::chmod(dir.file("ro").c_str(), 0555);
                    return std::string("ro/DADOS.TXT");
                }, " cannot be written, and the finish writes the merged data file there"},
        // Without root's rights: a file and a folder of someone else.
        Refusal{"AnotherUsersFile", [](const TempDir& dir) {
                    openToAll(dir);
                    plainData(dir);
                    ::chmod(dir.file("DADOS.TXT").c_str(), 0644);
                    return std::string("DADOS.TXT");
                }, " cannot be written, and the finish replaces it", true},
        Refusal{"AnotherUsersFolder", [](const TempDir& dir) {
                    openToAll(dir);
                    std::filesystem::create_directory(dir.file("lab"));
                    plainData(dir, "lab/DADOS.TXT");
                    ::chmod(dir.file("lab/DADOS.TXT").c_str(), 0666);
                    return std::string("lab/DADOS.TXT");
                }, " cannot be written, and the finish writes the merged data file there", true}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// Root merging someone else's file gives the new file that owner and group back.
TEST(StartUp, TheMergedFileKeepsTheOwnerAndGroupOfTheDataFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    plainData(dir);
    ASSERT_EQ(0, ::chown(dir.file("DADOS.TXT").c_str(), kNobody, kNobody));
    ASSERT_EQ(0, ::chmod(dir.file("DADOS.TXT").c_str(), 0664));
    const ProgramResult result = runIn(dir.path(), kMeanOnSite1, "DADOS.TXT");
    EXPECT_EQ(0, result.exitStatus) << result.err;
    struct stat info {};
    ASSERT_EQ(0, ::stat(dir.file("DADOS.TXT").c_str(), &info));
    EXPECT_EQ(kNobody, info.st_uid);
    EXPECT_EQ(kNobody, info.st_gid);
    EXPECT_EQ(0664u, info.st_mode & 07777);
    EXPECT_EQ(afterRuns(kPA, {kMeanOnSite1}), readFile(dir.file("DADOS.TXT")));
}

#endif

// --- shots and key files ---

struct ShotCase {
    const char* name;
    std::function<void(const TempDir& dir)> prepare;
    const char* shot;     // the Shot token's path
    const char* refusal;  // what the failure says; empty when the shot is written
};

void PrintTo(const ShotCase& shot, std::ostream* out) { *out << shot.name; }

class Shots : public testing::TestWithParam<ShotCase> {};

// A shot after G: refused, it stops the run with the mean kept; written, the run goes
// on to its finish. Either way no file of the user's changes.
TEST_P(Shots, NeverOverwriteUserData) {
    const ShotCase& shot = GetParam();
    if (std::string(shot.name) == "SymbolicLink" && !symbolicLinksWork()) GTEST_SKIP() << kNoSymbolicLinks;
    TempDir dir;
    writeFile(dir.file("dados.txt"), kPA);
    writeFile(dir.file("notas.txt"), "notes of the field trip\n");
    if (shot.prepare) shot.prepare(dir);
    std::map<std::string, std::string> before;
    for (const std::string& name : namesIn(dir.path()))
        if (std::filesystem::is_regular_file(dir.file(name))) before[name] = readFile(dir.file(name));
    const ProgramResult result =
        runIn(dir.path(), std::string("Enter C Enter M Idle G Shot:") + shot.shot + " F\n", "dados.txt");
    for (const auto& [name, bytes] : before) {
        if (name == "dados.txt" || name == "VORTANEX.$$1" || name == shot.shot) continue;
        EXPECT_EQ(bytes, readFile(dir.file(name))) << name;
    }
    for (const std::string& name : namesIn(dir.path())) EXPECT_EQ(std::string::npos, name.find(".new-")) << name;
    if (*shot.refusal != '\0') {
        EXPECT_EQ(1, result.exitStatus);
        EXPECT_NE(std::string::npos, result.err.find(std::string("cannot write the screen shot ") + shot.shot + ": " +
                                                     shot.refusal))
            << result.err;
        EXPECT_EQ(kPA, readFile(dir.file("dados.txt")));
        if (before.count(shot.shot) != 0) {
            EXPECT_EQ(before[shot.shot], readFile(dir.file(shot.shot)));
        }
        // The mean waits, and the next run merges it.
        EXPECT_EQ(0, runIn(dir.path(), kMergeKept, "dados.txt").exitStatus);
    } else {
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.file(shot.shot))));
        EXPECT_NE(before[shot.shot], readFile(dir.file(shot.shot)));
    }
    EXPECT_EQ(afterRuns(kPA, {kMeanOnSite1}), readFile(dir.file("dados.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shots,
    testing::Values(
        ShotCase{"NewFile", nullptr, "tela.txt", ""},
        ShotCase{"EarlierShot", [](const TempDir& dir) {
                     writeFile(dir.file("tela.txt"), [] {
                         std::string grid;
                         for (int row = 0; row < 25; ++row) grid += std::string(80, '.') + "\n";
                         return grid;
                     }());
                 }, "tela.txt", ""},
        ShotCase{"EarlierPng", [](const TempDir& dir) { writeScreenShot(ScreenBuffer{}, dir.file("tela.png")); },
                 "tela.png", ""},
        ShotCase{"EarlierPbm", [](const TempDir& dir) { writeScreenShot(ScreenBuffer{}, dir.file("tela.pbm")); },
                 "tela.pbm", ""},
        ShotCase{"DataFile", nullptr, "dados.txt", "it is the data file"},
        ShotCase{"DataFileByAnotherName", [](const TempDir& dir) {
                     std::filesystem::create_directory(dir.file("sub"));
                 }, "sub/../dados.txt", "it is the data file"},
        ShotCase{"UsersFile", nullptr, "notas.txt", "the file exists and is not a picture of an earlier shot"},
        ShotCase{"SymbolicLink", [](const TempDir& dir) {
                     std::filesystem::create_symlink("notas.txt", dir.file("link.txt"));
                 }, "link.txt", "it is a symbolic link"},
        ShotCase{"ScratchFile", [](const TempDir& dir) { writeFile(dir.file("VORTANEX.$$3.txt"), "x"); },
                 "VORTANEX.$$3.txt", "it is a scratch file of the program"},
        ShotCase{"Directory", [](const TempDir& dir) { std::filesystem::create_directory(dir.file("pasta.png")); },
                 "pasta.png", "it is a directory"}),
    [](const testing::TestParamInfo<ShotCase>& info) { return info.param.name; });

// A key file that is no regular file, or too large for a key script, is refused at
// once instead of being read for ever or taken as an empty script.
TEST(KeyFile, OnlyARegularFileOfAFewMegabytesIsAKeyScript) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kPA);
    std::filesystem::create_directory(dir.file("pasta"));
#ifndef _WIN32
    ::mkfifo(dir.file("fifo").c_str(), 0644);
#endif
    writeFile(dir.file("big.keys"), std::string(5 << 20, ' ') + "C\n");
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {"pasta", "the key file pasta is a directory, not a regular file"},
#ifdef _WIN32
        {"NUL", "the key file NUL is a device, not a regular file"},
#else
        {"fifo", "the key file fifo is a FIFO (named pipe), not a regular file"},
        {"/dev/zero", "the key file /dev/zero is a device, not a regular file"},
#endif
        {"big.keys", "the key file big.keys is larger than 4 MiB"},
        {"nada.keys", "the key file nada.keys does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir capture;
        const ProgramResult result = finishProgram(startProgram({"--keys", c.keys, "dados.txt"}, dir.path(), capture.path(), 20));
        EXPECT_EQ(1, result.exitStatus);
        EXPECT_NE(std::string::npos, result.err.find(c.message)) << result.err;
    }
    EXPECT_EQ(kPA, readFile(dir.file("dados.txt")));
}

}  // namespace
}  // namespace vx::test
