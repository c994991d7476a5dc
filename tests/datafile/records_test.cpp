// Record readers and the written forms: the lines must come out byte for byte, and
// read back into the same kinds and fields.
#include <gtest/gtest.h>

#include <string>

#include "datafile/records.h"
#include "datafile/reader_support.h"
#include "support/test_support.h"

namespace vx {
namespace {

using test::crlf;
using test::readerOver;
using test::rewriteLine;

// The calls share one reader and each takes the next record from it, so the expectations must stay
// in the order of the input lines. The writtenMean check stands between them only to follow the
// written file's order; it reads nothing.
TEST(WrittenForms, ExampleFile) {
    TextReader in = readerOver(crlf({
        "COL,\"AB\",1,\"Teste\"",
        "sitio,12,15,6,85,-23,30,15,-46,37,40,760.04,1.25",
        "BLO,\"12\",1,10,5,3,45.56,12.34,7",
        "AMO,\"3a\",1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
        "DIR,350.2,45.6,2.1,\"0,5,10,20\"",
        "   ",
    }));
    EXPECT_EQ("\"COL\" \"AB\" 1 \"Teste\"\r\n", rewriteLine(in));
    // The keyword comes back as its three-letter kind in capitals. 760.04 drops to 760, and 1.25,
    // a tie between 1.2 and 1.3, goes to the even 1.2.
    EXPECT_EQ("\"SIT\" 12 15,6,85 -23,30,15 -46,37,40 760,1.2\r\n", rewriteLine(in));
    EXPECT_EQ("\"MED\" 14.8,45.1 9.5 \"12-3a(0-20)\"\r\n", writtenMean(14.8, 45.1, 9.5, "12-3a(0-20)"));
    // The 5 after the comma is padded to 05, 45.56 and 12.34 are rounded to one decimal, and the
    // line keeps a blank before its line end.
    EXPECT_EQ("\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 \r\n", rewriteLine(in));
    EXPECT_EQ("\"AMO\" \"3a\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4\r\n", rewriteLine(in));
    EXPECT_EQ("\"DIR\" 350.2,45.6,2.1,\"0,5,10,20\"\r\n", rewriteLine(in));
    EXPECT_EQ("\r\n", rewriteLine(in));
    EXPECT_TRUE(in.atEndOfFile());
}

TEST(WrittenForms, MergedLinesReadBackTheSame) {
    // These lines are already in written form, so rewriting must change nothing. rewriteLine has
    // no branch for MED or DIR: their rest is copied as text, while the COL, SIT, BLO and AMO
    // lines are parsed and written anew.
    const std::string merged = crlf({
        "\"COL\" \"AB\" 1 \"Teste\"",
        "\"SIT\" 12 15,6,85 -23,30,15 -46,37,40 760,1.2",
        "\"MED\" 14.8,45.1 9.5 \"12-3a(0-20)\"",
        "\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 ",
        "\"AMO\" \"3a\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
        "\"DIR\" 350.2,45.6,2.1,\"0,5,10,20\"",
        "",
    });
    TextReader in = readerOver(merged);
    std::string again;
    while (!in.atEndOfFile()) again += rewriteLine(in);
    EXPECT_EQ(merged, again);
}

TEST(WrittenForms, MeanAlpha95IsAPlainDouble) {
    // The third value is not rounded to one decimal. The double nearest 9.3 is about
    // 9.30000000000000071, which shows as 9.300000000000001 at sixteen significant digits.
    EXPECT_EQ("\"MED\" 14.8,-45.1 9.300000000000001 \"1-1(0-5)\"\r\n", writtenMean(14.8, -45.1, 9.3, "1-1(0-5)"));
    // A minus sign takes the place of the blank before a number, hence 0-1 and not 0 -1.
    EXPECT_EQ("\"MED\" 0,0-1 \"\"\r\n", writtenMean(0, 0, -1, ""));
}

TEST(WrittenForms, OtherAndBlankLines) {
    EXPECT_EQ("\"XYZ\" a,\"b\"\r\n", writtenOther("XYZ", " a,\"b\""));  // blanks a reader would skip go
    // Here a comma follows the blanks, so the keyword is followed by a comma instead of a blank
    // and the rest keeps its blanks.
    EXPECT_EQ("\"XYZ\",  ,b\r\n", writtenOther("XYZ", "  ,b"));
    EXPECT_EQ("\"END\" \r\n", writtenOther("END", ""));
    EXPECT_EQ("\"SIT\"", writtenKeyword(recordKind("SITIO")));
    EXPECT_EQ("\r\n", writtenBlank());
}

TEST(RoundToOneDecimal, HalvesToEvenWithoutALimit) {
    // Ties are judged on the decimal value, even where binary cannot hold it exactly: -12.35 is
    // 123.5 tenths and goes to -12.4, -4000.05 is 40000.5 tenths and goes to -4000. The 1e300 case
    // fails if the value passes through an integer type.
    const struct {
        double x, rounded;
    } cases[] = {
        {12.34, 12.3}, {12.25, 12.2}, {12.75, 12.8}, {-12.25, -12.2}, {-12.35, -12.4},
        {1.25, 1.2},   {760.04, 760}, {5000.04, 5000}, {99999.96, 100000}, {-4000.05, -4000},
        {0, 0},        {1e300, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(c.rounded, roundToOneDecimal(c.x));
    }
}

TEST(WrittenSite, RoundsTheSiteValues) {
    // The degrees are text with their own comma, because a whole number could not keep the sign of
    // -0. Fields not named here keep their defaults, which appear as the zeros in the line.
    SiteHeader header{.siteKey = -3,
                      .day = 1,
                      .month = 2,
                      .year = 1999,
                      .latitudeDegreeText = "-0,",
                      .latitudeMinutes = 30,
                      .longitudeDegreeText = "0,",
                      .longitudeSeconds = 0.5,
                      .siteValueA = 5000.04,
                      .siteValueB = 12.75f};
    EXPECT_EQ("\"SIT\"-3 1,2,1999 -0,30,0 0,0,.5 5000,12.8\r\n", writtenSite(header));
    header.siteValueA = 12.25;
    header.siteValueB = 1.25f;
    EXPECT_EQ("\"SIT\"-3 1,2,1999 -0,30,0 0,0,.5 12.2,1.2\r\n", writtenSite(header));
}

// One written block line and the three values that vary; the loop sets the other fields the same
// for each case.
struct BlockCase {
    double value3, value4, value7;
    const char* line;
};

TEST(WrittenBlock, MinutesAndNegativeValuesReadBack) {
    const BlockCase cases[] = {
        {5, 3, 7, "\"BPB\" \"7A\" 1 10,05 3 45.6,12.3 7 \r\n"},
        {30, 3, 7, "\"BPB\" \"7A\" 1 10,30 3 45.6,12.3 7 \r\n"},
        {0, 3, 7, "\"BPB\" \"7A\" 1 10,00 3 45.6,12.3 7 \r\n"},
        {150, 3, 7, "\"BPB\" \"7A\" 1 10,150 3 45.6,12.3 7 \r\n"},    // not minutes: kept as it is
        {2.5, 3, 7, "\"BPB\" \"7A\" 1 10,2.5 3 45.6,12.3 7 \r\n"},
        {-5, 3, 7, "\"BPB\" \"7A\" 1 10,-5 3 45.6,12.3 7 \r\n"},
        {5, -3, -7, "\"BPB\" \"7A\" 1 10,05 -3 45.6,12.3 -7 \r\n"},  // a blank keeps them apart
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.line);
        BlockRecord block;
        block.name = "7A";
        block.value1 = 1;
        block.value2 = 10;
        block.value3 = c.value3;
        block.value4 = c.value4;
        block.value5 = 45.56;
        block.value6 = 12.34;
        block.value7 = c.value7;
        const std::string line = writtenBlock("BPB", block);
        EXPECT_EQ(c.line, line);

        // The DIR line after the block shows whether the block reader stops in the right place: a
        // field too few or too many would change the next keyword.
        TextReader in = readerOver(line + "\"DIR\" 1,2,3,\"0\"\r\n");
        EXPECT_EQ("BPB", in.readKeyword().kind);
        const BlockRecord back = readBlockRecord(in);
        EXPECT_EQ("7A", back.name);
        EXPECT_EQ(c.value3, back.value3);
        EXPECT_EQ(c.value4, back.value4);
        // value5 and value6 come back as rounded by the writing, 45.56 as 45.6 and 12.34 as 12.3,
        // while value3, value4 and value7 return unchanged.
        EXPECT_EQ(45.6, back.value5);
        EXPECT_EQ(12.3, back.value6);
        EXPECT_EQ(c.value7, back.value7);
        EXPECT_EQ("DIR", in.readKeyword().kind);  // nothing of the block is left over
    }
}

TEST(Records, ReadOverSeveralLines) {
    // A line end separates fields like a comma.
    TextReader in = readerOver(crlf({"AMO,\"3a\",1.5", "2.25,x,\"y\",1,2,z", "3,4", "DIR,1", "-2.5", "0.5,0,10"}));
    // The record readers start after the keyword, so it has to be taken first; its result is not
    // needed here.
    in.readKeyword();
    const AmoRecord amo = readAmoRecord(in);
    EXPECT_EQ("3a", amo.name);
    EXPECT_EQ(2.25, amo.value2);
    EXPECT_EQ("x", amo.text1);
    EXPECT_EQ("z", amo.text3);
    EXPECT_EQ(4, amo.value6);
    in.readKeyword();
    const DirectionRecord direction = readDirectionRecord(in);
    EXPECT_EQ(1, direction.declination);
    EXPECT_EQ(-2.5f, direction.inclination);
    EXPECT_EQ(0.5, direction.mad);
    EXPECT_EQ("0", direction.steps);  // unquoted: the steps end at the first comma
    EXPECT_EQ("10", in.readRestOfLine());
}

}  // namespace
}  // namespace vx
