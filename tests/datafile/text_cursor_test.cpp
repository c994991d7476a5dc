// The cursor's fast ways against its plain ones: the vector search against the byte
// loop, the taking of whole lines against keyword and rest of line, the loading from a
// site's byte offset against the reading of the file before it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/other_lines.h"
#include "datafile/reader_support.h"
#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "datafile/text_search.h"
#include "frame/failure.h"
#include "support/memory_file_system.h"

namespace vx {
namespace {

using test::readerOver;
using text_search::findStop;
using text_search::StopSet;

TEST(TextCursor, VectorSearchFindsWhatTheByteLoopFinds) {
    if (!text_search::vectorRouteBuilt()) GTEST_SKIP() << "built with VORTANEX_SIMD=OFF";
    const std::string alphabet = std::string("ab ,\"\r\n\t") + '\0' + '\x1a' + "\xff\x80";
    std::mt19937 random(14);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = random() % 200;
        std::string bytes(size, 'x');
        // Mostly ordinary bytes, with few of the bytes that stop a search.
        const int rare = static_cast<int>(random() % 4);
        for (char& c : bytes)
            if (random() % (rare == 0 ? 2 : 40) == 0) c = alphabet[random() % alphabet.size()];
        for (const StopSet set : {StopSet::Line, StopSet::RestOfLine, StopSet::Unquoted, StopSet::Quoted, StopSet::Number}) {
            for (std::size_t from = 0; from <= std::min<std::size_t>(size, 70); from += 1 + random() % 7) {
                const char* p = bytes.data() + from;
                const char* stop = bytes.data() + size;
                ASSERT_EQ(findStop(p, stop, set, Route::Reference), findStop(p, stop, set, Route::Fast))
                    << "round " << round << " set " << static_cast<int>(set) << " from " << from;
            }
        }
    }
}

/// The scan as the general rules make it, one keyword and one rest of line at a time;
/// with runs, the lines it can take whole are taken so by the route given, and only the
/// lines it stops at are read. With mean, "MED" lines are stopped at too.
std::vector<std::pair<std::uint64_t, std::string>> scannedKeywords(TextReader& in, bool runs,
                                                                    Route route = Route::Fast, bool mean = false) {
    std::vector<std::pair<std::uint64_t, std::string>> keywords;
    while (!in.atEndOfFile()) {
        if (runs && in.skipOtherLines(other_lines::OtherLines("COL", "SIT", mean ? "MED" : ""), route) > 0)
            continue;
        const Keyword keyword = in.readKeyword();
        if (keyword.kind == "SIT" || keyword.kind == "COL" || (mean && keyword.kind == "MED")) {
            keywords.emplace_back(keyword.line, keyword.kind);
            keywords.emplace_back(0, in.readRestOfLine());
        } else if (!keyword.blankLine && !keyword.lineEnded && !in.atEndOfFile()) {
            in.skipLine();
        }
    }
    return keywords;
}

TEST(TextCursor, LinesTakenWholeLandWhereKeywordAndRestLand) {
    const std::vector<std::string> lines = {
        "DIR,1,2,3,\"0,5\"", "\"DIR\" 1,2,3,\"x\"", "AMO,a,1", "sit,7,x", "\"SIT\" 8", "\"SITE\" 9", "COL,AB,1,x",
        "col", "  SIT,3", "\tDIR,1", "\"DI\r\nR\",4", "\"open", ",first", "SI,1", "ab", "", "   ", "x\x1ay",
        std::string("D\0R,1", 5), "\"MED\" 1,2 3 \"a\"", "Observacao: amostras, campanha 2", "\"Sit\"x,5",
        // Lines across the 64-byte blocks of the fast route, with bytes below 27 in them
        // that end no line.
        "DIR," + std::string(70, '7') + "\t" + std::string(60, '8'), std::string("AMO,a\tb\0c,") + std::string(130, 'x'),
        "BLO,1\x01\x02" + std::string(61, 'y'), "s" + std::string(63, 'i'), "cIL,x", "\"sit\",1",
        "med,1", "MEDIA 2", "\"Med\",3", "ME,4", "\"MEDX\" 5"};
    const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\n\r", "\n\r\n"};
    std::mt19937 random(2026);
    for (int round = 0; round < 400; ++round) {
        std::string file;
        const int count = static_cast<int>(random() % 60);
        // Lines of any length among them, so that line ends fall at every place of a block.
        for (int i = 0; i < count; ++i)
            file += (random() % 3 == 0 ? "DIR," + std::string(random() % 80, 'z') : lines[random() % lines.size()]) +
                    ends[random() % ends.size()];
        if (random() % 3 == 0) file += lines[random() % lines.size()];
        for (const std::size_t block : {std::size_t{1} << 30, std::size_t{7}}) {
            for (const bool mean : {false, true}) {
                TextReader plain = readerOver(file, block);
                std::vector<std::pair<std::uint64_t, std::string>> expected;
                bool expectedFails = false;
                try {
                    expected = scannedKeywords(plain, false, Route::Reference, mean);
                } catch (const InputPastEnd&) {
                    expectedFails = true;
                }
                for (const Route route : {Route::Reference, Route::Fast}) {
                    TextReader runs = readerOver(file, block);
                    std::vector<std::pair<std::uint64_t, std::string>> got;
                    bool fails = false;
                    try {
                        got = scannedKeywords(runs, true, route, mean);
                    } catch (const InputPastEnd&) {
                        fails = true;
                    }
                    ASSERT_EQ(expectedFails, fails) << testing::PrintToString(file);
                    if (!fails) {
                        ASSERT_EQ(expected, got) << testing::PrintToString(file);
                    }
                }
            }
        }
    }
}

// The runs of lines taken on the masks of whole blocks (64-byte vectors where the
// processor has them, 16-byte ones otherwise) against one line end at a time: long runs
// of ordinary lines with one kind of line end, the odd line and line end among them,
// and the end of the bytes at every place.
TEST(TextCursor, RunsOfLinesTakenOnBlocksAsOneLineEndAtATime) {
    const std::vector<std::string> plain = {
        "DIR,7.6,41,7.3,\"350,400,450,500\"", "\"DIR\",18.5,35.8,5.5,\"0,100,150\"", "AMO,1a,1.5,6.69,N,AZ,311,45",
        "\"AMO\",2b,9.5", "BLO,1,2,40,16,50,55.81,6.56,2", "\"BLO\",3", "Dir,1", "\xc3\x89tude,1", "\"\xc3\x89tu\",2"};
    const std::vector<std::string> odd = {
        "SIT,1,20,4", "\"SIT\",2", "sit,3", "COL,PA,1", "\"col\",x", "MED,1,2,3,\"a\"", "\"MED\",4", " DIR,1", "\tAMO",
        "", std::string("\0IR,1", 5), "\"DI\r\nR\",4", "\"DIRX\",5", "\"D,R\",6", "\"D R\",7", "\"SI\",8", ",9",
        "AMO,a\tb", std::string("DIR,1\0,2", 8), "DIR,\x1a,3", "~AB,1", "\"~ab\",2", "`ab,3", "^AB,4"};
    const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\n\r", "\n\r\n"};
    const std::vector<std::vector<std::string>> kinds = {{"COL", "SIT", ""}, {"COL", "SIT", "MED"}, {"~AB", "DIR", ""}};
    std::mt19937 random(64);
    for (int round = 0; round < 1500; ++round) {
        const std::string& end = ends[random() % 2];  // most files: CR LF or LF alone
        const int oddness = static_cast<int>(random() % 3);  // none, few or many odd lines
        std::string text;
        const int count = 1 + static_cast<int>(random() % 120);
        for (int i = 0; i < count; ++i) {
            const bool isOdd = oddness > 0 && random() % (oddness == 1 ? 60 : 6) == 0;
            text += isOdd ? odd[random() % odd.size()] : plain[random() % plain.size()];
            if (random() % 4 == 0) text += std::string(random() % 90, 'x');
            text += (isOdd && random() % 2 == 0) ? ends[random() % ends.size()] : end;
        }
        text += "SIT,1\r\n";
        for (const std::vector<std::string>& k : kinds) {
            const other_lines::OtherLines others(k[0], k[1], k[2]);
            for (int cut = 0; cut < 3; ++cut) {
                const char* const stop = text.data() + text.size() - (cut == 0 ? 0 : random() % text.size());
                const char* from = text.data();
                std::uint64_t referenceLines = 0, fastLines = 0, by16Lines = 0;
                const char* const reference = other_lines::passOtherLines(from, stop, others, Route::Reference, referenceLines);
                const char* const fast = other_lines::passOtherLines(from, stop, others, Route::Fast, fastLines);
                const char* const by16 = other_lines::detail::passOtherLinesBy16(from, stop, others, by16Lines);
                ASSERT_EQ(reference - from, fast - from) << testing::PrintToString(text);
                ASSERT_EQ(referenceLines, fastLines) << testing::PrintToString(text);
                ASSERT_EQ(reference - from, by16 - from) << testing::PrintToString(text);
                ASSERT_EQ(referenceLines, by16Lines) << testing::PrintToString(text);
            }
        }
    }
    // Quoted keywords with a line end or another byte inside, at every place of a block:
    // the general rules read them across the line end, so that the "SIT" after it
    // begins no line.
    const std::vector<std::string> inside = {"\"X\nSIT\",1", "\"X\rSIT\",1", "\"XY\nSIT\",2", "\"XYZ\nSIT\",3",
                                             "\"XY\n\"SIT\",4", "\"X,S\",5", "\"X S\",6", "\"XY\"SIT,7"};
    const other_lines::OtherLines others("COL", "SIT", "");
    for (const std::string& odd : inside) {
        for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
            for (std::size_t place = 0; place < 140; ++place) {
                const std::string text = "DIR," + std::string(place, 'x') + end + odd + end +
                                         std::string(3, 'D') + std::string(150, 'y') + end + "SIT,9" + end;
                std::uint64_t referenceLines = 0, fastLines = 0;
                const char* const stop = text.data() + text.size();
                const char* const reference =
                    other_lines::passOtherLines(text.data(), stop, others, Route::Reference, referenceLines);
                const char* const fast = other_lines::passOtherLines(text.data(), stop, others, Route::Fast, fastLines);
                ASSERT_EQ(reference - text.data(), fast - text.data()) << testing::PrintToString(text);
                ASSERT_EQ(referenceLines, fastLines) << testing::PrintToString(text);
            }
        }
    }
}

/// A keyword and where its reading left the cursor, as one text.
std::string keywordAndPlace(const Keyword& k, TextReader& in) {
    return k.text + "|" + k.kind + "|" + std::to_string(k.quoted) + std::to_string(k.blankLine) +
           std::to_string(k.lineEnded) + "|" + std::to_string(k.line) + "|" + std::to_string(k.offset) + "|" +
           std::to_string(in.byteOffset()) + "|" + std::to_string(in.line()) + std::to_string(in.atLineStart());
}

// The short keywords taken from the buffer at once against the general field reading,
// on lines made mostly of the bytes where the two could part: quotes, blanks, tabs,
// commas, line ends, NUL and Ctrl-Z around three-byte keywords.
TEST(TextCursor, ShortKeywordsReadAsTheFieldReadingReadsThem) {
    const std::string alphabet = std::string("DIRamo\" ,\t\r\n") + '\0' + '\x1a' + "1.";
    std::mt19937 random(1224);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const std::size_t size = 1 + random() % 12;
        for (std::size_t i = 0; i < size; ++i) line += alphabet[random() % alphabet.size()];
        if (random() % 2 == 0) line.insert(0, random() % 2 == 0 ? "\"DIR\"" : "DIR");
        // After a first line, so that the line stands in the buffer already.
        const std::string file = "first\r\n" + line + "9,8,7\r\nnext";
        TextReader fast = readerOver(file);
        TextReader general = readerOver(file);
        fast.skipLine();
        general.skipLine();
        std::string expected, got;
        try {
            const Keyword k = general.readKeyword(Route::Reference);
            expected = keywordAndPlace(k, general);
        } catch (const InputPastEnd&) {
            expected = "past the end";
        }
        try {
            const Keyword k = fast.readKeyword(Route::Fast);
            got = keywordAndPlace(k, fast);
        } catch (const InputPastEnd&) {
            got = "past the end";
        }
        ASSERT_EQ(expected, got) << testing::PrintToString(file);
    }
}

TEST(TextCursor, ReadsPastTheEndThrowTheirOwnType) {
    TextReader in = readerOver("1,");
    in.readNumberField(Precision::Double);
    EXPECT_THROW(in.readTextField(), InputPastEnd);
    try {
        in.readDegreeText();
        ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_STREQ("Input past end of file", failure.what());  // still a RunFailure with its message
    }
}

TEST(TextCursor, StoredLinesKeepTheBytesAndMakeEveryLineEndCrLf) {
    using namespace std::string_literals;
    TextReader in = readerOver("OBS, a\0b \"q\nr\"\n\rnext\r\nlast"s);
    const TextMark start = in.markHere();
    in.pinAt(start);
    in.readKeyword();
    EXPECT_EQ("OBS, a\0b \"q\r\n"s, in.storedLines(start));
    const TextMark next = in.markHere();
    in.pinAt(next);
    in.readKeyword();
    EXPECT_EQ("r\"\r\n", in.storedLines(next));  // an LF with a lone CR after it: one line end
    for (const char* line : {"next\r\n", "last\r\n"}) {
        const TextMark at = in.markHere();
        in.pinAt(at);
        in.readKeyword();
        EXPECT_EQ(line, in.storedLines(at));
    }
    EXPECT_TRUE(in.atEndOfFile());  // the end of the file ended the last line
}

// The guard looks ahead at every line a record runs into; the refills of that look
// ahead must keep the bytes pinned for the record, however the blocks fall.
TEST(TextCursor, PinnedBytesStayThroughTheGuardsLookAhead) {
    const std::string record = "AMO,\"a\r\nb\r\nc\r\nd\r\ne\",1\r\n";
    for (std::size_t block = 1; block <= 12; ++block) {
        SCOPED_TRACE(block);
        TextReader in = readerOver("x\r\n" + record + "next\r\n", block);
        in.skipLine();
        const TextMark start = in.markHere();
        in.pinAt(start);
        in.readKeyword();
        in.guardRecordLines(start.line, isRecordLine);
        EXPECT_EQ("a\r\nb\r\nc\r\nd\r\ne", in.readTextField());
        EXPECT_EQ(1, in.readNumberField(Precision::Double));
        in.endGuard();
        EXPECT_EQ(record, in.bytesSince(start));
        in.returnTo(start);
        EXPECT_EQ("AMO", in.readKeyword().kind);
    }
}

TEST(SiteLoading, GoesStraightToTheSiteByItsByteOffset) {
    std::string file = "COL,AB,1,x\r\n";
    for (int site = 1; site <= 300; ++site) {
        file += "SIT," + std::to_string(site) + ",1,1,90,-1,0,0,-2,0,0,0,0\r\n";
        file += "BLO,12,1,10,5,3,45.56,12.34,7\r\nAMO,a,1.5,2.25,x,y,1,2,z,3,4\r\n";
        for (int d = 0; d < 20; ++d) file += "DIR,350.2,45.6,2.1,\"" + std::to_string(300 - d) + ",400\"\r\n";
    }
    test::MemoryFileSystem files;
    files.put("D.TXT", file);
    SiteIndex index;
    SiteHeader header;
    TextReader in = openTextReader(files, "D.TXT");
    scanSites(in, index, header);
    ASSERT_EQ(300u, index.siteCount());
    EXPECT_EQ(2.0 + 23 * 299, index.entries.back().linePosition);
    EXPECT_EQ(file.rfind("SIT,300,"), index.entries.back().byteOffset);

    SampleTable table;
    LoadNames names;
    files.resetCounts();
    loadSite(files, "D.TXT", index, 300, header, table, names);
    EXPECT_EQ(300, header.siteKey);
    EXPECT_EQ(20u, table.rows.size());
    EXPECT_EQ("AB12-a", table.rows[0].name);
    // Only the site's own bytes are read (in the reader's blocks), not the file before it.
    EXPECT_LT(files.bytesRead(), std::uint64_t{70000});
    EXPECT_LT(files.bytesRead(), file.size() / 4);
}

}  // namespace
}  // namespace vx
