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

// One site, two directions: one mean.
const std::string kData = crlf({
    "COL,NA,2,\"Nomes\"",
    "SIT,7,3,4,90,-12,5,0,-38,20,0,640,2",
    "BLO,7,1,4,5,6,10,20,3",
    "AMO,1a,1,2,x,y,1,2,z,3,4",
    "DIR,200,-30,1.5,\"0,50\"",
    "DIR,210,-35,2,\"50,100\"",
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
    EXPECT_TRUE(result.out.ends_with(" figure files of dados.txt written to " + kFolder + "\n")) << result.out;
    // No other folder beside it (the scratch and backup files of the finish aside).
    std::set<std::string> beside = namesIn(dir.path());
    std::erase_if(beside, [](const std::string& name) { return name.starts_with("VORTANEX.$$"); });
    EXPECT_EQ((std::set<std::string>{"dados.txt", "keys.txt", kFolder}), beside);
    const std::set<std::string> figures = namesIn(dir.file(kFolder));
    for (const char* name : {"site-7-1.svg", "site-7-1.pdf", "sites.svg", "sites.pdf"})
        EXPECT_EQ(1u, figures.count(name)) << name;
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
