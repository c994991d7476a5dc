// The detail view through the real program: D opens it over the analysis screen and
// D gives that screen back byte for byte, before and after M; the arrows move the
// list cursor there as on the screen itself, and the session goes on as without it.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vx::test {
namespace {

TEST(DetailViewSession, SameKeyGivesTheScreenBackExactly) {
    TempDir dir;
    const std::string data = readFile(VORTANEX_SOURCE_DIR "/examples/dados.txt");
    writeFile(dir.file("dados.txt"), data);
    const ProgramResult result = runWithKeys(dir,
                                             "Enter Enter C Enter Enter Enter Enter\n"
                                             "Shot:a.txt Shot:a.pbm D Shot:detail1.txt d Shot:b.txt Shot:b.pbm\n"
                                             // x dismisses the mean (a D would act as well)
                                             "M x Shot:c.txt Shot:c.pbm D Shot:detail2.txt D Shot:d.txt Shot:d.pbm\n"
                                             "Idle D Up Up Shot:detail3.txt D Shot:e.txt G F\n",
                                             "dados.txt");
    ASSERT_EQ(0, result.exitStatus) << result.err;
    // Compared as a whole: a difference would print two pictures.
    EXPECT_TRUE(readFile(dir.file("a.txt")) == readFile(dir.file("b.txt")));
    EXPECT_TRUE(readFile(dir.file("a.pbm")) == readFile(dir.file("b.pbm")));
    EXPECT_TRUE(readFile(dir.file("c.txt")) == readFile(dir.file("d.txt")));
    EXPECT_TRUE(readFile(dir.file("c.pbm")) == readFile(dir.file("d.pbm")));

    // Before M: no mean; after it, the mean of the four marked directions.
    const std::string before = readFile(dir.file("detail1.txt"));
    EXPECT_NE(std::string::npos, before.find("Sem media (M) ainda"));
    EXPECT_NE(std::string::npos, before.find("Cursor: PA12-a (0-300)"));
    EXPECT_NE(std::string::npos, before.find("D= 336.7  I= -34.9"));
    const std::string after = readFile(dir.file("detail2.txt"));
    EXPECT_NE(std::string::npos, after.find("Media (M), N=4"));
    EXPECT_NE(std::string::npos, after.find("D= 353.3  I= -37.7"));
    EXPECT_NE(std::string::npos, after.find("Alfa 95=   6.0"));
    // Up twice from the fifth direction: the third.
    EXPECT_NE(std::string::npos, readFile(dir.file("detail3.txt")).find("D= 358.9  I= -37.5"));
    // The list cursor moved there stays where the view left it; G then keeps the mean.
    EXPECT_TRUE(readFile(dir.file("d.txt")) == readFile(dir.file("e.txt")));
    EXPECT_NE(std::string::npos, readFile(dir.file("dados.txt")).find("\"MED\" 353.3,-37.7 6 "));
}

}  // namespace
}  // namespace vx::test
