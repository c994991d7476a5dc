// A folder shared with other users and other programs: scratch files that are not
// the user's own are refused, the user's are made no more open than the data file,
// a refused run leaves no file, a mean kept with G goes only into its own saved-means
// file, long names are finished, and means of a data file that was moved are adopted.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "app/run.h"
#include "e2e/saved_means_support.h"
#include "frame/file_system.h"
#include "headless/scripted_console.h"
#include "support/memory_file_system.h"
#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

const std::string kPA = kTwoSites;
const std::string kRB = crlf({
    "COL,RB,1,\"Colecao RB\"",
    "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,11,1,10,5,3,45.56,12.34,7",
    "DIR,40.0,-20.0,3.2,\"0,100,200,300\"",
    "DIR,44.0,-22.0,2.2,\"300,400,500\"",
});
constexpr const char* kMeanOnSite1 = "Enter C Enter M Idle G F\n";
constexpr const char* kKeptOnSite1 = "Enter C Enter M Idle G\n";  // stopped after G
constexpr const char* kMergeKept = "Enter Enter C F\n";
// An invented mean of site 1, as another user would plant it.
const std::string kPlantedRecord = " 1  111.0  11.0   1.0  \"invented\"\r\n";

/// The regular files of a folder with their bytes.
std::map<std::string, std::string> filesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : namesIn(dir))
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(dir + "/" + name)))
            files[name] = readFile(dir + "/" + name);
    return files;
}

/// The data file after a clean run of keys on data, alone in a folder.
std::string afterRun(const std::string& data, const std::string& keys) {
    TempDir dir;
    writeFile(dir.file("D.TXT"), data);
    EXPECT_EQ(0, runKeysBounded(dir, keys, "D.TXT").exitStatus);
    return readFile(dir.file("D.TXT"));
}

/// A run in this process on dataFile with keys; act runs once, when G is pressed.
class ActingConsole : public FailureKeepingConsole {
public:
    ActingConsole(const std::string& keys, std::function<void()> act)
        : FailureKeepingConsole(keys), act_(std::move(act)) {}
    std::string pollKey() override {
        std::string key = FailureKeepingConsole::pollKey();
        if (key == "G" && act_) std::exchange(act_, nullptr)();
        return key;
    }

private:
    std::function<void()> act_;
};

struct InProcessRun {
    int exitStatus;
    std::string failure, err, out;
};

InProcessRun runHere(const std::string& keys, const std::string& dataFile, std::function<void()> atG = nullptr,
                     FileSystem* on = nullptr) {
    ActingConsole console(keys, std::move(atG));
    NativeFileSystem disk;
    Run run(console, on != nullptr ? *on : disk, dataFile);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = runVortanex(run);
    std::string out = testing::internal::GetCapturedStdout();
    return {status, console.failure, testing::internal::GetCapturedStderr(), std::move(out)};
}

/// Appends a line to a file as another program would (its own open, one write).
void appendAsAnotherProgram(const std::string& path, const std::string& line) {
    std::ofstream file(systemPath(path), std::ios::binary | std::ios::app);
    file << line;
}

// --- a refused or failed run leaves no file ---

struct NoFileCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> prepare;  // the arguments
    int exitStatus;
};

void PrintTo(const NoFileCase& c, std::ostream* out) { *out << c.name; }

class RefusedRun : public testing::TestWithParam<NoFileCase> {};

TEST_P(RefusedRun, MakesNoFile) {
    const NoFileCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("keys.txt"), kMeanOnSite1);
    const std::vector<std::string> args = c.prepare(dir);
    const std::set<std::string> namesBefore = namesIn(dir.path());
    const std::map<std::string, std::string> before = filesIn(dir.path());
    TempDir capture;
    const ProgramResult result = finishProgram(startProgram(args, dir.path(), capture.path(), 60));
    EXPECT_EQ(c.exitStatus, result.exitStatus) << result.err;
    EXPECT_EQ(before, filesIn(dir.path())) << result.err;
    EXPECT_EQ(namesBefore, namesIn(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRun,
    testing::Values(
        NoFileCase{"UnknownOption", [](const TempDir&) { return std::vector<std::string>{"--nada", "D.TXT"}; }, 2},
        NoFileCase{"MissingDataFile",
                   [](const TempDir&) { return std::vector<std::string>{"--keys", "keys.txt", "D.TXT"}; }, 1},
        NoFileCase{"RecordCutShortAtTheEnd",
                   [](const TempDir& dir) {
                       writeFile(dir.file("D.TXT"), "COL,PA,1,x\r\nSIT,1,15,6");
                       return std::vector<std::string>{"--keys", "keys.txt", "D.TXT"};
                   }, 1},
        NoFileCase{"DataFileWithTwoNames",
                   [](const TempDir& dir) {
                       writeFile(dir.file("D.TXT"), kPA);
                       std::filesystem::create_hard_link(dir.file("D.TXT"), dir.file("E.TXT"));
                       return std::vector<std::string>{"--keys", "keys.txt", "D.TXT"};
                   }, 1},
        NoFileCase{"JournalOfAnotherDataFile",
                   [](const TempDir& dir) {
                       writeFile(dir.file("D.TXT"), kPA);
                       writeFile(dir.file("VORTANEX.$$3"),
                                 crlf({"VORTANEX-JOURNAL 2", "DATA /nada/E.TXT", "OLD 1 1", "MERGED 2 2",
                                       "TAKE  1  1.0  2.0  3.0  \"x\"", "MED 0 \"MED\" 1,2 3 \"x\"", "END"}));
                       return std::vector<std::string>{"--keys", "keys.txt", "D.TXT"};
                   }, 1}),
    [](const testing::TestParamInfo<NoFileCase>& info) { return info.param.name; });

// --- G writes only into the saved-means file of its own run ---

// The saved-means file removed during the run: G makes a new one for the data file,
// says so, and the finish merges the mean.
TEST(KeptMean, GoesIntoANewSavedMeansFileWhenTheRunsOneWasRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows only marks a file that a run holds open for deletion: its name stays until the run closes it, so these removals cannot be made there";
#endif
    TempDir dir;
    InDirectory here(dir);
    writeFile(dir.file("PA.TXT"), kPA);
    const InProcessRun run = runHere(kMeanOnSite1, "PA.TXT", [&] { std::filesystem::remove(dir.file("VORTANEX.$$1")); });
    EXPECT_EQ(0, run.exitStatus) << run.failure;
    EXPECT_NE(std::string::npos, run.err.find("VORTANEX.$$1 in this folder (" +
                                              std::filesystem::canonical(dir.path()).generic_string() +
                                              ") was removed during this run: a new one, kept for"))
        << run.err;
    EXPECT_EQ(afterRun(kPA, kMeanOnSite1), readFile(dir.file("PA.TXT")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

// Removed, and another run in the folder has since made and locked its own for
// another data file: G does not write into it, the finish merges nothing of it, and
// the other run's means stay its own.
TEST(KeptMean, NeverGoesIntoTheSavedMeansFileOfARunStartedAfterTheRemoval) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows only marks a file that a run holds open for deletion: its name stays until the run closes it, so these removals cannot be made there";
#endif
    TempDir dir;
    InDirectory here(dir);
    writeFile(dir.file("PA.TXT"), kPA);
    writeFile(dir.file("RB.TXT"), kRB);
    const std::string otherRuns = savedMeansFor(dir.file("RB.TXT"), kPlantedRecord);
    NativeFileSystem otherRun;
    std::unique_ptr<FileLock> otherLock;
    const InProcessRun run = runHere(kMeanOnSite1, "PA.TXT", [&] {
        std::filesystem::remove(dir.file("VORTANEX.$$1"));
        writeFile(dir.file("VORTANEX.$$1"), otherRuns);
        otherLock = otherRun.tryLock("VORTANEX.$$1", false);
    });
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_NE(std::string::npos, run.err.find("the mean of site 1 was not kept")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("mean of site 1 kept")) << run.err;
    EXPECT_NE(std::string::npos, run.failure.find("VORTANEX.$$1 was replaced during this run")) << run.failure;
    EXPECT_EQ(kPA, readFile(dir.file("PA.TXT")));
    EXPECT_EQ(otherRuns, readFile(dir.file("VORTANEX.$$1")));
    otherLock.reset();
    // The other run's finish merges its own mean and nothing else.
    const InProcessRun other = runHere("Enter C F\n", "RB.TXT");
    EXPECT_EQ(0, other.exitStatus) << other.failure;
    EXPECT_EQ(1, countOf(readFile(dir.file("RB.TXT")), "\"MED\""));
    EXPECT_EQ(1, countOf(readFile(dir.file("RB.TXT")), "\"invented\""));
}

// --- names the file system takes ---

// Names of 226 to 255 bytes gave a merged file's name longer than a file name may be.
TEST(LongName, DataFileWithTheLongestNameIsFinished) {
    for (const std::size_t length : {std::size_t{200}, std::size_t{226}, std::size_t{240}, std::size_t{255}}) {
        SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
        TempDir dir;
        std::string name = "D";
        while (name.size() + 2 < length) name += "\xc3\xa9";  // é: the cut keeps whole characters
        while (name.size() < length) name += 'x';
        writeFile(dir.file(name), kPA);
        const ProgramResult result = runKeysBounded(dir, kMeanOnSite1, name);
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_EQ(afterRun(kPA, kMeanOnSite1), readFile(dir.file(name)));
        EXPECT_EQ((std::set<std::string>{name, "keys.txt"}), withoutBackups(namesIn(dir.path())));
        EXPECT_EQ(3u, namesIn(dir.path()).size()) << "no backup of the previous version";
    }
}

// --- a data file moved or renamed ---

TEST(MovedDataFile, ItsWaitingMeansAreListedAndAdopted) {
    TempDir dir;
    writeFile(dir.file("PA.TXT"), kPA);
    ASSERT_EQ(3, runKeysBounded(dir, kKeptOnSite1, "PA.TXT").exitStatus);
    const std::string old = std::filesystem::canonical(dir.file("PA.TXT")).generic_string();
    std::filesystem::rename(dir.file("PA.TXT"), dir.file("PA-2024.TXT"));
    const std::string kept = readFile(dir.file("VORTANEX.$$1"));

    const ProgramResult refused = runKeysBounded(dir, kMergeKept, "PA-2024.TXT");
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_NE(std::string::npos, refused.err.find("holds 1 mean of site 1 kept for " + old +
                                                  ", which no longer exists (moved or renamed?)"))
        << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("start again with --adopt-means")) << refused.err;
    EXPECT_EQ(kept, readFile(dir.file("VORTANEX.$$1")));
    EXPECT_EQ(kPA, readFile(dir.file("PA-2024.TXT")));

    writeFile(dir.file("keys.txt"), kMergeKept);
    TempDir capture;
    const ProgramResult adopted = finishProgram(
        startProgram({"--adopt-means", "--keys", "keys.txt", "PA-2024.TXT"}, dir.path(), capture.path(), 60));
    EXPECT_EQ(0, adopted.exitStatus) << adopted.err;
    EXPECT_EQ(afterRun(kPA, kMeanOnSite1), readFile(dir.file("PA-2024.TXT")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

// --- the previous version kept ---

// Each finish keeps the version it replaced under "VORTANEX.$$0." and the data file's
// name: one generation, a second name of the old file.
TEST(Backup, HoldsThePreviousVersionOneGeneration) {
    TempDir dir;
    writeFile(dir.file("PA.TXT"), kPA);
    ASSERT_EQ(0, runKeysBounded(dir, kMeanOnSite1, "PA.TXT").exitStatus);
    const std::string first = readFile(dir.file("PA.TXT"));
    EXPECT_EQ(kPA, readFile(dir.file("VORTANEX.$$0.PA.TXT")));
    ASSERT_EQ(0, runKeysBounded(dir, "Down Enter C Enter M Idle G F\n", "PA.TXT").exitStatus);
    EXPECT_EQ(first, readFile(dir.file("VORTANEX.$$0.PA.TXT")));
    EXPECT_NE(first, readFile(dir.file("PA.TXT")));
    EXPECT_EQ((std::set<std::string>{"PA.TXT", "VORTANEX.$$0.PA.TXT", "keys.txt"}), namesIn(dir.path()));
}

// Another program writes to the data file during the finish: just after it was read
// (the finish merges again), at every merge (it stops, keeping the means), or after the
// check, through the old file (the bytes land in the backup, and the finish says so).
TEST(WriterOutsideTheRun, LosesNothingAndTheFinishSaysWhere) {
    const std::string late = "REM,written by another program\r\n";
    const auto isJournal = [](const std::string& to) { return to == "VORTANEX.$$3"; };
    // The merged file renamed over the data file (named as the run resolved it).
    const auto isDataFile = [](const std::string& to) { return std::filesystem::path(to).filename() == "PA.TXT"; };
    {
        SCOPED_TRACE("written once while merged");
        TempDir dir;
        InDirectory here(dir);
        writeFile(dir.file("PA.TXT"), kPA);
        NativeFileSystem disk;
        FaultyFileSystem files(disk);
        int writes = 0;
        files.actBefore(FileOp::Rename, [&](const std::string& to) {
            if (isJournal(to) && writes++ == 0) appendAsAnotherProgram(dir.file("PA.TXT"), late);
        });
        const InProcessRun run = runHere(kMeanOnSite1, "PA.TXT", nullptr, &files);
        EXPECT_EQ(0, run.exitStatus) << run.failure;
        EXPECT_NE(std::string::npos, run.out.find("PA.TXT was changed by another program while it was merged: it "
                                                  "was merged again from what it holds now."))
            << run.out;
        EXPECT_EQ(afterRun(kPA + late, kMeanOnSite1), readFile(dir.file("PA.TXT")));
        EXPECT_EQ(kPA + late, readFile(dir.file("VORTANEX.$$0.PA.TXT")));
    }
    {
        SCOPED_TRACE("written at every merge");
        TempDir dir;
        InDirectory here(dir);
        writeFile(dir.file("PA.TXT"), kPA);
        NativeFileSystem disk;
        FaultyFileSystem files(disk);
        int writes = 0;
        files.actBefore(FileOp::Rename, [&](const std::string& to) {
            if (isJournal(to)) appendAsAnotherProgram(dir.file("PA.TXT"), late), ++writes;
        });
        const InProcessRun run = runHere(kMeanOnSite1, "PA.TXT", nullptr, &files);
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_NE(std::string::npos, run.failure.find("PA.TXT kept changing while it was merged (another program "
                                                      "writes to it) - the results were not merged"))
            << run.failure;
        std::string written = kPA;
        for (int i = 0; i < writes; ++i) written += late;
        EXPECT_EQ(written, readFile(dir.file("PA.TXT")));
        EXPECT_EQ(1, countOf(readFile(dir.file("VORTANEX.$$1")), "\r\n 1 ")) << "the mean does not wait";
        EXPECT_EQ((std::set<std::string>{"PA.TXT", "VORTANEX.$$1"}), namesIn(dir.path()));
    }
    {
        SCOPED_TRACE("written through the old file after the check");
        TempDir dir;
        InDirectory here(dir);
        writeFile(dir.file("PA.TXT"), kPA);
        NativeFileSystem disk;
        FaultyFileSystem files(disk);
        files.actBefore(FileOp::Rename, [&](const std::string& to) {
            if (isDataFile(to)) appendAsAnotherProgram(dir.file("PA.TXT"), late);
        });
        const InProcessRun run = runHere(kMeanOnSite1, "PA.TXT", nullptr, &files);
        EXPECT_EQ(0, run.exitStatus) << run.failure;
        const std::string backup = std::filesystem::canonical(dir.path()).generic_string() + "/VORTANEX.$$0.PA.TXT";
        EXPECT_NE(std::string::npos, run.out.find("PA.TXT was written to by another program during the finish, after "
                                                  "it was merged: what it wrote is in " + backup +
                                                  " (the previous version, kept beside it), not in PA.TXT."))
            << run.out;
        EXPECT_EQ(afterRun(kPA, kMeanOnSite1), readFile(dir.file("PA.TXT")));
        EXPECT_EQ(kPA + late, readFile(backup));
    }
}

#ifndef _WIN32

/// A collection of many sites: a finish of it takes some milliseconds.
std::string largeCollection() {
    std::string data = kPA;
    for (int s = 3; s <= 150; ++s) {
        data += crlf({"SIT," + std::to_string(s) + ",15,6,87,-23,30,15,-46,37,40,760.04,1.25",
                      "BLO," + std::to_string(s) + "1,1,10,5,3,45.56,12.34,7"});
        for (int d = 0; d < 40; ++d)
            data += crlf({"DIR," + std::to_string(d * 7 % 360) + ".5,-" + std::to_string(d) + ".5,2.1,\"0,100,200\""});
    }
    return data;
}

// Another program appends a line every half millisecond (opening the file for each
// line, as a logger or an editor saving does) while runs keep a mean and finish: every
// line ends up in the data file, or in the backup with the finish saying so.
TEST(WriterOutsideTheRun, AppendingEveryHalfMillisecondLosesNoLine) {
    const std::string data = largeCollection();
    const int rounds = [] {
        const char* asked = std::getenv("VORTANEX_RACES");
        return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 20;
    }();
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> lines(1, 120);  // the writer's time, in half milliseconds
    int written = 0, lost = 0, inBackup = 0, done = 0, stopped = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir, capture;
        writeFile(dir.file("PA.TXT"), data);
        writeFile(dir.file("keys.txt"), kMeanOnSite1);
        const int count = lines(random);
        const std::string path = dir.file("PA.TXT");
        const auto line = [&](int i) { return "REM,line " + std::to_string(i) + " of another program\r\n"; };
        const StartedProgram program = startProgram({"--keys", "keys.txt", "PA.TXT"}, dir.path(), capture.path(), 60);
        const pid_t writer = ::fork();
        if (writer == 0) {
            for (int i = 0; i < count; ++i) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
                const std::string text = line(i);
                if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(1);
                ::close(fd);
                ::usleep(500);
            }
            ::_exit(0);
        }
        const ProgramResult result = finishProgram(program);
        int status = 0;
        ASSERT_EQ(writer, ::waitpid(writer, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        written += count;
        ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.err;
        const std::string after = readFile(path);
        const std::string backup =
            fileExists(dir.file("VORTANEX.$$0.PA.TXT")) ? readFile(dir.file("VORTANEX.$$0.PA.TXT")) : "";
        const bool told = result.out.find("was written to by another program during the finish") != std::string::npos;
        for (int i = 0; i < count; ++i) {
            if (after.find(line(i)) != std::string::npos) continue;
            if (told && backup.find(line(i)) != std::string::npos) {
                ++inBackup;
                continue;
            }
            ++lost;
            ADD_FAILURE() << "lost: " << line(i) << result.out << result.err;
        }
        // The mean: merged once, or waiting when the finish gave up.
        const int merged = countOf(after, "\"MED\"");
        if (result.exitStatus == 0) {
            ++done;
            EXPECT_EQ(1, merged);
        } else {
            ++stopped;
            EXPECT_NE(std::string::npos, result.err.find("kept changing while it was merged")) << result.err;
            EXPECT_EQ(0, merged);
            EXPECT_NE(std::string::npos, readFile(dir.file("VORTANEX.$$1")).find("\r\n 1 "));
        }
    }
    std::cout << "[ writer   ] " << rounds << " runs beside a writer: " << done << " finished, " << stopped
              << " stopped keeping the mean; " << written << " lines written, " << inBackup
              << " in the backup (said), " << lost << " lost\n";
    EXPECT_EQ(0, lost);
}

struct NotABackup {
    const char* name;
    std::function<void(const TempDir&)> plant;  // puts something under the backup name
    const char* what;                          // how the notice names it
    bool needsRoot = false;                     // to give a file to another user
};

void PrintTo(const NotABackup& c, std::ostream* out) { *out << c.name; }

class UnderTheBackupName : public testing::TestWithParam<NotABackup> {};

// What stands under the backup name and is no backup of the finish is left alone;
// the finish goes on without a backup and says so.
TEST_P(UnderTheBackupName, IsLeftAloneAndTheFinishSaysItKeptNoBackup) {
    const NotABackup& c = GetParam();
    if (c.needsRoot && !runningAsRoot()) GTEST_SKIP() << "needs root to give a file to another user";
    TempDir dir;
    writeFile(dir.file("PA.TXT"), kPA);
    c.plant(dir);
    const auto state = [&] {
        const std::filesystem::path path = dir.file("VORTANEX.$$0.PA.TXT");
        const auto status = std::filesystem::symlink_status(path);
        std::string text = std::to_string(static_cast<int>(status.type()));
        if (status.type() == std::filesystem::file_type::regular) text += readFile(path.string());
        if (status.type() == std::filesystem::file_type::symlink) text += std::filesystem::read_symlink(path).string();
        return text;
    };
    const std::string before = state();
    const ProgramResult result = runKeysBounded(dir, kMeanOnSite1, "PA.TXT");
    EXPECT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(afterRun(kPA, kMeanOnSite1), readFile(dir.file("PA.TXT")));
    EXPECT_EQ(before, state());
    EXPECT_NE(std::string::npos, result.out.find("is not a backup made by vortanex (" + std::string(c.what) +
                                                 "): it was left alone; the finish kept no backup"))
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnderTheBackupName,
    testing::Values(
        NotABackup{"SymbolicLink",
                   [](const TempDir& dir) {
                       writeFile(dir.file("other.txt"), "somebody's\r\n");
                       std::filesystem::create_symlink("other.txt", dir.file("VORTANEX.$$0.PA.TXT"));
                   },
                   "a symbolic link"},
        NotABackup{"Directory",
                   [](const TempDir& dir) { std::filesystem::create_directory(dir.file("VORTANEX.$$0.PA.TXT")); },
                   "a directory"},
        NotABackup{"FileWithAnotherName",
                   [](const TempDir& dir) {
                       writeFile(dir.file("keep.txt"), "kept elsewhere too\r\n");
                       std::filesystem::create_hard_link(dir.file("keep.txt"), dir.file("VORTANEX.$$0.PA.TXT"));
                   },
                   "a file with other names too"},
        NotABackup{"AnotherUsersFile",
                   [](const TempDir& dir) {
                       writeFile(dir.file("VORTANEX.$$0.PA.TXT"), "not yours\r\n");
                       ASSERT_EQ(0, ::chown(dir.file("VORTANEX.$$0.PA.TXT").c_str(), kUnprivilegedId,
                                            kUnprivilegedId));
                   },
                   "a file of the user nobody", true}),
    [](const testing::TestParamInfo<NotABackup>& info) { return info.param.name; });

// --- scratch files that are not the user's own ---

struct Untrusted {
    const char* name;
    bool byAnotherUser;  // planted by root, the run made as the unprivileged user
    std::function<void(const TempDir&)> plant;
    const char* message;
};

void PrintTo(const Untrusted& c, std::ostream* out) { *out << c.name; }

class UntrustedScratchFile : public testing::TestWithParam<Untrusted> {};

TEST_P(UntrustedScratchFile, IsRefusedNamedWithItsOwnerAndNothingChanges) {
    const Untrusted& c = GetParam();
    if (c.byAnotherUser && !runningAsRoot()) GTEST_SKIP() << "needs root to plant a file as another user";
    TempDir dir;
    // A folder everybody may write, as README's example lab folder: the sticky bit
    // keeps each user's files their own.
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 01777));
    writeFile(dir.file("PA.TXT"), kPA);
    writeFile(dir.file("keys.txt"), kMeanOnSite1);
    if (c.byAnotherUser) handToUnprivilegedUser(dir.path());
    ::chmod(dir.path().c_str(), 01777);
    c.plant(dir);
    const std::map<std::string, std::string> before = filesIn(dir.path());
    TempDir capture;
    const ProgramResult result = finishProgram(
        startProgram({"--keys", "keys.txt", "PA.TXT"}, dir.path(), capture.path(), 60, c.byAnotherUser));
    EXPECT_EQ(1, result.exitStatus) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(c.message)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("Nothing was changed.")) << result.err;
    EXPECT_EQ(before, filesIn(dir.path()));
}

void plantOwnedByRoot(const TempDir& dir, const std::string& name, const std::string& content) {
    writeFile(dir.file(name), content);
    ASSERT_EQ(0, ::chown(dir.file(name).c_str(), 0, 0));
    ASSERT_EQ(0, ::chmod(dir.file(name).c_str(), 0644));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedScratchFile,
    testing::Values(
        // Invented means bound to the victim's data file.
        Untrusted{"SavedMeansOfAnotherUser", true,
                  [](const TempDir& dir) {
                      plantOwnedByRoot(dir, "VORTANEX.$$1", savedMeansFor(dir.file("PA.TXT"), kPlantedRecord));
                  },
                  ") belongs to the user root, not to you"},
        // An empty one would block the folder just as well: it is refused the same way.
        Untrusted{"EmptySavedMeansOfAnotherUser", true,
                  [](const TempDir& dir) { plantOwnedByRoot(dir, "VORTANEX.$$1", ""); },
                  "VORTANEX.$$1 in this folder ("},
        // A journal that would take a waiting mean out as merged.
        Untrusted{"JournalOfAnotherUser", true,
                  [](const TempDir& dir) {
                      plantOwnedByRoot(dir, "VORTANEX.$$3",
                                       crlf({"VORTANEX-JOURNAL 1",
                                             "DATA " + std::filesystem::canonical(dir.file("PA.TXT")).string(),
                                             "OLD 1 1", "MERGED 2 2", "TAKE  1  1.0  2.0  3.0  \"x\"",
                                             "MED \"MED\" 1,2 3 \"x\"", "END"}));
                  },
                  "VORTANEX.$$3 in this folder ("},
        Untrusted{"GroupWritableSavedMeans", false,
                  [](const TempDir& dir) {
                      writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("PA.TXT"), kPlantedRecord));
                      ::chmod(dir.file("VORTANEX.$$1").c_str(), 0664);
                  },
                  "may be written by other users (rw-rw-r--)"},
        Untrusted{"SavedMeansThatIsALink", false,
                  [](const TempDir& dir) {
                      writeFile(dir.file("elsewhere"), savedMeansFor(dir.file("PA.TXT"), kPlantedRecord));
                      std::filesystem::create_symlink("elsewhere", dir.file("VORTANEX.$$1"));
                  },
                  "VORTANEX.$$1 in this folder (" }),
    [](const testing::TestParamInfo<Untrusted>& info) { return info.param.name; });

// The scratch files are readable at most as the data file is and never writable by
// group or others, so a group-writable data file does not make the run refuse them.
TEST(ScratchFileModes, FollowTheDataFileReadableAtMostAsItIs) {
    const struct {
        unsigned data, scratch;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0664, 0644}, {0666, 0644}, {0660, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE("data file mode " + std::to_string(c.data));
        TempDir dir;
        writeFile(dir.file("PA.TXT"), kPA);
        ASSERT_EQ(0, ::chmod(dir.file("PA.TXT").c_str(), c.data));
        ::umask(0);
        const ProgramResult stopped = runKeysBounded(dir, kKeptOnSite1, "PA.TXT");
        ::umask(022);
        EXPECT_EQ(3, stopped.exitStatus) << stopped.err;
        struct stat info {};
        ASSERT_EQ(0, ::stat(dir.file("VORTANEX.$$1").c_str(), &info));
        EXPECT_EQ(c.scratch, info.st_mode & 07777u);
        const ProgramResult next = runKeysBounded(dir, kMergeKept, "PA.TXT");
        EXPECT_EQ(0, next.exitStatus) << next.err;
        EXPECT_EQ(afterRun(kPA, kMeanOnSite1), readFile(dir.file("PA.TXT")));
    }
}

#endif

}  // namespace
}  // namespace vx::test
