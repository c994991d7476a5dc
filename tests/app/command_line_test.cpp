// How the arguments become options and the data file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace vx {
namespace {

// Each test hands parseCommandLine an argument list and checks the CommandLine it returns: options
// are read from the front, and the words after them are joined into the data file text. A refusal
// comes back as text in error, which stays empty when the arguments are accepted.
TEST(CommandLine, OptionsComeFirstAndTheRestIsTheDataFileText) {
    const CommandLine line = parseCommandLine(
        {"--keys", "k.txt", "--fullscreen", "--adopt-means", "--from-menu", "dados", "velhos.txt"});
    EXPECT_EQ("k.txt", line.keysFile);
    EXPECT_TRUE(line.fullscreen);
    EXPECT_TRUE(line.adoptMeans);
    EXPECT_TRUE(line.fromMenu);
    EXPECT_FALSE(parseCommandLine({"dados"}).adoptMeans);
    EXPECT_FALSE(parseCommandLine({"dados"}).fromMenu);
    // Two arguments become one name with a single blank between them, so a name holding a blank
    // need not be quoted.
    EXPECT_EQ("dados velhos.txt", line.dataFileText);
    EXPECT_EQ("", line.error);
}

TEST(CommandLine, NameIsKeptAsTypedNotUpperCased) {
    EXPECT_EQ("dados.txt", parseCommandLine({"dados.txt"}).dataFileText);
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    // The -- itself is dropped. The --keys behind it is name text, so its lack of a value is no
    // error and keysFile stays empty.
    const CommandLine line = parseCommandLine({"--", "--keys"});
    EXPECT_EQ("", line.keysFile);
    EXPECT_EQ("--keys", line.dataFileText);
}

TEST(CommandLine, LeadingBlanksAreSkippedTrailingOnesStay) {
    // Of the blanks around "  a.txt " the two in front go and the one behind stays, as part of the
    // name.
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

TEST(CommandLine, RefusedArgumentsSayWhy) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--export"}, "--export needs a file name"},
        {{"--figures"}, "--figures needs a directory name"},
        {{"--keys"}, "--keys needs a file name"},
        {{"--bogus", "a.txt"}, "unknown option --bogus"},
        // A repeated option is refused, whether its values agree or not.
        {{"--keys", "a.keys", "--keys", "b.keys", "d.txt"}, "--keys is given more than once: give each option once"},
        {{"--keys", "a.keys", "--fullscreen", "--keys", "a.keys", "d.txt"},
         "--keys is given more than once: give each option once"},
        {{"--fullscreen", "--fullscreen", "d.txt"}, "--fullscreen is given more than once: give each option once"},
        {{"--export", "t.csv", "--figures", "f", "--export", "t.csv", "d.txt"},
         "--export is given more than once: give each option once"},
    };
    // The whole message must match, and args[0] tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(c.error, parseCommandLine(c.args).error) << c.args[0];
}

TEST(CommandLine, AnOptionAfterTheDataFileIsPartOfItsName) {
    // The first word that is no option, d.txt, ends the options. The second --keys therefore does
    // not count as a repeated option, which would be refused.
    const CommandLine line = parseCommandLine({"--keys", "k", "d.txt", "--keys", "k"});
    EXPECT_EQ("", line.error);
    EXPECT_EQ("d.txt --keys k", line.dataFileText);
}

TEST(CommandLine, WordsOfTheDataFileNameAreCounted) {
    EXPECT_EQ(0u, parseCommandLine({}).dataFileWords);
    // A blank inside one argument does not split it: this name counts as one word, while the same
    // text given as two arguments counts as two.
    EXPECT_EQ(1u, parseCommandLine({"meus dados.txt"}).dataFileWords);
    EXPECT_EQ(2u, parseCommandLine({"meus", "dados.txt"}).dataFileWords);
    // Blank arguments add blanks to the name, not words.
    EXPECT_EQ(1u, parseCommandLine({"  ", "dados.txt", ""}).dataFileWords);
    // The -- is not counted; the two words are --keys and k.
    EXPECT_EQ(2u, parseCommandLine({"--", "--keys", "k"}).dataFileWords);
}

TEST(CommandLine, TableAndFigureOptions) {
    const CommandLine line = parseCommandLine({"--export", "out/", "--encoding", "latin-1", "--tilt-correction", "100",
                                               "--min-n", "3", "--max-alpha95", "12.5", "--min-k", "50", "d.txt"});
    EXPECT_EQ("", line.error);
    EXPECT_TRUE(line.resultOptionsGiven);
    EXPECT_EQ(TextEncoding::Latin1, line.results.encoding);
    EXPECT_EQ(100, line.results.tiltCorrection);
    EXPECT_EQ(std::optional<double>(3), line.results.criteria.minN);
    EXPECT_EQ(std::optional<double>(12.5), line.results.criteria.maxAlpha95);
    EXPECT_EQ(std::optional<double>(50), line.results.criteria.minK);
    EXPECT_EQ("d.txt", line.dataFileText);
    // The defaults: CP850, geographic, no criteria.
    const CommandLine plain = parseCommandLine({"--export", "t.txt", "d.txt"});
    // --export alone leaves this false, though it asks for a table: the flag follows the options
    // that shape the results.
    EXPECT_FALSE(plain.resultOptionsGiven);
    EXPECT_EQ(TextEncoding::Cp850, plain.results.encoding);
    EXPECT_EQ(0, plain.results.tiltCorrection);
    // This asks whether the criteria hold a value at all, so a criterion set to 0 would fail here
    // too.
    EXPECT_FALSE(plain.results.criteria.minN || plain.results.criteria.maxAlpha95 || plain.results.criteria.minK);
    // Unknown code pages, tilt corrections other than 0 and 100, values that are not
    // numbers, and missing values are refused.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--encoding", "utf-16", "d"},
                                               {"--encoding"},
                                               {"--tilt-correction", "50", "d"},
                                               {"--min-n", "three", "d"},
                                               {"--max-alpha95", "-1", "d"},
                                               {"--min-k"}}) {
        // Only the refusal is checked, not its wording. The -1 is a number, yet it is refused as a
        // value of --max-alpha95.
        EXPECT_NE("", parseCommandLine(args).error) << args[0];
    }
    // The refusal of an encoding must name CP850, one that can be given instead.
    EXPECT_NE(std::string::npos, parseCommandLine({"--encoding", "utf-16", "d"}).error.find("CP850"));
}

}  // namespace
}  // namespace vx
