// Bad input never costs the user data: whatever the data file holds, the run either
// works or ends with a clear message, never crashes or hangs, and the data file is
// byte for byte what it was unless a merge completed — and a completed merge keeps
// every record of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "frame/failure.h"
#include "app/run.h"
#include "frame/run_values.h"
#include "headless/scripted_console.h"
#include "e2e/saved_means_support.h"
#include "support/bounded_run.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

constexpr const char* kDataName = "DADOS.TXT";
// Select the first site, mark its first direction, M, G (which also dismisses the
// mean), F: a run that reaches the end merges one mean.
constexpr const char* kKeys = "Enter C Enter M Idle G F\n";

const std::vector<std::string> kSite1 = {
    "COL,PA,1,\"Bacia do Parana\"",
    "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,11,1,10,5,3,45.56,12.34,7",
    "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,348.0,-36.9,3.2,\"0,100,200,300\"",
    "DIR,358.9,-36.7,2.2,\"300,400,500\"",
};
const std::vector<std::string> kSite2 = {
    "SIT,2,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
    "BLO,21,1,10,5,3,45.56,12.34,7",
    "AMO,b,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,12.5,-32.6,1.9,\"0,100,200,300\"",
};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string withLineEnds(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

/// The text with every '@' turned into a NUL byte.
std::string withNuls(std::string text) {
    std::replace(text.begin(), text.end(), '@', '\0');
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

struct BadInput {
    const char* name = "";
    std::function<std::string()> data = nullptr;  // the data file's bytes
    std::set<int> allowedExits = {0, 1};
    std::string message = "";  // what stderr holds when the run fails
    /// Texts a completed merge must still hold (records that must not be lost).
    std::vector<std::string> kept = {};
    /// When set, a completed merge gives exactly the merge of this file.
    std::function<std::string()> sameMergeAs = nullptr;
    /// Further checks of a merged file.
    std::function<void(const std::string&)> checkMerged = nullptr;
    /// Done to the directory after the data file is written.
    std::function<void(const TempDir&)> setup = nullptr;
};

/// Ten megabytes of one line's text, with commas (made when a case runs, not when
/// the cases are listed).
std::string tenMegabyteText() {
    std::string text;
    text.reserve(10u << 20);
    for (std::size_t i = 0; text.size() < (10u << 20); ++i) text += "nota " + std::to_string(i) + ", ";
    return text;
}

std::string fiveThousandSites() {
    std::vector<std::string> lines = {"COL,PA,1,x"};
    for (int s = 1; s <= 5000; ++s) {
        lines.push_back("SIT," + std::to_string(s) + ",1,1,90,-23,30,15,-46,37,40,760,1.25");
        lines.push_back("DIR," + std::to_string(s % 360) + ",-30,2,\"0,100\"");
    }
    return crlf(lines);
}

std::string thousandDirections() {
    std::vector<std::string> lines(kSite1.begin(), kSite1.begin() + 4);
    for (int d = 0; d < 1000; ++d)
        lines.push_back("DIR," + std::to_string(d % 360) + ".5,-" + std::to_string(d % 90) + ",1,\"" +
                        std::to_string(d) + ",9999\"");
    return crlf(join(lines, kSite2));
}

std::vector<BadInput> badInputs() {
    const std::string lastDirection = "\"DIR\" 12.5,-32.6,1.9,\"0,100,200,300\"";
    return {
        {.name = "EmptyFile", .data = [] { return std::string(); }, .allowedExits = {0}},
        {.name = "OnlyBlankLines",
         .data = [] { return std::string("\r\n\r\n   \r\n\t \t\r\n\n\r\r\n"); },
         .allowedExits = {0}},
        {.name = "BinaryGarbage", .data = [] { return randomBytes(64 << 10, 1); }},
        {.name = "BinaryGarbageAfterASite",
         .data = [] { return crlf(kSite1) + randomBytes(16 << 10, 2) + crlf(kSite2); }},
        {.name = "NulBytesOnly", .data = [] { return std::string(4096, '\0'); }},
        {.name = "NulBytesInsideRecords",
         .data =
             [] {
                 return withNuls(crlf({"COL,P@A,1,x", "SIT,1@,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
                                       "DIR,348.0,@-36.9,3.2,\"0,100@,200\"", "@@@", "DIR,10,20,3,\"0,1\""}));
             },
         .kept = {"\"DIR\" 10,20,3,\"0,1\""}},
        {.name = "TenMegabyteLine",
         .data = [] { return crlf(join(join(kSite1, {"OBS," + tenMegabyteText()}), kSite2)); },
         .kept = {lastDirection},
         .checkMerged =
             [](const std::string& merged) {
                 EXPECT_NE(std::string::npos, merged.find("\r\nOBS," + tenMegabyteText() + "\r\n"));
             }},
        {.name = "TenMegabyteLineWithoutComma",
         .data =
             [] {
                 std::string line = tenMegabyteText();
                 std::replace(line.begin(), line.end(), ',', ';');
                 return crlf(join(join(kSite1, {line}), kSite2));
             },
         .kept = {lastDirection}},
        {.name = "SiteRecordCutShortAtTheEnd",
         .data = [] { return crlf(kSite1) + "SIT,3,15,6"; },
         .message = "Input past end of file",
         .kept = {"SIT,3,15,6"}},
        {.name = "DirectionCutShortAtTheEnd",
         .data = [] { return crlf(kSite1) + "DIR,12.5,-32.6"; },
         .message = "Input past end of file",
         .kept = {"12.5,-32.6"}},
        {.name = "QuoteNeverClosed",
         .data = [] { return crlf(kSite1) + "OBS,\"open, never closed\r\n" + crlf(kSite2); },
         .kept = {"\"SIT\" 2 15,6,87", lastDirection}},
        // The degree text runs on to the next comma and the record takes the next
        // line's keyword as its last field.
        {.name = "DegreeTextWithoutComma",
         .data =
             [] {
                 return crlf({"COL,PA,1,x", "SIT,12,15,6,85,-23 30,15,-46,37,40,760.04,1.25",
                              "BLO,11,1,10,5,3,45.56,12.34,7", "DIR,348.0,-36.9,3.2,\"0,100,200,300\"",
                              "SIT,13,15,6,85,-23,30,15,-46,37,40,760.04,1.25", "DIR,10,20,3,\"0,1\""});
             },
         .kept = {"11,1,10,5,3,45.56,12.34,7", "348.0,-36.9,3.2,\"0,100,200,300\"", "\"SIT\" 13 15,6,85"}},
        {.name = "DegreeTextWithoutCommaOnTheLastLine",
         .data = [] { return crlf(kSite1) + "SIT,13,15,6,85,-23 30 15 -46 37 40 760.04 1.25\r\n"; },
         .kept = {"-23 30 15 -46 37 40 760.04 1.25"}},
        // A double quote inside an unquoted text stays in the text; the quoted form
        // the merge gives it must still read back as that one text.
        {.name = "QuoteInsideAnUnquotedText",
         .data = [] { return crlf(join(join({"COL,PA,1,Bacia \"Parana\" 2"}, {kSite1.begin() + 1, kSite1.end()}), kSite2)); },
         .kept = {"Bacia \"Parana\" 2", "\"SIT\" 2 15,6,87"}},
        // The same inside the text fields of block and AMO records.
        {.name = "QuoteInsideRecordTexts",
         .data =
             [] {
                 return crlf(join({kSite1[0], kSite1[1], "BLO,A\"12,1,10,5,3,45.56,12.34,7",
                                   "AMO,a,1.5,2.25,x,y\"q,1,2,z\"q,3,4", "DIR,348.0,-36.9,3.2,\"0,100,200,300\""},
                                  kSite2));
             },
         .kept = {"A\"12", "y\"q", "z\"q", "348.0,-36.9,3.2,\"0,100,200,300\""}},
        // An empty first field after the keyword: the comma that ends the keyword and
        // the one that ends the empty field must both survive, or the fields shift.
        {.name = "EmptyFieldAfterTheKeyword",
         .data = [] { return crlf(join(join(kSite1, {"DIR,,-36.9,3.2,\"0,100\"", "OBS,,note"}), kSite2)); },
         .kept = {"-36.9,3.2,\"0,100\"", ",note"}},
        {.name = "LineFeedLineEnds",
         .data = [] { return withLineEnds(join(kSite1, kSite2), "\n"); },
         .allowedExits = {0},
         .sameMergeAs = [] { return crlf(join(kSite1, kSite2)); }},
        {.name = "CarriageReturnLineEnds",
         .data = [] { return withLineEnds(join(kSite1, kSite2), "\r"); },
         .allowedExits = {0},
         .sameMergeAs = [] { return crlf(join(kSite1, kSite2)); }},
        {.name = "MixedLineEnds",
         .data = [] { return withLineEnds(kSite1, "\n") + withLineEnds(kSite2, "\r") + "OBS,last\r\n"; },
         .allowedExits = {0},
         .sameMergeAs = [] { return crlf(join(join(kSite1, kSite2), {"OBS,last"})); }},
        {.name = "CtrlZInTheMiddle",
         .data = [] { return crlf(kSite1) + "\x1a" + crlf(join(kSite2, {"OBS,after the end mark"})); },
         // The records after the mark, carried over as they stand or rewritten.
         .kept = {"-47,5,0", "12.5,-32.6,1.9,\"0,100,200,300\"", "after the end mark"}},
        {.name = "CtrlZAtTheEnd",
         .data = [] { return crlf(join(kSite1, kSite2)) + "\x1a"; },
         .allowedExits = {0},
         .sameMergeAs = [] { return crlf(join(kSite1, kSite2)); }},
        {.name = "FiveThousandSites",
         .data = fiveThousandSites,
         .checkMerged =
             [](const std::string& merged) {
                 EXPECT_EQ(5000u, occurrences(merged, "\"SIT\" "));
                 EXPECT_EQ(5000u, occurrences(merged, "\"DIR\" "));
                 EXPECT_EQ(1u, occurrences(merged, "\"MED\" "));
             }},
        {.name = "SiteWithAThousandDirections",
         .data = thousandDirections,
         .checkMerged =
             [](const std::string& merged) {
                 EXPECT_EQ(1001u, occurrences(merged, "\"DIR\" "));
                 EXPECT_EQ(1u, occurrences(merged, "\"MED\" "));
                 for (int d = 0; d < 1000; d += 37) {
                     EXPECT_NE(std::string::npos, merged.find(",\"" + std::to_string(d) + ",9999\"\r\n"));
                 }
             }},
        {.name = "SiteKeysThatAreNotNumbers",
         .data =
             [] {
                 return crlf({"COL,PA,1,x", "SIT,abc,xx,yy,zz,nord,30,15,-46,37,40,760.04,1.25",
                              "DIR,10,20,3,\"0,1\"", "SIT,1E400,1,1,1,1,1,1,1,1,1,1,1", "DIR,11,21,3,\"0,1\"",
                              "SIT,1E40,1,1,1,1,1,1,1,1,1,1,1", "SIT,-1D400,1,1,1,1,1,1,1,1,1,1,1",
                              "SIT,&HFFFFFFFFFFFFFFFFFFFF,1,1,1,1,1,1,1,1,1,1,1", "SIT,-0,1,1,1,1,1,1,1,1,1,1,1",
                              "SIT,1E-400,1,1,1,1,1,1,1,1,1,1,1", "SIT,.,-,+,E,D,&H,&O,1,1,1,1,1"});
             },
         .kept = {"\"DIR\" 10,20,3,\"0,1\"", "\"DIR\" 11,21,3,\"0,1\""}},
        {.name = "NumbersOutOfRangeInTheRecords",
         .data =
             [] {
                 return crlf({"COL,PA,1E40,x",
                              "SIT,1,1E300,-1E300,1E40,-1E400,1E300,1E300,1E400,-1E300,1E300,1E300,1E40",
                              "BLO,1E300,1E300,1E300,1E300,-1E300,1E300,-1E300,-1E300",
                              "AMO,a,1E300,1E40,x,y,1E300,-1E300,z,1E40,-1E40",
                              "DIR,1E300,1E40,1E300,\"1E300,-1E300\"", "DIR,-1E300,-1E40,-1E300,\"-1E300\"",
                              "DIR,1E-300,1E-40,1E-300,\"1E-300\"",
                              "DIR,&HFFFFFFFFFFFFFFFF,&O7777777777777777777777,-0,\"&HFF,&O7\""});
             },
         .kept = {"\"DIR\" 1E300,1E40,1E300,\"1E300,-1E300\""}},
        {.name = "DataFileIsADirectory",
         .data = [] { return std::string(); },
         .allowedExits = {1},
         .message = "directory",
         .setup =
             [](const TempDir& dir) {
                 std::filesystem::remove(dir.file(kDataName));
                 std::filesystem::create_directory(dir.file(kDataName));
             }},
    };
}

// Test names and failure messages show the case by its name.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class BadInputRun : public testing::TestWithParam<BadInput> {};

// The merged file of data under the same key script, in a clean directory.
std::string mergedBy(const std::string& data) {
    TempDir dir;
    writeFile(dir.file(kDataName), data);
    const ProgramResult result = runKeysBounded(dir, kKeys, kDataName);
    EXPECT_EQ(0, result.exitStatus) << result.err;
    return readFile(dir.file(kDataName));
}

TEST_P(BadInputRun, WorksOrFailsClearlyAndKeepsTheData) {
    const BadInput& input = GetParam();
    TempDir dir;
    const std::string data = input.data();
    writeFile(dir.file(kDataName), data);
    if (input.setup) input.setup(dir);
    const bool isFile = std::filesystem::is_regular_file(dir.file(kDataName));

    const ProgramResult result = runKeysBounded(dir, kKeys, kDataName);

    ASSERT_NE(kTimedOut, result.exitStatus) << "the run hung";
    ASSERT_LT(result.exitStatus, 128) << "the run crashed:\n" << result.err.substr(0, 4000);
    EXPECT_TRUE(input.allowedExits.count(result.exitStatus))
        << "exit " << result.exitStatus << "\n" << result.err.substr(0, 2000);
    if (result.exitStatus == 1) {
        EXPECT_NE(std::string::npos, result.err.find("Hit any key to return to system")) << result.err;
        if (!input.message.empty()) {
            EXPECT_NE(std::string::npos, result.err.find(input.message)) << result.err;
        }
    }
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$2")));
    if (!isFile) return;

    const std::string after = readFile(dir.file(kDataName));
    if (result.exitStatus != 0 || after == data) {
        EXPECT_TRUE(after == data) << "the data file changed, but the run ended with "
                                   << result.exitStatus << "\n" << result.err.substr(0, 2000);
        // A run that fails before its site walk leaves no file of its own; one that
        // fails later leaves its saved-means file, kept for this data file.
        if (result.exitStatus != 0 && fileExists(dir.file("VORTANEX.$$1"))) {
            EXPECT_TRUE(readFile(dir.file("VORTANEX.$$1")).starts_with("ARQUIVO-DOS-DADOS "));
        }
        return;
    }
    // A merge completed.
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    for (const std::string& text : input.kept) {
        EXPECT_NE(std::string::npos, after.find(text))
            << "the merge lost: " << text.substr(0, 200) << "\nmerged file begins:\n" << after.substr(0, 2000);
    }
    if (input.sameMergeAs) {
        EXPECT_TRUE(after == mergedBy(input.sameMergeAs()));
    }
    if (input.checkMerged) input.checkMerged(after);

    // The merged file is in its written form: the next run that rewrites it (here with
    // a saved mean of no site, nothing selected) must give it back unchanged, or each
    // run would wear the data away.
    writeFile(dir.file("VORTANEX.$$1"), savedMeansFor(dir.file(kDataName), " 123456789   1.0   2.0   3.0  \"x\"\r\n"));
    const ProgramResult again = runKeysBounded(dir, "C\n", kDataName);
    EXPECT_EQ(0, again.exitStatus) << again.err;
    EXPECT_EQ("", firstDifference(after, readFile(dir.file(kDataName)))) << "a second merge changed the merged file";
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputRun, testing::ValuesIn(badInputs()),
                         [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

/// A data file whose name is that of a scratch file of the run, given directly or
/// through a link.
struct ScratchName {
    const char* name;
    std::string dataName;  // as given on the command line
    std::string target;    // when not empty, dataName is a link to this file
};

void PrintTo(const ScratchName& name, std::ostream* out) { *out << name.name; }

class DataFileNamedLikeAScratchFile : public testing::TestWithParam<ScratchName> {};

// The run writes, renames and deletes its scratch files by name: none of that may
// take the data file with it.
TEST_P(DataFileNamedLikeAScratchFile, IsNeitherDeletedNorGarbled) {
    const ScratchName& name = GetParam();
    if (!name.target.empty() && !symbolicLinksWork()) GTEST_SKIP() << kNoSymbolicLinks;
    TempDir dir;
    const std::string data = crlf(join(kSite1, kSite2));
    const std::string real = dir.file(name.target.empty() ? name.dataName : name.target);
    writeFile(real, data);
    if (!name.target.empty()) std::filesystem::create_symlink(name.target, dir.file(name.dataName));

    const ProgramResult result = runKeysBounded(dir, kKeys, name.dataName);

    ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus << "\n" << result.err;
    ASSERT_TRUE(fileExists(real)) << "the data file was deleted; the run ended with " << result.exitStatus;
    const std::string after = readFile(real);
    if (result.exitStatus == 1) {
        EXPECT_EQ(data, after) << result.err;
    } else {
        for (const char* record : {"\"DIR\" 348.0,-36.9,3.2,\"0,100,200,300\"", "\"SIT\" 2 15,6,87"}) {
            EXPECT_NE(std::string::npos, after.find(record)) << after;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, DataFileNamedLikeAScratchFile,
                         testing::Values(ScratchName{"SavedMeansFile", "VORTANEX.$$1", ""},
                                         ScratchName{"SavedMeansFileByPath", "./VORTANEX.$$1", ""},
                                         ScratchName{"LinkToTheSavedMeansFile", "DADOS.TXT", "VORTANEX.$$1"},
                                         ScratchName{"MergedFile", "VORTANEX.$$2", ""},
                                         // The same names to a file system that ignores case.
                                         ScratchName{"SavedMeansFileInSmallLetters", "vortanex.$$1", ""},
                                         ScratchName{"MergedFileInSmallLetters", "vortanex.$$2", ""},
                                         ScratchName{"LinkToTheMergedFile", "DADOS.TXT", "VORTANEX.$$2"}),
                         [](const testing::TestParamInfo<ScratchName>& info) { return info.param.name; });

// Root reads any file, so the refusal can only be seen as an ordinary user: as root,
// the program runs as one. The same refusal is checked in-process below.
TEST(BadInput, UnreadableDataFileIsRefusedAndKept) {
#ifdef _WIN32
    GTEST_SKIP() << "not applicable on Windows: POSIX permission bits";
#endif
    TempDir dir;
    const std::string data = crlf(join(kSite1, kSite2));
    writeFile(dir.file(kDataName), data);
    ::chmod(dir.file(kDataName).c_str(), 0);
    const ProgramResult result = runKeysUnprivileged(dir, kKeys, kDataName);
    ::chmod(dir.file(kDataName).c_str(), 0644);
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("Permission denied")) << result.err;
    EXPECT_EQ(data, readFile(dir.file(kDataName)));
}

// --- in-process runs through the fault-injecting file system ---



struct InProcessRun {
    int exitStatus;
    std::string failure;
};

InProcessRun runInProcess(FaultyFileSystem& files, const std::string& keys = kKeys) {
    FailureKeepingConsole console(keys);
    Run run(console, files, kDataName);
    const int status = runVortanex(run);
    return {status, console.failure};
}

TEST(BadInput, UnreadableDataFileIsRefusedInProcess) {
    TempDir dir;
    InDirectory inDir(dir);
    const std::string data = crlf(join(kSite1, kSite2));
    writeFile(dir.file(kDataName), data);
    NativeFileSystem disk;
    FaultyFileSystem files(disk);
    files.failFrom(FileOp::OpenRead, 1, "Permission denied: DADOS.TXT", kDataName);
    const InProcessRun result = runInProcess(files);
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_EQ("Permission denied: DADOS.TXT", result.failure);
    EXPECT_EQ(data, readFile(dir.file(kDataName)));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$2")));
}

struct ChangedFile {
    const char* name;
    std::string changed;  // what the data file holds from its second opening on
};

void PrintTo(const ChangedFile& change, std::ostream* out) { *out << change.name; }

class ChangedBetweenScanAndLoading : public testing::TestWithParam<ChangedFile> {};

// The user edits the data file while the run shows the selection screen: the loading
// of the site reads other content than the scan did. The run must not build a screen
// or a merge on a wrong line, and the file on the disk must stay as it is.
TEST_P(ChangedBetweenScanAndLoading, RefusesOrCopesAndKeepsTheFile) {
    TempDir dir;
    InDirectory inDir(dir);
    const std::string data = crlf(join(kSite1, kSite2));
    writeFile(dir.file(kDataName), data);
    NativeFileSystem disk;
    FaultyFileSystem files(disk);
    files.changeContent(kDataName, 2, GetParam().changed);

    // Select the second site, so that the change can move its line.
    const InProcessRun result = runInProcess(files, "Down Enter C Enter M Idle G F\n");

    ASSERT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus;
    if (result.exitStatus == 1) {
        EXPECT_FALSE(result.failure.empty());
        EXPECT_EQ(data, readFile(dir.file(kDataName)));
    }
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$2")));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedBetweenScanAndLoading,
    testing::Values(
        ChangedFile{"LinesInsertedBeforeTheSite", crlf(join({"OBS,new", "OBS,lines"}, join(kSite1, kSite2)))},
        ChangedFile{"LinesRemovedBeforeTheSite", crlf(join({kSite1[0], kSite1[1]}, kSite2))},
        ChangedFile{"FileEmptied", ""},
        ChangedFile{"FileCutInTheSite", crlf(kSite1) + "SIT,2,15"},
        ChangedFile{"SiteKeyChanged", crlf(join(kSite1, join({"SIT,7,15,6,87,-23,45,0,-47,5,0,760.04,1.25"},
                                                              {kSite2.begin() + 1, kSite2.end()})))},
        ChangedFile{"BinaryGarbage", randomBytes(8 << 10, 3)},
        ChangedFile{"LinesAddedAtTheEnd", crlf(join(join(kSite1, kSite2), {"OBS,appended"}))}),
    [](const testing::TestParamInfo<ChangedFile>& info) { return info.param.name; });

// A loading that reads the changed file must refuse it by its message, not by chance.
TEST(BadInput, ChangedSiteLineIsNamedInTheFailure) {
    TempDir dir;
    InDirectory inDir(dir);
    const std::string data = crlf(join(kSite1, kSite2));
    writeFile(dir.file(kDataName), data);
    NativeFileSystem disk;
    FaultyFileSystem files(disk);
    files.changeContent(kDataName, 2, crlf(join({"OBS,new", "OBS,lines"}, join(kSite1, kSite2))));
    const InProcessRun result = runInProcess(files, "Down Enter C Enter M Idle G F\n");
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.failure.find("changed")) << result.failure;
    EXPECT_EQ(data, readFile(dir.file(kDataName)));
}

}  // namespace
}  // namespace vx::test
