// The lines merged straight from the reader's bytes must be byte for byte those the
// field-by-field reading merges, with the same count of lines and values changed, on
// every form of data file and on lines that only the field reading can tell.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/records.h"
#include "results/merged_lines.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

/// The merged file and what the merge says it changed, by one route.
std::string mergedBy(const std::string& data, Route route) {
    const MeanLines means = {{12, "\"MED\" 1,2 3 \"a\"\r\n"}};
    TextReader in = textReaderOverHeld(data);
    MemoryFileSystem files;
    const std::unique_ptr<OutputFile> out = files.createNew("merged", 0644);
    MergeSummary summary;
    writeMergedLinesBy(in, *out, means, &summary, route);
    return files.text("merged") + "|" + std::to_string(summary.lines) + " " + std::to_string(summary.linesChanged) + " " +
           std::to_string(summary.valuesChanged);
}

void expectSameByBothRoutes(const std::string& data) {
    SCOPED_TRACE(testing::PrintToString(data));
    EXPECT_EQ(mergedBy(data, Route::Reference), mergedBy(data, Route::Fast));
}

/// The lines of a site in every form a data file has.
const std::vector<std::string> kForms = {
    // unquoted keywords, commas
    "COL,AB,1,x\r\nSIT,12,1,1,90,-1,0,0,-2,0,0,0,0\r\nBLO,1,3,134,19,21,48.74,33.99,5\r\n"
    "AMO,1a,3.4,7.36,N,AZ,331,90,MG,359,69\r\nDIR,28.3,9.1,8.7,\"40,50,60\"\r\nDIR,29,13.5,6.6,\"0,5,10\"\r\n"
    "OBS,a note\r\n\r\n",
    // quoted keywords
    "\"SIT\",12,1,1,90,-1,0,0,-2,0,0,0,0\r\n\"BLO\",1,3,134,19,21,48.74,33.99,5\r\n"
    "\"AMO\",1a,3.4,7.36,N,AZ,331,90,MG,359,69\r\n\"DIR\",28.3,9.1,8.7,\"40,50,60\"\r\n",
    // the written form
    "\"SIT\" 12 1,1,90 -1,0,0 -2,0,0 0,0\r\n\"MED\" 1,2 3 \"a\"\r\n\"BLO\" \"1\" 3 134,19 21 48.7,34 5 \r\n"
    "\"AMO\" \"1a\" 3.4 7.36 \"N\" \"AZ\",331,90 \"MG\",359,69\r\n\"DIR\" 28.3,9.1,8.7,\"40,50,60\"\r\n",
    // AMO texts quoted, LF only
    "SIT,12,1,1,90,-1,0,0,-2,0,0,0,0\nAMO,\"1a\",3.4,7.36,\"N\",\"AZ\",331,90,\"MG\",359,69\nDIR,1,2,3,\"x\"\n",
    // CR alone, and an LF with a lone CR after it
    "SIT,12,1,1,90,-1,0,0,-2,0,0,0,0\rDIR,1,2,3,\"x\"\rAMO,a,1,2,b,c,3,4,d,5,6\r",
    "SIT,12,1,1,90,-1,0,0,-2,0,0,0,0\n\rDIR,1,2,3,\"x\"\n\rAMO,a,1,2,b,c,3,4,d,5,6\n\r\n",
};

TEST(MergedLines, EveryFormMergesAsTheFieldReadingMergesIt) {
    for (const std::string& data : kForms) expectSameByBothRoutes(data);
}

// Numbers whose written form is told from their text or from their value, texts that
// hold no number, and records that end inside their line, run past it or hold a quote.
TEST(MergedLines, OddFieldsMergeAsTheFieldReadingMergesThem) {
    const std::vector<std::string> numbers = {
        "0", "-0", "-0.0", "+0", "00.500", ".5", "5.", "-.25", "1E-45", "1e308", "1D-17", "-1.5E+3", "&H1F",
        "3.1415926535897932384626", "0.30000000000000004", "123456789012345678", "12345678", "1234567",
        "0.1234567", "-9999999.5", "x", "-", ".", "1..2", "1 2", "", "59", "60", "07", "-1", "1E-50", "45.55",
        "12.25", "12.35", "1e999",
    };
    std::string data = "SIT,12,1,1,90,-1,0,0,-2,0,0,0,0\r\n";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string& a = numbers[i];
        const std::string& b = numbers[(i * 7 + 3) % numbers.size()];
        const std::string& c = numbers[(i * 11 + 5) % numbers.size()];
        data += "BLO,n," + a + "," + b + "," + c + "," + a + "," + b + "," + c + "," + a + "\r\n";
        data += "BPC,n," + c + "," + a + "," + a + "," + c + "," + a + "," + a + "," + b + "\r\n";
        data += "AMO,n," + a + "," + b + ",t,u," + c + "," + a + ",v," + b + "," + c + "\r\n";
        data += "\"AMO\" \"n\" " + c + " " + a + " \"t\" \"u\"," + b + "," + c + " \"v\"," + a + "," + b + "\r\n";
        data += "DIR," + a + "," + b + "," + c + ",\"" + a + "\"\r\n";
    }
    expectSameByBothRoutes(data);
    for (const std::string line : {
             "AMO,a\"b,1,2,c,d,3,4,e,5,6", "AMO,a,1,2,c,d,3,4,e,5,6,7", "AMO,a,1,2,c,d,3,4,e,5,6 x",
             "AMO,a,1,2,c,d,3,4,e,5,6  ", "AMO,a,1,2,c,d,3,4,e,5", "BLO,a,1,2,3,4,5,6", "BLO,a,1,2,3,4,5,6,7,8",
             "BLO,\"a\"\"b\",1,2,3,4,5,6,7", "DIR,1,2,3", "DIR,1,2,3,", "DIR,1,2,", "DIR,1,2,3,\"open",
             "DIR,1,2,3,\"x\" y,z", "DIR,,1,2,\"x\"", "\"DIR\",,1,2,\"x\"", "\"DIR\"  1,2,3,\"x\"", "dir ,1,2,3,x",
             "DIR", "AMO", "\"DIR\"", "MED", "MED,", "\"MED\"  1,2 3 \"a\"", "MED, ,x", "med,1,2", "OBS", "X",
             ",1,2", "\"\",1", "\"DI\"R,1,2,3,4", "DIRECAO,1,2,3,\"x\"", "\tDIR,1,2,3,\"x\"", " DIR,1,2,3,\"x\"",
             "DIR,1\t,2,3,\"x\t\"", "DIR,1,2,3,\"0,5\"\t", "sit,13,1,1,90,-1,0,0,-2,0,0,0,0", "CoL,AB,1,x",
         }) {
        for (const std::string after : {"\r\nDIR,4,5,6,\"y\"\r\n", "\r\n5,6,\"y\"\r\n", "", "\r\n"})
            expectSameByBothRoutes("SIT,12,1,1,90,-1,0,0,-2,0,0,0,0\r\n" + std::string(line) + after);
    }
    // NUL and Ctrl-Z inside lines, and a last line without its line end.
    using namespace std::string_literals;
    expectSameByBothRoutes("DIR,1,2\0" "3,\"x\"\r\nDIR,1,2,3,\"a\0b\"\r\nAMO,a\0,1,2,b,c,3,4,d,5,6\r\n"s);
    expectSameByBothRoutes("DIR,1,2,3,\"x\"\r\nDIR,1,2\x1a" "3\r\nDIR,1,2,3,\"y\"\r\n");
    expectSameByBothRoutes("\xEF\xBB\xBF" "DIR,1,2,3,\"x\"\r\nDIR,1,2,3,\"y\"");
}

// A large file read in many buffers, and the forms altered at random: bytes replaced,
// put in or taken out.
TEST(MergedLines, AlteredFilesMergeAsTheFieldReadingMergesThem) {
    std::string large;
    for (int site = 0; site < 400; ++site) large += kForms[static_cast<std::size_t>(site) % kForms.size()];
    expectSameByBothRoutes(large);
    const std::string alphabet = std::string("0123456789.,,\"\" \t-+EDa\r\n\n") + '\0' + '\x1a';
    std::mt19937 random(20261225);
    for (int i = 0; i < 1500; ++i) {
        std::string data = kForms[static_cast<std::size_t>(i) % kForms.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % data.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: data[at] = c; break;
                case 1: data.insert(at, 1, c); break;
                default: data.erase(at, 1); break;
            }
        }
        expectSameByBothRoutes(data);
    }
}

// One-line "DIR" records, plain and altered at random, between a site line and an
// other line.
TEST(MergedLines, DirectionsMergeAsTheFieldReadingMergesThem) {
    std::vector<std::string> lines = {
        "DIR,348.0,-36.9,3.2,\"0,100,200,300\"", "DIR,-1,+2,.3,\"a\"  ", "DIR,1.,2,3,\"\"",
        "DIR,1,2,3,\"unclosed", "DIR,1,2,3,unquoted", "DIR,1,2,\"0,5\"", "DIR,1 ,2,3,\"x\"",
        "DIR, 1,2,3,\"x\"", "DIR,,1,2,\"x\"", "DIR,1,2,3,\"x\" y", "DIR,-,2,3,\"x\"", "DIR,1..2,2,3,\"x\"",
        "DIR,1,2,3,\"x\"\"y\"", "DIR,1,2,3", "DIR,1,2,3,\"a\r\nb\"", "DIR,1,2,3,\"a\tb\"",
        "DIR,1,2,3,\"" + std::string(300, '5') + "\"", "DIR," + std::string(300, '7') + ",2,3,\"x\"",
    };
    // Simple lines altered at random: bytes replaced, put in or taken out.
    const std::string alphabet = std::string("0123456789.,\"-+ E\ta") + '\0';
    std::mt19937 random(20261222);
    for (int i = 0; i < 200; ++i) {
        std::string line = "DIR,348.0,-36.9,3.2,\"0,100,200\"";
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = 4 + random() % (line.size() - 3);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: if (at < line.size()) line[at] = c; break;
                case 1: line.insert(at, 1, c); break;
                default: if (at < line.size()) line.erase(at, 1); break;
            }
        }
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        for (const char* end : {"\r\n", "\n"})
            expectSameByBothRoutes("SIT,12,1,1,90,-1,0,0,-2,0,0,0,0" + std::string(end) + line + end + "XYZ,next" + end);
    }
}


// An LF with a lone CR after it is one line end, as the reader takes it: a line in its
// written form with such an end is not one the merge changed.
TEST(MergedLines, AnLfCrLineEndIsOneLineEnd) {
    const std::string data = "\"DIR\" 1,2,3,\"x\"\n\r\"OBS\" a\n\r\"DIR\" 4,5,6,\"y\"\n\r";
    for (const Route route : {Route::Reference, Route::Fast})
        EXPECT_EQ("\"DIR\" 1,2,3,\"x\"\r\n\"OBS\" a\r\n\"DIR\" 4,5,6,\"y\"\r\n|3 0 0", mergedBy(data, route));
}

}  // namespace
}  // namespace vx::test
