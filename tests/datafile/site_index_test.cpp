// The site index scan: line positions, keys, the last collection record, and the
// lines that end or cut a file short.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "datafile/reader_support.h"
#include "datafile/site_index.h"
#include "frame/failure.h"
#include "support/test_support.h"

namespace vx {
namespace {

using test::crlf;
using test::readerOver;

SiteIndex scan(const std::string& text) {
    TextReader in = readerOver(text);
    SiteIndex index;
    SiteHeader header;
    scanSites(in, index, header);
    return index;
}

std::vector<double> linePositions(const SiteIndex& index) {
    std::vector<double> lines;
    for (const SiteEntry& entry : index.entries) lines.push_back(entry.linePosition);
    return lines;
}

std::vector<double> siteKeys(const SiteIndex& index) {
    std::vector<double> keys;
    for (const SiteEntry& entry : index.entries) keys.push_back(entry.siteKey);
    return keys;
}

std::string site(int key) { return "SIT," + std::to_string(key) + ",1,2,85,-23,30,0,-46,0,0,800,2.5"; }

TEST(ScanSites, NoSites) {
    EXPECT_EQ(0u, scan("").siteCount());
    const SiteIndex index = scan(crlf({"COL,\"PA\",1,\"x\"", "BLO,1,2,3,4,5,6,7,8", "DIR,1,2,3,\"0\""}));
    EXPECT_EQ(0u, index.siteCount());
    EXPECT_EQ("PA", index.collectionCode);
}

TEST(ScanSites, EveryLineCountsOnce) {
    const std::string file = crlf({
        "COL,\"PA\",1,\"x\"",  // 1
        site(12),              // 2
        "",                    // 3 blank
        "  \t ",               // 4 blanks and tabs
        "XYZ,anything,\"a,b\"",  // 5 other line
        ",SIT,99,1",           // 6 a comma first: one other line, its rest dropped
        "NOTE",                // 7 a keyword alone: the next line is not its rest
        site(13),              // 8
        "\"MED\" 14.8,45.1 9.5 \"12-3a(0-20)\"",  // 9 written by the merge
        "\"SIT\" 12 15,6,85 -23,30,15 -46,37,40 760,1.2",  // 10
        site(14),              // 11
    });
    const SiteIndex index = scan(file);
    EXPECT_EQ((std::vector<double>{2, 8, 10, 11}), linePositions(index));
    EXPECT_EQ((std::vector<double>{12, 13, 12, 14}), siteKeys(index));  // duplicate keys kept
    for (const SiteEntry& entry : index.entries) EXPECT_EQ(0, entry.selectionMark);
    EXPECT_EQ((std::vector<double>{2, 8, 10, 11}), linePositions(scan(test::unixLineEnds(file))));
}

// The scan takes short cuts while whole lines stand in its buffer and the general rules
// otherwise; blocks of one byte leave it nothing but the general rules. Lines of every
// length and of the odd kinds, read with the buffer refilled at every kind of place,
// give the same index and the same last site.
TEST(ScanSites, SameResultWhereverTheBufferRefills) {
    std::vector<std::string> lines = {"COL,\"PA\",1,\"x\""};
    const std::vector<std::string> odd = {
        "DIR,1,2,3,\"0\"",      "DIR,1\t,2,3",        "dir,4,5,6,\"7\"",     "DI,1",
        "D,1",                   "DIRECTION,1,2",       " DIR,1,2",            "\"DIR\",1,2",
        "DIR 1,2,3",             "DIR,1\0,2",           "DIR,1\n2,3",          "DIR,1\r2,3",
        "",                      "   ",                 "sit,21,1,2,85,-23,30,0,-46,0,0,800,2.5",
        "SITE,22,1,2,85,-23,30,0,-46,0,0,800,2.5", "SIT, 23 ,1,2,85,-23,30,0,-46,0,0,+8E2,2.5D0",
        "SIT,24,1,2,85,-0,30,0,46,0,0,800,2.5\nDIR,1,2", "co,1", "COLX,\"PB\",2,\"y\"",
    };
    for (std::size_t i = 0; i < 400; ++i) {
        lines.push_back(odd[i % odd.size()]);
        lines.push_back("DIR," + std::string(i % 131, '7') + ",2,3,\"0\"");
        if (i % 7 == 0) lines.push_back(site(static_cast<int>(i)));
    }
    const std::string file = crlf(lines);
    for (const std::string& text : {file, test::unixLineEnds(file)}) {
        SiteIndex reference;
        SiteHeader referenceHeader;
        TextReader general = readerOver(text, 1);
        scanSites(general, reference, referenceHeader);
        ASSERT_GT(reference.siteCount(), 60u);
        for (std::size_t block : {std::size_t{2}, std::size_t{3}, std::size_t{63}, std::size_t{64},
                                  std::size_t{65}, std::size_t{1000}, std::size_t{1} << 30}) {
            SCOPED_TRACE(block);
            SiteIndex index;
            SiteHeader header;
            TextReader in = readerOver(text, block);
            scanSites(in, index, header);
            EXPECT_EQ(linePositions(reference), linePositions(index));
            EXPECT_EQ(siteKeys(reference), siteKeys(index));
            EXPECT_EQ(reference.collectionCode, index.collectionCode);
            EXPECT_EQ(reference.collectionNumber, index.collectionNumber);
            EXPECT_EQ(referenceHeader.latitude, header.latitude);
            EXPECT_EQ(referenceHeader.siteValueA, header.siteValueA);
            EXPECT_EQ(referenceHeader.siteValueB, header.siteValueB);
        }
    }
}

/// The "MED" lines as the general rules find them, keyword by keyword, each with the
/// number of "SIT" records before it: "line site rest" ("-" for no rest).
std::vector<std::string> meanLinesByKeywords(const std::string& text) {
    TextReader in = readerOver(text, 1);
    std::vector<std::string> found;
    std::size_t sites = 0;
    while (!in.atEndOfFile()) {
        const Keyword keyword = in.readKeyword();
        if (keyword.kind == "COL") {
            readCollectionRecord(in);
        } else if (keyword.kind == "SIT") {
            SiteHeader header;
            readSiteRecord(in, header);
            ++sites;
        } else if (keyword.kind == "MED") {
            const bool rest = !keyword.lineEnded && !in.atEndOfFile();
            found.push_back(std::to_string(keyword.line) + " " + std::to_string(sites) + " " +
                            (rest ? in.readRestOfLine() : "-"));
        } else if (!keyword.blankLine && !keyword.lineEnded && !in.atEndOfFile()) {
            in.skipLine();
        }
    }
    return found;
}

std::vector<std::string> meanLinesOfScan(const std::string& text, std::size_t block, SiteIndex& index) {
    TextReader in = readerOver(text, block);
    SiteHeader header;
    std::vector<MeanLine> means;
    scanSites(in, index, header, means);
    std::vector<std::string> found;
    for (const MeanLine& mean : means)
        found.push_back(std::to_string(mean.line) + " " + std::to_string(mean.site) + " " +
                        (mean.hasRest ? mean.rest : "-"));
    return found;
}

// The export finds the "MED" records in the scan: the lines it notes are those the
// general rules find, after the same sites, wherever the buffer refills, and the
// index is the one the scan alone gives.
TEST(ScanSites, NotesTheMeanLinesTheGeneralRulesFind) {
    const std::string file = crlf({
        "\"MED\" 1,2 3 \"before any site\"",  // 1: follows no site
        "COL,\"PA\",1,\"x\"",
        site(12),
        "\"MED\" 14.8,45.1 9.5 \"12-3a(0-20)\"",  // 4
        "med,1,2,3,\"a\"",                       // 5: any case
        "MEDIA 1",                                 // 6: the kind is the first three letters
        ",MED,1",                                  // an empty keyword: no mean
        "  MED,2",                                 // 8: blanks before the keyword
        "MED",                                     // 9: nothing after the keyword
        "DIR,1,2,3,\"MED\"",
        "SIT,13,1,2,85,-23,30,0,-46,0,0,800,2.5\nMED,7",  // a site over two lines, then 12
        "MED,8",                                   // 13
        std::string("M\0ED,9"),                    // 14: a NUL left out of the keyword
        "\"ME\r\nD\",10",                           // quoted over a line end
        "MED,11"}) + "MED";                        // 17, and 18 without a line end
    for (const std::string& text : {file, test::unixLineEnds(file)}) {
        const std::vector<std::string> expected = meanLinesByKeywords(text);
        ASSERT_GE(expected.size(), 10u);
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64},
                                        std::numeric_limits<std::size_t>::max()}) {
            SCOPED_TRACE(block);
            SiteIndex index;
            EXPECT_EQ(expected, meanLinesOfScan(text, block, index));
            EXPECT_EQ(linePositions(scan(text)), linePositions(index));
        }
    }
    SiteIndex index;
    const std::vector<std::string> lines = meanLinesOfScan(file, 4096, index);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("1 0 1,2 3 \"before any site\"", lines[0]);
    EXPECT_EQ("4 1 14.8,45.1 9.5 \"12-3a(0-20)\"", lines[1]);
    EXPECT_EQ("18 2 -", lines.back());
}

TEST(ScanSites, LastCollectionRecordWins) {
    const SiteIndex index = scan(crlf({"COL,\"AB\",1,\"one\"", site(1), "col,CD,2,two", site(2)}));
    EXPECT_EQ("CD", index.collectionCode);
    EXPECT_EQ(2, index.collectionNumber);
    EXPECT_EQ("two", index.collectionText);
}

TEST(ScanSites, LastLineWithAndWithoutLineEnd) {
    EXPECT_EQ((std::vector<double>{1, 2}), linePositions(scan(crlf({site(1), site(2)}))));
    EXPECT_EQ((std::vector<double>{1, 2}), linePositions(scan(site(1) + "\r\n" + site(2))));
    EXPECT_EQ((std::vector<double>{1, 2}), linePositions(scan(site(1) + "\n" + site(2) + "\n")));
    EXPECT_EQ((std::vector<double>{1}), linePositions(scan(site(1) + "\r\nXYZ,")));  // comma, then the end
    EXPECT_EQ((std::vector<double>{1}), linePositions(scan(site(1) + "\r\n   ")));
}

TEST(ScanSites, LeavesTheLastSiteInTheHeader) {
    TextReader in = readerOver(crlf({site(1), "SIT,7,3,12,1987,-23,30,36,-46,15,0,800,2.5", "DIR,1,2,3,\"0\""}));
    SiteIndex index;
    SiteHeader header;
    scanSites(in, index, header);
    EXPECT_EQ(7, header.siteKey);
    EXPECT_DOUBLE_EQ(-23.51, header.latitude);
}

TEST(ScanSites, CtrlZHidesTheRest) {
    EXPECT_EQ((std::vector<double>{1}), siteKeys(scan(crlf({site(1)}) + "\x1a" + crlf({site(2)}))));
}

TEST(ScanSites, CutShortRecord) {
    try {
        scan(crlf({site(1), "SIT,2,1,2"}));
        FAIL() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_STREQ("Input past end of file", failure.what());
    }
}

TEST(ScanSites, NoFixedRoom) {
    std::string file;
    for (int key = 1; key <= 1500; ++key) file += site(key) + "\r\n";
    const SiteIndex index = scan(file);
    ASSERT_EQ(1500u, index.siteCount());
    EXPECT_EQ(1500, index.entries.back().linePosition);
    EXPECT_EQ(1500, index.entries.back().siteKey);
}

}  // namespace
}  // namespace vx
