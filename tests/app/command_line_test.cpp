// How the arguments become options and the data file name.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace vx {
namespace {

TEST(CommandLine, OptionsComeFirstAndTheRestIsTheDataFileText) {
    const CommandLine line =
        parseCommandLine({"--keys", "k.txt", "--fullscreen", "--adopt-means", "dados", "velhos.txt"});
    EXPECT_EQ("k.txt", line.keysFile);
    EXPECT_TRUE(line.fullscreen);
    EXPECT_TRUE(line.adoptMeans);
    EXPECT_FALSE(parseCommandLine({"dados"}).adoptMeans);
    EXPECT_EQ("dados velhos.txt", line.dataFileText);
    EXPECT_EQ("", line.error);
}

TEST(CommandLine, NameIsKeptAsTypedNotUpperCased) {
    EXPECT_EQ("dados.txt", parseCommandLine({"dados.txt"}).dataFileText);
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    const CommandLine line = parseCommandLine({"--", "--keys"});
    EXPECT_EQ("", line.keysFile);
    EXPECT_EQ("--keys", line.dataFileText);
}

TEST(CommandLine, LeadingBlanksAreSkippedTrailingOnesStay) {
    EXPECT_EQ("a.txt ", parseCommandLine({"  a.txt "}).dataFileText);
    EXPECT_EQ("", parseCommandLine({"   "}).dataFileText);
}

TEST(CommandLine, ExportAndFiguresTakeTheirNamesAndTheDataFile) {
    const CommandLine line = parseCommandLine({"--export", "sites.csv", "--figures", "fig", "dados.txt"});
    EXPECT_EQ("sites.csv", line.exportFile);
    EXPECT_EQ("fig", line.figuresDirectory);
    EXPECT_EQ("dados.txt", line.dataFileText);
    EXPECT_EQ("", line.error);
}

TEST(CommandLine, RefusedArguments) {
    EXPECT_NE("", parseCommandLine({"--export"}).error);
    EXPECT_NE("", parseCommandLine({"--figures"}).error);
    EXPECT_NE("", parseCommandLine({"--keys"}).error);
    EXPECT_NE("", parseCommandLine({"--bogus", "a.txt"}).error);
}

}  // namespace
}  // namespace vx
