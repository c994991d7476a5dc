// Kept means seen and taken back: each G says whose mean it kept, how many are kept and
// whether it repeats one kept for that site; A takes back the last mean of the shown
// site out of the saved-means file the run holds, which keeps its binding line and the
// other records byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "e2e/saved_means_support.h"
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

}  // namespace
}  // namespace vx::test
