// Kept means seen and taken back: each G says whose mean it kept, how many are kept and
// whether it repeats one kept for that site; A takes back the last mean of the shown
// site out of the saved-means file the run holds, which keeps its binding line and the
// other records byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "app/run.h"
#include "e2e/saved_means_support.h"
#include "frame/file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

// Waiting from an earlier run: a mean of site 2 and one of site 1.
const std::string kSite2Record = " 2   10.0 -30.0   5.0  \"21-(0-300)\"\r\n";
const std::string kSite1Record = " 1    1.0   2.0   3.0  \"11-a(0-300)\"\r\n";

TEST(KeptMeansSeen, GSaysWhoseMeanAndARepeatAndATakesTheLastBack) {
    TempDir dir;
    writeFile(dir.file("DADOS.TXT"), kTwoSites);
    writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("DADOS.TXT"), kSite1Record + kSite2Record));
    // Site 1: its first direction, M, G twice (the second a repeat), A twice, A once
    // more taking the earlier run's mean; then P to site 2, where A takes its mean back.
    const ProgramResult result =
        runWithKeys(dir, "Enter Enter C Enter M x G G A A A A P A A\n", "DADOS.TXT");
    EXPECT_EQ(3, result.exitStatus);  // the key script ends the run: the means wait
    const std::string mean = "348.0 -36.9, alpha-95 3.2, \"11-a(0-300)\"";
    EXPECT_EQ("vortanex: mean of site 1 kept: 3 means kept (2 of site 1)\n"
              "vortanex: mean of site 1 kept, a repeat of one already kept for it (A takes the last one back): "
              "4 means kept (3 of site 1)\n"
              "vortanex: last mean of site 1 taken back (" + mean + "): 3 means kept (2 of site 1)\n"
              "vortanex: last mean of site 1 taken back (" + mean + "): 2 means kept (1 of site 1)\n"
              "vortanex: last mean of site 1 taken back (1.0 2.0, alpha-95 3.0, \"11-a(0-300)\"): "
              "1 mean kept (0 of site 1)\n"
              "vortanex: no mean of site 1 is kept: nothing was taken back\n"
              "vortanex: last mean of site 2 taken back (10.0 -30.0, alpha-95 5.0, \"21-(0-300)\"): "
              "0 means kept (0 of site 2)\n"
              "vortanex: no mean of site 2 is kept: nothing was taken back\n",
              result.err.substr(0, result.err.find("end of key script")));
    // The binding line stays; nothing else is left.
    EXPECT_EQ(savedMeansFor(dir.file("DADOS.TXT"), ""), readFile(dir.file("VORTANEX.$$1")));
    EXPECT_EQ(kTwoSites, readFile(dir.file("DADOS.TXT")));
}

TEST(KeptMeansSeen, TakingBackKeepsTheOtherRecordsAndTheFinishMergesThemOnce) {
    TempDir dir;
    writeFile(dir.file("DADOS.TXT"), kTwoSites);
    writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("DADOS.TXT"), kSite2Record + kSite1Record));
    // G twice on site 1, A once: the earlier mean of site 1 and one new one stay.
    const ProgramResult result = runWithKeys(dir, "Enter Enter C Enter M x G G A F\n", "DADOS.TXT");
    ASSERT_EQ(0, result.exitStatus) << result.err;
    const std::string data = readFile(dir.file("DADOS.TXT"));
    EXPECT_EQ(1, countOf(data, "\"MED\" 348,-36.9 3.2 \"11-a(0-300)\"\r\n")) << data;
    EXPECT_EQ(1, countOf(data, "\"MED\" 1,2 3 \"11-a(0-300)\"\r\n")) << data;
    EXPECT_EQ(1, countOf(data, "\"MED\" 10,-30 5 \"21-(0-300)\"\r\n")) << data;
}

/// A run in this process whose key script has other programs act on the folder just
/// before the G of each ordinal given (from 1).
class ActingAtG : public FailureKeepingConsole {
public:
    ActingAtG(const std::string& keys, std::map<int, std::function<void()>> acts)
        : FailureKeepingConsole(keys), acts_(std::move(acts)) {}
    std::string pollKey() override {
        std::string key = FailureKeepingConsole::pollKey();
        if (key == "G") {
            const auto act = acts_.find(++gs_);
            if (act != acts_.end()) act->second();
        }
        return key;
    }

private:
    std::map<int, std::function<void()>> acts_;
    int gs_ = 0;
};

/// The run of console on DADOS.TXT in the current folder: its exit status and standard error.
std::pair<int, std::string> runActing(ActingAtG& console) {
    NativeFileSystem disk;
    vx::Run run(console, disk, "DADOS.TXT");
    testing::internal::CaptureStderr();
    const int status = runVortanex(run);
    return {status, testing::internal::GetCapturedStderr()};
}

// The count G tells stays that of the file the mean went into: means kept before the
// run, a mean taken back, a record another program appended, a G that made a new file
// for a removed one, one refused for a file of another data file, and one kept in a
// file of the same data file put in the run's place.
TEST(KeptMeansSeen, TheCountFollowsTheFileThroughTakeBacksRemovalsAndReplacements) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows only marks a file that a run holds open for deletion: its name stays until the run closes it, so these removals cannot be made there";
#endif
    TempDir dir;
    InDirectory here(dir);
    writeFile(dir.file("DADOS.TXT"), kTwoSites);
    writeFile(dir.file("OUTRO.TXT"), kTwoSites);
    const std::string saved = dir.file("VORTANEX.$$1");
    writeFile(saved, savedMeansFor(dir.file("DADOS.TXT"), kSite1Record + kSite2Record));
    const auto append = [&](const std::string& line) {
        std::ofstream file(systemPath(saved), std::ios::binary | std::ios::app);
        file << line;
    };
    const auto replace = [&](const std::string& content) {
        writeFile(saved + ".new", content);
        std::filesystem::rename(systemPath(saved + ".new"), systemPath(saved));
    };
    ActingAtG console("Enter Enter C Enter M x G A G G G G G G G G G\n",
                      {{3, [&] { append(kSite2Record); }},
                       {4, [&] { std::filesystem::remove(systemPath(saved)); }},
                       {6, [&] { replace(savedMeansFor(dir.file("OUTRO.TXT"), kSite1Record)); }},
                       {7, [&] { std::filesystem::remove(systemPath(saved)); }},
                       {9, [&] { replace(savedMeansFor(dir.file("DADOS.TXT"), kSite2Record + kSite1Record)); }}});
    const auto [status, err] = runActing(console);
    EXPECT_EQ(3, status) << console.failure;
    const std::string folder = "VORTANEX.$$1 in this folder (" + std::filesystem::canonical(dir.path()).generic_string() + ")";
    const std::string data = std::filesystem::canonical(dir.file("DADOS.TXT")).generic_string();
    const std::string repeat = "vortanex: mean of site 1 kept, a repeat of one already kept for it (A takes the last one back): ";
    const std::string removed = "vortanex: " + folder + " was removed during this run: a new one, kept for " + data +
                                ", was made, and the mean of site 1 was kept in it (the means kept before in the "
                                "removed file are not in it).\n";
    EXPECT_EQ("vortanex: mean of site 1 kept: 3 means kept (2 of site 1)\n"
              "vortanex: last mean of site 1 taken back (348.0 -36.9, alpha-95 3.2, \"11-a(0-300)\"): "
              "2 means kept (1 of site 1)\n"
              "vortanex: mean of site 1 kept: 3 means kept (2 of site 1)\n" +
                  repeat + "5 means kept (3 of site 1)\n" + removed + repeat + "2 means kept (2 of site 1)\n" +
                  "vortanex: " + folder + " was replaced during this run by a file that is not this run's (another "
                  "run's, another data file's or another user's): the mean of site 1 was not kept, and that file "
                  "was left as it is. Note the mean, or finish and start again.\n" +
                  removed + repeat + "2 means kept (2 of site 1)\n" +
                  "vortanex: " + folder + " was replaced during this run by another file kept for " + data +
                  ": the mean of site 1 was kept in that file.\n" +
                  repeat + "4 means kept (3 of site 1)\n",
              err.substr(0, err.find("end of key script")));
}

// A record another program changes in place between two G's (an editor's save, the size
// unchanged: one site key for another) is counted as the file now holds it.
TEST(KeptMeansSeen, TheCountFollowsARecordChangedInPlace) {
    TempDir dir;
    InDirectory here(dir);
    writeFile(dir.file("DADOS.TXT"), kTwoSites);
    const std::string saved = dir.file("VORTANEX.$$1");
    writeFile(saved, savedMeansFor(dir.file("DADOS.TXT"), kSite1Record));
    const auto edit = [&] {
        std::string content = readFile(saved);
        content.replace(content.find(kSite1Record), 2, " 2");
        const auto modified = std::filesystem::last_write_time(systemPath(saved));
        {
            std::fstream file(systemPath(saved), std::ios::binary | std::ios::in | std::ios::out);
            file << content;
        }
        // Saved a moment later than the G before (a clock tick may hold both).
        std::filesystem::last_write_time(systemPath(saved), modified + std::chrono::seconds(1));
    };
    ActingAtG console("Enter Enter C Enter M x G G\n", {{2, edit}});
    const auto [status, err] = runActing(console);
    EXPECT_EQ(3, status) << console.failure;
    EXPECT_EQ("vortanex: mean of site 1 kept: 2 means kept (2 of site 1)\n"
              "vortanex: mean of site 1 kept, a repeat of one already kept for it (A takes the last one back): "
              "3 means kept (2 of site 1)\n",
              err.substr(0, err.find("end of key script")));
}

}  // namespace
}  // namespace vx::test
