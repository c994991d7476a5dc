// The saved-means file: the record line of one G and its appending.
#include "results/saved_means.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "frame/failure.h"
#include "frame/run_values.h"
#include "results/results_support.h"

namespace vx::test {
namespace {

SampleRow row(const std::string& name, double mark, const std::string& label) {
    SampleRow r;
    r.name = name;
    r.mark = mark;
    r.stepRangeLabel = label;
    return r;
}

MeanResult meanInDegrees(double declination, double inclination, double alpha95) {
    MeanResult mean;
    mean.declination = declination * kDegToRad;
    mean.inclination = inclination * kDegToRad;
    mean.alpha95 = alpha95 * kDegToRad;
    return mean;
}

TEST(SavedSampleList, MarkedRowsLessTheCollectionCodeWithTheirStepRange) {
    SampleTable table;
    table.rows = {row("AB12-3a", 1, "(0-20)"), row("AB12-3b", 0, "(0-30)"), row("AB12-4b", 1, "(5-40)")};
    EXPECT_EQ("12-3a(0-20),12-4b(5-40)", savedSampleList(table));
    table.rows[0].mark = 0;
    EXPECT_EQ("12-4b(5-40)", savedSampleList(table));
    table.rows[2].mark = 0;
    EXPECT_EQ("", savedSampleList(table));
}

TEST(SavedMeanLine, KeyThenDegreesInSixCharactersThenTheQuotedList) {
    const std::string list = "12-3a(0-20),12-4b(5-40)";
    EXPECT_EQ(" 12   14.8  45.1   9.3  \"12-3a(0-20),12-4b(5-40)\"\r\n",
              savedMeanLine(12, meanInDegrees(14.848, 45.070, 9.267), list));
    // A negative inclination keeps its sign inside its six characters.
    EXPECT_EQ(" 7  200.0 -45.7  12.5  \"x\"\r\n", savedMeanLine(7, meanInDegrees(200, -45.7, 12.5), "x"));
    // Before any M the values are 0; a negative key begins with its sign.
    EXPECT_EQ("-3    0.0   0.0   0.0  \"\"\r\n", savedMeanLine(-3, MeanResult{}, ""));
    EXPECT_EQ(" 1.5  359.9  90.0 180.0  \"a\"\r\n", savedMeanLine(1.5, meanInDegrees(359.94, 90, 180), "a"));
}

TEST(AppendSavedMean, AppendsOneLineForTheCurrentSite) {
    RunFixture fixture;
    fixture.addSite(5, true);
    fixture.addSite(12, true);
    writeFile("VORTANEX.$$1", " 5   1.0   2.0   3.0  \"old\"\r\n");
    const MeanResult mean = meanInDegrees(14.848, 45.070, 9.267);
    appendSavedMean(fixture.files, 12, mean, "12-3a(0-20)");
    appendSavedMean(fixture.files, 12, mean, "12-3a(0-20)");  // G twice: two identical records
    EXPECT_EQ(" 5   1.0   2.0   3.0  \"old\"\r\n"
              " 12   14.8  45.1   9.3  \"12-3a(0-20)\"\r\n"
              " 12   14.8  45.1   9.3  \"12-3a(0-20)\"\r\n",
              readFile("VORTANEX.$$1"));
}

TEST(AppendSavedMean, DoesNotWriteThroughAPlantedLink) {
    RunFixture fixture;
    writeFile("victim", "precious\r\n");
    ASSERT_EQ(0, ::symlink("victim", "VORTANEX.$$1"));
    EXPECT_THROW(appendSavedMean(fixture.files, 12, MeanResult{}, "x"), RunFailure);
    EXPECT_EQ("precious\r\n", readFile("victim"));
}

// The binding line names any path, blanks, commas, quotes and line ends included, in
// two fields: the reader of records passes over it, and it gives the path back.
TEST(SavedMeansFile, TheBindingLineNamesItsDataFileAndIsNoRecord) {
    RunFixture fixture;
    for (const std::string& path : {std::string("/lab/dados.txt"), std::string("/a b,c/\"x\"%20\r\n\x1a 1 2 3 4.txt")}) {
        SCOPED_TRACE(path);
        const std::string binding = bindingLine(path);
        EXPECT_EQ(1, std::count(binding.begin(), binding.end(), ' ')) << binding;
        EXPECT_EQ(binding.size() - 2, binding.find("\r\n"));
        writeFile("VORTANEX.$$1", binding + " 5   1.0   2.0   3.0  \"a\"\r\n" + "lixo\r\n" + " 7   4.0   5.0   6.0  \"b\"\n");
        const SavedMeansFile saved = readSavedMeansFile(fixture.files);
        EXPECT_TRUE(saved.bound);
        EXPECT_EQ(path, saved.dataFile);
        ASSERT_EQ(2u, saved.means.size());
        EXPECT_EQ(" 5   1.0   2.0   3.0  \"a\"", saved.lineOf(saved.means[0]));
        EXPECT_EQ(" 7   4.0   5.0   6.0  \"b\"", saved.lineOf(saved.means[1]));
        EXPECT_EQ("5, 7", siteKeysText(saved.means));
        EXPECT_EQ(2u, readSavedMeans(fixture.files).size());
    }
    // A file of an earlier version has no binding line.
    writeFile("VORTANEX.$$1", " 5   1.0   2.0   3.0  \"a\"\r\n");
    const SavedMeansFile old = readSavedMeansFile(fixture.files);
    EXPECT_FALSE(old.bound);
    EXPECT_EQ(1u, old.means.size());
}

}  // namespace
}  // namespace vx::test
