// vortanex --check: every field read as 0, every record short of fields, every site
// the finish cannot tell apart, said with its line; and a run says at start-up what its
// scan met anyway, and for the site shown which of its fields read as 0.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vx::test {
namespace {

const std::vector<std::string> kSite = {
    "COL,PA,1,x",
    "SIT,1,15,6,87,-23,30,15,-46,37,40,760,1.5",
    "BLO,11,1,10,5,3,45.5,12.5,7",
    "AMO,a,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,348,-36.9,3.2,\"0,100\"",
    "DIR,358.9,-36.7,2.2,\"300,400\"",
};

/// The site with line `line` (from 1) replaced by these lines.
std::vector<std::string> siteWith(std::size_t line, const std::vector<std::string>& lines) {
    std::vector<std::string> data = kSite;
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(line - 1));
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(line - 1), lines.begin(), lines.end());
    return data;
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CheckCase {
    const char* name;
    std::string data;
    std::vector<std::string> findings;  // the lines before the count
    std::string count;
    int status;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class DataCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(DataCheck, ListsEachFindingWithItsLine) {
    const CheckCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("d.txt"), c.data);
    const ProgramResult result = runVortanexProgram({"--check", "d.txt"}, dir.path());
    std::string expected;
    for (const std::string& line : c.findings) expected += "d.txt:" + line + "\n";
    expected += "d.txt: " + c.count + "\n";
    EXPECT_EQ(expected, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.status, result.exitStatus);
    // Nothing is changed, and no scratch file is made.
    EXPECT_EQ(c.data, readFile(dir.file("d.txt")));
    EXPECT_FALSE(fileExists(dir.file("VORTANEX.$$1")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataCheck,
    testing::Values(
        CheckCase{"Clean", crlf(kSite), {}, "0 faults, 0 notes", 0},
        // The header would show -23,0,15N and the pole come from the wrong latitude.
        CheckCase{"LatitudeMinutesNotANumber",
                  crlf(siteWith(2, {"SIT,1,15,6,87,-23,xx,15,-46,37,40,760,1.5"})),
                  {"2: fault: field 6 (latitude minutes) of the SIT record: \"xx\" is not a number and is read as 0"},
                  "1 fault, 0 notes", 1},
        CheckCase{"DegreesNotANumber", crlf(siteWith(2, {"SIT,1,15,6,87,S23,30,15,-46,37,40,760,1.5"})),
                  {"2: fault: field 5 (latitude degrees) of the SIT record: \"S23,\" is not a number and is read as 0"},
                  "1 fault, 0 notes", 1},
        CheckCase{"DeclinationNotANumber", crlf(siteWith(5, {"DIR,abc,-36.9,3.2,\"0,100\""})),
                  {"5: fault: field 1 (declination) of the DIR record: \"abc\" is not a number and is read as 0"},
                  "1 fault, 0 notes", 1},
        CheckCase{"EmptyInclination", crlf(siteWith(5, {"DIR,348,,3.2,\"0,100\""})),
                  {"5: fault: field 2 (inclination) of the DIR record is empty and is read as 0"},
                  "1 fault, 0 notes", 1},
        // A carried field left empty changes no result: a note.
        CheckCase{"EmptyCarriedField", crlf(siteWith(3, {"BLO,11,,10,5,3,45.5,12.5,7"})),
                  {"3: note: field 2 (block value 1) of the BLO record is empty and is read as 0"},
                  "0 faults, 1 note", 0},
        // A direction short of its MAD and steps would take them from the next line.
        CheckCase{"ShortDirectionEatsTheNext", crlf(siteWith(5, {"DIR,348,-36.9"})),
                  {"5: fault: the DIR record is short of fields: it goes on over its line end and takes the rest "
                   "from line 6, which begins a record of its own"},
                  "1 fault, 0 notes", 1},
        CheckCase{"ShortBlockEatsTheNext", crlf(siteWith(3, {"BLO,11,1,10,5,3"})),
                  {"3: fault: the BLO record is short of fields: it goes on over its line end and takes the rest "
                   "from line 4, which begins a record of its own"},
                  "1 fault, 0 notes", 1},
        CheckCase{"DuplicateSiteKeys", crlf(plus(kSite, {"SIT,1,1,1,90,-1,0,0,-2,0,0,0,0", "DIR,1,2,3,\"0,5\""})),
                  {"2: fault: site key 1 stands on 2 sites (lines 2, 7): the finish writes the means kept for it "
                   "after each of them"},
                  "1 fault, 0 notes", 1},
        CheckCase{"SiteWithoutDirection", crlf(plus(kSite, {"SIT,2,1,1,90,-1,0,0,-2,0,0,0,0", "BLO,21,1,2,3,4,5,6,7"})),
                  {"7: fault: site 2 has no direction (no DIR record before the next site): it shows an empty net"},
                  "1 fault, 0 notes", 1},
        CheckCase{"MeanOfOtherSamples",
                  crlf(siteWith(2, {"SIT,1,15,6,87,-23,30,15,-46,37,40,760,1.5",
                                    "\"MED\" 353.3,-36.8 5 \"11-a(0-100),11-b(0-100),11-a(300-400)\""})),
                  {"3: fault: the MED record names a sample that is not a direction of site 1: 11-b(0-100)"},
                  "1 fault, 0 notes", 1},
        // Notes: what the readers allow, and what the finish changes.
        CheckCase{"DirectionOverTwoLines", crlf(siteWith(5, {"DIR,348,-36.9", "3.2,\"0,100\""})),
                  {"5: note: the DIR record goes on over its line end (lines 5 to 6): the finish writes it on one "
                   "line"},
                  "0 faults, 1 note", 0},
        CheckCase{"LineOfNoKind", crlf(plus(kSite, {"REM,measured again in 2019"})),
                  {"7: note: a line of no record kind (\"REM\"): the finish carries it over as it stands"},
                  "0 faults, 1 note", 0},
        CheckCase{"ByteOrderMark", "\xEF\xBB\xBF" + crlf(plus({"REM,x"}, kSite)),
                  {"1: note: the file begins with a byte-order mark (EF BB BF): it is passed over, and the finish "
                   "keeps it",
                   "1: note: a line of no record kind (\"REM\"): the finish carries it over as it stands"},
                  "0 faults, 2 notes", 0},
        CheckCase{"RoundedValues",
                  crlf(siteWith(2, {"SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
                                    "BLO,11,1,10,5,3,45.56,12.5,7"})),
                  {"2: note: field 11 (site value A) of the SIT record: 760.04 is written back as 760 by the finish",
                   "2: note: field 12 (site value B) of the SIT record: 1.25 is written back as 1.2 by the finish",
                   "3: note: field 6 (block value 5) of the BLO record: 45.56 is written back as 45.6 by the finish"},
                  "0 faults, 3 notes", 0}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(DataCheckCommand, NeedsAnExistingFile) {
    TempDir dir;
    const ProgramResult result = runVortanexProgram({"--check", "missing.txt"}, dir.path());
    EXPECT_EQ(2, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("missing.txt")) << result.err;
}

// A run still reads a non-number as 0, and says so: at start-up for what the scan met,
// and for the site shown, once, the fields of its records read as 0.
TEST(DataCheckInARun, FaultsSaidOnStandardError) {
    TempDir dir;
    const std::vector<std::string> data =
        plus(siteWith(2, {"SIT,1,15,6,87,-23,xx,15,-46,37,40,760,1.5"}),
             {"SIT,1,1,1,90,-1,0,0,-2,0,0,0,0", "BLO,21,1,2,3,4,5,6,7", "AMO,b,1,2,x,y,1,2,z,3,4",
              "DIR,abc,2,3,\"0,5\""});
    writeFile(dir.file("d.txt"), crlf(data));
    // Both sites, the second twice (V goes back to the first, P comes again).
    const ProgramResult result = runWithKeys(dir, "Enter Enter C P V P F\n", "d.txt");
    EXPECT_EQ(0, result.exitStatus);
    EXPECT_EQ("vortanex: d.txt: fields read as 0 (not numbers) on line 2; site keys on more than one site: 1. "
              "vortanex --check d.txt lists every fault.\n"
              "vortanex: d.txt:2: fault: field 6 (latitude minutes) of the SIT record: \"xx\" is not a number and is "
              "read as 0\n"
              "vortanex: d.txt:10: fault: field 1 (declination) of the DIR record: \"abc\" is not a number and is "
              "read as 0\n",
              result.err);
}

}  // namespace
}  // namespace vx::test
