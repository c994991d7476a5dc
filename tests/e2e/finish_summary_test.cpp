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

}  // namespace
}  // namespace vx::test
