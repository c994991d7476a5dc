// The program started as a user starts it: command line, usage, missing files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vx::test {
namespace {

TEST(StartUp, NoDataFilePrintsUsageAndMakesNoFile) {
    TempDir dir;
    const ProgramResult result = runVortanexProgram({}, dir.path());
    EXPECT_EQ(2, result.exitStatus);
    EXPECT_EQ("Uso:  VORTANEX  arquivo-dos-dados\n", result.out);
    EXPECT_EQ("vortanex: no data file given; vortanex --help lists the options\n", result.err);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StartUp, BlankArgumentsCountAsNoDataFile) {
    TempDir dir;
    EXPECT_EQ(2, runVortanexProgram({"  ", ""}, dir.path()).exitStatus);
}

TEST(StartUp, ExistingSavedMeansAreKept) {
    TempDir dir;
    writeFile(dir.file("VORTANEX.$$1"), " 12   14.8  45.1   9.3  \"x\"\r\n");
    runVortanexProgram({}, dir.path());
    EXPECT_EQ(" 12   14.8  45.1   9.3  \"x\"\r\n", readFile(dir.file("VORTANEX.$$1")));
}

TEST(StartUp, MissingDataFileIsFileNotFound) {
    TempDir dir;
    const ProgramResult result = runWithKeys(dir, "C\n", "nada.txt");
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("File not found: nada.txt")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("Hit any key to return to system"));
}

// An empty file, or one that is no data file at all, would open an empty selection
// screen without a word.
TEST(StartUp, DataFileWithoutSitesIsSaidOnStandardError) {
    for (const std::string& data : {std::string(), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                                    crlf({"COL,PA,1,x", "Observacao: nada"})}) {
        TempDir dir;
        writeFile(dir.file("d.txt"), data);
        const ProgramResult result = runWithKeys(dir, "C\n", "d.txt");
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("d.txt: no \"SIT\" record was found")) << result.err;
        EXPECT_EQ(data, readFile(dir.file("d.txt")));
    }
}

// A file cut off in a record, or one whose fields are not separated by commas, is
// refused with the file and the line that was cut short.
TEST(StartUp, RecordCutShortByTheEndNamesTheFileAndTheLine) {
    const struct {
        std::string data;
        const char* where;
    } cases[] = {
        {"COL,PA,1,x\r\nSIT,1,15,6", "c.txt, line 2:"},
        {"COL;PA;1;x\r\nSIT;1;2;3\r\n", "c.txt, line 2:"},
        {"COL,PA,1,x\r\nSIT,1,15,6,85,-23,30,15,-46,37,40,760.04,1.25\r\nDIR,350.2", "c.txt, line 3:"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("c.txt"), c.data);
        const ProgramResult result = runWithKeys(dir, "Enter C M F\n", "c.txt");
        EXPECT_EQ(1, result.exitStatus);
        EXPECT_NE(std::string::npos, result.err.find(std::string("Input past end of file: ") + c.where)) << result.err;
        EXPECT_EQ(c.data, readFile(dir.file("c.txt")));
    }
}

TEST(StartUp, BadKeyTokenIsRefusedWithItsLine) {
    TempDir dir;
    writeFile(dir.file("d.txt"), crlf({"COL,AB,1,x"}));
    const ProgramResult result = runWithKeys(dir, "C\n# comment\nEnter Bogus\n", "d.txt");
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("Bogus"));
    EXPECT_NE(std::string::npos, result.err.find("line 3"));
}

TEST(StartUp, UnknownOptionIsAUsageError) {
    TempDir dir;
    EXPECT_EQ(2, runVortanexProgram({"--frobnicate", "d.txt"}, dir.path()).exitStatus);
}

// The command line as typed, each case with what the user is told. The runs have no
// display, so a run that reached the window would end with the display's failure.
TEST(StartUp, CommandLineCases) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string said;   // in standard error
        std::string notSaid;
    } cases[] = {
        {"the words after the options are one name, blanks included",
         {"--keys", "keys.txt", "meus", "dados.txt"}, 0, "", "File not found"},
        {"a missing name typed as several words says they were taken as one",
         {"--keys", "keys.txt", "meus", "dado.txt"}, 1,
         "File not found: meus dado.txt (the 2 words after the options were taken as one file name, joined by "
         "blanks)\nHit any key to return to system\n", "graphical display"},
        {"one word: the name alone", {"nada.txt"}, 1, "File not found: nada.txt\nHit any key", "(the"},
        {"a missing data file is missing before any display is looked for",
         {"meus", "dado.txt"}, 1, "File not found: meus dado.txt (the 2 words", "graphical display"},
        // (here no display is reachable; under Wine the window cannot open)
        {"an existing one goes on to the window", {"meus dados.txt"}, 1, "the window", "File not found"},
        {"a repeated option names itself", {"--keys", "keys.txt", "--keys", "keys.txt", "meus dados.txt"}, 2,
         "vortanex: --keys is given more than once: give each option once\n", "File not found"},
        {"a repeated flag too", {"--fullscreen", "--fullscreen", "meus dados.txt"}, 2,
         "vortanex: --fullscreen is given more than once", "graphical display"},
        {"only options: the usage", {"--fullscreen"}, 2, "--help lists the options", "File not found"},
        {"from the menu with a file: as without the option", {"--from-menu", "--", "nada.txt"}, 1,
         "File not found: nada.txt", "graphical display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("meus dados.txt"), crlf({"COL,PA,1,x", "SIT,1,15,6,85,-23,30,15,-46,37,40,760,1"}));
        writeFile(dir.file("keys.txt"), "C\n");
        const ProgramResult result = runVortanexProgram(c.args, dir.path());
        EXPECT_EQ(c.status, result.exitStatus) << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.said)) << result.err;
        EXPECT_EQ(std::string::npos, result.err.find(c.notSaid)) << result.err;
    }
}

}  // namespace
}  // namespace vx::test
