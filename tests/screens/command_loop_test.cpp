// The command loop of the site analysis screen.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "datafile/site_index.h"
#include "frame/run_values.h"
#include "results/saved_means.h"
#include "screens/command_loop.h"
#include "screens/result_lines.h"
#include "screens/screen_fixture.h"
#include "screens/site_screen.h"
#include "stats/fisher.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

// The two prompt lines stand on screen rows 23 and 24, so they are found at indexes 22 and 23 of
// shotLines. They are compared trimmed, because only the wording counts here.
constexpr const char* kPrompt1 = "Mude as marcas (x) usando <ENTER> e as teclas de flechas";
constexpr const char* kPrompt2 = "(M)edia  (G)rava ultima media  (P)roximo  (V)olta  (F)im";
constexpr const char* kSaveNotice = "Calcule a media (M) antes de gravar";

// The mark is left as SampleRow makes it. The tests count on that being 0, since every mark they
// expect must come from an Enter in the key script.
SampleRow sample(std::string name, double d, float i, double mad = 1.5, std::string steps = "0,100") {
    SampleRow row;
    row.name = std::move(name);
    row.declination = d;
    row.inclination = i;
    row.mad = mad;
    row.steps = std::move(steps);
    return row;
}

/// n samples spread round the net at inclination 40, away from its ticks.
std::vector<SampleRow> spreadSamples(int n) {
    // Dividing by n + 1 keeps the last sample from coming round to the first: three samples lie at
    // 97, 187 and 277 degrees. The inclination matters to the box test, where a tick under a
    // symbol could light a pixel that the box should have lit.
    std::vector<SampleRow> rows;
    for (int k = 1; k <= n; ++k)
        rows.push_back(sample("PA1-" + std::to_string(k), 360.0 * k / (n + 1) + 7, 40));
    return rows;
}

/// One site on the screen, its command loop driven by a key script.
struct LoopFixture {
    // The site number gives the key, 10 times itself, and the flag site > 1: site 2 has key 20 and
    // the flag set. The rows and header values are filled in after run is built and are still seen
    // through it, so run refers to the fixture's members and must not outlive them.
    LoopFixture(const std::string& keys, std::vector<SampleRow> rows, std::size_t site = 1)
        : console(scriptedConsole(keys)),
          run{*console, files, glyph, header, samples, mean, 10.0 * site, site > 1, false, {}, nullptr, {}} {
        header.siteKey = 10.0 * site;
        header.latitude = 40;
        header.longitude = 10;
        samples.rows = std::move(rows);
    }
    SiteExit start() {
        // The site has to be drawn before the loop starts, with the same glyph cursor, because the
        // loop only changes marks, cursor and messages on a screen that already shows the site.
        showSite(run.console, run.glyph, run.header, run.samples);
        return runCommandLoop(run);
    }
    std::vector<double> marks() const {
        std::vector<double> result;
        for (const SampleRow& row : run.samples.rows) result.push_back(row.mark);
        return result;
    }
    std::string savedMeans() { return files.text(kSavedMeansFile); }

    MemoryFileSystem files;
    std::unique_ptr<ScriptedConsole> console;
    SiteHeader header;
    SampleTable samples;
    MeanResult mean;
    GlyphCursor glyph;
    // Must stay the last member: members are built in the order of declaration, and this one's
    // initializer dereferences console and binds to the others.
    SiteVisit run;
};

struct KeysCase {
    const char* name;
    int samples;
    std::string keys;
    // The marks expected after the script, one for each sample in row order.
    std::vector<double> marks;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

class CommandLoopKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(CommandLoopKeys, MoveTheCursorAndToggleMarks) {
    const KeysCase& c = GetParam();
    // The added F ends the loop, so the scripts of the cases need no leaving key of their own.
    LoopFixture fixture(c.keys + " F", spreadSamples(c.samples));
    EXPECT_EQ(SiteExit::Finish, fixture.start());
    EXPECT_EQ(c.marks, fixture.marks());
}

// Every script starts on the first row. In UpCancelsThePendingMove, Enter marks row 1, Up stays
// there instead of wrapping, and the second Enter unmarks it. In PendingAndRightMoveTwoRows the
// pending move reaches row 2 and Right goes on to row 3. Four Enters on three rows come back to
// row 1 and unmark it, which leaves 0, 1, 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, CommandLoopKeys,
    testing::Values(KeysCase{"Down", 3, "Down Enter", {0, 1, 0}},
                    KeysCase{"UpWrapsToTheLast", 3, "Up Enter", {0, 0, 1}},
                    KeysCase{"DownWrapsToTheFirst", 3, "Down Down Down Enter", {1, 0, 0}},
                    KeysCase{"PlusAndRight", 3, "+ Right Enter", {0, 0, 1}},
                    KeysCase{"MinusAndLeft", 3, "- Left Enter", {0, 1, 0}},
                    KeysCase{"OneSampleStays", 1, "Down Up Right Left + - Enter", {1}},
                    // After Enter the cursor moves down at the next key handling, and
                    // that key acts too.
                    KeysCase{"EnterTwiceMarksTheNext", 3, "Enter Enter", {1, 1, 0}},
                    KeysCase{"PendingAndDownMoveOneRow", 3, "Enter Down Enter", {1, 1, 0}},
                    KeysCase{"PendingTakenByAnIdlePass", 3, "Enter Idle Enter", {1, 1, 0}},
                    KeysCase{"UpCancelsThePendingMove", 3, "Enter Up Enter", {0, 0, 0}},
                    KeysCase{"PendingAndRightMoveTwoRows", 3, "Enter Right Enter", {1, 0, 1}},
                    KeysCase{"EnterRunsDownAndWraps", 3, "Enter Enter Enter Enter", {0, 1, 1}}),
    [](const testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.name); });

struct CellCase {
    int samples;
    std::string keys;  // leaves the cursor on the last sample's row, marked
    // The expected values follow the list's layout: up to sample 28 the cells are at y = 6 times
    // the sample's number, so 28 gives 168. Sample 29 starts the second column at y 0, 61 is at
    // (61 - 29) * 6 = 192, and 62 is at y 0 of that same column again.
    int x1, x2, y;     // top-left pixels of its two cursor cells
};

TEST(CommandLoop, CursorCellsShowTheMarkAndEnterBoxesTheSymbol) {
    for (const CellCase& c : std::vector<CellCase>{{1, "Enter", 352, 416, 6},
                                                   {28, "Up Enter", 352, 416, 168},
                                                   {29, "Up Enter", 496, 560, 0},
                                                   {61, "Up Enter", 496, 560, 192},
                                                   {62, "Up Enter", 496, 560, 0}}) {
        LoopFixture fixture(c.keys + " F", spreadSamples(c.samples));
        fixture.start();
        const ScreenBuffer& screen = fixture.console->screen();
        // Stops here if the script did not end on the last row, as the pixel checks below would
        // then look at the wrong cells.
        ASSERT_EQ(1, fixture.run.samples.rows.back().mark) << c.samples;
        for (const int x : {c.x1, c.x2}) {
            // The x mark stays; the ">" drawn over it has been taken away again.
            for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {1, 2}, {0, 3}, {2, 3}})
                EXPECT_EQ(1, screen.pixel(x + dx, c.y + dy)) << c.samples << " at " << x;
            for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}}) {
                EXPECT_EQ(0, screen.pixel(x + dx, c.y + dy)) << c.samples << " at " << x;
                // A pixel that is off now but set in lit tells a ">" that was drawn and erased
                // from one that was never drawn. The pixels checked for ">" and for the x have
                // none in common.
                EXPECT_EQ(1, screen.lit[(c.y + dy) * kScreenWidth + x + dx]) << c.samples << " at " << x;
            }
        }
        const SampleRow& row = fixture.run.samples.rows.back();
        const PixelPoint at = projectSample(row.declination, row.inclination);
        const int x = static_cast<int>(std::nearbyint(at.x)), y = static_cast<int>(std::nearbyint(at.y));
        // Two opposite corners, the middle of the top edge and the middle of the left edge stand
        // for the whole box, which reaches 4 pixels sideways and 2 up and down from the rounded
        // centre.
        for (const auto& [bx, by] : std::vector<std::pair<int, int>>{{x - 4, y - 2}, {x + 4, y + 2}, {x, y - 2}, {x - 4, y}})
            EXPECT_EQ(1, screen.pixel(bx, by)) << c.samples << " box at " << bx << "," << by;
    }
}

TEST(CommandLoop, UnmarkingLeavesTheScreenAsBefore) {
    LoopFixture untouched("F", spreadSamples(3));
    untouched.start();
    // Up cancels the move pending after the first Enter, so the second Enter unmarks the same
    // sample and the cursor ends where the untouched loop has it.
    LoopFixture toggled("Enter Up Enter F", spreadSamples(3));
    toggled.start();
    EXPECT_EQ((std::vector<double>{0, 0, 0}), toggled.marks());
    EXPECT_EQ("", pixelDifferences(toggled.console->screen(), untouched.console->screen()));
}

/// Marks samples 1 to 3 (the worked example of the Fisher mean) at a site at 40 N 10 E.
std::vector<SampleRow> exampleSamples() {
    // The step lists differ on purpose: the saved list gives the first and last step, so "0,10,20"
    // becomes 0-20 and the single "300" becomes 300-300. The fourth sample points far from the
    // others and would change the mean if it were marked before M.
    return {sample("PA1-1a", 10, 45, 1.5, "0,10,20"), sample("PA1-1b", 20, 50, 2, "5,15"),
            sample("PA1-2", 15, 40, 3, "300"), sample("PA1-3", 200, -10)};
}

TEST(CommandLoop, MeanIsShownUntilAKeyThatThenActs) {
    TempDir dir;
    // The idle passes before the first shot show that only a key ends the display of the mean, not
    // the passing of time.
    LoopFixture fixture("Enter Enter Enter M Idle:2 Shot:" + dir.file("mean.txt") + " G Shot:" +
                            dir.file("after.txt") + " G F",
                        exampleSamples());
    EXPECT_EQ(SiteExit::Finish, fixture.start());

    const std::vector<std::string> mean = shotLines(readFile(dir.file("mean.txt")));
    ASSERT_EQ(25u, mean.size());
    EXPECT_EQ("Media:  14.8  45.1     Polo:  142.8  71.8", trimmed(mean[18]));
    EXPECT_EQ("Alfa 95=   9.3", trimmed(mean[19]));
    EXPECT_EQ("R=   2.9888", trimmed(mean[20]));
    // K is (N - 1) / (N - R), taken from the unrounded R: 2 / 0.011235 gives 178.01, while the
    // 2.9888 shown would give 178.57.
    EXPECT_EQ("K= 178.0092", trimmed(mean[21]));
    EXPECT_EQ("", trimmed(mean[22]));  // the prompt gives way while the mean is shown
    EXPECT_EQ("", trimmed(mean[23]));

    const std::vector<std::string> after = shotLines(readFile(dir.file("after.txt")));
    ASSERT_EQ(25u, after.size());
    // Rows count from 1 and the vector from 0. These four rows held the mean and must be blank
    // once G has dismissed it.
    for (int row = 19; row <= 22; ++row) EXPECT_EQ("", trimmed(after[row - 1])) << row;
    EXPECT_EQ(kPrompt1, trimmed(after[22]));
    EXPECT_EQ(kPrompt2, trimmed(after[23]));

    // G that dismissed the mean saved it, and G once more saves the same record again.
    EXPECT_TRUE(fixture.run.meanSavable);
    EXPECT_EQ("1-1a(0-20),1-1b(5-15),1-2(300-300)", fixture.run.meanSampleList);
    const std::string line = savedMeanLine(10, fixture.run.mean, fixture.run.meanSampleList);
    EXPECT_EQ(line + line, fixture.savedMeans());
}

TEST(CommandLoop, KeyThatDismissesTheMeanActsAsACommand) {
    {
        // ENTER toggles the current sample: after three marks the cursor is on sample 4.
        LoopFixture fixture("Enter Enter Enter M Enter F", exampleSamples());
        fixture.start();
        EXPECT_EQ((std::vector<double>{1, 1, 1, 1}), fixture.marks());
    }
    {
        // P both dismisses the mean and leaves the site. The mean is lost, since nothing but G
        // writes it to the file.
        LoopFixture fixture("Enter M P", exampleSamples());
        EXPECT_EQ(SiteExit::Next, fixture.start());
        EXPECT_EQ("", fixture.savedMeans());
    }
    {
        // M again shows the same mean again; the list is that of the marks at M.
        TempDir dir;
        // The last Enter marks PA1-1b after the list was made, so a list built from the current
        // marks would show two samples. With one sample marked at M, the mean is that sample's own
        // direction, 10 and 45.
        LoopFixture fixture("Enter M m Shot:" + dir.file("again.txt") + " Enter F", exampleSamples());
        fixture.start();
        EXPECT_EQ("Media:  10.0  45.0     Polo:  155.2  74.2",
                  trimmed(shotLines(readFile(dir.file("again.txt")))[18]));
        EXPECT_EQ("1-1a(0-20)", fixture.run.meanSampleList);
    }
}

TEST(CommandLoop, MeanWithoutMarkedSamplesShowsTheNotice) {
    TempDir dir;
    LoopFixture fixture("M Shot:" + dir.file("m.txt") + " G Shot:" + dir.file("g.txt") + " Enter F",
                        exampleSamples());
    fixture.start();
    EXPECT_EQ(kNoSampleNotice, trimmed(shotLines(readFile(dir.file("m.txt")))[18]));
    // No mean was made, so G saves nothing: it asks for M first.
    const std::vector<std::string> g = shotLines(readFile(dir.file("g.txt")));
    EXPECT_EQ(kSaveNotice, trimmed(g[18]));
    EXPECT_EQ("", trimmed(g[22]));
    // An M that finds no marked sample must leave this false, or G would write a record of zeros.
    EXPECT_FALSE(fixture.run.meanSavable);
    EXPECT_EQ("", fixture.savedMeans());
    EXPECT_EQ((std::vector<double>{1, 0, 0, 0}), fixture.marks());  // Enter cleared the notice and acted
}

TEST(CommandLoop, SiteWithoutSamples) {
    TempDir dir;
    // With no rows there is nothing to move to or mark, so the cursor keys and Enter must pass
    // without effect. The x is no command of the prompt and comes while G's notice is shown.
    LoopFixture fixture("Down Up Enter + - Left Right M Shot:" + dir.file("m.txt") + " Idle G Shot:" +
                            dir.file("g.txt") + " x F",
                        {});
    EXPECT_EQ(SiteExit::Finish, fixture.start());
    EXPECT_EQ(kNoSampleNotice, trimmed(shotLines(readFile(dir.file("m.txt")))[18]));
    EXPECT_EQ(kSaveNotice, trimmed(shotLines(readFile(dir.file("g.txt")))[18]));
    EXPECT_EQ("", fixture.savedMeans());

    // No cursor is drawn: the screen is the bare site screen again.
    auto expected = scriptedConsole("");
    GlyphCursor cursor;
    SampleTable empty;
    showSite(*expected, cursor, fixture.run.header, empty);
    EXPECT_EQ("", pixelDifferences(fixture.console->screen(), expected->screen()));
}

TEST(CommandLoop, LeavingTheSite) {
    // V has no site to go back to here, so both are ignored and f ends the loop. The scripts mix
    // capital and small letters because either must work.
    EXPECT_EQ(SiteExit::Finish, LoopFixture("V v f", exampleSamples(), 1).start());  // V at site 1
    EXPECT_EQ(SiteExit::Back, LoopFixture("v", exampleSamples(), 2).start());
    EXPECT_EQ(SiteExit::Next, LoopFixture("Idle p", exampleSamples(), 2).start());
    EXPECT_EQ(SiteExit::Next, LoopFixture("Enter P", exampleSamples(), 2).start());
    EXPECT_EQ(SiteExit::Next, LoopFixture("Enter M Idle p", exampleSamples(), 2).start());
}

}  // namespace
}  // namespace vx::test
