// The result lines of M as they stand on the text grid: the four mean lines from
// column 1 of rows 19 to 22, the pole line from column 24 of row 19, the notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/run_values.h"
#include "headless/scripted_console.h"
#include "screens/result_lines.h"
#include "stats/pole.h"

namespace vx {
namespace {

struct Dir {
    double declination;
    float inclination;
    double mad = 0;
};

MeanResult meanOf(const std::vector<Dir>& dirs) {
    SampleTable table;
    for (const Dir& d : dirs) {
        SampleRow row;
        row.declination = d.declination;
        row.inclination = d.inclination;
        row.mad = d.mad;
        row.mark = 1;
        table.rows.push_back(row);
    }
    MeanResult mean;
    EXPECT_TRUE(computeMean(table, mean));
    return mean;
}

// Row r of the text grid without its trailing blanks.
std::string rowText(const Console& console, int row) {
    std::string text;
    for (int column = 1; column <= kTextColumns; ++column) text += console.screen().textAt(row, column);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::vector<std::string> resultRows(const Console& console) {
    return {rowText(console, 19), rowText(console, 20), rowText(console, 21),
            rowText(console, 22)};
}

class ResultLines : public testing::Test {
protected:
    ResultLines() { console.setGraphicsMode(); }
    ScriptedConsole console{{}};
};

TEST_F(ResultLines, WorkedExampleWithItsPole) {
    MeanResult mean = meanOf({{10, 45.0f}, {20, 50.0f}, {15, 40.0f}});
    showMean(console, mean);
    SiteHeader site;
    site.latitude = 40.0;
    site.longitude = 10.0;
    computePole(site, mean);
    showPole(console, mean);
    const std::vector<std::string> expected = {
        "Media:  14.8  45.1     Polo:  142.8  71.8",
        "Alfa 95=   9.3",
        "R=   2.9888",
        "K= 178.0092",
    };
    EXPECT_EQ(expected, resultRows(console));
    // Each line ends with a line end: the cursor waits at column 1 of the row below.
    EXPECT_EQ(20, console.screen().cursorRow);
    EXPECT_EQ(1, console.screen().cursorColumn);
}

TEST_F(ResultLines, SingleDirectionShowsKInItsOverflowForm) {
    showMean(console, meanOf({{5, -32.7f, 4.46}}));
    const std::vector<std::string> expected = {
        "Media:   5.0 -32.7",
        "Alfa 95=   4.5",
        "R=   1.0000",
        "K=%100000.0000",
    };
    EXPECT_EQ(expected, resultRows(console));
}

TEST_F(ResultLines, DegenerateSetsShowFiniteNumbers) {
    // Coincident directions: K at the largest single, in the exponent overflow form.
    showMean(console, meanOf({{0, 0.0f}, {0, 0.0f}, {0, 0.0f}}));
    EXPECT_EQ("Alfa 95=   0.0", rowText(console, 20));
    EXPECT_EQ("R=   3.0000", rowText(console, 21));
    EXPECT_EQ("K=% 340.2823E+36", rowText(console, 22));

    // Two directions 60 degrees apart: the cone covers the sphere.
    console.clearScreen();
    showMean(console, meanOf({{0, 0.0f}, {60, 0.0f}}));
    EXPECT_EQ("Alfa 95= 180.0", rowText(console, 20));

    // Opposite directions: the resultant is the zero-divisor guard.
    console.clearScreen();
    showMean(console, meanOf({{0, 30.0f}, {180, -30.0f}}));
    EXPECT_EQ("Alfa 95= 180.0", rowText(console, 20));
    EXPECT_EQ("R=   0.0000", rowText(console, 21));
    EXPECT_EQ("K=   0.5000", rowText(console, 22));
}

TEST_F(ResultLines, DeclinationsStraddlingNorthShowNearZero) {
    showMean(console, meanOf({{350, -30.0f}, {10, -35.0f}, {5, -25.0f}, {355, -40.0f}}));
    EXPECT_EQ("Media:   0.1 -32.7", rowText(console, 19));
}

TEST_F(ResultLines, SouthernWesternPole) {
    MeanResult mean;
    mean.declination = 350.0 * kDegToRad;
    mean.inclination = -40.0 * kDegToRad;
    SiteHeader site;
    site.latitude = -23.5;
    site.longitude = -46.6;
    computePole(site, mean);
    showPole(console, mean);
    EXPECT_EQ(std::string(23, ' ') + "Polo:  226.0  80.8", rowText(console, 19));
}

TEST_F(ResultLines, NoSampleNoticeStandsAtRowNineteen) {
    showNoSampleNotice(console);
    EXPECT_EQ("Nenhuma amostra marcada", rowText(console, 19));
    EXPECT_EQ("", rowText(console, 20));
    EXPECT_EQ(20, console.screen().cursorRow);
}

}  // namespace
}  // namespace vx
