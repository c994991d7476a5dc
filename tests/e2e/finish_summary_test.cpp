// The finish says what it changed in the data file besides the means: the lines written
// otherwise than they stood and the values its written form rounded; a file in the
// written form already comes back unchanged but for its new means.
#include <gtest/gtest.h>

#include <string>

#include "e2e/saved_means_support.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

TEST(FinishSummary, SaysWhatTheWrittenFormChanged) {
    TempDir dir;
    writeFile(dir.file("DADOS.TXT"), kTwoSites);
    const ProgramResult first = runWithKeys(dir, "Enter C Enter M x G F\n", "DADOS.TXT");
    ASSERT_EQ(0, first.exitStatus) << first.err;
    // 760.04 and 1.25 of both sites, 45.56 and 12.34 of both blocks.
    EXPECT_EQ("1 mean (site 1) was written into DADOS.TXT as \"MED\" records.\n"
              "The finish rewrote DADOS.TXT: 9 of its 9 records and lines were written in the written form "
              "(keywords in double quotes, the fields in its spacing), and 8 values changed: site values A and B "
              "and block values 5 and 6 rounded to one decimal, other numbers kept to 7 significant digits "
              "(vortanex --check lists them before a finish).\n"
              "The previous version of DADOS.TXT is kept beside it as VORTANEX.$$0.DADOS.TXT (until the next finish).\n",
              first.out);
    const ProgramResult second = runWithKeys(dir, "Enter C Enter M x G F\n", "DADOS.TXT");
    ASSERT_EQ(0, second.exitStatus) << second.err;
    EXPECT_EQ("1 mean (site 1) was written into DADOS.TXT as \"MED\" records.\n"
              "The finish rewrote DADOS.TXT: its other lines stand as they stood (line ends made CR LF).\n"
              "The previous version of DADOS.TXT is kept beside it as VORTANEX.$$0.DADOS.TXT (until the next finish).\n",
              second.out);
    EXPECT_EQ(2, countOf(readFile(dir.file("DADOS.TXT")), "\"MED\" 348,-36.9 3.2 \"11-a(0-300)\"\r\n"));
}

// Means of sites not selected stay, and the terminal says which and how to merge
// them; a rewriting that changed only the form of the lines says no value changed.
TEST(FinishSummary, SaysWhichMeansStillWait) {
    const std::string data = crlf({"COL,PA,1,\"x\"", "SIT,1,15,6,87,-23,30,15,-46,37,40,760,1",
                                   "DIR,348,-36.9,3.2,\"0,100\"", "SIT,2,15,6,87,-23,45,0,-47,5,0,760,1",
                                   "SIT,3,15,6,87,-23,45,0,-47,5,0,760,1"});
    const std::string site1 = " 1   348.0 -36.9   3.2  \"a(0-100)\"\r\n";
    const std::string site2 = " 2   10.0  20.0   3.0  \"b(0-9)\"\r\n", site3 = " 3   11.0  21.0   4.0  \"c(0-9)\"\r\n";
    const std::string written = "1 mean (site 1) was written into DADOS.TXT as \"MED\" records.\n"
                                "The finish rewrote DADOS.TXT: 5 of its 5 records and lines were written in the "
                                "written form (keywords in double quotes, the fields in its spacing), with no value "
                                "changed.\n"
                                "The previous version of DADOS.TXT is kept beside it as VORTANEX.$$0.DADOS.TXT "
                                "(until the next finish).\n";
    struct Case {
        std::string records, waiting;
    };
    for (const Case& c : {Case{site1 + site2, "1 mean (site 2) kept for DADOS.TXT still waits in VORTANEX.$$1 of "
                                              "this folder: its site was not selected or is not in the file. Start "
                                              "vortanex on DADOS.TXT in this folder and select that site to have "
                                              "it merged.\n"},
                          Case{site1 + site2 + site3,
                               "2 means (sites 2, 3) kept for DADOS.TXT still wait in VORTANEX.$$1 of this folder: "
                               "their sites were not selected or are not in the file. Start vortanex on DADOS.TXT "
                               "in this folder and select those sites to have them merged.\n"}}) {
        TempDir dir;
        writeFile(dir.file("DADOS.TXT"), data);
        writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("DADOS.TXT"), c.records));
        const ProgramResult result = runWithKeys(dir, "Enter C F\n", "DADOS.TXT");
        ASSERT_EQ(0, result.exitStatus) << result.err;
        EXPECT_EQ(written + c.waiting, result.out);
        EXPECT_EQ(savedMeansFor(dir.file("DADOS.TXT"), c.records.substr(site1.size())),
                  readFile(dir.file("VORTANEX.$$1")));
    }
}

}  // namespace
}  // namespace vx::test
