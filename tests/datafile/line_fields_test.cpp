// The fields of a line read straight from its bytes must be those the field reader
// reads, and a field the line alone cannot tell must be refused, never guessed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/line_fields.h"
#include "datafile/reader_support.h"

namespace vx::test {
namespace {

/// Reads the fields of kinds ('t' text, 'n' number) from the start of line both ways,
/// while the line's own bytes can tell them, and checks that they agree; when they
/// cannot, that the reader's reading of that field does go past the line (or meets a
/// NUL or Ctrl-Z). after: what follows the line end in the file.
void expectSameFields(const std::string& line, const std::string& lineEnd, const std::string& kinds) {
    SCOPED_TRACE(testing::PrintToString(line + lineEnd) + " " + kinds);
    const std::string file = line + lineEnd + "XYZ,next\r\n";
    TextReader in = readerOver(file);
    LineFields fields(file.data());
    const bool odd = line.find('\0') != std::string::npos || line.find('\x1a') != std::string::npos;
    for (const char kind : kinds) {
        std::string_view fast;
        bool quoted = false;
        const bool told = kind == 't' ? fields.text(fast, quoted) : fields.number(fast);
        const std::uint64_t before = in.byteOffset();
        std::string read;
        try {
            read = kind == 't' ? in.readTextField() : in.readNumberFieldText();
        } catch (const InputPastEnd&) {
            ASSERT_FALSE(told);
            return;
        }
        if (!told) {
            // Refused: the reader began past the line, or went past its line end.
            EXPECT_TRUE(odd || before >= line.size() || in.byteOffset() > line.size() + lineEnd.size() ||
                        in.line() > 2)
                << "refused a field the reader read on the line: " << testing::PrintToString(read);
            return;
        }
        EXPECT_EQ(read, std::string(fast));
        EXPECT_EQ(fields.lineTaken(), in.line() == 2) << "after " << testing::PrintToString(read);
        if (fields.lineTaken()) {
            EXPECT_EQ(file.data() + line.size(), fields.lineEnd());
            return;
        }
    }
    std::string_view rest;
    if (fields.rest(rest)) {
        EXPECT_EQ(in.readRestOfLine(), std::string(rest));
        EXPECT_EQ(file.data() + line.size(), fields.lineEnd());
    } else {
        EXPECT_TRUE(odd);
    }
}

TEST(LineFields, ReadAsTheFieldReaderReads) {
    using namespace std::string_literals;
    const std::vector<std::string> lines = {
        "\"DIR\",28.3,9.1,8.7,\"40,50,60\"",
        "DIR,28.3,9.1,8.7,\"40,50,60\"",
        "\"DIR\" 28.3,9.1,8.7,\"40,50,60\"",
        "\"AMO\" \"1a\" 3.4 7.36 \"N\" \"AZ\",331,90 \"MG\",359,69",
        "AMO,\"1a\",3.4,7.36,\"N\",\"AZ\",331,90,\"MG\",359,69",
        "  a  ,  b ,\t c\t ,  ",
        "1 2   3 ,4 ,",
        "\"a\"b,\"c\"  ,\"d\" ",
        "\"open,1,2",
        "a\"b,\"\",,",
        "\"\"\"\"",
        "-0,+0.,1E-45,1D308,&H1F,.5e,x",
        "1\t2,\t3 ,4\t",
        "1,2\0" "3,\"a\0b\",c"s,
        "1,2\x1a" "3,4",
        ",,,,,,,,,,",
        "",
        "   ",
        "\"",
    };
    const std::vector<std::string> kindsList = {"tnnnt", "ttnnnn", "nnnnnnnnnn", "tnnttnntnn", "tttttt", "tnnnnnnn"};
    for (const std::string& line : lines)
        for (const std::string lineEnd : {"\r\n", "\n", "\r", "\n\r"})
            for (const std::string& kinds : kindsList) expectSameFields(line, lineEnd, kinds);
}

TEST(LineFields, RandomLinesReadAsTheFieldReaderReads) {
    const std::string alphabet = std::string("01.,,\"\" \t-aE") + '\0';
    std::mt19937 random(20261225);
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const int length = static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k) line += alphabet[random() % alphabet.size()];
        std::string kinds;
        for (int k = 0; k < 8; ++k) kinds += random() % 2 == 0 ? 't' : 'n';
        expectSameFields(line, random() % 2 == 0 ? "\r\n" : "\n", kinds);
    }
}

}  // namespace
}  // namespace vx::test
