// Paths with letters beyond ASCII, as the user typed them: the folder --figures makes
// has that name and no other, and the messages name such paths byte for byte (on
// Windows the program reads its UTF-16 command line and every path goes through the
// wide file functions, never through the local code page).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/test_support.h"

namespace vx::test {
namespace {

const std::string kData = crlf({
    "COL,AB,1,Teste",
    "SIT,12,15,6,85,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,12,1,10,5,3,45.56,12.34,7",
    "AMO,3a,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,10,45,2.1,\"0,20\"",
    "AMO,3b,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,20,50,3,\"0,30\"",
});

// Latin letters of the Western code pages, Greek and a letter outside the basic plane.
const std::string kFolder = "figuras-a\xC3\xA7\xC3\xA3o \xCE\xA9\xCE\xA3 \xF0\x9F\x99\x82";

/// The names in a folder, as UTF-8.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(systemPath(dir))) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace(name.begin(), name.end());
    }
    return names;
}

TEST(NonAsciiNames, TheFiguresFolderIsMadeUnderTheNameGiven) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    ASSERT_EQ(0, runWithKeys(dir, "Enter C Enter Enter M G F\n", "dados.txt").exitStatus);
    const ProgramResult result = runVortanexProgram({"--figures", kFolder, "dados.txt"}, dir.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ("4 figure files of dados.txt written to " + kFolder + "\n", result.out);
    EXPECT_EQ((std::set<std::string>{"dados.txt", "keys.txt", kFolder}), namesIn(dir.path()));
    EXPECT_EQ((std::set<std::string>{"site-12-1.svg", "site-12-1.pdf", "sites.svg", "sites.pdf"}),
              namesIn(dir.file(kFolder)));
    // Made again over its own figures.
    EXPECT_EQ(0, runVortanexProgram({"--figures", kFolder, "dados.txt"}, dir.path()).exitStatus);
}

TEST(NonAsciiNames, MessagesNameThePathsAsGiven) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    writeFile(dir.file("keys.txt"), "F\n");
    const std::string missing = "s\xC3\xADtios \xCE\xA9.txt";
    const ProgramResult notFound = runVortanexProgram({"--keys", "keys.txt", missing}, dir.path());
    EXPECT_EQ(1, notFound.exitStatus);
    EXPECT_NE(std::string::npos, notFound.err.find("File not found: " + missing)) << notFound.err;
    // A file in the way of the figures folder.
    ASSERT_EQ(0, runWithKeys(dir, "Enter C Enter Enter M G F\n", "dados.txt").exitStatus);
    writeFile(dir.file(kFolder), "not a folder");
    const ProgramResult inTheWay = runVortanexProgram({"--figures", kFolder, "dados.txt"}, dir.path());
    EXPECT_EQ(1, inTheWay.exitStatus);
    EXPECT_NE(std::string::npos, inTheWay.err.find("cannot write the figures into " + kFolder + ": ")) << inTheWay.err;
    EXPECT_EQ("not a folder", readFile(dir.file(kFolder)));
}

}  // namespace
}  // namespace vx::test
