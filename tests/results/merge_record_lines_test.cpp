// Records that run over several lines: a block, "AMO" or "DIR" record short of fields
// must not swallow the record on the next line nor be lost, and the one-line "DIR"
// records come out as they stand.
#include <gtest/gtest.h>


#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "results/merge.h"
#include "results/results_support.h"

namespace vx::test {
namespace {

constexpr const char* kData = "DADOS.TXT";
constexpr const char* kSaved = "VORTANEX.$$1";
constexpr const char* kMerged = "VORTANEX.$$2";
const std::string kSite = "SIT,12,1,1,90,-1,0,0,-2,0,0,0,0";
const std::string kWrittenSite = "\"SIT\" 12 1,1,90 -1,0,0 -2,0,0 0,0";
const std::string kMeans = crlf({" 12   1.0   2.0   3.0  \"a\""});
const std::string kWrittenMean = "\"MED\" 1,2 3 \"a\"";

struct Merged {
    int status = -1;
    std::string data;     // the data file afterwards
    std::string failure;  // the one failure reported, if any
    bool savedMeansKept = false;
};

/// Merges data with the saved means of site 12 in a fresh run.
Merged merge(const std::string& data) {
    RunFixture fixture;
    fixture.addSite(12, true);
    writeFile(kData, data);
    writeFile(kSaved, kMeans);
    Merged merged;
    merged.status = mergeResults(fixture.run);
    merged.data = readFile(kData);
    EXPECT_LE(fixture.run.failures.size(), 1u);
    if (!fixture.run.failures.empty()) merged.failure = fixture.run.failures[0];
    merged.savedMeansKept = fileExists(kSaved) && readFile(kSaved) == kMeans;
    EXPECT_FALSE(fileExists(kMerged));
    return merged;
}

// A record short of fields that runs into a line of a record of its own keeps its own
// lines as they are stored, and the reading goes on at that line: nothing is lost, and
// the finish does not stop at it.
TEST(MergeRecordLines, ARecordShortOfFieldsBeforeANewRecordIsCarriedOverAsStored) {
    struct Case {
        std::vector<std::string> lines;   // after the site line (line 1)
        std::vector<std::string> merged;  // after the site line and its mean
    };
    const std::string dir = "\"DIR\" 348.0,-36.9,3.2,\"0,100\"";
    const std::vector<Case> cases = {
        {{"AMO,a,1.5,2.25,x,y,1,2,z,3", "DIR,348.0,-36.9,3.2,\"0,100\""}, {"AMO,a,1.5,2.25,x,y,1,2,z,3", dir}},
        {{"BLO,11,1,10,5,3,45.56,12.34", "AMO,a,1.5,2.25,x,y,1,2,z,3,4"},
         {"BLO,11,1,10,5,3,45.56,12.34", "\"AMO\" \"a\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4"}},
        // A correct continuation first, then a line of its own.
        {{"DIR,1,2,3,\"0\"", "bpc,11,1,10", "5,3,45.56", "dir,348.0,-36.9,3.2,\"0,100\""},
         {"\"DIR\" 1,2,3,\"0\"", "bpc,11,1,10", "5,3,45.56", dir}},
        {{"DIR,348.0,-36.9,3.2", "DIR,350.2,45.6,2.1,\"0,5\""}, {"DIR,348.0,-36.9,3.2", "\"DIR\" 350.2,45.6,2.1,\"0,5\""}},
        // Two numbers before the steps text: the text is the third number, and the steps
        // would be taken from the next line.
        {{"DIR,348.0,-36.9,\"0\"", "DIR,350.2,45.6,2.1,\"0,5\""},
         {"DIR,348.0,-36.9,\"0\"", "\"DIR\" 350.2,45.6,2.1,\"0,5\""}},
        // Keywords in the written form, in lower case, longer, with blanks.
        {{"DIR,348.0,-36.9", "\"MED\" 1,2 3 \"a\""}, {"DIR,348.0,-36.9", "\"MED\" 1,2 3 \"a\""}},
        {{"CIL,11,1,10,5,3,45.56,12.34", "  sitio ,13,1,1,90,-1,0,0,-2,0,0,0,0"},
         {"CIL,11,1,10,5,3,45.56,12.34", "\"SIT\" 13 1,1,90 -1,0,0 -2,0,0 0,0"}},
        {{"AMO,a,1.5,2.25,x,y", "1,2", "Col,AB,1,x"}, {"AMO,a,1.5,2.25,x,y", "1,2", "\"COL\" \"AB\" 1 \"x\""}},
        // A "DIR" keyword alone on its line with its fields on the next is one record;
        // alone before a record of its own, it stays.
        {{"DIR", "348.0,-36.9,3.2,\"0,100\""}, {dir}},
        {{"dir", "DIR,348.0,-36.9,3.2,\"0,100\""}, {"dir", dir}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {kSite};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("XYZ,after");
        std::vector<std::string> expected = {kWrittenSite, kWrittenMean};
        expected.insert(expected.end(), c.merged.begin(), c.merged.end());
        expected.push_back("XYZ,after");
        for (const bool unix : {false, true}) {
            std::string data;
            for (const std::string& line : lines) data += line + (unix ? "\n" : "\r\n");
            SCOPED_TRACE(c.lines[0] + (unix ? " (LF)" : " (CR LF)"));
            const Merged merged = merge(data);
            EXPECT_EQ(0, merged.status);
            EXPECT_EQ("", merged.failure);
            EXPECT_EQ(crlf(expected), merged.data);
        }
    }
}

TEST(MergeRecordLines, ContinuationLinesThatBeginNoRecordAreJoined) {
    const Merged merged = merge(crlf({kSite, "BLO,12,1", "10,5,3,45.56,12.34,7", "AMO,3a,1.5,2.25",
                                      "si,y,1,2", "cl r,3,4", "DIR,350.2", "45.6,2.1", "\"0,5\"",
                                      "DIR,1,2,3", "Dit,x"}));
    EXPECT_EQ(0, merged.status);
    EXPECT_EQ("", merged.failure);
    EXPECT_EQ(crlf({kWrittenSite, kWrittenMean, "\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 ",
                    "\"AMO\" \"3a\" 1.5 2.25 \"si\" \"y\",1,2 \"cl r\",3,4", "\"DIR\" 350.2,45.6,2.1,\"0,5\"",
                    "\"DIR\" 1,2,3,Dit,x"}),
              merged.data);
}

/// The site keys the scan finds in data, or the scan's failure.
std::string scannedKeys(const std::string& data) {
    TempDir dir;
    InDirectory inDir{dir.path()};
    writeFile(kData, data);
    NativeFileSystem files;
    SiteIndex index;
    SiteHeader header;
    try {
        TextReader in = openTextReader(files, kData);
        scanSites(in, index, header);
    } catch (const RunFailure& failure) {
        return failure.what();
    }
    std::string keys;
    for (const SiteEntry& entry : index.entries) keys += std::to_string(entry.siteKey) + " ";
    return keys;
}

/// The data file after a merge of a mean of a key that no site has.
std::string mergedWithoutMeans(const std::string& data) {
    RunFixture fixture;
    fixture.addSite(12, true);
    writeFile(kData, data);
    writeFile(kSaved, crlf({" 99   1.0   2.0   3.0  \"b\""}));
    EXPECT_EQ(0, mergeResults(fixture.run));
    return readFile(kData);
}

// Lines that the scan and the record reading split apart differently: a quoted field
// of a record that runs over a line end into a line the scan reads on its own (there a
// quoted keyword that takes the rest of the file), a record whose reading runs into a
// site line. The merge reads such lines as the scan does and keeps them as stored, so
// the merged file scans as the stored one did, and a second merge gives it back as it is.
TEST(MergeRecordLines, LinesTheScanReadsApartAreKeptApart) {
    const std::vector<std::string> cases = {
        std::string("Amo,\r,,,,\r,,,,\"\n\"\rMED,\nSIT"),
        std::string("AMo,\r,,,,\n,,\n,\"\n\"\rMED,\nSIT"),
        std::string("BLO,,,,,,,,,\"\rSIT,,,\",\nDIR,9,,P,,\r,-"),
        std::string("BLO,,,,,,,,,\"\nSIT,\"\nAMO,,,d,,,\0,,,,\0", 36),
        std::string("BLO,,,,,\r,,,\"\nSIT,\n\"\nAMO,,,,,\nC,\n\n\n0"),
        std::string("DIR,1,2,3,\"a\r\nSIT,13,1,1,90,-1,0,0,-2,0,0,0,0\r\n\"\r\nXYZ"),
    };
    for (const std::string& rest : cases) {
        SCOPED_TRACE(testing::PrintToString(rest));
        const std::string data = kSite + "\r\n" + rest;
        const Merged once = merge(data);
        ASSERT_EQ(0, once.status);
        EXPECT_EQ(scannedKeys(data), scannedKeys(once.data));
        EXPECT_EQ(once.data, mergedWithoutMeans(once.data));
    }
}

// A file of a byte-order mark alone, or with a Ctrl-Z after it, holds no line: the
// merge writes the mark alone, and merging that again gives it back as it is.
TEST(MergeRecordLines, AByteOrderMarkAloneHoldsNoLine) {
    const std::string mark = "\xEF\xBB\xBF";
    for (const std::string& data : {mark, mark + "\x1a"}) {
        SCOPED_TRACE(testing::PrintToString(data));
        const std::string once = mergedWithoutMeans(data);
        EXPECT_EQ(mark, once);
        EXPECT_EQ(once, mergedWithoutMeans(once));
    }
}

/// The outcome of merging a file that holds the site, line and an other line, each
/// ended by CR LF, or by a lone LF: the status, the failure, and the merged file when
/// there is one.
std::string mergedAround(const std::string& line, bool unix) {
    const char* end = unix ? "\n" : "\r\n";
    const Merged merged = merge(kSite + end + line + end + "XYZ,next" + end);
    return std::to_string(merged.status) + "|" + merged.failure + "|" + (merged.status == 0 ? merged.data : "");
}

TEST(MergeRecordLines, OneLineDirectionsComeOutAsTheyStand) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DIR,348.0,-36.9,3.2,\"0,100,200\"", "\"DIR\" 348.0,-36.9,3.2,\"0,100,200\""},
        {"dir,+1.,.5,-0,\"\"   ", "\"DIR\" +1.,.5,-0,\"\"   "},
        {"\"DIR\" 1,2,3,\"x y\"", "\"DIR\" 1,2,3,\"x y\""},
        {"DIR,1,2,3,\"0,5\"\t", "\"DIR\" 1,2,3,\"0,5\"\t"},
        {"DIR,1,2,3,\"0,5\",more", "\"DIR\" 1,2,3,\"0,5\",more"},
        {"DIR,1E2,2,3,\"x\"", "\"DIR\" 1E2,2,3,\"x\""},
        {std::string("DIR,1,2,3,\"0") + '\0' + "5\"", std::string("\"DIR\" 1,2,3,\"0") + '\0' + "5\""},
    };
    for (const auto& [line, written] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ("0||" + crlf({kWrittenSite, kWrittenMean, written, "XYZ,next"}), mergedAround(line, false));
    }
    // A Ctrl-Z in the steps text ends the reading there; the rest is kept as stored.
    EXPECT_EQ("0||" + crlf({kWrittenSite, kWrittenMean, "\"DIR\" 1,2,3,\"0"}) + "\x1a" + "5\"\r\nXYZ,next\r\n",
              mergedAround("DIR,1,2,3,\"0\x1a" "5\"", false));
}

}  // namespace
}  // namespace vx::test
