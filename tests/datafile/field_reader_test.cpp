// The field reader: keywords, text and number fields with their terminators, rest of
// line, line counting over every kind of line end, Ctrl-Z and reading past the end.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/reader_support.h"
#include "frame/failure.h"

namespace vx {
namespace {

using test::readerOver;

constexpr Precision S = Precision::Single;
constexpr Precision D = Precision::Double;

/// 20,000 short files of bytes drawn from alphabet, each read by two readers whose
/// buffers have the same random size (1 to 7 bytes, or the whole file): check is given
/// the file and the two readers, a fast one and a reference one.
void forRandomFiles(const std::string& alphabet, unsigned seed,
                    const std::function<void(const std::string&, TextReader&, TextReader&)>& check) {
    std::mt19937 random(seed);
    for (int round = 0; round < 20000 && !testing::Test::HasFatalFailure(); ++round) {
        std::string file;
        const std::size_t size = 1 + random() % 24;
        for (std::size_t i = 0; i < size; ++i) file += alphabet[random() % alphabet.size()];
        const std::size_t block = 1 + random() % 8;
        TextReader fast = readerOver(file, block == 8 ? std::size_t{1} << 30 : block);
        TextReader reference = readerOver(file, block == 8 ? std::size_t{1} << 30 : block);
        check(file, fast, reference);
    }
}

void expectPastEnd(const std::function<void()>& read) {
    try {
        read();
        FAIL() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_STREQ("Input past end of file", failure.what());
    }
}

struct KeywordCase {
    const char* text;
    const char* kind;
    bool blankLine;
    bool lineEnded;
    const char* rest;  // what the line still holds after the keyword; null when at its end
};

TEST(Keyword, KindsAndLineEnds) {
    const KeywordCase cases[] = {
        {"sit,1\r\n", "SIT", false, false, "1"},
        {"Site,1\r\n", "SIT", false, false, "1"},
        {"SITIO,1\r\n", "SIT", false, false, "1"},
        {"SI,1\r\n", "SI", false, false, "1"},
        {"  bpc , 2\r\n", "BPC", false, false, " 2"},
        {"\"SIT\" 12\r\n", "SIT", false, false, "12"},    // quoted: blanks end it
        {"\"MED\"  ,x\r\n", "MED", false, false, "x"},    // blanks, then the comma taken
        {"\"DIR\"\r\n", "DIR", false, true, nullptr},
        {"END\r\n", "END", false, true, nullptr},         // runs to the line end: no rest
        {"END", "END", false, true, nullptr},             // runs to the end of the file
        {"\r\n", "", true, true, nullptr},
        {"     \r\n", "", true, true, nullptr},
        {"  \t \t\r\n", "", true, true, nullptr},        // blanks and tabs
        {"   ", "", true, true, nullptr},                 // blanks, then the end of the file
        {",SIT,1\r\n", "", false, false, "SIT,1"},       // a comma first: an other line
        {"  ,x\r\n", "", false, false, "x"},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.text);
        TextReader in = readerOver(c.text);
        const Keyword keyword = in.readKeyword();
        EXPECT_EQ(c.kind, keyword.kind);
        EXPECT_EQ(c.blankLine, keyword.blankLine);
        EXPECT_EQ(c.lineEnded, keyword.lineEnded);
        EXPECT_EQ(1u, keyword.line);
        if (c.rest) {
            EXPECT_EQ(c.rest, in.readRestOfLine());
        }
        EXPECT_TRUE(in.atEndOfFile());
    }
}

TEST(Keyword, TextKeepsAllButTheKindIsThreeUpperCaseLetters) {
    TextReader in = readerOver("sitio  ,");
    const Keyword keyword = in.readKeyword();
    EXPECT_EQ("sitio", keyword.text);
    EXPECT_EQ("SIT", keyword.kind);
    EXPECT_EQ("\xe9X", upperCase("\xe9x"));  // only a to z change
    EXPECT_TRUE(isBlockKind("CIL"));
    EXPECT_FALSE(isBlockKind("AMO"));
}

struct NumberCase {
    const char* text;
    double value;
};

TEST(NumberField, Conversion) {
    const NumberCase cases[] = {
        {"12abc,", 12},   {"abc,", 0},          {"1.5E2,", 150},    {"1D2,", 100},
        {"1d-2,", 0.01},  {"-.5,", -0.5},       {"+7,", 7},         {"1E,", 1},
        {"1.2.3,", 1.2},  {"&HFF,", 255},       {"&hff,", 255},     {"&O17,", 15},
        {"&H,", 0},       {"\"5\",", 0},        {"-,", 0},          {"2e+3x,", 2000},
        {"1e400,", DBL_MAX}, {"-1e400,", -DBL_MAX},  // huge exponents give the largest finite value
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        TextReader in = readerOver(c.text);
        EXPECT_EQ(c.value, in.readNumberField(D));
        EXPECT_TRUE(in.atEndOfFile());
    }
}

TEST(NumberField, SinglePrecisionRoundsOnce) {
    TextReader in = readerOver("0.1,1e39,16777217,0.30000001192092896");
    EXPECT_EQ(static_cast<double>(0.1f), in.readNumberField(S));
    EXPECT_EQ(static_cast<double>(FLT_MAX), in.readNumberField(S));
    EXPECT_EQ(16777216.0, in.readNumberField(S));  // a tie: to the even neighbour
    EXPECT_EQ(static_cast<double>(0.3f), in.readNumberField(S));
}

TEST(NumberField, BlanksAloneSeparateFields) {
    TextReader in = readerOver("  3 12   1987\r\n4,\r\n");
    EXPECT_EQ(3, in.readNumberField(D));
    EXPECT_EQ(12, in.readNumberField(D));
    EXPECT_EQ(1987, in.readNumberField(D));
    EXPECT_EQ(2u, in.line());  // the last one took its CR LF
    EXPECT_EQ(4, in.readNumberField(D));
    EXPECT_EQ("", in.readRestOfLine());
}

TEST(NumberField, BlanksThenCommaOrLineEndAreOneTerminator) {
    TextReader in = readerOver("1   ,2  \r\n3 x");
    EXPECT_EQ(1, in.readNumberField(D));
    EXPECT_EQ(2, in.readNumberField(D));
    EXPECT_EQ(3, in.readNumberField(D));
    EXPECT_EQ("x", in.readTextField());  // after blanks anything else is left to read
}

TEST(NumberField, TextIsKept) {
    TextReader in = readerOver("12.50E1 ,-0,");
    EXPECT_EQ("12.50E1", in.readNumberFieldText());
    EXPECT_EQ("-0", in.readNumberFieldText());
}

// A number field converted where it stands in the buffer against its text made
// first, on fields with NUL (left out: "1", NUL, "2" reads as 12) and Ctrl-Z (the end
// of the file) inside them, blanks, commas and line ends, in buffers of every size.
TEST(NumberField, ConvertedInTheBufferAsFromItsText) {
    EXPECT_EQ(12, [] {
        TextReader in = readerOver(std::string("1\0" "2,3", 5));
        const double first = in.readNumberField(D, Route::Fast);
        EXPECT_EQ(3, in.readNumberField(D, Route::Fast));
        return first;
    }());
    const std::string alphabet = std::string("0123456789.-+eE ,\r\n") + '\0' + '\x1a';
    forRandomFiles(alphabet, 2024, [](const std::string& file, TextReader& fast, TextReader& reference) {
        for (int field = 0; field < 6; ++field) {
            const Precision precision = field % 2 == 0 ? D : S;
            std::string expected, got;
            try {
                expected = std::to_string(
                    std::bit_cast<std::uint64_t>(reference.readNumberField(precision, Route::Reference)));
            } catch (const InputPastEnd&) {
                expected = "past the end";
            }
            try {
                got = std::to_string(
                    std::bit_cast<std::uint64_t>(fast.readNumberField(precision, Route::Fast)));
            } catch (const InputPastEnd&) {
                got = "past the end";
            }
            ASSERT_EQ(expected, got) << testing::PrintToString(file) << " field " << field;
            ASSERT_EQ(reference.byteOffset(), fast.byteOffset()) << testing::PrintToString(file);
            ASSERT_EQ(reference.line(), fast.line()) << testing::PrintToString(file);
            if (expected == "past the end") break;
        }
    });
}

// A quoted field taken from the buffer at once against the general reading, on fields
// with quotes, blanks, commas, line ends, NUL and Ctrl-Z inside and after them, a
// closing quote missing, in buffers of every size.
TEST(TextField, QuotedTakenAtOnceAsByTheGeneralReading) {
    const std::string alphabet = std::string("\"\"\"ab ,\r\n") + '\0' + '\x1a';
    forRandomFiles(alphabet, 2025, [](const std::string& file, TextReader& fast, TextReader& reference) {
        for (int field = 0; field < 6; ++field) {
            std::optional<std::string> expected, got;  // none: the file ended before the field
            try {
                expected = reference.readTextField(Route::Reference);
            } catch (const InputPastEnd&) {
            }
            try {
                got = fast.readTextField(Route::Fast);
            } catch (const InputPastEnd&) {
            }
            ASSERT_EQ(expected, got) << testing::PrintToString(file) << " field " << field;
            ASSERT_EQ(reference.byteOffset(), fast.byteOffset()) << testing::PrintToString(file);
            ASSERT_EQ(reference.line(), fast.line()) << testing::PrintToString(file);
            ASSERT_EQ(reference.atLineStart(), fast.atLineStart()) << testing::PrintToString(file);
            ASSERT_EQ(reference.endedInOpenQuote(), fast.endedInOpenQuote()) << testing::PrintToString(file);
            if (!expected) break;
        }
    });
}

TEST(TextField, UnquotedAndQuoted) {
    TextReader in = readerOver(
        "  a b  ,\tx\t,\"  q, r \"  ,\"s\"t,\"open\r\nline\"\r\nend");
    EXPECT_EQ("a b", in.readTextField());     // blanks around go, blanks inside stay
    EXPECT_EQ("x\t", in.readTextField());     // leading tab goes, a trailing one stays
    EXPECT_EQ("  q, r ", in.readTextField()); // quotes keep blanks and commas
    EXPECT_EQ("s", in.readTextField());       // after the closing quote another character waits
    EXPECT_EQ("t", in.readTextField());
    EXPECT_EQ("open\r\nline", in.readTextField());
    EXPECT_EQ(3u, in.line());
    EXPECT_EQ("end", in.readTextField());
    EXPECT_TRUE(in.atEndOfFile());
}

TEST(TextField, QuotedFieldEndsAtTheEndOfTheFile) {
    TextReader in = readerOver("\"abc");
    EXPECT_EQ("abc", in.readTextField());
    EXPECT_TRUE(in.atEndOfFile());
}

TEST(TextField, NulLeftOutAndLfCrPairIsOneLineEnd) {
    // An LF with a lone CR right after it is one line end; an LF right before a CR LF
    // is a line end of its own.
    const char text[] = "a\0b\n\rc,d\n\r\ne";
    TextReader in = readerOver(std::string(text, sizeof text - 1));
    EXPECT_EQ("ab", in.readTextField());
    EXPECT_EQ(2u, in.line());
    EXPECT_EQ("c", in.readTextField());
    EXPECT_EQ("d", in.readTextField());
    EXPECT_EQ(3u, in.line());
    EXPECT_TRUE(in.readKeyword().blankLine);
    EXPECT_EQ("e", in.readTextField());
    EXPECT_EQ(4u, in.line());
}

TEST(LineEnds, EveryPhysicalLineCountsOnce) {
    // CR LF, lone CR, lone LF, LF CR (one line end), then a last line.
    TextReader in = readerOver("a\r\nb\rc\nd\n\re\r\n\nf");
    std::vector<std::uint64_t> lines;
    std::vector<std::string> texts;
    while (!in.atEndOfFile()) {
        const Keyword keyword = in.readKeyword();
        lines.push_back(keyword.line);
        texts.push_back(keyword.text);
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "", "f"}), texts);
    EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}), lines);
}

TEST(LineEnds, LoneLfIsReadAsCrLf) {
    TextReader in = readerOver("x,1\ny 2\n\n");
    EXPECT_EQ("x", in.readTextField());
    EXPECT_EQ(1, in.readNumberField(D));
    EXPECT_EQ(2u, in.line());
    EXPECT_EQ('y', in.peekChar());
    EXPECT_EQ("y 2", in.readRestOfLine());
    EXPECT_TRUE(in.readKeyword().blankLine);
    EXPECT_TRUE(in.atEndOfFile());
    EXPECT_EQ(4u, in.line());
}

TEST(DegreeText, KeepsEveryByteAsStoredUpToItsComma) {
    // A first comma does not end it; NUL and line ends (counted) stay as they are.
    TextReader in = readerOver(std::string("  ,-2\0\r\n3\n\r,x,\r\n", 16));
    EXPECT_EQ(std::string(",-2\0\r\n3\n\r,", 10), in.readDegreeText());
    EXPECT_EQ(3u, in.line());
    EXPECT_EQ("x,", in.readDegreeText());
    expectPastEnd([&] { in.readDegreeText(); });
    EXPECT_EQ(4u, in.line());
}

TEST(RestOfLine, AfterAKeywordAndAtTheLastLine) {
    const char text[] = "DIR,  350.2,\"0,5\"\0x\r\nMED,last";
    TextReader in = readerOver(std::string(text, sizeof text - 1));
    EXPECT_EQ("DIR", in.readKeyword().kind);
    EXPECT_EQ("  350.2,\"0,5\"x", in.readRestOfLine());  // commas, quotes, leading blanks kept
    EXPECT_EQ("MED", in.readKeyword().kind);
    EXPECT_EQ("last", in.readRestOfLine());
    EXPECT_TRUE(in.atEndOfFile());
}

TEST(SkipLine, CountsLinesAndStopsAtTheEnd) {
    TextReader in = readerOver("one\r\ntwo\nthree\rfour");
    int skipped = 0;
    while (in.skipLine()) ++skipped;
    EXPECT_EQ(4, skipped);
    EXPECT_EQ(4u, in.line());
}

TEST(CtrlZ, EndsTheFileInTheMiddle) {
    TextReader in = readerOver("COL,AB\r\n\x1aSIT,1,2,3\r\n");
    EXPECT_EQ("COL", in.readKeyword().kind);
    EXPECT_EQ("AB", in.readTextField());
    EXPECT_TRUE(in.atEndOfFile());
    EXPECT_EQ(-1, in.peekChar());
    expectPastEnd([&] { in.readDegreeText(); });
}

TEST(CtrlZ, EndsAFieldAndALine) {
    TextReader in = readerOver("ab\x1a,c");
    EXPECT_EQ("ab", in.readTextField());
    EXPECT_TRUE(in.atEndOfFile());
    TextReader rest = readerOver("x,tail\x1amore");
    rest.readKeyword();
    EXPECT_EQ("tail", rest.readRestOfLine());
    EXPECT_TRUE(rest.atEndOfFile());
}

TEST(PastEnd, EveryReadFailsWithItsMessage) {
    expectPastEnd([] { TextReader in = readerOver(""); in.readTextField(); });
    expectPastEnd([] { TextReader in = readerOver("   "); in.readTextField(); });
    expectPastEnd([] { TextReader in = readerOver("  "); in.readNumberField(Precision::Double); });
    expectPastEnd([] { TextReader in = readerOver(""); in.readRestOfLine(); });
    expectPastEnd([] { TextReader in = readerOver(""); in.readKeyword(); });
    expectPastEnd([] { TextReader in = readerOver("1,2\r\n"); in.readNumberField(Precision::Double);
                       in.readNumberField(Precision::Double); in.readNumberField(Precision::Double); });
}

struct SiteCase {
    const char* text;
    double latitude, longitude;
    const char* latitudeText;
};

TEST(SiteRecord, FieldsAndPosition) {
    const SiteCase cases[] = {
        {"7,3,12,1987,-23,30,36,-46,15,0,800,2.5\r\n", -23.51, -46.25, "-23,"},
        {"7,3,12,1987,-0,30,0,0,30,0,800,2.5\r\n", -0.5, 0.5, "-0,"},
        {"7 3,12,1987   -23,30,36 -46,15,0 800,2.5", -23.51, -46.25, "-23,"},  // as the merge writes it
        // A comma first does not end a degree text (and gives no degrees).
        {"7,3,12,1987, 23 ,30,36,,46,15,0,800,2.5\r\n", 23.51, 0.25, "23 ,"},
    };
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(c.text);
        TextReader in = readerOver(c.text);
        SiteHeader header;
        readSiteRecord(in, header);
        EXPECT_EQ(7, header.siteKey);
        EXPECT_EQ(1987, header.year);
        EXPECT_EQ(c.latitudeText, header.latitudeDegreeText);
        EXPECT_DOUBLE_EQ(c.latitude, header.latitude);
        EXPECT_DOUBLE_EQ(c.longitude, header.longitude);
        EXPECT_EQ(800, header.siteValueA);
        EXPECT_EQ(2.5f, header.siteValueB);
        EXPECT_TRUE(in.atEndOfFile());
    }
}

TEST(SiteRecord, ValueBIsSinglePrecision) {
    TextReader in = readerOver("1,2,3,4,5,6,7,8,9,0,0.1,0.1\r\n");
    SiteHeader header;
    readSiteRecord(in, header);
    EXPECT_EQ(0.1, header.siteValueA);
    EXPECT_EQ(0.1f, header.siteValueB);
}

TEST(SiteRecord, CutShort) {
    expectPastEnd([] {
        TextReader in = readerOver("7,3,12,1987,-23");
        SiteHeader header;
        readSiteRecord(in, header);
    });
}

// The buffer refills between any two characters (blocks of 1, 2, 3 bytes) and at
// 64 KiB: a line end split over two blocks reads as one, and a long line whole.
TEST(Buffer, RefillsAnywhere) {
    const std::string longText(200000, 'x');
    const std::string file = "k,\"a\r\nb\"\r\nz\n\rw\r\n\n" + longText + "\r\nlast,7";
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{65536},
                              std::size_t{1} << 30}) {
        SCOPED_TRACE(block);
        TextReader in = readerOver(file, block);
        EXPECT_EQ("k", in.readKeyword().text);
        EXPECT_EQ("a\r\nb", in.readTextField());
        EXPECT_EQ("z", in.readTextField());
        EXPECT_EQ("w", in.readTextField());
        EXPECT_TRUE(in.readKeyword().blankLine);
        EXPECT_EQ(longText, in.readRestOfLine());
        const Keyword last = in.readKeyword();
        EXPECT_EQ("last", last.text);
        EXPECT_EQ(7u, last.line);
        EXPECT_EQ(7, in.readNumberField(D));
        EXPECT_TRUE(in.atEndOfFile());
    }
}

}  // namespace
}  // namespace vx
