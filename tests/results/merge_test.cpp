// The finish of a run: the data file rewritten with the saved means, byte for byte,
// and the data file kept whole whenever the rewrite cannot be completed.
#include "results/merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "datafile/reader_support.h"
#include "datafile/records.h"
#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "results/results_support.h"

namespace vx::test {
namespace {

constexpr const char* kData = "DADOS.TXT";
constexpr const char* kSaved = "VORTANEX.$$1";
constexpr const char* kMerged = "VORTANEX.$$2";

// A site line and its written form, for tests about where the "MED" lines go.
std::string siteLine(int key) { return "SIT," + std::to_string(key) + ",1,1,90,-1,0,0,-2,0,0,0,0"; }
std::string writtenSiteLine(int key) { return "\"SIT\" " + std::to_string(key) + " 1,1,90 -1,0,0 -2,0,0 0,0"; }

/// The names in the current directory that begin with prefix.
std::vector<std::string> namesStartingWith(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
    return names;
}

/// Writes the data file and the saved means, merges, and gives the data file after it.
/// waiting: the records left in the saved-means file (those of sites not selected).
std::string mergeFiles(RunFixture& fixture, const std::string& data, const std::string& saved,
                       const std::string& waiting = "") {
    writeFile(kData, data);
    writeFile(kSaved, saved);
    EXPECT_EQ(0, mergeResults(fixture.run));
    EXPECT_TRUE(fixture.run.failures.empty()) << fixture.run.failures.front();
    EXPECT_TRUE(fixture.run.merging);
    if (waiting.empty()) {
        EXPECT_FALSE(fileExists(kSaved));
    } else {
        EXPECT_EQ(bindingLine(std::filesystem::canonical(kData).generic_string()) + waiting, readFile(kSaved));
    }
    EXPECT_TRUE(namesStartingWith(kMerged).empty());
    return readFile(kData);
}

TEST(Merge, RewritesEveryRecordAndPutsTheMeanAfterItsSite) {
    RunFixture fixture;
    fixture.addSite(12, true);
    const std::string merged = mergeFiles(fixture,
        crlf({"\"COL\",\"AB\",1,\"Teste\"",
              "\"SIT\",12,15,6,85,-23,30,15,-46,37,40,760.04,1.25",
              "\"BLO\",\"12\",1,10,5,3,45.56,12.34,7",
              "\"AMO\",\"3a\",1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
              "\"DIR\",350.2,45.6,2.1,\"0,5,10,20\""}),
        crlf({" 12   14.8  45.1   9.5  \"12-3a(0-20)\""}));
    EXPECT_EQ(crlf({"\"COL\" \"AB\" 1 \"Teste\"",
                    "\"SIT\" 12 15,6,85 -23,30,15 -46,37,40 760,1.2",
                    "\"MED\" 14.8,45.1 9.5 \"12-3a(0-20)\"",
                    "\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 ",
                    "\"AMO\" \"3a\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
                    "\"DIR\" 350.2,45.6,2.1,\"0,5,10,20\""}),
              merged);
}

TEST(Merge, MeansGoToEverySiteLineOfTheirKeyOncePerSelectedEntry) {
    const std::string data = crlf({siteLine(12), siteLine(13), siteLine(12)});
    // Two means under 12 in the order saved, one under the unselected 13.
    const std::string saved = crlf({" 12   1.0   2.0   3.0  \"a\"", " 13   4.0   5.0   6.0  \"b\"",
                                    " 12   7.0   8.0   9.0  \"c\""});
    const std::string a = "\"MED\" 1,2 3 \"a\"", c = "\"MED\" 7,8 9 \"c\"";
    {
        // Only the first entry of key 12 selected: both of its site lines get the means once.
        RunFixture fixture;
        fixture.addSite(12, true);
        fixture.addSite(13, false);
        fixture.addSite(12, false);
        EXPECT_EQ(crlf({writtenSiteLine(12), a, c, writtenSiteLine(13), writtenSiteLine(12), a, c}),
                  mergeFiles(fixture, data, saved, crlf({" 13   4.0   5.0   6.0  \"b\""})));
    }
    {
        // Both entries of key 12 selected: each of its site lines gets them twice.
        RunFixture fixture;
        fixture.addSite(12, true);
        fixture.addSite(13, false);
        fixture.addSite(12, true);
        EXPECT_EQ(crlf({writtenSiteLine(12), a, c, a, c, writtenSiteLine(13), writtenSiteLine(12), a, c, a, c}),
                  mergeFiles(fixture, data, saved, crlf({" 13   4.0   5.0   6.0  \"b\""})));
    }
}

TEST(Merge, MeanLinesTakeAlphaInThePlainFormOfADouble) {
    RunFixture fixture;
    fixture.addSite(12, true);
    EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 14.8,-45.1 9.300000000000001 \"a\"",
                    "\"MED\" 14.8,45.1 9.5 \"b\""}),
              mergeFiles(fixture, crlf({siteLine(12)}),
                         crlf({" 12   14.8 -45.1   9.3  \"a\"", " 12   14.8  45.1   9.5  \"b\""})));
}

// Record keywords are cut; the lines of no record kind keep theirs as stored.
TEST(Merge, KeywordsAreCutToThreeUpperCaseLetters) {
    RunFixture fixture;
    fixture.addSite(12, true);
    fixture.addSite(13, true);
    EXPECT_EQ(crlf({"\"COL\" \"AB\" 1 \"Teste\"", writtenSiteLine(12), "\"MED\" 1,2 3 \"a\"",
                    writtenSiteLine(13), "\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 ",
                    "xyzzy,a, \"b\" ,c", "si,13"}),
              mergeFiles(fixture,
                         crlf({"col,AB,1,Teste", "SITIO" + siteLine(12).substr(3),
                               "Site" + siteLine(13).substr(3), "blo,12,1,10,5,3,45.56,12.34,7",
                               "xyzzy,a, \"b\" ,c", "si,13"}),
                         crlf({" 12   1.0   2.0   3.0  \"a\""})));
}

// The readers stop at a Ctrl-Z; what follows one in the middle of the file is kept as
// it is stored, while a Ctrl-Z that ends the file is dropped.
TEST(Merge, BlankLinesBecomeEmptyLinesAndCtrlZEndsTheCopy) {
    RunFixture fixture;
    fixture.addSite(12, true);
    const std::string merged =
        crlf({"", writtenSiteLine(12), "\"MED\" 1,2 3 \"a\"", "", "", "XYZ,last"});
    const std::string data = crlf({"", siteLine(12), "    ", " \t ", "XYZ,last"});
    const std::string means = crlf({" 12   1.0   2.0   3.0  \"a\""});
    EXPECT_EQ(merged + "\x1a" + "SIT,99,1\r\nDIR,1,2", mergeFiles(fixture, data + "\x1a" + "SIT,99,1\r\nDIR,1,2", means));
    EXPECT_EQ(merged, mergeFiles(fixture, data + "\x1a", means));
}

TEST(Merge, OldMeanLinesStayWhereTheyStandAfterTheNewOnes) {
    RunFixture fixture;
    fixture.addSite(12, true);
    const std::string once = mergeFiles(fixture, crlf({siteLine(12), "\"DIR\",1,2,3,\"0,5\""}),
                                        crlf({" 12   1.0   2.0   3.0  \"a\""}));
    // A second run merges again into the merged file.
    EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 4,5 6 \"b\"", "\"MED\" 1,2 3 \"a\"", "\"DIR\" 1,2,3,\"0,5\""}),
              mergeFiles(fixture, once, crlf({" 12   4.0   5.0   6.0  \"b\""})));
}

TEST(Merge, RecordsOverSeveralLinesComeOutOnOne) {
    RunFixture fixture;
    fixture.addSite(12, true);
    EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 1,2 3 \"a\"",
                    "\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 ",
                    "\"AMO\" \"3a\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
                    "\"DIR\" 350.2,45.6,2.1,\"0,5\"",
                    "\"DIR\" 350.2  ,45.6 2.1,\"0,5\"",
                    "\"DIR\" 1,,2,3,\"x\"",
                    "\"DIR\" 1,2,3,\"x\",extra"}),
              mergeFiles(fixture,
                         crlf({siteLine(12), "BLO,12,1,10", "5,3", "45.56,12.34,7",
                               "AMO,3a,1.5,2.25", "x,y,1,2,z", "3,4",
                               "DIR,350.2", "45.6,2.1,\"0,5\"",
                               "DIR,350.2  ", "45.6 2.1,\"0,5\"",
                               "DIR,1,", "2,3,\"x\"",
                               "DIR,1,2,3,\"x\",extra"}),
                         crlf({" 12   1.0   2.0   3.0  \"a\""})));
}

// One-line "DIR" records and other lines are written straight from the line as read:
// the same keyword, separator and rest as a line read field by field would give.
TEST(Merge, OneLineDirectionsAndOtherLinesKeepTheirRest) {
    RunFixture fixture;
    fixture.addSite(12, true);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DIR,350.2,45.6,2.1,\"0,5\"", "\"DIR\" 350.2,45.6,2.1,\"0,5\""},
        {"dir,1,2,3,x y ", "\"DIR\" 1,2,3,x y "},
        {"DIRECTION,1,2,3,\"x\"", "\"DIR\" 1,2,3,\"x\""},
        {"DIR,,1,2,\"x\"", "\"DIR\",,1,2,\"x\""},           // an empty first field keeps its comma
        {"DIR,  ,1,2,\"x\"", "\"DIR\",  ,1,2,\"x\""},
        {"DIR, 1 ,2,3,\"x\"", "\"DIR\" 1 ,2,3,\"x\""},  // the blanks the reader skips go
        {std::string("DIR,1") + '\0' + ",2,3,\"x\"", std::string("\"DIR\" 1") + '\0' + ",2,3,\"x\""},  // NUL kept
        {"DIR,1,2,3,\"x\"\t", "\"DIR\" 1,2,3,\"x\"\t"},
        {"OBS,,a b ", "OBS,,a b "},  // lines of no record kind stay as they are stored
        {"obs,a,\"b\" ", "obs,a,\"b\" "},
        {"Observacao: amostras orientadas, campanha 2", "Observacao: amostras orientadas, campanha 2"},
    };
    std::vector<std::string> data = {siteLine(12)}, expected = {writtenSiteLine(12), "\"MED\" 1,2 3 \"a\""};
    for (const auto& [line, written] : cases) {
        data.push_back(line);
        expected.push_back(written);
    }
    EXPECT_EQ(crlf(expected), mergeFiles(fixture, crlf(data), crlf({" 12   1.0   2.0   3.0  \"a\""})));
    // The same lines with lone LFs, as a Unix editor saves them, merge alike.
    RunFixture unix;
    unix.addSite(12, true);
    std::string lf;
    for (const std::string& line : data) lf += line + "\n";
    EXPECT_EQ(crlf(expected), mergeFiles(unix, lf, crlf({" 12   1.0   2.0   3.0  \"a\""})));
}

TEST(Merge, LinesThatAreNoRecordOfTheirKindAreCarriedOverUnchanged) {
    RunFixture fixture;
    fixture.addSite(12, true);
    const std::vector<std::string> odd = {
        "\"COL\"",                  // a keyword with nothing after it
        "REMARK without a comma",   // a first field that runs to the line end
        "SIT 12 15 6 85",           // the same for a site keyword
        ",starts with a comma",     // an empty first field
        "MED",
        "\"NOTE open\r\nmore\" text",  // a quoted keyword over a line end
    };
    std::vector<std::string> data, expected;
    for (const std::string& line : odd) {
        data.insert(data.end(), {line, "XYZ,next"});
        expected.insert(expected.end(), {line, "XYZ,next"});
    }
    // A record cut short by the end of the file, over two lines, without its last line end.
    const std::string cutShort = "BLO,12,1,10\r\n5,3";
    expected.push_back("BLO,12,1,10");
    expected.push_back("5,3");
    EXPECT_EQ(crlf(expected), mergeFiles(fixture, crlf(data) + cutShort, crlf({" 12   1.0   2.0   3.0  \"a\""})));
}

TEST(Merge, SavedMeansLinesAreReadOneRecordToALine) {
    RunFixture fixture;
    fixture.addSite(12, true);
    EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 1,2 3 \"a\"", "\"MED\" 4,5 6 \"\"",
                    "\"MED\" 7,8 9 \"lost quote  \"", "\"MED\" 1.5,2.5 3.5 \"b\"", "\"MED\" 4.5,5.5 6.5 \"c\""}),
              mergeFiles(fixture, crlf({siteLine(12)}),
                         crlf({" 12   1.0   2.0   3.0  \"a\"", "", "   ",
                               " 12   4.0   5.0   6.0",  // no list: the values are kept
                               " 12   5.0   6.0",        // no record: too few values
                               " 12   7.0   8.0   9.0  \"lost quote  ", " 12   1.5   2.5   3.5  \"b\""}) +
                             " 12   4.5   5.5   6.5  \"c\"  \t  "));
}

TEST(Merge, EmptySavedMeansLeaveTheDataFileAlone) {
    RunFixture fixture;
    fixture.addSite(12, true);
    const std::string data = "SIT,12,15,6,85,-23,30,15,-46,37,40,760.04,1.25\r\nodd line";
    writeFile(kData, data);
    writeFile(kSaved, "");
    const auto before = std::filesystem::last_write_time(kData);
    EXPECT_EQ(0, mergeResults(fixture.run));
    EXPECT_EQ(data, readFile(kData));
    EXPECT_EQ(before, std::filesystem::last_write_time(kData));
    EXPECT_TRUE(fixture.files.callPaths(FileOp::CreateNew).empty());
    EXPECT_FALSE(fileExists(kSaved));
    EXPECT_FALSE(fileExists(kMerged));
    EXPECT_FALSE(fixture.run.merging);  // no copying notice: nothing was merged
    EXPECT_FALSE(fixture.run.report.rewritten);
}

TEST(Merge, DataFileReachedThroughALinkKeepsTheLinkAndItsModeBits) {
#ifdef _WIN32
    GTEST_SKIP() << "not applicable on Windows: POSIX permission bits";
#endif
    RunFixture fixture;
    fixture.addSite(12, true);
    std::filesystem::create_directory("store");
    writeFile("store/real.txt", crlf({siteLine(12)}));
    ASSERT_EQ(0, ::chmod("store/real.txt", 0640));
    ASSERT_TRUE(symbolicLink("store/real.txt", kData));
    writeFile(kSaved, crlf({" 12   1.0   2.0   3.0  \"a\""}));
    EXPECT_EQ(0, mergeResults(fixture.run));
    EXPECT_TRUE(std::filesystem::is_symlink(kData));
    EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 1,2 3 \"a\""}), readFile("store/real.txt"));
    struct stat info {};
    ASSERT_EQ(0, ::stat("store/real.txt", &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    // The new content was written beside the target, not in the current directory,
    // under a name of the run's own (then come the journal and the saved-means file).
    const std::vector<std::string> created = fixture.files.callPaths(FileOp::CreateNew);
    ASSERT_LE(1u, created.size());
    EXPECT_TRUE(isUniqueName(created[0], std::filesystem::canonical("store").generic_string() + "/" + kMerged + ".real.txt."))
        << created[0];
    EXPECT_EQ((std::set<std::string>{"VORTANEX.$$0.real.txt", "real.txt"}), [] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("store")) names.insert(entry.path().filename().string());
        return names;
    }());
}

TEST(Merge, AFileUnderTheMergedFileNameIsNeitherDeletedNorFollowed) {
    if (!symbolicLinksWork()) GTEST_SKIP() << kNoSymbolicLinks;
    RunFixture fixture;
    fixture.addSite(12, true);
    writeFile("victim", "precious");
    ASSERT_TRUE(symbolicLink("victim", kMerged));
    writeFile(kData, crlf({siteLine(12)}));
    writeFile(kSaved, crlf({" 12   1.0   2.0   3.0  \"a\""}));
    EXPECT_EQ(0, mergeResults(fixture.run));
    EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 1,2 3 \"a\""}), readFile(kData));
    EXPECT_EQ("precious", readFile("victim"));
    EXPECT_TRUE(std::filesystem::is_symlink(kMerged));
    EXPECT_EQ(std::vector<std::string>{kMerged}, namesStartingWith(kMerged));
}

struct FaultCase {
    FileOp op;  // every call of it fails
    bool dataReplaced;  // the failure came after the rename
    bool recordsTakenOut = false;  // the failure came after the merged records were taken out
};

class MergeFault : public testing::TestWithParam<FaultCase> {};

TEST_P(MergeFault, KeepsTheSavedMeansAndReportsTheFailure) {
    RunFixture fixture;
    fixture.addSite(12, true);
    const std::string data = crlf({siteLine(12), "DIR,1,2,3,\"0,5\""});
    const std::string saved = crlf({" 12   1.0   2.0   3.0  \"a\""});
    writeFile(kData, data);
    writeFile(kSaved, saved);
    // Of the deletions only that of the saved means fails: stale and temporary files go.
    const FileOp op = GetParam().op;
    fixture.files.failFrom(op, 1, std::string("Device I/O error: injected ") + fileOpName(op),
                           op == FileOp::Remove ? kSaved : "");
    EXPECT_EQ(1, mergeResults(fixture.run));
    if (GetParam().dataReplaced)
        EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 1,2 3 \"a\"", "\"DIR\" 1,2,3,\"0,5\""}), readFile(kData));
    else
        EXPECT_EQ(data, readFile(kData));
    EXPECT_EQ(GetParam().recordsTakenOut ? bindingLine(std::filesystem::canonical(kData).generic_string()) : saved, readFile(kSaved));
    EXPECT_TRUE(namesStartingWith(kMerged).empty());
    ASSERT_EQ(1u, fixture.run.failures.size());
    EXPECT_NE(std::string::npos, fixture.run.failures[0].find(kData));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, MergeFault,
                         testing::Values(FaultCase{FileOp::CreateNew, false}, FaultCase{FileOp::Write, false},
                                         FaultCase{FileOp::Flush, false}, FaultCase{FileOp::Close, false},
                                         // The journal is synced before the data file is replaced.
                                         FaultCase{FileOp::Rename, false}, FaultCase{FileOp::SyncDirectory, false},
                                         // The saved means cannot be deleted: they stay as they
                                         // were, and the journal left tells the next run to take
                                         // the merged records out.
                                         FaultCase{FileOp::Remove, true, false}));


// Root writes into read-only directories: as root, the merge runs as an ordinary user.
TEST(Merge, ReadOnlyDirectoryLeavesTheDataFileAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "not applicable on Windows: a folder's read-only attribute does not stop new files";
#endif
    RunFixture fixture;
    fixture.addSite(12, true);
    std::filesystem::create_directory("locked");
    const std::string data = crlf({siteLine(12)});
    writeFile("locked/d.txt", data);
    writeFile(kSaved, crlf({" 12   1.0   2.0   3.0  \"a\""}));
    ASSERT_EQ(0, ::chmod("locked", 0555));
    fixture.run.dataFileName = "locked/d.txt";
    asUnprivilegedUser(fixture.dir.path(), [&] {
        EXPECT_EQ(1, mergeResults(fixture.run));
        EXPECT_EQ(data, readFile("locked/d.txt"));
        EXPECT_TRUE(fileExists(kSaved));
        EXPECT_EQ(1u, fixture.run.failures.size());
    });
}

TEST(Merge, ADataFileNamedLikeTheMergedFileIsMergedNotDeleted) {
    RunFixture fixture(kMerged);
    fixture.addSite(12, true);
    writeFile(kMerged, crlf({siteLine(12)}));
    writeFile(kSaved, crlf({" 12   1.0   2.0   3.0  \"a\""}));
    EXPECT_EQ(0, mergeResults(fixture.run));
    EXPECT_EQ(crlf({writtenSiteLine(12), "\"MED\" 1,2 3 \"a\""}), readFile(kMerged));
    EXPECT_FALSE(fileExists(kSaved));
}

/// Compares the merged file line by line with what was expected, naming the data file
/// line of the first few that differ (lines holds the data file, expected its site line
/// and "MED" line first).
void expectMergedLines(const std::vector<std::string>& expected, const std::string& merged,
                       const std::vector<std::string>& lines) {
    std::vector<std::string> mergedLines;
    for (std::size_t at = 0, next; at < merged.size(); at = next + 2) {
        next = merged.find("\r\n", at);
        mergedLines.push_back(merged.substr(at, next - at));
    }
    ASSERT_EQ(expected.size(), mergedLines.size());
    int differences = 0;
    for (std::size_t i = 0; i < expected.size() && differences < 10; ++i) {
        if (expected[i] == mergedLines[i]) continue;
        ++differences;
        ADD_FAILURE() << "line " << i << ": " << lines[i - 1] << "\n merged   " << mergedLines[i]
                      << "\n expected " << expected[i];
    }
}

// "AMO" and block lines of the usual form are written straight from their typed fields;
// every line must come out exactly as reading its record and writing it gives, whatever
// the form of its numbers and texts (the lines of other forms take that way itself).
TEST(Merge, RecordLinesOfEveryFieldFormComeOutAsTheirRecordsAreWritten) {
    std::mt19937 random(20261222);
    const auto pick = [&](std::initializer_list<const char*> options) {
        return std::string(options.begin()[random() % options.size()]);
    };
    const auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
        return text;
    };
    const auto number = [&]() -> std::string {
        switch (random() % 8) {
            case 0: return pick({"0", "-0", "+0", ".5", "5.", "-.0", "00", "059", "60", "-59", "1E3", "", " 7", "7 ",
                                 "1e-3", "&H1F", "0.05", "59.5", "-0.05", "16777217", "9999999.5"});
            case 1: return pick({"", "-", "+"}) + digits(1 + static_cast<int>(random() % 17));
            default: {
                std::string text = pick({"", "", "", "-", "+"}) + digits(static_cast<int>(random() % 5));
                return text + "." + digits(static_cast<int>(random() % 5) + (text.empty() ? 1 : 0));
            }
        }
    };
    const auto text = [&]() { return pick({"3a", "N", "AZ", "", "\"q r\"", " x", "x y", "\xe9", "12", "-"}); };

    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        std::string line;
        if (i % 2 == 0) {
            line = pick({"AMO", "AMO", "AMO", "amo", "\"AMO\""}) + "," + text() + "," + number() + "," + number() +
                   "," + text() + "," + text() + "," + number() + "," + number() + "," + text() + "," + number() +
                   "," + number();
        } else {
            line = pick({"BLO", "BLO", "BPB", "CIL", "BPC", "blo"}) + "," + text();
            for (int v = 0; v < 7; ++v) line.append(",").append(number());
        }
        lines.push_back(line);
    }

    // What reading each record and writing it gives.
    RunFixture fixture;
    fixture.addSite(12, true);
    writeFile(kData, crlf(lines));
    NativeFileSystem files;
    TextReader in = openTextReader(files, kData);
    std::vector<std::string> expected = {writtenSiteLine(12), "\"MED\" 1,2 3 \"a\""};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Keyword keyword = in.readKeyword();
        ASSERT_EQ(i + 1, keyword.line);
        std::string written = keyword.kind == "AMO" ? writtenAmo(readAmoRecord(in))
                                                     : writtenBlock(keyword.kind, readBlockRecord(in));
        ASSERT_EQ(i + 2, in.line()) << lines[i];
        written.resize(written.size() - 2);
        expected.push_back(written);
    }
    in.close();  // closed before the merge: Windows does not replace an open file

    lines.insert(lines.begin(), siteLine(12));
    expectMergedLines(expected, mergeFiles(fixture, crlf(lines), crlf({" 12   1.0   2.0   3.0  \"a\""})), lines);
}

// "DIR" lines of the usual form are copied after a check of their form; every line that
// reads as one record must come out as its keyword and the rest of the line as it stood.
TEST(Merge, DirectionLinesOfEveryFormKeepTheirRest) {
    std::mt19937 random(1222);
    const auto pick = [&](std::initializer_list<std::string> options) {
        return options.begin()[random() % options.size()];
    };
    const auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
        return text;
    };
    const auto number = [&]() -> std::string {
        if (random() % 4 == 0)
            return pick({"0", "-0", ".5", "5.", ".", "-", "+", "", " 7", "7 ", "1E3", "1..2", "+-1", "1-", "-.5", "1.2.3",
                         "1 2", "0x", "\t5", "-" + std::string(40, '9')});
        std::string text = pick({"", "", "-", "+"}) + digits(static_cast<int>(random() % 6));
        return random() % 2 == 0 ? text + "." + digits(static_cast<int>(random() % 4)) : text + "1";
    };
    const auto steps = [&]() {
        return pick({"\"0,5,10\"", "\"\"", "\"a\tb\"", "x y", "\"q\"  ", "\"q\" x", "\"\x1a\"", "\"\xe9\"", "\"0,5\",9",
                     "\"0,5", "\"" + std::string(70, '5') + "\"", "\"" + std::string(30, ',') + "\""});
    };

    RunFixture fixture;
    fixture.addSite(12, true);
    std::vector<std::string> lines = {siteLine(12)};
    std::vector<std::string> expected = {writtenSiteLine(12), "\"MED\" 1,2 3 \"a\""};
    while (lines.size() < 3000) {
        const std::string rest = number() + "," + number() + "," + number() + "," + steps();
        const std::string line = pick({"DIR,", "DIR,", "DIR,", "DIR, ", "dir,"}) + rest;
        // Only a line that reads as one record, without running into the next line.
        TextReader in = readerOver(line + "\r\nDIR,1,2,3,\"4\"\r\n");
        try {
            in.readKeyword();
            for (int i = 0; i < 3; ++i) in.readNumberFieldText();
            in.readTextField();
            if (in.line() == 1) in.readRestOfLine();
            if (in.line() != 2 || in.readKeyword().text != "DIR") continue;
        } catch (const RunFailure&) {
            continue;  // a quote that is never closed runs to the end
        }
        lines.push_back(line);
        const std::string after = line.substr(4);
        const std::size_t first = after.find_first_not_of(' ');
        const bool comma = first != std::string::npos && after[first] == ',';
        expected.push_back("\"DIR\"" + std::string(comma ? "," : " ") + (comma ? after : after.substr(first)));
    }
    expectMergedLines(expected, mergeFiles(fixture, crlf(lines), crlf({" 12   1.0   2.0   3.0  \"a\""})), lines);
    // Read a few bytes at a time, every line meets the end of the buffer and is checked
    // byte by byte instead of on masks: the same lines come out.
    RunFixture shortReads;
    shortReads.addSite(12, true);
    shortReads.files.limitReads(40);
    expectMergedLines(expected, mergeFiles(shortReads, crlf(lines), crlf({" 12   1.0   2.0   3.0  \"a\""})), lines);
}

// Numbers typed with zeros to spare are written without them: the merged file comes
// out shorter than the data file, and has exactly its own length.
TEST(Merge, AMergedFileShorterThanTheDataFileHasItsOwnLength) {
    RunFixture fixture;
    fixture.addSite(12, true);
    std::vector<std::string> lines = {siteLine(12)};
    for (int i = 0; i < 2000; ++i) lines.push_back("BLO,1,0001.000000,0002.000000,03,0,0,0,0");
    std::vector<std::string> expected = {writtenSiteLine(12), "\"MED\" 1,2 3 \"a\""};
    for (int i = 0; i < 2000; ++i) expected.push_back("\"BLO\" \"1\" 1 2,03 0 0,0 0 ");
    const std::string merged = mergeFiles(fixture, crlf(lines), crlf({" 12   1.0   2.0   3.0  \"a\""}));
    EXPECT_EQ(crlf(expected), merged);
    EXPECT_EQ(merged.size(), std::filesystem::file_size(kData));
    EXPECT_LT(merged.size(), crlf(lines).size());
}

TEST(Merge, MergedFileReadsBackWithTheSameSitesAndSamples) {
    RunFixture fixture;
    fixture.addSite(12, true);
    fixture.addSite(13, false);
    const std::string data = crlf({
        "COL,AB,1,Teste", siteLine(12), "BLO,12,1,10", "5,3,45.56,12.34,7", "AMO,3a,1.5,2.25,x,y,1,2,z,3,4",
        "DIR,350.2", "45.6,2.1,\"0,5,10,20\"", "DIR,10.5,-20.25,3,\"30,40\"", "", "MED,1,2,3,\"old\"",
        "AMO,4b,1,2,x,y,1,2,z", "3,4", "DIR,7", "8,9,\"0\"", siteLine(13), "DIR,5,6,7,\"100\""});
    writeFile("before.txt", data);
    mergeFiles(fixture, data, crlf({" 12   1.0   2.0   3.0  \"a\""}));
    auto read = [&](const std::string& path) {
        SiteIndex index;
        SiteHeader header;
        TextReader in = openTextReader(fixture.files, path);
        scanSites(in, index, header);
        std::vector<std::vector<SampleRow>> sites;
        LoadNames names;
        for (std::size_t s = 1; s <= index.siteCount(); ++s) {
            SampleTable table;
            loadSite(fixture.files, path, index, s, header, table, names);
            sites.push_back(table.rows);
        }
        return std::make_pair(index, sites);
    };
    const auto [beforeIndex, beforeSites] = read("before.txt");
    const auto [afterIndex, afterSites] = read(kData);
    ASSERT_EQ(2u, afterIndex.siteCount());
    ASSERT_EQ(beforeIndex.siteCount(), afterIndex.siteCount());
    EXPECT_EQ(beforeIndex.collectionCode, afterIndex.collectionCode);
    for (std::size_t s = 0; s < afterIndex.siteCount(); ++s) {
        EXPECT_EQ(beforeIndex.entries[s].siteKey, afterIndex.entries[s].siteKey);
        ASSERT_EQ(beforeSites[s].size(), afterSites[s].size()) << "site " << s + 1;
        for (std::size_t r = 0; r < afterSites[s].size(); ++r) {
            const SampleRow &b = beforeSites[s][r], &a = afterSites[s][r];
            EXPECT_EQ(b.name, a.name);
            EXPECT_EQ(b.declination, a.declination);
            EXPECT_EQ(b.inclination, a.inclination);
            EXPECT_EQ(b.mad, a.mad);
            EXPECT_EQ(b.steps, a.steps);
        }
    }
    EXPECT_EQ(3u, afterSites[0].size());
}

}  // namespace
}  // namespace vx::test
