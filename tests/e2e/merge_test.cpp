// Whole runs that end in the merge: the real program driven by a key script, and the
// data file it leaves compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "e2e/saved_means_support.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

// Two sites; the three directions of site 12 give the mean 14.848, 45.070 with
// alpha-95 9.267, the one direction of site 13 is a mean of its own.
const std::string kData = crlf({
    "COL,AB,1,Teste",
    "SIT,12,15,6,85,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,12,1,10,5,3,45.56,12.34,7",
    "AMO,3a,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,10,45,2.1,\"0,20\"",
    "AMO,3b,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,20,50,3,\"0,30\"",
    "AMO,3c,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,15,40,4,\"5,40\"",
    "",
    "sitio,13,1,1,90,-1,0,0,-2,0,0,0,0",
    "blo,13,1,2,3,4,5,6,7",
    "amo,1a,1,2,x,y,1,2,z,3,4",
    "DIR,100",
    "-30,5.5,\"0,100\"",
});

const std::vector<std::string> kSite12 = {
    "\"COL\" \"AB\" 1 \"Teste\"",
    "\"SIT\" 12 15,6,85 -23,30,15 -46,37,40 760,1.2",
};
const std::vector<std::string> kSite12Records = {
    "\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 ",
    "\"AMO\" \"3a\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 10,45,2.1,\"0,20\"",
    "\"AMO\" \"3b\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 20,50,3,\"0,30\"",
    "\"AMO\" \"3c\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 15,40,4,\"5,40\"",
    "",
    "\"SIT\" 13 1,1,90 -1,0,0 -2,0,0 0,0",
};
const std::vector<std::string> kSite13Records = {
    "\"BLO\" \"13\" 1 2,03 4 5,6 7 ",
    "\"AMO\" \"1a\" 1 2 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 100,-30,5.5,\"0,100\"",
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// Guards the whole path: selection, marking, M, G on two sites, F, merge.
TEST(MergeRun, SavedMeansOfTwoSitesGoIntoTheDataFile) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    const ProgramResult result = runWithKeys(
        dir, "Enter Enter C\n Enter Enter Enter M G P\n Enter M G F\n", "dados.txt");
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(crlf(join({kSite12, {"\"MED\" 14.8,45.1 9.300000000000001 \"12-3a(0-20),12-3b(0-30),12-3c(5-40)\""},
                         kSite12Records, {"\"MED\" 100,-30 5.5 \"13-1a(0-100)\""}, kSite13Records})),
              readFile(dir.file("dados.txt")));
    // The finish also says what its written form changed: all but the blank line, and
    // the four values rounded to one decimal (760.04, 1.25, 45.56, 12.34).
    EXPECT_EQ("2 means (sites 12, 13) were written into dados.txt as \"MED\" records.\n"
              "The finish rewrote dados.txt: 13 of its 14 records and lines were written in the written form "
              "(keywords in double quotes, the fields in its spacing), and 4 values changed: site values A and B "
              "and block values 5 and 6 rounded to one decimal, other numbers kept to 7 significant digits "
              "(vortanex --check lists them before a finish).\n"
              "The previous version of dados.txt is kept beside it as VORTANEX.$$0.dados.txt (until the next finish).\n",
              result.out);
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$2")));
}

// Means left by a run that did not end are merged by the next one, for its selected
// sites only; the others stay, exactly as they were, and the run says so.
TEST(MergeRun, LeftOverMeansGoToTheSitesSelectedInThisRun) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("dados.txt"), crlf({" 13   1.0   2.0   3.0  \"old13\"",
                                                                                   " 12   4.0   5.0   6.0  \"old12\""})));
    const ProgramResult result = runWithKeys(dir, "Enter C F\n", "dados.txt");
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(crlf(join({kSite12, {"\"MED\" 4,5 6 \"old12\""}, kSite12Records, kSite13Records})),
              readFile(dir.file("dados.txt")));
    EXPECT_EQ(savedMeansFor(dir.file("dados.txt"), crlf({" 13   1.0   2.0   3.0  \"old13\""})),
              readFile(dir.file("VORTANEX.$$1")));
    EXPECT_EQ(0u, result.out.find("1 mean (site 12) was written into dados.txt")) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("1 mean (site 13) kept for dados.txt still waits")) << result.out;
    // Selected in the next run, it is merged, and the saved-means file goes.
    const ProgramResult next = runWithKeys(dir, "Down Enter C F\n", "dados.txt");
    ASSERT_EQ(0, next.exitStatus) << next.err;
    EXPECT_EQ(crlf(join({kSite12, {"\"MED\" 4,5 6 \"old12\""}, kSite12Records, {"\"MED\" 1,2 3 \"old13\""},
                         kSite13Records})),
              readFile(dir.file("dados.txt")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

// Nothing saved: the data file is not rewritten and no scratch file stays.
TEST(MergeRun, NothingSavedLeavesTheDataFileAsItIs) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    const ProgramResult result = runWithKeys(dir, "C\n", "dados.txt");
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(kData, readFile(dir.file("dados.txt")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$2")));
}

// Each run writes its merged file under a name of its own: what stands under the
// plain merged-file name (here a directory) is not the run's and is left alone.
TEST(MergeRun, WhatStandsUnderTheMergedFileNameIsLeftAlone) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    std::filesystem::create_directory(dir.file("VORTANEX.$$2"));
    writeFile(dir.file("VORTANEX.$$2/keep"), "x");
    const ProgramResult result = runWithKeys(dir, "Enter C Enter M G F\n", "dados.txt");
    EXPECT_EQ(0, result.exitStatus) << result.err;
    EXPECT_NE(std::string::npos, readFile(dir.file("dados.txt")).find("\"MED\" 10,45 2.1 \"12-3a(0-20)\""));
    EXPECT_EQ("x", readFile(dir.file("VORTANEX.$$2/keep")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

// An "AMO" record one field short would take the keyword of the "DIR" line after it as
// its last number: its line is kept as it is stored, the "DIR" line after it is read as
// the record it is, and the means go in.
TEST(MergeRun, RecordShortOfFieldsIsKeptAsStoredAndTheMeansGoIn) {
    TempDir dir;
    std::string data = kData;
    const std::string full = "amo,1a,1,2,x,y,1,2,z,3,4";
    data.replace(data.find(full), full.size(), "amo,1a,1,2,x,y,1,2,z,3");
    writeFile(dir.file("dados.txt"), data);
    writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file("dados.txt"), crlf({" 12   4.0   5.0   6.0  \"old12\""})));
    const ProgramResult result = runWithKeys(dir, "Enter C F\n", "dados.txt");
    EXPECT_EQ(0, result.exitStatus) << result.err;
    const std::string merged = readFile(dir.file("dados.txt"));
    const std::size_t kept = merged.find("\r\namo,1a,1,2,x,y,1,2,z,3\r\n\"DIR\" ");
    EXPECT_NE(std::string::npos, kept) << merged;
    EXPECT_NE(std::string::npos, merged.find("\"MED\" 4,5 6 \"old12\"\r\n")) << merged;
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$2")));
}

// A data file reached through a symbolic link: the link stays, its target is rewritten.
TEST(MergeRun, LinkedDataFileKeepsItsLink) {
    if (!symbolicLinksWork()) GTEST_SKIP() << kNoSymbolicLinks;
    TempDir dir;
    std::filesystem::create_directory(dir.file("store"));
    writeFile(dir.file("store/real.txt"), kData);
    std::filesystem::create_symlink("store/real.txt", dir.file("dados.txt"));
    const ProgramResult result = runWithKeys(dir, "Enter C Enter M G F\n", "dados.txt");
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dados.txt")));
    EXPECT_EQ(crlf(join({kSite12, {"\"MED\" 10,45 2.1 \"12-3a(0-20)\""}, kSite12Records, kSite13Records})),
              readFile(dir.file("store/real.txt")));
    EXPECT_FALSE(fileExists(dir.file("store/VORTANEX.$$2")));
}

// A data file named as people name theirs: letters outside ASCII and blanks, in a
// folder of its own. The name reaches the file system as typed.
TEST(MergeRun, DataFileWithANameOutsideAsciiInAFolderWithBlanksIsMerged) {
    TempDir dir;
    const std::string folder = "medi\xc3\xa7\xc3\xb5" "es de campo", name = folder + "/s\xc3\xadtio \xce\xa9.txt";
    std::filesystem::create_directory(systemPath(dir.file(folder)));
    writeFile(dir.file(name), kData);
    const ProgramResult result = runWithKeys(dir, "Enter C Enter M G F\n", name);
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(crlf(join({kSite12, {"\"MED\" 10,45 2.1 \"12-3a(0-20)\""}, kSite12Records, kSite13Records})),
              readFile(dir.file(name)));
    EXPECT_FALSE(fileExists(dir.file(folder + "/VORTANEX.$$2")));
}

#ifdef _WIN32
// Windows replaces no file that another program holds open: the finish fails, the data
// file and the saved mean stay, and the next run merges once the file is let go.
TEST(MergeRun, DataFileHeldOpenByAnotherProgramIsKeptWithTheSavedMean) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    const HANDLE held = CreateFileW(systemPath(dir.file("dados.txt")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const ProgramResult result = runWithKeys(dir, "Enter C Enter M G F\n", "dados.txt");
    CloseHandle(held);
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("dados.txt is unchanged")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(" is in use by another program")) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("Permission denied")) << result.err;
    EXPECT_EQ(kData, readFile(dir.file("dados.txt")));
    EXPECT_EQ(savedMeansFor(dir.file("dados.txt"), crlf({" 12   10.0  45.0   2.1  \"12-3a(0-20)\""})),
              readFile(dir.file("VORTANEX.$$1")));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("VORTANEX.$$2")) << entry.path();

    const ProgramResult next = runWithKeys(dir, "Enter C F\n", "dados.txt");
    ASSERT_EQ(0, next.exitStatus) << next.err;
    EXPECT_EQ(crlf(join({kSite12, {"\"MED\" 10,45 2.1 \"12-3a(0-20)\""}, kSite12Records, kSite13Records})),
              readFile(dir.file("dados.txt")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

// The merged file takes the data file's place with the data file's hidden and system
// attributes (the read-only one is refused at start-up).
TEST(MergeRun, HiddenAndSystemAttributesOfTheDataFileAreKept) {
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                                   DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
        SCOPED_TRACE(attributes);
        TempDir dir;
        writeFile(dir.file("dados.txt"), kData);
        const std::wstring data = systemPath(dir.file("dados.txt")).wstring();
        ASSERT_TRUE(SetFileAttributesW(data.c_str(), attributes));
        constexpr DWORD kSeen = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        ASSERT_EQ(attributes, GetFileAttributesW(data.c_str()) & kSeen);
        const ProgramResult result = runWithKeys(dir, "Enter C Enter M G F\n", "dados.txt");
        ASSERT_EQ(0, result.exitStatus) << result.err;
        EXPECT_EQ(crlf(join({kSite12, {"\"MED\" 10,45 2.1 \"12-3a(0-20)\""}, kSite12Records, kSite13Records})),
                  readFile(dir.file("dados.txt")));
        EXPECT_EQ(attributes, GetFileAttributesW(data.c_str()) & kSeen);
    }
}
#endif

}  // namespace
}  // namespace vx::test
