// Loading a site's directions: names, names carried from site to site, ordering,
// the ends of a site, and a data file that changed after the scan.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "datafile/records.h"
#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "datafile/step_order.h"
#include "datafile/reader_support.h"
#include "frame/failure.h"
#include "support/test_support.h"

namespace vx {
namespace {

using test::crlf;

/// A data file in a temporary directory, scanned as a run does.
class LoadTest : public ::testing::Test {
protected:
    void useFile(const std::string& text) {
        test::writeFile(path, text);
        TextReader in = openTextReader(files, path);
        scanSites(in, index, header);
    }
    SampleTable load(std::size_t s) {
        SampleTable table;
        loadSite(files, path, index, s, header, table, names);
        return table;
    }
    void expectFailure(std::size_t s, const std::string& message) {
        try {
            load(s);
            FAIL() << "no failure";
        } catch (const RunFailure& failure) {
            EXPECT_EQ(message, failure.what());
        }
    }

    test::TempDir dir;
    std::string path = dir.file("DADOS.TXT");
    NativeFileSystem files;
    SiteIndex index;
    SiteHeader header;
    LoadNames names;
};

std::vector<std::string> namesOf(const SampleTable& table) {
    std::vector<std::string> result;
    for (const SampleRow& row : table.rows) result.push_back(row.name);
    return result;
}

std::vector<std::string> stepsOf(const SampleTable& table) {
    std::vector<std::string> result;
    for (const SampleRow& row : table.rows) result.push_back(row.steps);
    return result;
}

const std::string kFile = crlf({
    "COL,\"PA\",1,\"Teste\"",
    "SIT,1,15,6,85,-23,30,15,-46,37,40,760,1.25",
    "DIR,10,20,1,\"0,5\"",                 // before any block or AMO record of the run
    "BLO,\"012\",1,10,5,3,45.5,12.3,7",
    "AMO,\"3A\",1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,350.2,45.6,2.1,\"300,400\"",
    "",
    "\"MED\" 14.8,45.1 9.5 \"12-3a(0-20)\"",
    "COL,\"XX\",2,\"ignored\"",
    "DIR,1.5,-2.25,3,\"0,100,200\"",
    "Site,2,1,1,90,10,0,0,20,0,0,1,1",
    "DIR,5,6,7,\"20\"",                    // names carried from the site before
    "BPC,\"A12\",1,2,3,4,5,6,7",
    "DIR,5,6,7,\"30\"",
    "sitio,3,1,1,90,10,0,0,20,0,0,1,1",
    "BLO,\"4\",1,2,3,4,5,6,7",
    "AMO,\"1\",1,2,\"\",\"\",1,2,\"\",3,4",
    "SIT,4,1,1,90,10,0,0,20,0,0,1,1",
});

TEST_F(LoadTest, NamesFromCollectionBlockAndAmo) {
    useFile(kFile);
    ASSERT_EQ(4u, index.siteCount());
    const SampleTable first = load(1);
    EXPECT_EQ(1, header.siteKey);
    EXPECT_DOUBLE_EQ(-23.5041666666666667, header.latitude);
    // The collection code is the last one of the whole file; 012 gives 12.
    EXPECT_EQ((std::vector<std::string>{"XX0-", "XX12-3A", "XX12-3A"}), namesOf(first));
    // Within one name the steps come in ascending order; the rows change places whole.
    EXPECT_EQ((std::vector<std::string>{"0,5", "0,100,200", "300,400"}), stepsOf(first));
    EXPECT_EQ(1.5, first.rows[1].declination);
    EXPECT_EQ(-2.25f, first.rows[1].inclination);
    EXPECT_EQ(3, first.rows[1].mad);
    EXPECT_EQ(350.2, first.rows[2].declination);
    for (const SampleRow& row : first.rows) EXPECT_EQ(0, row.mark);

    // Site 2 first uses the names left by site 1, then its own block (A12 gives 0).
    EXPECT_EQ((std::vector<std::string>{"XX12-3A", "XX0-3A"}), namesOf(load(2)));
    EXPECT_EQ(2, header.siteKey);
}

TEST_F(LoadTest, NamesStartEmptyInARun) {
    useFile(kFile);
    EXPECT_EQ((std::vector<std::string>{"XX0-", "XX0-"}), namesOf(load(2)));
    EXPECT_EQ("A12", names.blockName);
    EXPECT_EQ("", names.amoName);
}

TEST_F(LoadTest, SitesWithoutDirections) {
    useFile(kFile);
    EXPECT_TRUE(load(3).rows.empty());  // block and AMO records only
    EXPECT_EQ("4", names.blockName);
    EXPECT_EQ("1", names.amoName);
    EXPECT_TRUE(load(4).rows.empty());  // the last line of the file
    EXPECT_EQ(4, header.siteKey);
    useFile("SIT,9,1,1,90,10,0,0,20,0,0,1,1");  // no line end
    EXPECT_TRUE(load(1).rows.empty());
}

TEST_F(LoadTest, SecondVisitGivesTheSameTable) {
    useFile(kFile);
    SampleTable first = load(1);
    first.rows[0].mark = 1;
    const SampleTable again = load(1);
    EXPECT_EQ(stepsOf(first), stepsOf(again));
    EXPECT_EQ(0, again.rows[0].mark);
}

TEST_F(LoadTest, OddLinesBeforeASiteKeepItsPosition) {
    // A keyword alone on its line and a line that starts with a comma are one line
    // each: the site after them still lands on its own line and samples.
    useFile(crlf({
        "COL,\"PA\",1,\"x\"",
        "SIT,1,1,1,90,10,0,0,20,0,0,1,1",
        "BLO,\"1\",1,2,3,4,5,6,7",
        "AMO,\"a\",1,2,\"\",\"\",1,2,\"\",3,4",
        "DIR,1,2,3,\"10\"",
        "REMARK",
        ",SIT,5,1,1,90,10,0,0,20,0,0,1,1",
        "\t ",
        "SIT,2,1,1,90,10,0,0,20,0,0,1,1",
        "BLO,\"2\",1,2,3,4,5,6,7",
        "AMO,\"b\",1,2,\"\",\"\",1,2,\"\",3,4",
        "DIR,4,5,6,\"20\"",
        "END",
    }));
    ASSERT_EQ(2u, index.siteCount());
    EXPECT_EQ(9, index.entries[1].linePosition);
    EXPECT_EQ((std::vector<std::string>{"PA1-a"}), namesOf(load(1)));
    const SampleTable second = load(2);
    EXPECT_EQ(2, header.siteKey);
    EXPECT_EQ((std::vector<std::string>{"PA2-b"}), namesOf(second));
    EXPECT_EQ(4, second.rows[0].declination);
}

TEST_F(LoadTest, UnixLineEndsLoadLikeCrLf) {
    useFile(kFile);
    std::vector<std::vector<std::string>> crlfSteps, crlfNames;
    for (std::size_t s = 1; s <= index.siteCount(); ++s) {
        const SampleTable table = load(s);
        crlfSteps.push_back(stepsOf(table));
        crlfNames.push_back(namesOf(table));
    }
    const std::vector<double> crlfLines = {index.entries[0].linePosition, index.entries[3].linePosition};
    names = LoadNames{};
    useFile(test::unixLineEnds(kFile));
    ASSERT_EQ(4u, index.siteCount());
    EXPECT_EQ(crlfLines, (std::vector<double>{index.entries[0].linePosition, index.entries[3].linePosition}));
    for (std::size_t s = 1; s <= index.siteCount(); ++s) {
        const SampleTable table = load(s);
        EXPECT_EQ(crlfSteps[s - 1], stepsOf(table));
        EXPECT_EQ(crlfNames[s - 1], namesOf(table));
    }
}

TEST_F(LoadTest, FileChangedDuringTheRun) {
    useFile(kFile);
    test::writeFile(path, "\r\n" + kFile);
    expectFailure(2, "Data file changed during the run: line 11 no longer holds site 2");
    std::string otherKey = kFile;
    otherKey.replace(otherKey.find("Site,2,"), 7, "Site,5,");
    test::writeFile(path, otherKey);
    expectFailure(2, "Data file changed during the run: line 11 no longer holds site 2");
    test::writeFile(path, crlf({"COL,\"PA\",1,\"x\""}));
    expectFailure(4, "Data file changed during the run: line 18 no longer holds site 4");
}

TEST_F(LoadTest, RecordCutShort) {
    useFile(crlf({"SIT,1,1,1,90,10,0,0,20,0,0,1,1", "DIR,1,2"}));
    expectFailure(1, "Input past end of file");
}

TEST_F(LoadTest, NoFixedRoomForDirections) {
    std::string file = "SIT,1,1,1,90,10,0,0,20,0,0,1,1\r\n";
    for (int i = 0; i < 250; ++i) file += "DIR,1,2,3,\"" + std::to_string(250 - i) + "\"\r\n";
    useFile(file);
    const SampleTable table = load(1);
    ASSERT_EQ(250u, table.rows.size());
    EXPECT_EQ("1", table.rows.front().steps);
    EXPECT_EQ("250", table.rows.back().steps);
}

TEST_F(LoadTest, RowsAreTheFilesInTheOrderOfTheExchangeSort) {
    // Random sites of samples whose names come back after other samples (a name made
    // again by a later block or AMO record is the same sample), with steps of few
    // values and of many. Each declination is the direction's place in the file, so
    // the file order can be rebuilt from the loaded rows: the names stay in the file's
    // order, the directions go back there by their declinations.
    std::mt19937 random(88);
    const std::vector<std::string> blocks = {"1", "01", "2", "x"}, amos = {"a", "b", "a ", "A"};
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> lines = {"COL,\"PA\",1,\"x\"", "SIT,1,1,1,90,10,0,0,20,0,0,1,1"};
        const int runs = 1 + static_cast<int>(random() % 12);
        const int spread = round % 2 == 0 ? 4 : 5000;
        int place = 0;
        for (int r = 0; r < runs; ++r) {
            if (random() % 2) lines.push_back("BLO,\"" + blocks[random() % blocks.size()] + "\",1,2,3,4,5,6,7");
            lines.push_back("AMO,\"" + amos[random() % amos.size()] + "\",1,2,\"\",\"\",1,2,\"\",3,4");
            const int count = static_cast<int>(random() % (round < 20 ? 30 : 400));
            for (int k = 0; k < count; ++k) {
                const int first = static_cast<int>(random() % spread) - (random() % 8 == 0 ? spread / 2 : 0);
                const std::string steps = random() % 10 == 0  ? "NRM"
                                          : random() % 3 == 0 ? std::to_string(first) + "." + std::to_string(random() % 1000)
                                                              : std::to_string(first) + ",900";
                lines.push_back("DIR," + std::to_string(place++) + "," + std::to_string(random() % 90) + ",1,\"" +
                                steps + "\"");
            }
        }
        names = LoadNames{};
        useFile(crlf(lines));
        const SampleTable loaded = load(1);
        ASSERT_EQ(static_cast<std::size_t>(place), loaded.rows.size());
        SampleTable inFileOrder = loaded;
        for (const SampleRow& row : loaded.rows) {
            SampleRow& back = inFileOrder.rows[static_cast<std::size_t>(row.declination)];
            back.declination = row.declination;
            back.inclination = row.inclination;
            back.mad = row.mad;
            back.steps = row.steps;
        }
        orderSamplesByExchange(inFileOrder);
        ASSERT_EQ(namesOf(inFileOrder), namesOf(loaded)) << "round " << round;
        ASSERT_EQ(stepsOf(inFileOrder), stepsOf(loaded)) << "round " << round;
        for (std::size_t i = 0; i < loaded.rows.size(); ++i)
            ASSERT_EQ(inFileOrder.rows[i].declination, loaded.rows[i].declination) << "round " << round << " row " << i;
    }
}

TEST_F(LoadTest, WrittenFileReadsBackTheSame) {
    // The data file rewritten line by line in the written forms has the same sites,
    // keys and samples (a record over two lines comes back on one).
    const std::string file = kFile + crlf({"BLO,\"5\",1,2", "3,4,5,6,7", "DIR,7,8,9,\"40\""});
    useFile(file);
    const SiteIndex before = index;
    std::vector<SampleTable> tables;
    for (std::size_t s = 1; s <= index.siteCount(); ++s) tables.push_back(load(s));

    TextReader in = test::readerOver(file);
    std::string written;
    while (!in.atEndOfFile()) written += test::rewriteLine(in);
    names = LoadNames{};
    useFile(written);
    ASSERT_EQ(before.siteCount(), index.siteCount());
    EXPECT_EQ(before.collectionCode, index.collectionCode);
    for (std::size_t s = 1; s <= index.siteCount(); ++s) {
        EXPECT_EQ(before.entries[s - 1].siteKey, index.entries[s - 1].siteKey);
        const SampleTable table = load(s);
        EXPECT_EQ(namesOf(tables[s - 1]), namesOf(table));
        EXPECT_EQ(stepsOf(tables[s - 1]), stepsOf(table));
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            EXPECT_EQ(tables[s - 1].rows[r].declination, table.rows[r].declination);
            EXPECT_EQ(tables[s - 1].rows[r].inclination, table.rows[r].inclination);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"XX5-1"}), namesOf(tables[3]));
}

}  // namespace
}  // namespace vx
