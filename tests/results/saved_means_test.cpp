// The saved-means file: the record line of one G and its appending.
#include "results/saved_means.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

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

/// A record line appended as G appends it, by the file's name.
void appendSavedMeanLine(FileSystem& files, const std::string& line) {
    std::unique_ptr<OutputFile> file = files.openAppend(kSavedMeansFile);
    file->write(line);
    file->close();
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
    if (!symbolicLinksWork()) GTEST_SKIP() << kNoSymbolicLinks;
    RunFixture fixture;
    writeFile("victim", "precious\r\n");
    ASSERT_TRUE(symbolicLink("victim", "VORTANEX.$$1"));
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

TEST(SiteKeysText, EachKeyOnceInTheOrderMet) {
    const auto means = [](std::initializer_list<double> keys) {
        std::vector<SavedMean> list;
        for (const double key : keys) list.push_back(SavedMean{key, 1, 2, 3, "x", 0});
        return list;
    };
    EXPECT_EQ("", siteKeysText({}));
    EXPECT_EQ("3, 1, 12", siteKeysText(means({3, 1, 3, 12, 1, 12})));
    EXPECT_EQ("0, 2", siteKeysText(means({0, -0.0, 2, 0})));
}

// The tally of kept means against the whole file read again after every G: from files
// as runs and people leave them, through G's, and records other programs add between.
struct TallyCase {
    const char* name;
    std::string start;  // the saved-means file before the first G
    // Each step: what another program appends first (may be empty), then the G's key
    // and record line; a step without a line counts by reading the file again, as the
    // take-back does.
    struct Step {
        std::string foreign;
        double key;
        std::string line;
    };
    std::vector<Step> steps;
};

void PrintTo(const TallyCase& c, std::ostream* out) { *out << c.name; }

class KeptTally : public testing::TestWithParam<TallyCase> {};

TEST_P(KeptTally, CountsAsTheWholeFileReadAgain) {
    RunFixture fixture;
    writeFile("VORTANEX.$$1", GetParam().start);
    KeptMeansTally fast, reference;
    for (const TallyCase::Step& step : GetParam().steps) {
        SCOPED_TRACE(step.line);
        if (!step.foreign.empty()) writeFile("VORTANEX.$$1", readFile("VORTANEX.$$1") + step.foreign);
        if (step.line.empty()) {
            fast.reread(fixture.files, step.key);
            continue;
        }
        appendSavedMeanLine(fixture.files, step.line);
        const KeptMeans byReading = reference.afterAppendBy(fixture.files, step.line, step.key, Route::Reference);
        const KeptMeans byTally = fast.afterAppendBy(fixture.files, step.line, step.key, Route::Fast);
        const KeptMeans direct = keptMeansOf(readSavedMeansFile(fixture.files), step.key);
        EXPECT_EQ(direct.all, byReading.all);
        EXPECT_EQ(direct.all, byTally.all);
        EXPECT_EQ(direct.ofSite, byTally.ofSite);
        EXPECT_EQ(direct.repeat, byTally.repeat);
    }
}

const std::string kBinding = "ARQUIVO-DOS-DADOS /lab/DADOS.TXT\r\n";
const std::string kSite5 = " 5   1.0   2.0   3.0  \"5-a(0-9)\"\r\n";
const std::string kSite12 = " 12   14.8  45.1   9.3  \"12-3a(0-20)\"\r\n";

INSTANTIATE_TEST_SUITE_P(
    SavedMeans, KeptTally,
    testing::Values(
        TallyCase{"EmptyFile", "", {{"", 12, kSite12}, {"", 12, kSite12}, {"", 5, kSite5}}},
        TallyCase{"MeansKeptBefore", kBinding + kSite5 + kSite12 + kSite5, {{"", 5, kSite5}, {"", 12, kSite12}}},
        // The same values written otherwise are a repeat; another list is none.
        TallyCase{"RepeatInOtherWriting",
                  kBinding + " 12.0 14.80 45.1 9.30 \"12-3a(0-20)\"\r\n",
                  {{"", 12, kSite12}, {"", 12, " 12   14.8  45.1   9.3  \"12-3b(0-20)\"\r\n"}}},
        TallyCase{"ForeignRecordsBetween", kBinding,
                  {{"", 12, kSite12}, {kSite12, 12, kSite12}, {"lixo\r\n" + kSite5, 5, kSite5}}},
        // A last record without its line end: the next record is glued onto its line.
        TallyCase{"LastLineWithoutLineEnd", kBinding + " 5   1.0   2.0   3.0  \"5-a(0-9)\"",
                  {{"", 5, kSite5}, {"", 5, kSite5}}},
        TallyCase{"ReadAgainOnALastLineWithoutLineEnd", kBinding + kSite12 + " 5   1.0   2.0   3.0  \"5-a(0-9)\"",
                  {{"", 5, ""}, {"", 5, kSite5}, {"", 5, kSite5}}},
        TallyCase{"ForeignLineWithoutLineEnd", kBinding, {{"", 5, kSite5}, {" 5   1.0", 5, kSite5}, {"", 5, kSite5}}},
        TallyCase{"CtrlZ", kBinding + kSite5 + "\x1a", {{"", 5, kSite5}, {"", 5, kSite5}}},
        TallyCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", {{"", 5, kSite5}, {"", 5, kSite5}}},
        TallyCase{"LoneLineEnds", kBinding + " 5   1.0   2.0   3.0  \"x\"\r", {{"", 5, kSite5}, {"\n", 5, kSite5}}},
        // Lists as sample names can make them: a quote inside, a line end inside.
        TallyCase{"QuoteInTheList", kBinding,
                  {{"", 7, " 7   1.0   2.0   3.0  \"7-\"a(0-9)\"\r\n"}, {"", 7, " 7   1.0   2.0   3.0  \"7-\"b(0-9)\"\r\n"}}},
        TallyCase{"LineEndInTheList", kBinding,
                  {{"", 7, " 7   1.0   2.0   3.0  \"7-a\r 8 1 2 3 \"\r\n"}, {"", 8, " 8   1.0   2.0   3.0  \"8\"\r\n"}}},
        TallyCase{"ZeroAndMinusZero", kBinding + " 0   1.0   2.0   3.0  \"z\"\r\n",
                  {{"", -0.0, "-0   1.0   2.0   3.0  \"z\"\r\n"}, {"", 0, " 0   1.0   2.0   3.0  \"z\"\r\n"}}}),
    [](const testing::TestParamInfo<TallyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vx::test
