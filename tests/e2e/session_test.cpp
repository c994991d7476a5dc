// A whole working session through the real program: selection, marking, M, G, P,
// F, with pictures of every screen checked and the rewritten data file compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/scripted_console.h"
#include "screens/glyph_font.h"
#include "screens/screen_fixture.h"
#include "screens/site_screen.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

// Three sites; 12 and 14 are selected. Site 12 holds the three directions of the
// Fisher worked example (3a first step, 3b, 3c) and a second, upward direction of 3a
// that the net joins to the first across the primitive circle.
const std::string kData = crlf({
    "COL,PA,1,Teste",
    "SIT,12,15,6,85,-23,15,30,-47,5,0,760.04,1.25",
    "BLO,12,1,10,5,3,45.56,12.34,7",
    "AMO,3a,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,350,-20,1.5,\"30,40\"",
    "DIR,10,45,2.1,\"0,20\"",
    "AMO,3b,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,20,50,3,\"0,30\"",
    "AMO,3c,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,15,40,4,\"300\"",
    "SIT,13,1,1,90,-1,0,0,-2,0,0,0,0",
    "BLO,13,1,2,3,4,5,6,7",
    "AMO,1a,1,2,x,y,1,2,z,3,4",
    "DIR,200,10,2,\"0,10\"",
    "SIT,14,1,1,90,-1,0,0,-2,0,0,0,0",
    "BLO,14,1,2,3,4,5,6,7",
    "AMO,2a,1,2,x,y,1,2,z,3,4",
    "DIR,100,-30,5.5,\"0,100\"",
    "DIR,110,-35,2.5,\"100,200\"",
});

const std::string kMerged = crlf({
    "\"COL\" \"PA\" 1 \"Teste\"",
    "\"SIT\" 12 15,6,85 -23,15,30 -47,5,0 760,1.2",
    "\"MED\" 14.8,45.1 9.300000000000001 \"12-3a(0-20),12-3b(0-30),12-3c(300-300)\"",
    "\"BLO\" \"12\" 1 10,05 3 45.6,12.3 7 ",
    "\"AMO\" \"3a\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 350,-20,1.5,\"30,40\"",
    "\"DIR\" 10,45,2.1,\"0,20\"",
    "\"AMO\" \"3b\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 20,50,3,\"0,30\"",
    "\"AMO\" \"3c\" 1.5 2.25 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 15,40,4,\"300\"",
    "\"SIT\" 13 1,1,90 -1,0,0 -2,0,0 0,0",
    "\"BLO\" \"13\" 1 2,03 4 5,6 7 ",
    "\"AMO\" \"1a\" 1 2 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 200,10,2,\"0,10\"",
    "\"SIT\" 14 1,1,90 -1,0,0 -2,0,0 0,0",
    "\"MED\" 100,-30 5.5 \"14-2a(0-100)\"",
    "\"BLO\" \"14\" 1 2,03 4 5,6 7 ",
    "\"AMO\" \"2a\" 1 2 \"x\" \"y\",1,2 \"z\",3,4",
    "\"DIR\" 100,-30,5.5,\"0,100\"",
    "\"DIR\" 110,-35,2.5,\"100,200\"",
});

const std::string kKeys = R"(# selection: mark 12, skip 13, mark 14
Shot:select-start.txt
Enter Down Enter Shot:select.pbm C
# site 12: mark rows 1, 3 and 4 (after Enter the cursor moves on at the next key,
# which acts too: Right then moves two rows in all)
Shot:site12.txt Shot:site12.pbm
Enter Right Enter Enter
M Shot:mean12.txt G Shot:after12.txt
P
# site 14: one direction, its own mean
Shot:site14.txt Enter Shot:marked14.pbm
M Shot:mean14.txt G
F
)";

constexpr const char* kSelectPrompt =
    "Selecione (x) os sitios usando <ENTER> e as teclas de flechas; (C) continua:";
constexpr const char* kPrompt1 = "Mude as marcas (x) usando <ENTER> e as teclas de flechas";
constexpr const char* kPrompt2 = "(M)edia  (G)rava ultima media  (P)roximo  (V)olta  (F)im";

/// The pixels of a binary PBM picture of the screen.
ScreenBuffer pbmScreen(const std::string& bytes) {
    ScreenBuffer screen;
    const std::string header = "P4\n640 200\n";
    EXPECT_EQ(header, bytes.substr(0, header.size()));
    EXPECT_EQ(header.size() + 80 * 200, bytes.size());
    if (bytes.size() != header.size() + 80 * 200) return screen;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const auto byte = static_cast<unsigned char>(bytes[header.size() + y * 80 + x / 8]);
            screen.pixels[y * kScreenWidth + x] = (byte >> (7 - x % 8)) & 1;
        }
    return screen;
}

std::vector<std::string> textShot(const TempDir& dir, const std::string& name) {
    std::vector<std::string> lines = shotLines(readFile(dir.file(name)));
    EXPECT_EQ(25u, lines.size()) << name;
    lines.resize(25);
    for (auto& line : lines) line = trimmed(line);
    return lines;
}

/// The x mark pixels of the cell with top-left (x, y).
void plotCrossMark(Console& console, float x, float y) {
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {1, 2}, {0, 3}, {2, 3}})
        console.plotPoint(x + dx, y + dy);
}

SiteHeader header(double key, const char* latitude, double lm, double ls, const char* longitude,
                  double om, double os) {
    SiteHeader h;
    h.siteKey = key;
    h.latitudeDegreeText = latitude;
    h.latitudeMinutes = lm;
    h.latitudeSeconds = ls;
    h.longitudeDegreeText = longitude;
    h.longitudeMinutes = om;
    h.longitudeSeconds = os;
    return h;
}

SampleRow row(const char* name, double d, float i, double mad, const char* steps) {
    SampleRow r;
    r.name = name;
    r.declination = d;
    r.inclination = i;
    r.mad = mad;
    r.steps = steps;
    return r;
}

TEST(Session, SelectMarkMeanSaveNextAndFinish) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    const ProgramResult result = runWithKeys(dir, kKeys, "dados.txt");
    ASSERT_EQ(0, result.exitStatus) << result.err;

    // Selection: the prompt, the three labels, x marks on the first and third slots.
    EXPECT_EQ(kSelectPrompt, textShot(dir, "select-start.txt")[0]);
    {
        auto expected = scriptedConsole("");
        expected->printText(kSelectPrompt, true);
        for (int d = 0; d < 3; ++d) {
            GlyphCursor at{3.0 + d, 2};
            drawGlyphText(*expected, at, std::to_string(12 + d));
        }
        plotCrossMark(*expected, 0, 12);
        plotCrossMark(*expected, 0, 24);
        EXPECT_EQ("", pixelDifferences(pbmScreen(readFile(dir.file("select.pbm"))), expected->screen()));
    }

    // Site 12: header, prompt; its directions ordered by their steps within 3a.
    const std::vector<std::string> site12 = textShot(dir, "site12.txt");
    EXPECT_EQ("SITIO  12     -23,15,30N    -47,5,0E", site12[0]);
    EXPECT_EQ(kPrompt1, site12[22]);
    EXPECT_EQ(kPrompt2, site12[23]);
    {
        auto expected = scriptedConsole("");
        GlyphCursor cursor;
        SampleTable table;
        table.rows = {row("PA12-3a", 10, 45, 2.1, "0,20"), row("PA12-3a", 350, -20, 1.5, "30,40"),
                      row("PA12-3b", 20, 50, 3, "0,30"), row("PA12-3c", 15, 40, 4, "300")};
        showSite(*expected, cursor, header(12, "-23,", 15, 30, "-47,", 5, 0), table);
        const ScreenBuffer shot = pbmScreen(readFile(dir.file("site12.pbm")));
        EXPECT_EQ("", pixelDifferences(shot, expected->screen()));
        // The list as the user reads it, and the path of 3a over the top of the circle.
        GlyphCursor at{2, 90};
        auto list = scriptedConsole("");
        for (const char* text : {"PA12-3a   2.1   0 - 20", "PA12-3a   1.5   30 - 40",
                                 "PA12-3b   3     0 - 30", "PA12-3c   4     300 - 300"})
            drawGlyphText(*list, at, text);
        EXPECT_EQ("", pixelDifferences(shot, list->screen(), 340, 6, 639, 29));
        EXPECT_EQ(1, shot.pixel(180, 12));
    }

    // M: the mean of rows 1, 3 and 4 and its pole; G dismissed it and saved it.
    const std::vector<std::string> mean12 = textShot(dir, "mean12.txt");
    EXPECT_EQ("Media:  14.8  45.1     Polo:  329.8  38.1", mean12[18]);
    EXPECT_EQ("Alfa 95=   9.3", mean12[19]);
    EXPECT_EQ("R=   2.9888", mean12[20]);
    EXPECT_EQ("K= 178.0092", mean12[21]);
    EXPECT_EQ("", mean12[22]);
    EXPECT_EQ("", mean12[23]);
    const std::vector<std::string> after12 = textShot(dir, "after12.txt");
    for (int r = 19; r <= 22; ++r) EXPECT_EQ("", after12[r - 1]) << r;
    EXPECT_EQ(kPrompt1, after12[22]);
    EXPECT_EQ(kPrompt2, after12[23]);

    // P passed over the unselected site 13.
    EXPECT_EQ("SITIO  14     -1,0,0N    -2,0,0E", textShot(dir, "site14.txt")[0]);
    {
        auto expected = scriptedConsole("");
        GlyphCursor cursor;
        SampleTable table;
        table.rows = {row("PA14-2a", 100, -30, 5.5, "0,100"), row("PA14-2a", 110, -35, 2.5, "100,200")};
        showSite(*expected, cursor, header(14, "-1,", 0, 0, "-2,", 0, 0), table);
        // Enter: a box round the symbol, x marks in both cursor cells of row 1.
        const PixelPoint at = projectSample(100, -30);
        expected->drawBox(static_cast<float>(at.x - 4), static_cast<float>(at.y - 2),
                          static_cast<float>(at.x + 4), static_cast<float>(at.y + 2));
        plotCrossMark(*expected, 352, 6);
        plotCrossMark(*expected, 416, 6);
        EXPECT_EQ("", pixelDifferences(pbmScreen(readFile(dir.file("marked14.pbm"))), expected->screen()));
    }
    const std::vector<std::string> mean14 = textShot(dir, "mean14.txt");
    EXPECT_EQ("Media: 100.0 -30.0     Polo:  104.5  -9.3", mean14[18]);
    EXPECT_EQ("Alfa 95=   5.5", mean14[19]);

    // F: both means merged after their sites; no scratch file is left.
    EXPECT_EQ(kMerged, readFile(dir.file("dados.txt")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$2")));
}

// G without a mean of this visit saves nothing: after M and G at site 12, P and G at
// site 14 and F merge the one mean only.
TEST(Session, SaveWithoutAMeanAtThisSiteWritesNothing) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    const ProgramResult result = runWithKeys(
        dir, "Enter Down Enter C  Enter Right Enter Enter M G  P G Shot:notice.txt x F\n", "dados.txt");
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ("Calcule a media (M) antes de gravar", textShot(dir, "notice.txt")[18]);
    std::string expected = kMerged;
    const std::string med14 = "\"MED\" 100,-30 5.5 \"14-2a(0-100)\"\r\n";
    expected.erase(expected.find(med14), med14.size());
    EXPECT_EQ(expected, readFile(dir.file("dados.txt")));
}

}  // namespace
}  // namespace vx::test
