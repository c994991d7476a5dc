// The site-means tables: rows recomputed from the listed samples and checked against
// an independent computation, the record's own values where the samples do not give
// them back, the two table forms, and the table written whole or not at all.
#include "results/export_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "frame/failure.h"
#include "frame/number_text.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"
#include "support/independent_stats.h"

namespace vx::test {
namespace {

// Site 12 holds the Fisher worked example (3a first step, 3b, 3c) and an upward
// direction of 3a; site 14 a mean of one direction. Site 13 holds one sample twice.
std::vector<std::string> siteLines() {
    return {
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
        "DIR,210,12,2,\"0,10\"",
        "SIT,14,1,1,90,-1,0,0,-2,0,0,0,0",
        "BLO,14,1,2,3,4,5,6,7",
        "AMO,2a,1,2,x,y,1,2,z,3,4",
        "DIR,100,-36.9,5.5,\"0,100\"",
        "DIR,110,-35,2.5,\"100,200\"",
    };
}

const std::string kWorkedMean = "\"MED\" 14.8,45.1 9.300000000000001 \"12-3a(0-20),12-3b(0-30),12-3c(300-300)\"";
const std::string kSingleMean = "\"MED\" 100,-36.9 5.5 \"14-2a(0-100)\"";

/// The site lines with mean lines put after the "SIT" line of a site key.
std::string withMeans(const std::vector<std::pair<std::string, std::string>>& means) {
    std::vector<std::string> lines;
    for (const std::string& line : siteLines()) {
        lines.push_back(line);
        for (const auto& [key, mean] : means)
            if (line.rfind("SIT," + key + ",", 0) == 0) lines.push_back(mean);
    }
    return crlf(lines);
}

using Table = std::vector<std::vector<std::string>>;

/// The cells of a table text (CR LF lines; CSV quotes undone).
Table cellsOf(const std::string& text, char separator) {
    Table table;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += text[++i];
            else if (c == '"') quoted = false;
            else cell += c;
        } else if (c == '"' && separator == ',') {
            quoted = true;
        } else if (c == separator) {
            row.push_back(cell);
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(cell);
            cell.clear();
            table.push_back(row);
            row.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    EXPECT_TRUE(row.empty() && cell.empty()) << "the last line has no CR LF";
    return table;
}

/// Column name -> cell, for row r (from 0) of the rows below the column names.
std::map<std::string, std::string> rowOf(const Table& table, std::size_t namesLine, std::size_t r) {
    std::map<std::string, std::string> cells;
    const std::vector<std::string>& names = table.at(namesLine);
    const std::vector<std::string>& row = table.at(namesLine + 1 + r);
    EXPECT_EQ(names.size(), row.size());
    for (std::size_t c = 0; c < names.size() && c < row.size(); ++c) cells[names[c]] = row[c];
    return cells;
}

double number(const std::map<std::string, std::string>& row, const std::string& column) {
    return std::stod(row.at(column));
}

/// A row of one direction: no alpha-95, k, R, dp or dm.
void expectNoCone(const std::map<std::string, std::string>& row) {
    for (const char* column : {"dir_alpha95", "dir_k", "dir_r", "vgp_dp", "vgp_dm"})
        EXPECT_EQ("", row.at(column)) << column;
}

struct Export {
    std::size_t rows = 0;
    std::vector<std::string> warnings;
    std::string table;
};

Export exportOf(const std::string& data, const std::string& tableName, const ResultOptions& options = {}) {
    writeFile("DADOS.TXT", data);
    NativeFileSystem files;
    Export result;
    SiteMeanSource source(files, "DADOS.TXT", options.encoding);
    result.rows = exportSiteMeans(files, tableName, source, "vortanex 9.9", options, result.warnings);
    result.table = readFile(tableName);
    return result;
}

class ExportTable : public ::testing::Test {
protected:
    TempDir dir_;
    InDirectory inDir_{dir_};
};

TEST_F(ExportTable, MagicRowsAgreeWithAnIndependentComputationAndTheScreen) {
    const Export result = exportOf(withMeans({{"12", kWorkedMean}, {"14", kSingleMean}}), "sites.txt");
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    ASSERT_EQ(2u, result.rows);
    EXPECT_EQ(0u, result.table.find(
                      "tab delimited\tsites\r\n"
                      "site\tlocation\tsamples\tspecimens\tresult_type\tresult_quality\tmethod_codes\tcitations\t"
                      "geologic_classes\tgeologic_types\tlithologies\tlat\tlon\tage\tage_low\tage_high\tage_unit\t"
                      "dir_tilt_correction\tdir_dec\tdir_inc\tdir_alpha95\tdir_k\tdir_r\tdir_n_samples\t"
                      "dir_n_specimens\tdir_polarity\tvgp_lat\tvgp_lon\tvgp_dp\tvgp_dm\tdescription\t"
                      "software_packages\r\n"));
    const Table table = cellsOf(result.table, '\t');
    ASSERT_EQ(4u, table.size());
    const auto worked = rowOf(table, 1, 0);
    EXPECT_EQ("12", worked.at("site"));
    EXPECT_EQ("PA", worked.at("location"));
    EXPECT_EQ("PA12-3a:PA12-3b:PA12-3c", worked.at("specimens"));
    EXPECT_EQ("PA12", worked.at("samples"));
    EXPECT_EQ("i", worked.at("result_type"));
    EXPECT_EQ("DE-FM:DE-DI", worked.at("method_codes"));
    EXPECT_EQ("This study", worked.at("citations"));
    EXPECT_EQ("vortanex 9.9", worked.at("software_packages"));
    EXPECT_EQ("1", worked.at("dir_n_samples"));
    EXPECT_EQ("3", worked.at("dir_n_specimens"));
    EXPECT_EQ("N = 3 directions in the mean", worked.at("description"));
    EXPECT_EQ("0", worked.at("dir_tilt_correction"));
    EXPECT_EQ("n", worked.at("dir_polarity"));  // its VGP lies in the north
    for (const char* column : {"geologic_classes", "geologic_types", "lithologies", "age", "age_low", "age_high",
                               "age_unit", "result_quality"})
        EXPECT_EQ("", worked.at(column)) << column;

    const double latitude = -(23 + 15.0 / 60 + 30.0 / 3600), longitude = -(47 + 5.0 / 60);
    const IndependentMean expected = independentMean({{10, 45}, {20, 50}, {15, 40}}, latitude, longitude);
    // Degrees, minutes and seconds to 1e-9 degree: the digits below are the division's.
    EXPECT_EQ("-23.258333333", worked.at("lat"));
    EXPECT_EQ("312.916666667", worked.at("lon"));
    const std::pair<const char*, long double> degreesColumns[] = {
        {"dir_dec", expected.declination},  {"dir_inc", expected.inclination}, {"dir_alpha95", expected.alpha95},
        {"vgp_lat", expected.poleLatitude}, {"vgp_lon", expected.poleLongitude}, {"vgp_dp", expected.dp},
        {"vgp_dm", expected.dm}};
    for (const auto& [column, value] : degreesColumns)
        EXPECT_NEAR(static_cast<double>(value), number(worked, column), 1e-6) << column;
    EXPECT_NEAR(static_cast<double>(expected.r), number(worked, "dir_r"), 1e-9);
    EXPECT_NEAR(static_cast<double>(expected.k), number(worked, "dir_k"), 1e-6 * static_cast<double>(expected.k));

    // What M shows for these samples.
    EXPECT_EQ("  14.8", formatNumber(number(worked, "dir_dec"), "####.#", Precision::Double));
    EXPECT_EQ("  45.1", formatNumber(number(worked, "dir_inc"), "####.#", Precision::Double));
    EXPECT_EQ("   9.3", formatNumber(number(worked, "dir_alpha95"), "####.#", Precision::Double));
    EXPECT_EQ("   2.9888", formatNumber(number(worked, "dir_r"), "####.####", Precision::Double));
    EXPECT_EQ(" 178.0092", formatNumber(number(worked, "dir_k"), "####.####", Precision::Single));

    // Full precision: every number cell reads back as the double the program computed.
    EXPECT_GT(worked.at("dir_dec").size(), 12u);

    // One direction: it is its own mean; no cone, k, R, dp or dm (the screen's MAD and
    // 100000 stand in for them only there), its inclination as the single it is.
    const auto single = rowOf(table, 1, 1);
    EXPECT_EQ("14", single.at("site"));
    EXPECT_EQ("PA14-2a", single.at("specimens"));
    EXPECT_EQ("PA14", single.at("samples"));
    expectNoCone(single);
    EXPECT_EQ("100", single.at("dir_dec"));
    EXPECT_EQ("-36.9", single.at("dir_inc"));  // not -36.900001525878906, the float's double
    EXPECT_EQ("358", single.at("lon"));
    EXPECT_EQ("N = 1 direction in the mean", single.at("description"));
    EXPECT_FALSE(single.at("vgp_lat").empty());
}

TEST_F(ExportTable, CsvHoldsTheSameCellsAsMagicAndNOfItsOwn) {
    const std::string data = withMeans({{"12", kWorkedMean}, {"14", kSingleMean}});
    const Table magic = cellsOf(exportOf(data, "sites.txt").table, '\t');
    Table csv = cellsOf(exportOf(data, "sites.CSV").table, ',');
    ASSERT_EQ(magic.size(), csv.size() + 1);
    const auto n = std::find(csv[0].begin(), csv[0].end(), "n") - csv[0].begin();
    ASSERT_LT(n, static_cast<long>(csv[0].size()));
    EXPECT_EQ("dir_n_specimens", csv[0][static_cast<std::size_t>(n) - 1]);
    EXPECT_EQ("3", csv[1][static_cast<std::size_t>(n)]);
    EXPECT_EQ("1", csv[2][static_cast<std::size_t>(n)]);
    for (std::vector<std::string>& line : csv) line.erase(line.begin() + n);
    for (std::size_t i = 0; i < csv.size(); ++i) EXPECT_EQ(magic[i + 1], csv[i]);
}

TEST_F(ExportTable, CsvQuotesCellsWithCommasAndQuotes) {
    // A collection code holding a quote, an "AMO" name holding a comma: the list entry
    // with the comma is still one sample.
    std::string data = withMeans({{"12", "\"MED\" 14.8,45.1 9.3 \"A12-3a(0-20),A12-3,b(0-30),A12-3c(300-300)\""}});
    data.replace(data.find("COL,PA,"), 7, "COL,P\"A,");
    data.replace(data.find("AMO,3b,"), 7, "AMO,\"3,b\",");
    const Export result = exportOf(data, "t.csv");
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_NE(std::string::npos,
              result.table.find("\r\n12,\"P\"\"A\",\"P\"\"A12\",\"P\"\"A12-3a:P\"\"A12-3,b:P\"\"A12-3c\",i,"))
        << result.table;
    const auto row = rowOf(cellsOf(result.table, ','), 0, 0);
    EXPECT_EQ("P\"A", row.at("location"));
    EXPECT_EQ("3", row.at("dir_n_specimens"));
    EXPECT_FALSE(row.at("dir_k").empty());
}

struct FallbackCase {
    const char* name;
    std::string mean;      // put after site 12 (or 13)
    const char* site;
    const char* warning;   // part of the warning
};

class ExportFallback : public ExportTable, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(ExportFallback, RowCarriesTheRecordsValuesAndAWarningNamesTheLine) {
    const FallbackCase& c = GetParam();
    const Export result = exportOf(withMeans({{c.site, c.mean}, {"14", kSingleMean}}), "sites.txt");
    ASSERT_EQ(2u, result.rows);
    ASSERT_EQ(1u, result.warnings.size());
    const std::string line = std::string(c.site) == "12" ? "3" : "12";
    EXPECT_EQ(0u, result.warnings[0].find("DADOS.TXT, line " + line + ": ")) << result.warnings[0];
    EXPECT_NE(std::string::npos, result.warnings[0].find(c.warning)) << result.warnings[0];
    const auto row = rowOf(cellsOf(result.table, '\t'), 1, 0);
    EXPECT_EQ("", row.at("dir_k"));
    EXPECT_EQ("", row.at("dir_r"));
    EXPECT_FALSE(row.at("vgp_lat").empty());
    // A record of one listed direction has its MAD for alpha-95: no cone, no oval.
    const bool one = c.mean.find("),") == std::string::npos;
    EXPECT_EQ(one, row.at("vgp_dp").empty());
    EXPECT_EQ(one, row.at("dir_alpha95").empty());
    // The record's own values, read from it.
    std::string rest = c.mean.substr(6);
    const double d = std::stod(rest), i = std::stod(rest.substr(rest.find(',') + 1));
    EXPECT_EQ(d, number(row, "dir_dec"));
    EXPECT_EQ(i, number(row, "dir_inc"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFallback,
    testing::Values(
        FallbackCase{"SampleNotAtTheSite", "\"MED\" 14.8,45.1 9.3 \"12-3a(0-20),12-3z(0-30)\"", "12",
                     "sample 12-3z(0-30) is not found at site 12"},
        FallbackCase{"OtherStepRange", "\"MED\" 14.8,45.1 9.3 \"12-3a(0-40),12-3b(0-30),12-3c(300-300)\"", "12",
                     "sample 12-3a(0-40) is not found"},
        FallbackCase{"MeanThatDoesNotRoundToTheRecord",
                     "\"MED\" 14.9,45.1 9.3 \"12-3a(0-20),12-3b(0-30),12-3c(300-300)\"", "12",
                     "the listed samples give 14.8 / 45.1, alpha-95 9.3, the record 14.9 / 45.1, alpha-95 9.3"},
        FallbackCase{"SampleListedTwice", "\"MED\" 10,45 2.1 \"12-3a(0-20),12-3a(0-20)\"", "12",
                     "sample 12-3a(0-20) is listed twice"},
        FallbackCase{"SampleTwiceAtTheSite", "\"MED\" 205,11 2 \"13-1a(0-10)\"", "13",
                     "sample 13-1a(0-10) is found more than once at site 13"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

TEST_F(ExportTable, RecordsThatGiveNoRowAreLeftOutWithAWarning) {
    // Numbers that are not numbers would read as 0 and give a row of zeros with a
    // pole; an empty list a row of no sample.
    std::string data = withMeans({{"12", "\"MED\" 14.8,45.1"},
                                  {"12", "\"MED\" abc,45.1 9.3 \"12-3a(0-20),12-3b(0-30),12-3c(300-300)\""},
                                  {"12", "\"MED\" 14.8,45.1 9.3x \"12-3a(0-20)\""},
                                  {"12", "\"MED\" 1,2 3 \"\""},
                                  {"14", kSingleMean}});
    data = "MED,1,2,3,\"x\"\r\n" + data;
    const Export result = exportOf(data, "sites.txt");
    EXPECT_EQ(1u, result.rows);
    ASSERT_EQ(5u, result.warnings.size());
    EXPECT_EQ("DADOS.TXT, line 1: \"MED\" record before the first \"SIT\" record, left out", result.warnings[0]);
    EXPECT_EQ("DADOS.TXT, line 4: \"MED\" record short of fields, left out", result.warnings[1]);
    const std::string notNumbers = "\"MED\" record whose declination, inclination and alpha-95 are not all numbers, "
                                   "left out";
    EXPECT_EQ("DADOS.TXT, line 5: " + notNumbers, result.warnings[2]);
    EXPECT_EQ("DADOS.TXT, line 6: " + notNumbers, result.warnings[3]);
    EXPECT_EQ("DADOS.TXT, line 7: \"MED\" record with an empty sample list, left out", result.warnings[4]);
    EXPECT_EQ("14", rowOf(cellsOf(result.table, '\t'), 1, 0).at("site"));
}

TEST_F(ExportTable, RowsFollowTheFileOrderOfTheRecords) {
    // Two means of site 12, the newer first as the merge puts them, and older means
    // further down stay where they stand.
    const std::string second = "\"MED\" 10,45 2.1 \"12-3a(0-20)\"";
    const Export result =
        exportOf(withMeans({{"14", kSingleMean}, {"12", second}, {"12", kWorkedMean}}), "sites.txt");
    const Table table = cellsOf(result.table, '\t');
    ASSERT_EQ(5u, table.size());
    EXPECT_EQ("PA12-3a", rowOf(table, 1, 0).at("specimens"));
    EXPECT_EQ("PA12-3a:PA12-3b:PA12-3c", rowOf(table, 1, 1).at("specimens"));
    EXPECT_EQ("PA14-2a", rowOf(table, 1, 2).at("specimens"));
}

TEST_F(ExportTable, OneReadingOfTheDataFileServesEveryOutput) {
    // The mean of site 13 lists a sample the site does not hold: a warning of the reading.
    writeFile("DADOS.TXT", withMeans({{"12", kWorkedMean}, {"13", "\"MED\" 1,2 3 \"13-9z(0-1)\""}}));
    NativeFileSystem native;
    FaultyFileSystem files(native);
    SiteMeanSource source(files, "DADOS.TXT", TextEncoding::Cp850);
    std::vector<std::string> table, folder;
    EXPECT_EQ(2u, exportSiteMeans(files, "a.txt", source, "v", ResultOptions{}, table));
    exportContribution(files, "out/", source, "v", ResultOptions{}, folder);
    EXPECT_EQ(1, files.calls(FileOp::OpenRead, "DADOS.TXT"));
    ASSERT_EQ(1u, table.size());
    EXPECT_NE(std::string::npos, table[0].find("13-9z(0-1) is not found")) << table[0];
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(table[0], folder[0]);
    // The rows stay those read, whatever happens to the file afterwards.
    std::filesystem::remove("DADOS.TXT");
    EXPECT_EQ(2u, exportSiteMeans(files, "b.txt", source, "v", ResultOptions{}, table));
    EXPECT_EQ(readFile("a.txt"), readFile("b.txt"));
    EXPECT_EQ(1, files.calls(FileOp::OpenRead, "DADOS.TXT"));
}

TEST_F(ExportTable, FailuresNameTheDataFile) {
    NativeFileSystem files;
    std::vector<std::string> warnings;
    const auto failure = [&](const std::string& table) {
        try {
            SiteMeanSource source(files, "DADOS.TXT", TextEncoding::Cp850);
            exportSiteMeans(files, table, source, "v", ResultOptions{}, warnings);
        } catch (const RunFailure& f) {
            return std::string(f.what());
        }
        return std::string("no failure");
    };
    EXPECT_NE(std::string::npos, failure("t.txt").find("File not found"));
    EXPECT_NE(std::string::npos, failure("t.txt").find("DADOS.TXT"));
    writeFile("DADOS.TXT", crlf(siteLines()));
    EXPECT_EQ("DADOS.TXT: no \"MED\" record (no mean has been kept in it)", failure("t.txt"));
    writeFile("DADOS.TXT", crlf({"SIT,1,2,3"}));
    EXPECT_EQ(0u, failure("t.txt").find("DADOS.TXT: Input past end of file"));
    EXPECT_FALSE(fileExists("t.txt"));

    const std::string data = withMeans({{"12", kWorkedMean}});
    writeFile("DADOS.TXT", data);
    EXPECT_EQ("cannot write the table DADOS.TXT: it is the data file", failure("DADOS.TXT"));
    EXPECT_EQ("cannot write the table ./DADOS.TXT: it is the data file", failure("./DADOS.TXT"));
    if (symbolicLinksWork()) {
        ASSERT_TRUE(symbolicLink("DADOS.TXT", "link.txt"));
        EXPECT_EQ("cannot write the table link.txt: it is a symbolic link", failure("link.txt"));
    }
    EXPECT_EQ(data, readFile("DADOS.TXT"));
}

// --- The collection: one mean per site, the criteria, the mean and the pole ---

struct FixtureSite {
    const char* key;
    const char* latitude;   // degree, minute, second fields of the "SIT" record
    const char* longitude;
    std::vector<IndependentDirection> directions;
};

/// The "MED" line of all the site's directions, its values as M shows them (from the
/// independent computation).
std::string meanLineOf(const FixtureSite& site, double latitude, double longitude) {
    const IndependentMean m = independentMean(site.directions, latitude, longitude);
    const auto shown = [](long double x) {
        const std::string text = formatNumber(static_cast<double>(x), "####.#", Precision::Double);
        return text.substr(text.find_first_not_of(' '));
    };
    std::string list;
    for (std::size_t j = 0; j < site.directions.size(); ++j)
        list += std::string(j ? "," : "") + site.key + "-" + static_cast<char>('a' + j) + "(0-10)";
    // One direction: the MAD stands for alpha-95 (1.5 in every "DIR" record here).
    const std::string alpha = site.directions.size() == 1 ? "1.5" : std::isfinite(m.alpha95) ? shown(m.alpha95) : "0";
    return "\"MED\" " + shown(m.declination) + "," + shown(m.inclination) + " " + alpha + " \"" + list + "\"";
}

// A normal site west of the seam, a reversed one east of it, a site of one direction
// and a site of two identical directions.
const std::vector<FixtureSite> kCollection = {
    {"1", "10,0,0", "-10,0,0", {{5, 20}, {355, 25}, {0, 15}}},
    {"2", "-20,0,0", "5,0,0", {{185, 30}, {178, 38}, {182, 34}}},
    {"3", "15,0,0", "0,30,0", {{10, 25}}},
    {"4", "12,0,0", "2,0,0", {{358, 22}, {358, 22}}},
};
const double kLatitudes[] = {10, -20, 15, 12}, kLongitudes[] = {-10, 5, 0.5, 2};

std::string collectionData() {
    std::vector<std::string> lines = {"COL,PB,1,Teste"};
    for (std::size_t s = 0; s < kCollection.size(); ++s) {
        const FixtureSite& site = kCollection[s];
        lines.push_back(std::string("SIT,") + site.key + ",1,1,90," + site.latitude + "," + site.longitude + ",0,0");
        lines.push_back(meanLineOf(site, kLatitudes[s], kLongitudes[s]));
        lines.push_back(std::string("BLO,") + site.key + ",1,2,3,4,5,6,7");
        for (std::size_t j = 0; j < site.directions.size(); ++j) {
            lines.push_back(std::string("AMO,") + static_cast<char>('a' + j) + ",1,2,x,y,1,2,z,3,4");
            lines.push_back("DIR," + numberText(site.directions[j].declination) + "," +
                            numberText(site.directions[j].inclination) + ",1.5,\"0,10\"");
        }
    }
    return crlf(lines);
}

struct Contribution {
    CollectionResult result;
    std::vector<std::string> warnings;
    Table sites, locations, sitesCsv, locationsCsv;
};

Contribution contributionOf(const std::string& data, const ResultOptions& options, const std::string& folder = "out/") {
    writeFile("DADOS.TXT", data);
    NativeFileSystem files;
    Contribution c;
    SiteMeanSource source(files, "DADOS.TXT", options.encoding);
    c.result = exportContribution(files, folder, source, "vortanex 9.9", options, c.warnings);
    c.sites = cellsOf(readFile("out/sites.txt"), '\t');
    c.locations = cellsOf(readFile("out/locations.txt"), '\t');
    c.sitesCsv = cellsOf(readFile("out/sites.csv"), ',');
    c.locationsCsv = cellsOf(readFile("out/locations.csv"), ',');
    return c;
}

TEST_F(ExportTable, LocationsRowIsTheIndependentCollectionMeanAndPole) {
    const Contribution c = contributionOf(collectionData(), ResultOptions{});
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
    EXPECT_EQ((std::vector<std::string>{"tab delimited", "locations"}), c.locations.at(0));
    ASSERT_EQ(3u, c.locations.size());
    EXPECT_EQ(c.locations.at(1), c.locationsCsv.at(0));
    EXPECT_EQ(c.locations.at(2), c.locationsCsv.at(1));
    const auto row = rowOf(c.locations, 1, 0);

    std::vector<IndependentSite> sites;
    for (std::size_t s = 0; s < kCollection.size(); ++s) {
        const IndependentMean m = independentMean(kCollection[s].directions, kLatitudes[s], kLongitudes[s]);
        sites.push_back({m.declination, m.inclination, m.poleLatitude, m.poleLongitude});
    }
    const auto [direction, pole] = independentCollection(sites);
    EXPECT_EQ("PB", row.at("location"));
    EXPECT_EQ("Region", row.at("location_type"));
    EXPECT_EQ("1:2:3:4", row.at("sites"));
    EXPECT_EQ("a", row.at("result_type"));
    EXPECT_EQ("DE-FM:DE-VGP", row.at("method_codes"));
    EXPECT_EQ("n", row.at("dir_polarity"));
    EXPECT_EQ("4", row.at("dir_n_sites"));
    EXPECT_EQ("4", row.at("pole_n_sites"));
    EXPECT_EQ("25", row.at("pole_reversed_perc"));
    EXPECT_EQ("0", row.at("dir_tilt_correction"));
    // The sites lie from 350 E across the seam to 5 E.
    EXPECT_EQ("-20", row.at("lat_s"));
    EXPECT_EQ("15", row.at("lat_n"));
    EXPECT_EQ("350", row.at("lon_w"));
    EXPECT_EQ("5", row.at("lon_e"));
    const std::pair<const char*, long double> columns[] = {
        {"dir_dec", direction.azimuth < 180 ? direction.azimuth : direction.azimuth - 360},
        {"dir_inc", direction.elevation}, {"dir_alpha95", direction.alpha95}, {"pole_lat", pole.elevation},
        {"pole_lon", pole.azimuth},       {"pole_alpha95", pole.alpha95}};
    for (const auto& [column, value] : columns) {
        double cell = number(row, column);
        if (std::string(column) == "dir_dec" && cell > 180) cell -= 360;
        // The program's own pi (3.1415926536) in the site VGPs.
        EXPECT_NEAR(static_cast<double>(value), cell, 1e-7) << column;
    }
    EXPECT_NEAR(1, number(row, "dir_k") / static_cast<double>(direction.k), 1e-9);
    EXPECT_NEAR(1, number(row, "pole_k") / static_cast<double>(pole.k), 1e-7);
    EXPECT_GE(number(row, "pole_lon"), 0);
    EXPECT_LT(number(row, "pole_lon"), 360);

    // The sites table of the folder: one row per site, judged, with its polarity.
    ASSERT_EQ(6u, c.sites.size());
    const std::string polarities[] = {"n", "r", "n", "n"};
    for (std::size_t s = 0; s < 4; ++s) {
        const auto site = rowOf(c.sites, 1, s);
        EXPECT_EQ(kCollection[s].key, site.at("site"));
        EXPECT_EQ("g", site.at("result_quality"));
        EXPECT_EQ(polarities[s], site.at("dir_polarity")) << s;
    }
    // One direction: no cone, k, R or oval. Identical directions: k infinite (empty),
    // alpha-95 0.
    const auto single = rowOf(c.sites, 1, 2), same = rowOf(c.sites, 1, 3);
    expectNoCone(single);
    EXPECT_EQ("", same.at("dir_k"));
    EXPECT_EQ("0", same.at("dir_alpha95"));
    EXPECT_EQ("0", same.at("vgp_dp"));
    EXPECT_EQ("2", same.at("dir_r"));
    EXPECT_EQ("22", same.at("dir_inc"));
}

TEST_F(ExportTable, CriteriaLeaveSitesOutAndSayWhy) {
    struct Case {
        const char* what;
        SiteCriteria criteria;
        const char* entered;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"none", {}, "1:2:3:4", {}},
        {"--min-n 2", {2.0, std::nullopt, std::nullopt}, "1:2:4",
         {"site 3 is left out of the collection mean: N = 1 is below --min-n 2"}},
        // No alpha-95 (one direction) is left out once the criterion is given.
        {"--max-alpha95 9", {std::nullopt, 9.0, std::nullopt}, "2:4",
         {"site 1 is left out of the collection mean: alpha-95 10.4 is above --max-alpha95 9",
          "site 3 is left out of the collection mean: no alpha-95 for --max-alpha95 9"}},
        // No k: one direction, and identical ones (k infinite).
        {"--min-k 200", {std::nullopt, std::nullopt, 200.0}, "2",
         {"site 1 is left out of the collection mean: k 140.8 is below --min-k 200",
          "site 3 is left out of the collection mean: no k for --min-k 200",
          "site 4 is left out of the collection mean: no k for --min-k 200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResultOptions options;
        options.criteria = c.criteria;
        const Contribution result = contributionOf(collectionData(), options);
        EXPECT_EQ(c.notes, result.warnings);
        const auto row = rowOf(result.locations, 1, 0);
        EXPECT_EQ(c.entered, row.at("sites"));
        const std::string n = numberText(static_cast<double>(std::count(c.entered, c.entered + std::strlen(c.entered), ':') + 1));
        EXPECT_EQ(n, row.at("dir_n_sites"));
        EXPECT_EQ(n, row.at("pole_n_sites"));
        // Every site stays in the sites table, marked good or bad.
        ASSERT_EQ(6u, result.sites.size());
        for (std::size_t s = 0; s < 4; ++s) {
            const auto site = rowOf(result.sites, 1, s);
            const bool in = std::string(":") .append(c.entered).append(":").find(":" + site.at("site") + ":") !=
                            std::string::npos;
            EXPECT_EQ(in ? "g" : "b", site.at("result_quality")) << site.at("site");
        }
    }
}

TEST_F(ExportTable, TheFirstMeanOfASiteEntersAndDifferingOnesAreNamed) {
    // Site 12 kept twice (the newer mean first, as a finish puts it) and the same mean
    // of site 14 kept twice: only differing records are worth a word.
    const std::string second = "\"MED\" 10,45 2.1 \"12-3a(0-20)\"";
    const Contribution c =
        contributionOf(withMeans({{"12", second}, {"12", kWorkedMean}, {"14", kSingleMean}, {"14", kSingleMean}}),
                       ResultOptions{});
    EXPECT_EQ(std::vector<std::string>(
                  {"site 12 has 2 differing \"MED\" records; the first, line 3, enters the collection mean"}),
              c.warnings);
    ASSERT_EQ(4u, c.sites.size());
    EXPECT_EQ("PA12-3a", rowOf(c.sites, 1, 0).at("specimens"));
    EXPECT_EQ("14", rowOf(c.sites, 1, 1).at("site"));
    EXPECT_EQ("12:14", rowOf(c.locations, 1, 0).at("sites"));
}

TEST_F(ExportTable, TextsThatAreNotUtf8AreReadInTheirCodePage) {
    // The collection code "Pã" as DOS wrote it (CP850 0xC6), and a sample name with a
    // Latin-1 e-acute (0xE9, not UTF-8 either).
    std::string data = withMeans({{"12", "\"MED\" 14.8,45.1 9.3 \"12-3a(0-20),12-3\xE9(0-30),12-3c(300-300)\""}});
    data.replace(data.find("COL,PA,"), 7, "COL,P\xC6,");
    data.replace(data.find("AMO,3b,"), 7, "AMO,3\xE9,");
    const auto locationAndSpecimens = [&](const ResultOptions& options) {
        const auto row = rowOf(cellsOf(exportOf(data, "t.csv", options).table, ','), 0, 0);
        return row.at("location") + " " + row.at("specimens");
    };
    EXPECT_EQ("P\xC3\xA3 P\xC3\xA3" "12-3a:P\xC3\xA3" "12-3\xC3\x9A:P\xC3\xA3" "12-3c", locationAndSpecimens({}));
    ResultOptions latin1;
    latin1.encoding = TextEncoding::Latin1;
    EXPECT_EQ("P\xC3\x86 P\xC3\x86" "12-3a:P\xC3\x86" "12-3\xC3\xA9:P\xC3\x86" "12-3c", locationAndSpecimens(latin1));
    // Text that is UTF-8 already stays as it is.
    std::string utf8 = withMeans({{"12", kWorkedMean}});
    utf8.replace(utf8.find("COL,PA,"), 7, "COL,\xC3\xA7,");
    EXPECT_EQ("\xC3\xA7", rowOf(cellsOf(exportOf(utf8, "t.csv").table, ','), 0, 0).at("location"));
}

TEST_F(ExportTable, TiltCorrectionIsWrittenAsAsked) {
    ResultOptions options;
    options.tiltCorrection = 100;
    const auto row = rowOf(cellsOf(exportOf(withMeans({{"12", kWorkedMean}}), "sites.txt", options).table, '\t'), 1, 0);
    EXPECT_EQ("100", row.at("dir_tilt_correction"));
    EXPECT_EQ("100", rowOf(contributionOf(collectionData(), options).locations, 1, 0).at("dir_tilt_correction"));
}

TEST_F(ExportTable, TablesInTheFolderThatAreNotVortanexsOwnAreRefused) {
    // Somebody's own locations table in the folder: nothing is written without
    // --replace, everything with it; vortanex's own earlier tables are replaced freely.
    std::filesystem::create_directory("out");
    const std::string theirs = "tab delimited\tlocations\r\nlocation\tsoftware_packages\r\nX\tPmagPy v4\r\n";
    writeFile("out/locations.txt", theirs);
    writeFile("DADOS.TXT", collectionData());
    NativeFileSystem files;
    std::vector<std::string> warnings;
    SiteMeanSource source(files, "DADOS.TXT", TextEncoding::Cp850);
    try {
        exportContribution(files, "out", source, "vortanex 9.9", ResultOptions{}, warnings);
        ADD_FAILURE() << "no refusal";
    } catch (const RunFailure& failure) {
        EXPECT_NE(std::string::npos, std::string(failure.what()).find("out/locations.txt")) << failure.what();
    }
    EXPECT_EQ(theirs, readFile("out/locations.txt"));
    EXPECT_FALSE(fileExists("out/sites.txt"));
    OutputRule replace;
    replace.replace = true;
    exportContribution(files, "out", source, "vortanex 9.9", ResultOptions{}, warnings, replace);
    EXPECT_EQ(0u, readFile("out/locations.txt").find("tab delimited\tlocations\r\n"));
    exportContribution(files, "out/", source, "vortanex 9.9", ResultOptions{}, warnings);
    for (const char* name : kContributionFiles) EXPECT_TRUE(fileExists(std::string("out/") + name)) << name;
}

TEST(PoleOval, KnownValues) {
    // I = 0: p = 90, dp = a / 2, dm = a. I = 45: cot p = 1/2.
    EXPECT_NEAR(5, poleOval(0, 10).dp, 1e-9);
    EXPECT_NEAR(10, poleOval(0, 10).dm, 1e-9);
    long double dp = 0, dm = 0;
    for (const double i : {-80.0, -45.0, -10.0, 10.0, 45.0, 63.4, 89.0}) {
        independentOval(i, 7, dp, dm);
        EXPECT_NEAR(static_cast<double>(dp), poleOval(i, 7).dp, 1e-6) << i;
        EXPECT_NEAR(static_cast<double>(dm), poleOval(i, 7).dm, 1e-6) << i;
    }
}

}  // namespace
}  // namespace vx::test
