// The site-means tables: rows recomputed from the listed samples and checked against
// an independent computation, the record's own values where the samples do not give
// them back, the two table forms, and the table written whole or not at all.
#include "results/export_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        "DIR,100,-30,5.5,\"0,100\"",
        "DIR,110,-35,2.5,\"100,200\"",
    };
}

const std::string kWorkedMean = "\"MED\" 14.8,45.1 9.300000000000001 \"12-3a(0-20),12-3b(0-30),12-3c(300-300)\"";
const std::string kSingleMean = "\"MED\" 100,-30 5.5 \"14-2a(0-100)\"";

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

struct Export {
    std::size_t rows = 0;
    std::vector<std::string> warnings;
    std::string table;
};

Export exportOf(const std::string& data, const std::string& tableName) {
    writeFile("DADOS.TXT", data);
    NativeFileSystem files;
    Export result;
    result.rows = exportSiteMeans(files, tableName, "DADOS.TXT", "vortanex 9.9", result.warnings);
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
    EXPECT_EQ(0u, result.table.find("tab delimited\tsites\r\n"
                                    "site\tlocation\tsamples\tresult_type\tmethod_codes\tcitations\t"
                                    "software_packages\tlat\tlon\tdir_dec\tdir_inc\tdir_alpha95\tdir_k\tdir_r\t"
                                    "dir_n_samples\tvgp_lat\tvgp_lon\tvgp_dp\tvgp_dm\r\n"));
    const Table table = cellsOf(result.table, '\t');
    ASSERT_EQ(4u, table.size());
    const auto worked = rowOf(table, 1, 0);
    EXPECT_EQ("12", worked.at("site"));
    EXPECT_EQ("PA", worked.at("location"));
    EXPECT_EQ("PA12-3a:PA12-3b:PA12-3c", worked.at("samples"));
    EXPECT_EQ("i", worked.at("result_type"));
    EXPECT_EQ("DE-FM:DE-DI", worked.at("method_codes"));
    EXPECT_EQ("This study", worked.at("citations"));
    EXPECT_EQ("vortanex 9.9", worked.at("software_packages"));
    EXPECT_EQ("3", worked.at("dir_n_samples"));

    const double latitude = -(23 + 15.0 / 60 + 30.0 / 3600), longitude = -(47 + 5.0 / 60);
    const IndependentMean expected = independentMean({{10, 45}, {20, 50}, {15, 40}}, latitude, longitude);
    EXPECT_NEAR(latitude, number(worked, "lat"), 1e-12);
    EXPECT_NEAR(360 + longitude, number(worked, "lon"), 1e-12);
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

    // One direction: its MAD stands for alpha-95, K is the program's 100000.
    const auto single = rowOf(table, 1, 1);
    EXPECT_EQ("14", single.at("site"));
    EXPECT_EQ("PA14-2a", single.at("samples"));
    EXPECT_EQ("100000", single.at("dir_k"));
    EXPECT_NEAR(1, number(single, "dir_r"), 1e-15);
    EXPECT_NEAR(5.5, number(single, "dir_alpha95"), 1e-9);
    EXPECT_NEAR(-30, number(single, "dir_inc"), 1e-5);
    EXPECT_NEAR(358, number(single, "lon"), 1e-12);
}

TEST_F(ExportTable, CsvHoldsTheSameCellsAsMagic) {
    const std::string data = withMeans({{"12", kWorkedMean}, {"14", kSingleMean}});
    const Table magic = cellsOf(exportOf(data, "sites.txt").table, '\t');
    const Table csv = cellsOf(exportOf(data, "sites.CSV").table, ',');
    ASSERT_EQ(magic.size(), csv.size() + 1);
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
    EXPECT_NE(std::string::npos, result.table.find("\r\n12,\"P\"\"A\",\"P\"\"A12-3a:P\"\"A12-3,b:P\"\"A12-3c\",i,"))
        << result.table;
    const auto row = rowOf(cellsOf(result.table, ','), 0, 0);
    EXPECT_EQ("P\"A", row.at("location"));
    EXPECT_EQ("3", row.at("dir_n_samples"));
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
    EXPECT_FALSE(row.at("vgp_dp").empty());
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
                     "sample 13-1a(0-10) is found more than once at site 13"},
        FallbackCase{"EmptyList", "\"MED\" 1,2 3 \"\"", "12", "the record lists no sample"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

TEST_F(ExportTable, RecordsThatGiveNoRowAreLeftOutWithAWarning) {
    std::string data = withMeans({{"12", "\"MED\" 14.8,45.1"}, {"14", kSingleMean}});
    data = "MED,1,2,3,\"x\"\r\n" + data;
    const Export result = exportOf(data, "sites.txt");
    EXPECT_EQ(1u, result.rows);
    ASSERT_EQ(2u, result.warnings.size());
    EXPECT_EQ("DADOS.TXT, line 1: \"MED\" record before the first \"SIT\" record, left out", result.warnings[0]);
    EXPECT_EQ("DADOS.TXT, line 4: \"MED\" record short of fields, left out", result.warnings[1]);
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
    EXPECT_EQ("PA12-3a", rowOf(table, 1, 0).at("samples"));
    EXPECT_EQ("PA12-3a:PA12-3b:PA12-3c", rowOf(table, 1, 1).at("samples"));
    EXPECT_EQ("PA14-2a", rowOf(table, 1, 2).at("samples"));
}

TEST_F(ExportTable, FailuresNameTheDataFile) {
    NativeFileSystem files;
    std::vector<std::string> warnings;
    const auto failure = [&](const std::string& table) {
        try {
            exportSiteMeans(files, table, "DADOS.TXT", "v", warnings);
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

TEST(FullPrecision, ShortestTextThatReadsBack) {
    EXPECT_EQ("9.3", fullPrecision(9.3));
    EXPECT_EQ("0.1", fullPrecision(0.1));
    EXPECT_EQ("100000", fullPrecision(100000.0f));
    EXPECT_EQ("-0.0001", fullPrecision(-0.0001));
    EXPECT_EQ("178.0092", fullPrecision(178.0092f));
    EXPECT_EQ("-23.258333333333333", fullPrecision(-(23 + 15.0 / 60 + 30.0 / 3600)));
    for (const double x : {1.0 / 3, 14.848386454378, 1e-7, 359.99999999999994})
        EXPECT_EQ(x, std::stod(fullPrecision(x)));
}

}  // namespace
}  // namespace vx::test
