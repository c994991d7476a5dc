// --export and --figures on data files whose means a scripted session kept: the table
// agrees with what M showed on the screen and with an independent computation, the
// CSV holds the same cells, the figures are there, and the data file is untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>

#include <chrono>
#include <random>
#include <thread>

#include "frame/number_text.h"
#include "support/bounded_run.h"
#include "support/independent_stats.h"
#include "support/lcg_random.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

using Cells = std::map<std::string, std::string>;

// Splits on '\n' and drops one '\r' before it, so CRLF and LF texts give the same lines. A final
// newline adds no empty line, but an empty line in the middle is kept: "a\r\n\r\nb\n" gives "a",
// "" and "b". An empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Unlike linesOf, this keeps an empty last cell, so columns hold their places: "a,," gives "a", ""
// and "". An empty line gives one empty cell.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        // With no separator left, end is npos and the length is far too large; substr cuts it at
        // the end of the line, which yields the last cell.
        cells.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return cells;
        start = end + 1;
    }
}

/// The rows of a table (no cell holds its separator or a quote here).
std::vector<Cells> rowsOf(const std::string& text, char separator, std::size_t namesLine) {
    // namesLine is the index of the line with the column names: 0 for the CSV, 1 for the tab
    // table, whose first line tells its format. A text too short to have that line makes at()
    // throw, which fails the test.
    const std::vector<std::string> lines = linesOf(text);
    const std::vector<std::string> names = split(lines.at(namesLine), separator);
    std::vector<Cells> rows;
    for (std::size_t i = namesLine + 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = split(lines[i], separator);
        // A row of the wrong width is reported here and still read as far as it goes. ASSERT_EQ
        // would not compile, since it needs a function that returns void.
        EXPECT_EQ(names.size(), cells.size()) << lines[i];
        Cells row;
        for (std::size_t c = 0; c < names.size() && c < cells.size(); ++c) row[names[c]] = cells[c];
        rows.push_back(row);
    }
    return rows;
}

// Throws when the column is missing or its cell is empty, so it must be used only on columns that
// carry a number in that row. A mean of one direction, for example, has an empty dir_k.
double value(const Cells& row, const std::string& column) { return std::stod(row.at(column)); }

/// The program's own lines of a standard error (a sanitizer build adds its reports of
/// the font library's caches after a figure).
std::string programLines(const std::string& err) {
    // rfind with position 0 can match only at the start of the line, so a report that mentions the
    // prefix further along is left out.
    std::string lines;
    for (const std::string& line : linesOf(err))
        if (line.rfind("vortanex:", 0) == 0) lines += line + "\n";
    return lines;
}

/// The four result lines and the pole line M shows, made from a row's values.
std::vector<std::string> shownLines(const Cells& row) {
    // The blanks between label and number come from the format's own padding, so the labels must
    // match the screen to the character. K goes through single precision and the other values
    // through double, which can change the last digit shown.
    const auto f = [&](const char* column) { return formatNumber(value(row, column), "####.#", Precision::Double); };
    return {"Media:" + f("dir_dec") + f("dir_inc"), "Polo: " + f("vgp_lon") + f("vgp_lat"),
            "Alfa 95=" + f("dir_alpha95"), "R=" + formatNumber(value(row, "dir_r"), "####.####", Precision::Double),
            "K=" + formatNumber(value(row, "dir_k"), "####.####", Precision::Single)};
}

/// The same lines read from a screen text shot (rows 19 to 22, the pole at column 24).
std::vector<std::string> linesOnScreen(const std::string& shot) {
    // Returns the lines in the order shownLines uses, because the tests compare the two vectors
    // directly. Declination and inclination share row 19 with the pole, hence the two cuts of
    // index 18: the first 18 columns, then all from column 24.
    const std::vector<std::string> rows = linesOf(shot);
    // On a blank text find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole text
    // is erased and an empty string remains.
    const auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
    return {trimmed(rows.at(18).substr(0, 18)), trimmed(rows.at(18).substr(23)), trimmed(rows.at(19)),
            trimmed(rows.at(20)), trimmed(rows.at(21))};
}

/// Largest difference between a row and the independent computation, in degrees.
double compareWithIndependent(const Cells& row, const IndependentMean& expected) {
    // Maps each column to the independent value it must match; r and k are left to the end because
    // they are not angles and need other tolerances.
    const std::pair<const char*, long double> columns[] = {
        {"dir_dec", expected.declination},  {"dir_inc", expected.inclination}, {"dir_alpha95", expected.alpha95},
        {"vgp_lat", expected.poleLatitude}, {"vgp_lon", expected.poleLongitude}, {"vgp_dp", expected.dp},
        {"vgp_dm", expected.dm}};
    double largest = 0;
    for (const auto& [column, x] : columns) {
        // The plain difference does not wrap at 360, so declinations and longitudes must come in
        // the same range on both sides.
        const double difference = std::fabs(value(row, column) - static_cast<double>(x));
        EXPECT_LT(difference, 1e-6) << column << " of site " << row.at("site");
        largest = std::max(largest, difference);
    }
    // r is compared absolutely, but k as a ratio: k grows without limit as directions cluster, so
    // a fixed margin would be too strict for large values and too loose for small ones.
    EXPECT_NEAR(static_cast<double>(expected.r), value(row, "dir_r"), 1e-9);
    EXPECT_NEAR(1, value(row, "dir_k") / static_cast<double>(expected.k), 1e-6);
    return largest;
}

// The two tables as text, handed back so that a test can look at single cells without running the
// export again.
struct Exported {
    std::string magic, csv;
};

/// Runs --export for both forms and --figures, checking what each leaves.
Exported exportAll(const TempDir& dir, const std::string& dataFile, std::size_t means) {
    // Read before the first run and compared after the second, so a change made by either one
    // shows.
    const std::string before = readFile(dir.file(dataFile));
    const ProgramResult magic = runVortanexProgram({"--export", "sites.txt", dataFile}, dir.path());
    EXPECT_EQ(0, magic.exitStatus) << magic.err;
    EXPECT_EQ("", magic.err);
    EXPECT_EQ(numberText(static_cast<double>(means)) + " means of " + dataFile + " written to sites.txt\n", magic.out);
    // The second run makes the CSV and the figures together. Its standard error is printed on
    // failure but not required to be empty, since a run with figures may add reports that are not
    // the program's own.
    const ProgramResult csv = runVortanexProgram({"--export", "sites.csv", "--figures", "fig", dataFile}, dir.path());
    EXPECT_EQ(0, csv.exitStatus) << csv.err;
    EXPECT_EQ(before, readFile(dir.file(dataFile)));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
    Exported result{readFile(dir.file("sites.txt")), readFile(dir.file("sites.csv"))};
    const std::vector<Cells> rows = rowsOf(result.magic, '\t', 1);
    EXPECT_EQ(means, rows.size());
    // The CSV: the same cells, and N (the directions in the mean) in a column of its own.
    std::vector<Cells> csvRows = rowsOf(result.csv, ',', 0);
    // Taking "n" out of each CSV row leaves exactly the columns of the tab table, so the maps can
    // be compared whole below. The double bound avoids reading past the shorter table; that
    // comparison then reports the different number of rows.
    for (std::size_t r = 0; r < csvRows.size() && r < rows.size(); ++r) {
        EXPECT_EQ("N = " + csvRows[r].at("n") + " directions in the mean", rows[r].at("description"));
        csvRows[r].erase("n");
    }
    EXPECT_EQ(csvRows, rows);
    // Every figure opens as an SVG or PDF document.
    std::map<std::string, int> counts;
    for (const Cells& row : rows) {
        // Figures are numbered within their site, starting at 1 because the count is raised before
        // use: two means of site 1 are site-1-1 and site-1-2, while the first mean of site 2 is
        // site-2-1.
        const std::string name = dir.file("fig/site-" + row.at("site") + "-" + std::to_string(++counts[row.at("site")]));
        // The SVG tag may stand anywhere, since an XML declaration can come before it, while the
        // PDF mark must be at offset 0.
        EXPECT_NE(std::string::npos, readFile(name + ".svg").find("<svg")) << name;
        EXPECT_EQ(0u, readFile(name + ".pdf").find("%PDF-")) << name;
    }
    EXPECT_TRUE(fileExists(dir.file("fig/sites.svg")));
    EXPECT_TRUE(fileExists(dir.file("fig/sites.pdf")));
    return result;
}

TEST(ExportRun, BundledExampleAfterItsScriptedSession) {
    TempDir dir;
    // The session keeps its means in the data file, so it works on a copy and the example in the
    // source tree stays as it is.
    writeFile(dir.file("dados.txt"), readFile(VORTANEX_SOURCE_DIR "/examples/dados.txt"));
    // Only the first "M Idle G" is changed, and the script must contain it: otherwise find gives
    // npos and replace throws. The other screen read below, media.txt, has to come from the script
    // as it stands.
    std::string keys = readFile(VORTANEX_SOURCE_DIR "/examples/sessao.keys");
    // The second mean's screen too.
    keys.replace(keys.find("M Idle G"), 8, "M Shot:media2.txt G");
    const ProgramResult session = runWithKeys(dir, keys, "dados.txt");
    // Without a finished session there are no means to export, so the test stops here.
    ASSERT_EQ(0, session.exitStatus) << session.err;

    const Exported tables = exportAll(dir, "dados.txt", 2);
    const std::vector<Cells> rows = rowsOf(tables.magic, '\t', 1);
    EXPECT_EQ("tab delimited\tsites", linesOf(tables.magic).at(0));
    EXPECT_EQ("1", rows[0].at("site"));
    // Two specimens of one sample, four directions.
    EXPECT_EQ("PA11-a:PA11-b", rows[0].at("specimens"));
    EXPECT_EQ("PA11", rows[0].at("samples"));
    EXPECT_EQ("1", rows[0].at("dir_n_samples"));
    EXPECT_EQ("2", rows[0].at("dir_n_specimens"));
    EXPECT_EQ("N = 4 directions in the mean", rows[0].at("description"));
    EXPECT_EQ("2", rows[1].at("site"));
    // Ties the table to the screen: the row's numbers, formatted as M shows them, must give the
    // same text as the shot taken in the session.
    EXPECT_EQ(shownLines(rows[0]), linesOnScreen(readFile(dir.file("media.txt"))));
    EXPECT_EQ(shownLines(rows[1]), linesOnScreen(readFile(dir.file("media2.txt"))));

    // Degrees, minutes and seconds as decimal degrees, south and west negative: about -23.504167
    // and -46.627778. The .0 matters, because 30 / 60 in integers would be 0.
    const double latitude = -(23 + 30.0 / 60 + 15.0 / 3600), longitude = -(46 + 37.0 / 60 + 40.0 / 3600);
    const double largest = compareWithIndependent(
        rows[0], independentMean({{348.0, -36.9f}, {358.9, -36.7f}, {358.9, -37.5f}, {347.2, -39.1f}}, latitude,
                                 longitude));
    std::cout << "bundled example: largest difference from the independent computation " << largest << " degrees\n";
}

/// One decimal, as the directions of a data file are typed.
std::string typed(double x) {
    // The format pads on the left to a fixed width; dropping the blanks gives the bare number that
    // goes into a DIR line.
    const std::string text = formatNumber(x, "####.#", Precision::Double);
    return text.substr(text.find_first_not_of(' '));
}

// What the test knows about a site before the program sees it. directions holds every direction
// written to the file, and only the leading ones, as many as marked says, are compared with the
// exported mean.
struct GeneratedSite {
    double key = 0, latitude = 0, longitude = 0;
    std::vector<IndependentDirection> directions;
    std::size_t marked = 0;  // the first ones enter the mean
};

TEST(ExportRun, GeneratedCollectionOfThirtySites) {
    // The fixed seed gives the same collection on each run, so a failure can be repeated. Adding
    // or moving a call to random changes all the sites after it.
    Random random{20261224};
    std::vector<std::string> lines = {"COL,GC,7,\"Colecao gerada\""};
    std::vector<GeneratedSite> sites;
    std::string keys = "";
    for (int s = 1; s <= 30; ++s) {
        GeneratedSite site;
        // Keys run from 103 to 190 and never equal the position s, so a table that gave the
        // position in place of the key would fail.
        site.key = 100 + 3 * s;
        // Whole degrees and minutes, both hemispheres, -0 degrees included.
        const int latDegrees = static_cast<int>(random.between(-70, 70)), latMinutes = s % 60;
        // Site 7 is placed at 0 degrees 49 minutes west, that is -0.816667, to cover a sign that
        // an integer degree of 0 cannot hold.
        const int lonDegrees = s == 7 ? 0 : static_cast<int>(random.between(-179, 179)), lonMinutes = (7 * s) % 60;
        // The sign is kept apart from the degrees for the same reason. Negative degrees are always
        // south; the others become south about half of the time, which also yields -0 degrees.
        const bool south = random.uniform() < 0.5 || latDegrees < 0, west = s == 7 || lonDegrees < 0;
        // The sign applies to degrees and minutes together: 12 degrees 30 minutes south is -12.5,
        // not -11.5.
        site.latitude = (south ? -1 : 1) * (std::abs(latDegrees) + latMinutes / 60.0);
        site.longitude = (west ? -1 : 1) * (std::abs(lonDegrees) + lonMinutes / 60.0);
        // The minus is written as text before the absolute degrees, since to_string of an integer
        // zero could never give "-0".
        lines.push_back("SIT," + numberText(site.key) + ",1,2,99," + (south ? "-" : "") +
                        std::to_string(std::abs(latDegrees)) + "," + std::to_string(latMinutes) + ",0," +
                        (west ? "-" : "") + std::to_string(std::abs(lonDegrees)) + "," + std::to_string(lonMinutes) +
                        ",0,500,1.5");
        lines.push_back("BLO," + std::to_string(s) + ",1,2,3,4,5,6,7");
        const double d0 = random.between(0, 360), i0 = random.between(-80, 80);
        // From 3 directions (s = 6) to 8 (s = 5).
        const int n = 3 + s % 6;
        for (int j = 0; j < n; ++j) {
            double d = d0 + random.between(-12, 12);
            // fmod keeps the sign of its first argument, so 360 is added first: -7 becomes 353,
            // and 371 becomes 11.
            d = std::fmod(d + 360, 360);
            // The clamp keeps a direction from passing the vertical: 80 + 10 gives 89, not 90.
            const double i = std::clamp(i0 + random.between(-10, 10), -89.0, 89.0);
            lines.push_back("AMO,s" + std::to_string(j) + ",1,2,x,y,1,2,z,3,4");
            lines.push_back("DIR," + typed(d) + "," + typed(i) + ",1.5,\"0,100,200\"");
            // The expected direction is read back from the typed text, because the program sees
            // only one decimal. Using the unrounded d and i would give differences far above the
            // 1e-6 allowed.
            site.directions.push_back({std::stod(typed(d)), static_cast<float>(std::stod(typed(i)))});
        }
        // Every third site leaves its last direction unmarked, which shows that only marked ones
        // enter the mean. At least two always remain (s = 6: three directions, two marked), so k
        // and alpha-95 can be computed.
        site.marked = s % 3 == 0 ? n - 1 : n;
        sites.push_back(site);
    }
    // Select every site, then mark the first directions of each and keep their mean.
    for (int s = 1; s <= 30; ++s) keys += "Enter ";  // each Enter moves on to the next site
    keys += "C\n";
    for (int s = 1; s <= 30; ++s) {
        // One Enter for each direction to mark, so the marked ones are the first of the site, as
        // the slices of directions below assume.
        for (std::size_t j = 0; j < sites[s - 1].marked; ++j) keys += "Enter ";
        // Each site has its own screen text, mean1.txt to mean30.txt, matched further down to the
        // table's row by number.
        keys += "M Shot:mean" + std::to_string(s) + ".txt G P\n";
    }
    TempDir dir;
    writeFile(dir.file("gerada.txt"), crlf(lines));
    const ProgramResult session = runWithKeys(dir, keys, "gerada.txt");
    ASSERT_EQ(0, session.exitStatus) << session.err;

    const Exported tables = exportAll(dir, "gerada.txt", 30);
    const std::vector<Cells> rows = rowsOf(tables.magic, '\t', 1);
    // An ASSERT, because the loop below indexes all thirty rows.
    ASSERT_EQ(30u, rows.size());
    double largest = 0;
    for (std::size_t s = 0; s < 30; ++s) {
        const GeneratedSite& site = sites[s];
        SCOPED_TRACE("site " + numberText(site.key));
        const Cells& row = rows[s];
        EXPECT_EQ(numberText(site.key), row.at("site"));
        EXPECT_EQ("GC", row.at("location"));
        // Each direction was written under an AMO record of its own, so the number of specimens
        // equals the number of marked directions; the single BLO record makes them one sample.
        EXPECT_EQ(numberText(static_cast<double>(site.marked)), row.at("dir_n_specimens"));
        EXPECT_EQ("1", row.at("dir_n_samples"));
        EXPECT_NEAR(site.latitude, value(row, "lat"), 1e-9);
        // The table gives longitudes from 0 to 360, so site 7's -0.816667 is expected as
        // 359.183333.
        EXPECT_NEAR(std::fmod(site.longitude + 360, 360), value(row, "lon"), 1e-9);
        EXPECT_EQ(shownLines(row), linesOnScreen(readFile(dir.file("mean" + std::to_string(s + 1) + ".txt"))));
        const std::vector<IndependentDirection> marked(site.directions.begin(),
                                                       site.directions.begin() + static_cast<long>(site.marked));
        largest = std::max(largest, compareWithIndependent(row, independentMean(marked, site.latitude, site.longitude)));
    }
    std::cout << "30 generated sites: largest difference from the independent computation " << largest
              << " degrees\n";

    // The collection's mean and pole: both hemispheres, both polarities, a site at
    // longitude 0.
    const ProgramResult folder = runVortanexProgram({"--export", "colecao/", "gerada.txt"}, dir.path());
    ASSERT_EQ(0, folder.exitStatus) << folder.err;
    EXPECT_EQ("", folder.err);
    EXPECT_EQ("30 site means and the collection's mean of 30 sites of gerada.txt written to colecao/ (sites.txt, "
              "locations.txt, sites.csv, locations.csv)\n",
              folder.out);
    // The collection is computed from the independent site means, not from the table's cells, so
    // an error in the program's site means cannot hide in both sides of the comparison.
    std::vector<IndependentSite> independent;
    std::size_t reversed = 0;
    for (std::size_t s = 0; s < 30; ++s) {
        const GeneratedSite& site = sites[s];
        const std::vector<IndependentDirection> marked(site.directions.begin(),
                                                       site.directions.begin() + static_cast<long>(site.marked));
        const IndependentMean m = independentMean(marked, site.latitude, site.longitude);
        independent.push_back({m.declination, m.inclination, m.poleLatitude, m.poleLongitude});
        // A site counts as reversed when its pole lies in the southern hemisphere; the comparison
        // adds 1 or 0.
        reversed += m.poleLatitude < 0;
    }
    // A check on the generated data, not on the program: with 6 to 24 reversed sites out of 30,
    // both polarities have a real share in the collection's mean.
    ASSERT_GT(reversed, 5u);
    ASSERT_LT(reversed, 25u);
    const auto [direction, pole] = independentCollection(independent);
    const std::vector<Cells> locations = rowsOf(readFile(dir.file("colecao/locations.txt")), '\t', 1);
    ASSERT_EQ(1u, locations.size());
    const Cells& row = locations[0];
    EXPECT_EQ("30", row.at("dir_n_sites"));
    EXPECT_EQ("30", row.at("pole_n_sites"));
    // The shorter way round the circle, so values on either side of north count as close:
    // 359.9999999 and 0.0000001 differ by 2e-7, not by almost 360.
    const auto angle = [](double a, double b) {
        const double d = std::fmod(std::fabs(a - b), 360.0);
        return std::min(d, 360 - d);
    };
    EXPECT_LT(angle(static_cast<double>(direction.azimuth), value(row, "dir_dec")), 1e-6);
    EXPECT_NEAR(static_cast<double>(direction.elevation), value(row, "dir_inc"), 1e-6);
    EXPECT_NEAR(static_cast<double>(direction.alpha95), value(row, "dir_alpha95"), 1e-6);
    EXPECT_NEAR(1, value(row, "dir_k") / static_cast<double>(direction.k), 1e-6);
    EXPECT_LT(angle(static_cast<double>(pole.azimuth), value(row, "pole_lon")), 1.5e-5);
    EXPECT_NEAR(static_cast<double>(pole.elevation), value(row, "pole_lat"), 1.5e-5);
    EXPECT_NEAR(static_cast<double>(pole.alpha95), value(row, "pole_alpha95"), 1.5e-5);
    EXPECT_NEAR(1, value(row, "pole_k") / static_cast<double>(pole.k), 1e-6);
    // For example, 12 reversed sites of 30 must give 40.
    EXPECT_NEAR(100.0 * static_cast<double>(reversed) / 30, value(row, "pole_reversed_perc"), 1e-9);
    std::cout << "collection of 30 sites, " << reversed << " reversed: pole " << row.at("pole_lat") << " / "
              << row.at("pole_lon") << ", A95 " << row.at("pole_alpha95") << "\n";
}

TEST(ExportRun, FolderCriteriaAndOptionsOnTheCommandLine) {
    TempDir dir;
    // Two sites, the second with one direction only.
    writeFile(dir.file("d.txt"), crlf({"COL,PA,1,x", "SIT,1,1,1,90,-23,0,0,-46,0,0,0,0",
                                        "\"MED\" 15.3,-40.6 25.9 \"1-a(0-9),1-b(0-9)\"", "BLO,1,1,2,3,4,5,6,7",
                                        "AMO,a,1,2,x,y,1,2,z,3,4", "DIR,10,-45,2,\"0,9\"", "AMO,b,1,2,x,y,1,2,z,3,4",
                                        "DIR,20,-36,2,\"0,9\"", "SIT,2,1,1,90,-23,0,0,-46,0,0,0,0",
                                        "\"MED\" 200,40 2 \"2-a(0-9)\"", "BLO,2,1,2,3,4,5,6,7",
                                        "AMO,a,1,2,x,y,1,2,z,3,4", "DIR,200,40,2,\"0,9\""}));
    const std::string before = readFile(dir.file("d.txt"));
    // Site 2 has a single direction, so a minimum of 2 takes it out of the collection's mean.
    ProgramResult result = runVortanexProgram({"--export", "out/", "--min-n", "2", "d.txt"}, dir.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    // Leaving a site out is a message, not a failure: the exit status stays 0.
    EXPECT_EQ("vortanex: site 2 is left out of the collection mean: N = 1 is below --min-n 2\n", result.err);
    for (const char* name : {"sites.txt", "locations.txt", "sites.csv", "locations.csv"})
        EXPECT_TRUE(fileExists(dir.file(std::string("out/") + name))) << name;
    EXPECT_EQ("1", rowsOf(readFile(dir.file("out/locations.txt")), '\t', 1).at(0).at("sites"));
    // The site left out of the collection still has its row in the table of sites, the second one,
    // with "b" as its quality.
    EXPECT_EQ("b", rowsOf(readFile(dir.file("out/sites.txt")), '\t', 1).at(1).at("result_quality"));
    // An existing folder without the final slash is a folder too; the figures follow
    // the same criteria and add the VGPs and the pole.
    result = runVortanexProgram({"--export", "out", "--figures", "fig", "--tilt-correction", "100", "d.txt"}, dir.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ("", programLines(result.err));
    // Without --min-n both sites count again. This also shows that the run replaced the tables the
    // first one left in the same folder.
    EXPECT_EQ("2", rowsOf(readFile(dir.file("out/locations.csv")), ',', 0).at(0).at("dir_n_sites"));
    EXPECT_EQ("100", rowsOf(readFile(dir.file("out/sites.csv")), ',', 0).at(0).at("dir_tilt_correction"));
    EXPECT_NE(std::string::npos, readFile(dir.file("fig/poles.svg")).find("<svg"));
    EXPECT_EQ(0u, readFile(dir.file("fig/poles.pdf")).find("%PDF-"));
    EXPECT_EQ(before, readFile(dir.file("d.txt")));

    // Usage errors: an unknown code page, a tilt correction other than 0 and 100, the
    // options without --export or --figures.
    result = runVortanexProgram({"--export", "t.txt", "--encoding", "klingon", "d.txt"}, dir.path());
    EXPECT_EQ(2, result.exitStatus);
    EXPECT_EQ(0u, result.err.find("vortanex: --encoding klingon: not one of CP850, Latin-1 (ISO-8859-1), CP1252\n"))
        << result.err;
    // Status 2 is for a command line that cannot be accepted; a run that starts and then fails
    // gives 1, as the next test checks.
    EXPECT_EQ(2, runVortanexProgram({"--export", "t.txt", "--tilt-correction", "50", "d.txt"}, dir.path()).exitStatus);
    EXPECT_EQ(2, runVortanexProgram({"--min-k", "10", "--keys", "k", "d.txt"}, dir.path()).exitStatus);
    // The refused commands must leave no table behind, although d.txt itself could be exported.
    EXPECT_FALSE(fileExists(dir.file("t.txt")));
}

TEST(ExportRun, FailuresGiveStatusOneAndAMessage) {
    TempDir dir;
    ProgramResult result = runVortanexProgram({"--export", "t.txt", "missing.txt"}, dir.path());
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("missing.txt")) << result.err;
    // A valid file with a site but no "MED" record, so there is nothing to draw; the figure folder
    // must not be created either.
    writeFile(dir.file("d.txt"), crlf({"COL,PA,1,x", "SIT,1,1,1,90,-1,0,0,-2,0,0,0,0"}));
    result = runVortanexProgram({"--figures", "fig", "d.txt"}, dir.path());
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_EQ("vortanex: d.txt: no \"MED\" record (no mean has been kept in it)\n", result.err);
    EXPECT_FALSE(fileExists(dir.file("fig")));
    // Writing the table over its own input would destroy the data, so the program has to refuse
    // when both names are the same.
    result = runVortanexProgram({"--export", "d.txt", "d.txt"}, dir.path());
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_EQ("vortanex: cannot write the table d.txt: it is the data file\n", result.err);
    // A missing file name is a usage error again, hence 2 and not 1.
    EXPECT_EQ(2, runVortanexProgram({"--export"}, dir.path()).exitStatus);
    EXPECT_EQ(2, runVortanexProgram({"--export", "t.txt"}, dir.path()).exitStatus);
    EXPECT_FALSE(fileExists(dir.file("t.txt")));
}

TEST(ExportRun, WarningsNameTheLineAndTheRowStillComes) {
    TempDir dir;
    // The "MED" record on the third line names sample 1-a, but block 1 has no AMO record, so the
    // mean cannot be recomputed from directions.
    writeFile(dir.file("d.txt"), crlf({"COL,PA,1,x", "SIT,1,1,1,90,-1,0,0,-2,0,0,0,0",
                                        "\"MED\" 10,20 3.5 \"1-a(0-9)\"", "BLO,1,1,2,3,4,5,6,7"}));
    const ProgramResult result = runVortanexProgram({"--export", "t.csv", "d.txt"}, dir.path());
    // A warning does not change the exit status.
    EXPECT_EQ(0, result.exitStatus);
    EXPECT_EQ("vortanex: d.txt, line 3: sample 1-a(0-9) is not found at site 1; the row carries the record's "
              "declination, inclination and alpha-95\n",
              result.err);
    const std::vector<Cells> rows = rowsOf(readFile(dir.file("t.csv")), ',', 0);
    ASSERT_EQ(1u, rows.size());
    // Taken from the record's "10,20", as there are no directions to compute it from.
    EXPECT_EQ("10", rows[0].at("dir_dec"));
    EXPECT_EQ("", rows[0].at("dir_alpha95"));  // one direction: its alpha-95 is a MAD
    EXPECT_EQ("", rows[0].at("dir_k"));
}

// Texts written under DOS (CP850) made --figures fail outright and the table
// unreadable as UTF-8: both are written in UTF-8 now.
TEST(ExportRun, TextsInACodePageAreWrittenAsUtf8) {
    TempDir dir;
    // In CP850 the byte C6 is a-tilde and 87 is c-cedilla, which become C3 A3 and C3 A7 in UTF-8.
    writeFile(dir.file("d.txt"), crlf({"COL,P\xC6,1,\"Ribeir\xC6o\"", "SIT,1,1,1,90,-23,0,0,-46,0,0,0,0",
                                        "\"MED\" 15.3,-40.6 25.9 \"1-\x87(0-9),1-b(0-9)\"", "BLO,1,1,2,3,4,5,6,7",
                                        "AMO,\x87,1,2,x,y,1,2,z,3,4", "DIR,10,-45,2,\"0,9\"",
                                        "AMO,b,1,2,x,y,1,2,z,3,4", "DIR,20,-36,2,\"0,9\""}));
    ProgramResult result = runVortanexProgram({"--export", "t.csv", "--figures", "fig", "d.txt"}, dir.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ("", programLines(result.err));
    const std::vector<Cells> rows = rowsOf(readFile(dir.file("t.csv")), ',', 0);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("P\xC3\xA3", rows[0].at("location"));
    // The literal is split before the 1 because a hex escape takes every hex digit that follows:
    // \xA31 would be read as one character value.
    EXPECT_EQ("P\xC3\xA3" "1-\xC3\xA7:P\xC3\xA3" "1-b", rows[0].at("specimens"));
    EXPECT_NE(std::string::npos, readFile(dir.file("fig/site-1-1.svg")).find("<svg"));
    // Read as Latin-1 when the user says so.
    result = runVortanexProgram({"--export", "t.csv", "--encoding", "ISO-8859-1", "d.txt"}, dir.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    // The same byte C6 is the letter AE in Latin-1, C3 86 in UTF-8, which proves that the option
    // overrides the CP850 reading above.
    EXPECT_EQ("P\xC3\x86", rowsOf(readFile(dir.file("t.csv")), ',', 0).at(0).at("location"));
}

// A table is replaced through a new file and a rename: an export killed at any moment
// leaves the old table or the whole new one, and the data file as it was.
TEST(ExportRun, KilledAtAnyMomentLeavesTheOldTableOrTheNewOne) {
    // 1500 sites make the export long enough for a kill to fall in the middle of it.
    std::vector<std::string> lines = {"COL,PA,1,x"};
    for (int s = 1; s <= 1500; ++s) {
        lines.push_back("SIT," + std::to_string(s) + ",1,1,90,-23,0,0,-46,0,0,0,0");
        lines.push_back("\"MED\" 10,45 2.1 \"" + std::to_string(s) + "-a(0-20)\"");
        lines.push_back("BLO," + std::to_string(s) + ",1,2,3,4,5,6,7");
        lines.push_back("AMO,a,1,2,x,y,1,2,z,3,4");
        lines.push_back("DIR,10,45,2.1,\"0,20\"");
    }
    // The old table is an earlier export's, which an export replaces without --replace.
    const std::string data = crlf(lines),
                      oldTable = "tab delimited\tsites\r\nsite\tsoftware_packages\r\n1\tvortanex 0.1.0\r\n";
    std::string newTable;
    double runEnd = 0;
    {
        // An undisturbed run in a folder of its own gives both the table to expect and the time
        // that the kills are spread over.
        TempDir dir;
        writeFile(dir.file("d.txt"), data);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(0, runVortanexProgram({"--export", "t.txt", "d.txt"}, dir.path()).exitStatus);
        runEnd = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        newTable = readFile(dir.file("t.txt"));
    }
    // The seed fixes the fractions, but the delays scale with the measured run time and so differ
    // between machines. With a range of 1.3 run times, about 23 percent of the moments (0.3 / 1.3)
    // fall after the end.
    std::mt19937 random(20261224);
    // Most of a run is reading; some kills come after its end.
    std::uniform_real_distribution<double> moment(0, 1.3 * runEnd);
    // These counts are only printed: which table a kill leaves depends on timing, so no split
    // between them is required.
    int keptOld = 0, written = 0;
    for (int k = 0; k < 12; ++k) {
        const double delay = moment(random);
        SCOPED_TRACE("killed after " + std::to_string(delay) + " s");
        // The program's output is captured in a second folder, apart from the files under test.
        TempDir dir, capture;
        writeFile(dir.file("d.txt"), data);
        writeFile(dir.file("t.txt"), oldTable);
        const StartedProgram program = startProgram({"--export", "t.txt", "d.txt"}, dir.path(), capture.path(), 60);
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        killProgram(program);
        const ProgramResult killed = finishProgram(program);
        // 0 is accepted too, since the program may have finished before the kill reached it.
        ASSERT_TRUE(killed.exitStatus == kKilled || killed.exitStatus == 0) << killed.err;
        EXPECT_EQ(data, readFile(dir.file("d.txt")));
        const std::string table = readFile(dir.file("t.txt"));
        // Whole contents are compared, so a table cut short matches neither text and fails.
        if (table == oldTable) ++keptOld;
        else if (table == newTable) ++written;
        else ADD_FAILURE() << "a table of " << table.size() << " bytes is neither the old nor the new one";
        // A new file left by the killed run is not taken for the table: the next run
        // writes beside it.
        ASSERT_EQ(0, runVortanexProgram({"--export", "t.txt", "d.txt"}, dir.path()).exitStatus);
        // The repeated export must give the reference table byte for byte, so nothing in it may
        // depend on the folder, the time or what the killed run left.
        EXPECT_EQ(newTable, readFile(dir.file("t.txt")));
    }
    std::cout << "export killed 12 times within " << runEnd << " s: " << keptOld << " left the old table, " << written
              << " the new one\n";
}

}  // namespace
}  // namespace vx::test
