// The site analysis screen: header, prompt, net, sample list, symbols and joins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "results/saved_means.h"
#include "screens/screen_fixture.h"
#include "screens/site_screen.h"

namespace vx::test {
namespace {

SiteHeader exampleHeader() {
    SiteHeader header;
    header.siteKey = 12;
    header.latitudeDegreeText = "-23,";
    header.latitudeMinutes = 15;
    header.latitudeSeconds = 30;
    header.longitudeDegreeText = "-47,";
    header.longitudeMinutes = 5;
    header.longitudeSeconds = 0;
    return header;
}

SampleRow sample(std::string name, double d, float i, double mad = 1, std::string steps = "0,100") {
    SampleRow row;
    row.name = std::move(name);
    row.declination = d;
    row.inclination = i;
    row.mad = mad;
    row.steps = std::move(steps);
    return row;
}

TEST(SiteScreen, HeaderPromptNetAndHeadingOfASiteWithoutSamples) {
    auto console = scriptedConsole("");
    GlyphCursor cursor;
    SampleTable table;
    showSite(*console, cursor, exampleHeader(), table);
    const ScreenBuffer& screen = console->screen();
    EXPECT_EQ("SITIO  12     -23,15,30N    -47,5,0E", trimmed(textRow(screen, 1)));
    EXPECT_EQ("Mude as marcas (x) usando <ENTER> e as teclas de flechas", trimmed(textRow(screen, 23)));
    EXPECT_EQ("(M)edia  (G)rava ultima media  (P)roximo  (V)olta  (F)im", trimmed(textRow(screen, 24)));
    for (int row = 2; row <= 22; ++row) EXPECT_EQ("", trimmed(textRow(screen, row))) << row;

    // The same screen drawn from the net's own numbers: ticks at x = 92, 139, 180,
    // 221, 268 and y = 113, 93, 76, 59, 39, end marks across the circle.
    auto expected = scriptedConsole("");
    expected->clearScreen();
    expected->printText("SITIO  12     -23,15,30N    -47,5,0E", true);
    expected->locateText(23, 1);
    expected->printText("Mude as marcas (x) usando <ENTER> e as teclas de flechas", true);
    expected->printText("(M)edia  (G)rava ultima media  (P)roximo  (V)olta  (F)im", false);
    expected->drawCircle(180, 76, 152);
    for (const float x : {92, 139, 180, 221, 268}) expected->drawLine(x, 73, x, 79);
    for (const float y : {113, 93, 76, 59, 39}) expected->drawLine(175, y, 185, y);
    expected->drawLine(23, 76, 33, 76);
    expected->drawLine(327, 76, 337, 76);
    expected->drawLine(180, 137, 180, 143);
    expected->drawLine(180, 9, 180, 15);
    GlyphCursor heading{1, 90};
    drawGlyphText(*expected, heading, "AMOSTRA   MAD     ETAPAS");
    EXPECT_EQ("", pixelDifferences(screen, expected->screen()));
    // The circle passes through the top and bottom of the frame.
    EXPECT_EQ(1, screen.pixel(180, 12));
    EXPECT_EQ(1, screen.pixel(180, 140));
}

TEST(SiteScreen, ProjectsDirectionsOntoTheNet) {
    struct Case {
        double d;
        float i;
        int x, y;
    };
    for (const Case& c : std::vector<Case>{{90, 30, 268, 76},
                                           {0, -30, 180, 39},
                                           {225, 60, 151, 88},
                                           {45, 0, 287, 31},
                                           {123, 90, 180, 76},
                                           {321, -90, 180, 76},
                                           {180, 0, 180, 140}}) {
        const PixelPoint at = projectSample(c.d, c.i);
        EXPECT_EQ(c.x, std::nearbyint(at.x)) << c.d << "/" << c.i;
        EXPECT_EQ(c.y, std::nearbyint(at.y)) << c.d << "/" << c.i;
    }
}

TEST(SiteScreen, SymbolCentreDashOnlyForNonNegativeInclination) {
    auto console = scriptedConsole("");
    drawSampleSymbol(*console, projectSample(90, 30), 30);   // (268, 76)
    drawSampleSymbol(*console, projectSample(0, -30), -30);  // (180, 39)
    drawSampleSymbol(*console, projectSample(45, 0), 0);     // (287, 31): 0 counts as down
    const ScreenBuffer& screen = console->screen();
    for (const auto& [x, y, dash] : std::vector<std::tuple<int, int, int>>{
             {268, 76, 1}, {180, 39, 0}, {287, 31, 1}}) {
        EXPECT_EQ(1, screen.pixel(x - 2, y)) << x;  // the circle, 5 wide and 3 high
        EXPECT_EQ(1, screen.pixel(x + 2, y)) << x;
        EXPECT_EQ(1, screen.pixel(x, y - 1)) << x;
        EXPECT_EQ(1, screen.pixel(x, y + 1)) << x;
        EXPECT_EQ(0, screen.pixel(x, y - 2)) << x;
        for (int dx = -1; dx <= 1; ++dx) EXPECT_EQ(dash, screen.pixel(x + dx, y)) << x << " " << dx;
    }
}

TEST(SiteScreen, ListRowsAndStepRangeLabels) {
    struct Case {
        SampleRow row;
        const char* text;
        const char* label;
    };
    const std::vector<Case> cases = {
        {sample("PA12-3A", 0, 0, 2.34, "0,100,200,300"), "PA12-3A   2.3   0 - 300", "(0-300)"},
        // A 9-character name meets the MAD text's sign blank; 2.25 rounds to even.
        {sample("ABCDEFGHI", 0, 0, 2.25, "100,200"), "ABCDEFGHI 2.2   100 - 200", "(100-200)"},
        {sample("B", 0, 0, 2.35, "5,10,"), "B         2.4   5 - ", "(5-)"},
        {sample("C", 0, 0, 0.04, ",7"), "C         0      - 7", "(-7)"},
        // A single step is its own first and last step.
        {sample("X", 0, 0, 7, "300"), "X         7     300 - 300", "(300-300)"},
        {sample("Y", 0, 0, 7, ""), "Y         7      - ", "(-)"},
        // Too long for the columns: no filling blanks, nothing cut.
        {sample("LONGNAME123", 0, 0, 12345.67, "1,2"), "LONGNAME123 12345.71 - 2", "(1-2)"},
    };
    for (const Case& c : cases) {
        const SampleListRow row = sampleListRow(c.row);
        EXPECT_EQ(c.text, row.text);
        EXPECT_EQ(c.label, row.stepRangeLabel);
    }
}

TEST(SiteScreen, ListPlacesSamplesInTwoColumnsAndFillsTheLabels) {
    SampleTable table;
    for (int k = 1; k <= 62; ++k) {
        // Different names, and a previous sample without comma must not lend its commas.
        const std::string steps = k % 2 == 0 ? std::to_string(k * 10) : std::string("0,").append(std::to_string(k));
        table.rows.push_back(sample(std::string("S").append(std::to_string(k)), 3.0 * k, 20, k / 10.0, steps));
    }
    auto console = scriptedConsole("");
    GlyphCursor cursor;
    showSite(*console, cursor, exampleHeader(), table);

    auto expected = scriptedConsole("");
    showPrompt(*expected);  // the prompt rows lie under the last rows of the list
    GlyphCursor at{1, 90};
    drawGlyphText(*expected, at, "AMOSTRA   MAD     ETAPAS");
    for (int k = 1; k <= 62; ++k) {
        // Rows 2 to 29 of column 90, then rows 1 to 33 of column 126; 62 wraps to row 1.
        at = k <= 28 ? GlyphCursor{k + 1.0, 90} : GlyphCursor{k - 28.0, 126};
        if (k == 62) at.row = 1;
        drawGlyphText(*expected, at, sampleListRow(table.rows[k - 1]).text);
    }
    EXPECT_EQ("", pixelDifferences(console->screen(), expected->screen(), 340, 0, 639, 197));
    EXPECT_EQ("S28       2.8   280 - 280", sampleListRow(table.rows[27]).text);
    EXPECT_EQ("S29       2.9   0 - 29", sampleListRow(table.rows[28]).text);
    EXPECT_EQ("(0-61)", table.rows[60].stepRangeLabel);
    EXPECT_EQ("(620-620)", table.rows[61].stepRangeLabel);
}

TEST(SiteScreen, GatheredDrawingShowsWhatDrawingInTurnShows) {
    // Sites of every shape: one direction, joins within and across samples and
    // hemispheres, list rows past the last place (wrapping onto row 1), rows too long
    // for the screen, and directions off the net whose cleared centres fall on the list.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(11);
    const auto site = [&](std::size_t count, int names, float inclinationReach, bool longTexts) {
        SampleTable table;
        for (std::size_t k = 0; k < count; ++k) {
            std::string name = "PA1-" + std::to_string(random() % static_cast<unsigned>(names));
            std::string steps = std::to_string(random() % 700);
            for (unsigned more = random() % 3; more > 0; --more) steps.append(",").append(std::to_string(random() % 700));
            if (longTexts && random() % 3 == 0) {
                name += std::string(random() % 30, 'N');
                steps += "," + std::string(random() % 60, '9');
            }
            const float inclination =
                static_cast<float>(static_cast<double>(random() % 20001) / 10000.0 - 1.0) * inclinationReach;
            table.rows.push_back(sample(name, static_cast<double>(random() % 3600) / 10.0, inclination,
                                        static_cast<double>(random() % 300) / 10.0, steps));
        }
        return table;
    };
    std::vector<SampleTable> sites = {
        {},
        site(1, 1, 90, false),
        site(1, 1, 0, false),
        site(2, 1, 90, false),
        site(40, 2, 90, false),
        site(300, 1, 90, false),
        site(300, 4, 90, true),
        site(200, 3, 400, false),  // far off the net, over the list
        site(200, 1, 400, true),
    };
    // Many directions drawn from a few, as a large site repeats them: the same symbols
    // and paths again and again, some of them over centres cleared in between.
    SampleTable inLine;  // on one diameter: paths run over the other symbols' centres
    for (const float inclination : {-75.0f, -50.0f, -25.0f, 25.0f, 50.0f, 75.0f})
        for (const double declination : {0.0, 180.0}) inLine.rows.push_back(sample("A1", declination, inclination));
    for (const SampleTable& few : {site(12, 2, 90, false), site(12, 2, 20, false), inLine}) {
        SampleTable repeated;
        for (int k = 0; k < 3000; ++k) repeated.rows.push_back(few.rows[random() % few.rows.size()]);
        sites.push_back(repeated);
    }
    // Many directions of their own values on a few pixels, as a dense site of measured
    // directions puts them: the same symbols from different numbers, some halfway
    // between two pixels, with cleared centres among them.
    SampleTable dense;
    for (int k = 0; k < 3000; ++k) {
        const double declination = 40 + static_cast<double>(random() % 4001) / 1000.0;
        const float inclination = static_cast<float>(k % 5 == 0 ? -1 : 1) *
                                  (30.0f + static_cast<float>(random() % 3001) / 1000.0f);
        std::string name = "A";
        name += std::to_string(random() % 40);  // appended: GCC -O3 warns falsely of "A" + a string
        dense.rows.push_back(sample(name, declination, inclination));
    }
    sites.push_back(dense);
    SampleTable odd;
    odd.rows = {sample("A1", 10, nan), sample("A1", nan, 20), sample("A1", 200, -300), sample("A1", 90, -280),
                sample("A1", 80, 20), sample("A1", 95, -291), sample("A1", 1e30, -1e30f), sample("A1", 0, -0.0f)};
    sites.push_back(odd);
    for (std::size_t n = 0; n < sites.size(); ++n) {
        SampleTable fastTable = sites[n], referenceTable = sites[n];
        auto fast = scriptedConsole(""), reference = scriptedConsole("");
        GlyphCursor fastCursor, referenceCursor;
        showSiteBy(*fast, fastCursor, exampleHeader(), fastTable, Route::Fast);
        showSiteBy(*reference, referenceCursor, exampleHeader(), referenceTable, Route::Reference);
        EXPECT_EQ("", pixelDifferences(fast->screen(), reference->screen())) << "site " << n;
        EXPECT_TRUE(fast->screen().lit == reference->screen().lit) << "site " << n;
        EXPECT_TRUE(fast->screen().text == reference->screen().text) << "site " << n;
        EXPECT_TRUE(fastCursor.row == referenceCursor.row && fastCursor.column == referenceCursor.column)
            << "site " << n;
        for (std::size_t k = 0; k < fastTable.rows.size(); ++k)
            ASSERT_EQ(stepRangeLabel(fastTable.rows[k].steps), fastTable.rows[k].stepRangeLabel) << "site " << n;
    }
}

struct JoinCase {
    const char* name;
    double dp;
    float ip;
    double d;
    float i;
    bool crosses;
    float xm, ym;  // the crossing point on the primitive circle
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

class SiteScreenJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(SiteScreenJoin, JoinsDirectionsOfOneSample) {
    const JoinCase& c = GetParam();
    SampleTable joined;
    joined.rows = {sample("A1", c.dp, c.ip), sample("A1", c.d, c.i)};
    auto console = scriptedConsole("");
    GlyphCursor cursor;
    showSite(*console, cursor, exampleHeader(), joined);

    // The same directions under two names, with the expected path drawn over them.
    SampleTable apart;
    apart.rows = {sample("A1", c.dp, c.ip), sample("B1", c.d, c.i)};
    auto expected = scriptedConsole("");
    showSite(*expected, cursor, exampleHeader(), apart);
    const PixelPoint p = projectSample(c.dp, c.ip), q = projectSample(c.d, c.i);
    const float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
    const float qx = static_cast<float>(q.x), qy = static_cast<float>(q.y);
    if (c.crosses) {
        expected->drawLine(px, py, c.xm, c.ym, kForeground, 0x8888);
        expected->drawLine(c.xm, c.ym, qx, qy, kForeground, 0x5555);
    } else {
        expected->drawLine(px, py, qx, qy, kForeground, 0x5555);
    }
    drawSampleSymbol(*expected, q, c.i);
    drawSampleSymbol(*expected, p, c.ip);
    EXPECT_EQ("", pixelDifferences(console->screen(), expected->screen(), 0, 0, 339, 199));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SiteScreenJoin,
    testing::Values(JoinCase{"SameHemisphere", 90, 30, 45, 0, false, 0, 0},
                    JoinCase{"UpperHemisphere", 200, -30, 260, -60, false, 0, 0},
                    JoinCase{"CrossesAtTheTop", 350, 10, 10, -10, true, 180, 12},
                    JoinCase{"CrossesAtTheBottom", 170, -10, 190, 10, true, 180, 140},
                    JoinCase{"HalfCircleApartTakesNothingOff", 0, 20, 180, -20, true, 332, 76}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx::test
