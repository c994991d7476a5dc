// A folder shared with other users and other programs: scratch files that are not
// the user's own are refused, the user's are made no more open than the data file,
// a refused run leaves no file, a mean kept with G goes only into its own saved-means
// file, long names are finished, and means of a data file that was moved are adopted.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/run.h"
#include "e2e/saved_means_support.h"
#include "frame/file_system.h"
#include "headless/scripted_console.h"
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
    std::string failure, err;
};

InProcessRun runHere(const std::string& keys, const std::string& dataFile, std::function<void()> atG = nullptr) {
    ActingConsole console(keys, std::move(atG));
    NativeFileSystem files;
    Run run(console, files, dataFile);
    testing::internal::CaptureStderr();
    const int status = runVortanex(run);
    return {status, console.failure, testing::internal::GetCapturedStderr()};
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
    std::map<std::string, std::string> before;
    for (const std::string& name : namesIn(dir.path()))
        if (std::filesystem::is_regular_file(dir.file(name))) before[name] = readFile(dir.file(name));
    TempDir capture;
    const ProgramResult result = finishProgram(startProgram(args, dir.path(), capture.path(), 60));
    EXPECT_EQ(c.exitStatus, result.exitStatus) << result.err;
    std::map<std::string, std::string> after;
    for (const std::string& name : namesIn(dir.path()))
        if (std::filesystem::is_regular_file(dir.file(name))) after[name] = readFile(dir.file(name));
    EXPECT_EQ(before, after) << result.err;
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
    TempDir dir;
    InDirectory here(dir);
    writeFile(dir.file("PA.TXT"), kPA);
    const InProcessRun run = runHere(kMeanOnSite1, "PA.TXT", [&] { std::filesystem::remove(dir.file("VORTANEX.$$1")); });
    EXPECT_EQ(0, run.exitStatus) << run.failure;
    EXPECT_NE(std::string::npos, run.err.find("VORTANEX.$$1 in this folder (" +
                                              std::filesystem::canonical(dir.path()).string() +
                                              ") was removed during this run: a new one, kept for"))
        << run.err;
    EXPECT_EQ(afterRun(kPA, kMeanOnSite1), readFile(dir.file("PA.TXT")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

// Removed, and another run in the folder has since made and locked its own for
// another data file: G does not write into it, the finish merges nothing of it, and
// the other run's means stay its own.
TEST(KeptMean, NeverGoesIntoTheSavedMeansFileOfARunStartedAfterTheRemoval) {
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
    const std::string old = std::filesystem::canonical(dir.file("PA.TXT")).string();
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

#ifndef _WIN32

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
    std::map<std::string, std::string> before;
    for (const std::string& name : namesIn(dir.path()))
        if (std::filesystem::is_regular_file(dir.file(name))) before[name] = readFile(dir.file(name));
    TempDir capture;
    const ProgramResult result = finishProgram(
        startProgram({"--keys", "keys.txt", "PA.TXT"}, dir.path(), capture.path(), 60, c.byAnotherUser));
    EXPECT_EQ(1, result.exitStatus) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(c.message)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("Nothing was changed.")) << result.err;
    std::map<std::string, std::string> after;
    for (const std::string& name : namesIn(dir.path()))
        if (std::filesystem::is_regular_file(dir.file(name))) after[name] = readFile(dir.file(name));
    EXPECT_EQ(before, after);
}

void plantOwnedByRoot(const TempDir& dir, const std::string& name, const std::string& content) {
    writeFile(dir.file(name), content);
    ::chown(dir.file(name).c_str(), 0, 0);
    ::chmod(dir.file(name).c_str(), 0644);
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
