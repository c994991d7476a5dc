// Number texts to values: the conversion of every number field of the data file, its
// fast way for plain decimals against the general rules, and the plain-decimal test.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <random>
#include <string>

#include "frame/number_text.h"
#include "frame/number_text_internal.h"

namespace vx {
namespace {

constexpr Precision S = Precision::Single;

struct NumberCase {
    const char* text;
    double value;
};

TEST(NumericValue, OfTexts) {
    const NumberCase cases[] = {
        {"12", 12},  {"012", 12},         {"12A", 12},         {"A12", 0},
        {"", 0},     {" \t\n-0.5", -0.5}, {"0,100,200", 0},    {"300,400", 300},
        {"1 2", 12}, {"- 2", -2},         {"1\r\n5", 15},      {"-23,", -23},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, numericValue(c.text));
    }
    EXPECT_EQ(static_cast<double>(-FLT_MAX), numericValue("-1e39", S));
}

// The fast path for plain decimals, whole or ended by a byte that ends the number (the
// "0,100" of a steps text), against the general conversion, bit for bit.
TEST(NumericValue, PlainDecimalsConvertAsTheGeneralRulesDo) {
    const std::string alphabet = std::string("0123456789012345.+-,  \t\r\nEeDd&Hx\"") + '\0';
    std::mt19937 random(1225);
    for (int round = 0; round < 60000; ++round) {
        std::string text;
        const std::size_t size = random() % 14;
        for (std::size_t i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
        if (round % 3 == 0) text = std::to_string(random() % 100000) + "." + std::to_string(random() % 1000) + text;
        if (round % 7 == 0) text = std::string(random() % 30, '9') + text;  // beyond the library's range at times
        if (round % 5 == 0) {
            // Up to 18 digits with the point anywhere: around the digits a double (15) or
            // a float (2^24) holds and the powers of ten they hold exactly.
            std::string digits;
            for (std::size_t n = 1 + random() % 18; digits.size() < n;) digits += static_cast<char>('0' + random() % 10);
            if (random() % 3 == 0) digits = std::to_string((1u << 24) - 2 + random() % 5);
            if (random() % 2 == 0) digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(random() % (digits.size() + 1)), '.');
            std::string decimal = random() % 2 == 0 ? "-" : "";
            decimal.append(digits).append(text, 0, random() % 3);
            text = std::move(decimal);
        }
        for (const Precision precision : {Precision::Double, Precision::Single}) {
            const double fast = number_text_internal::numericValueBy(text, precision, Route::Fast);
            const double general = number_text_internal::numericValueByRules(text, precision);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(general), std::bit_cast<std::uint64_t>(fast))
                << testing::PrintToString(text) << " " << general << " " << fast;
        }
    }
}

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

void expectBothRoutesAgree(const std::string& text) {
    for (const Precision precision : {Precision::Double, Precision::Single}) {
        const double fast = number_text_internal::numericValueBy(text, precision, Route::Fast);
        const double general = number_text_internal::numericValueByRules(text, precision);
        ASSERT_EQ(bitsOf(general), bitsOf(fast))
            << testing::PrintToString(text) << (precision == S ? " single " : " double ") << general << " " << fast;
    }
}

// Short decimals are computed by one exact division; at the limits of that (2^53 and
// 10^22 for doubles, 2^24 and 10^10 for floats) and beyond, the library takes over.
TEST(NumericValue, ShortDecimalsConvertAsTheGeneralRulesDo) {
    using namespace std::string_literals;
    const std::string texts[] = {
        "0", "-0", "+0", "-0.0", "-.0", "0.", "000123.4500", ".5", "-.5", "+.5", "5.", "+5.", "-5.",
        "359.9", "-89.99", "0.1", "0.3", "2.675", "123456789012345", "1234567890123456789",
        "12345678901234567890", "9007199254740992", "9007199254740993", "900719925474099.3",
        "16777216", "16777217", "1677721.7", "16777.219", "0.0000000001", "0.00000000001", "1.0000000001",
        "0.0000000000000000000001", "0.00000000000000000000001", "1.0000000000000000000001",
        "00000000000000000000000000000000000000000001.5", "1.50000000000000000000000000000000000",
        "1.5e3", "1.5E+3", "1d2", "1D-2", " 12", "12 ", "1 2", "1,2", "-23,", "0,100,200", "1.2.3", "1..",
        "--1", "-+1", "+", "-", ".", "", "abc", "A12", "12A", "&H1F", "&O17", "1\"", "\"1\"",
        "1\0"s, "1\0 2"s, "12.5\0,3"s, "\0"s "1", "1\x1a", "12.5\x1a", "\x1a" "1", "7\r\n", "7\t",
    };
    for (const std::string& text : texts) expectBothRoutesAgree(text);
}

// Random plain decimals of every length the fast way takes and some beyond, each alone
// and ended as fields end in a data file.
TEST(NumericValue, RandomDecimalsConvertAsTheGeneralRulesDo) {
    const std::string ends[] = {"", ",", ",100", std::string(1, '\0') + "5", "\x1a", "\"", " 5", "e2", "x"};
    std::mt19937_64 random(2512);
    for (int round = 0; round < 300000; ++round) {
        std::string text;
        switch (random() % 4) {
        case 0: text += '-'; break;
        case 1: text += '+'; break;
        default: break;
        }
        const std::size_t whole = random() % 19, fraction = random() % 26;
        for (std::size_t i = random() % 3 == 0 ? random() % 4 : 0; i > 0; --i) text += '0';
        for (std::size_t i = 0; i < whole; ++i) text += static_cast<char>('0' + random() % 10);
        if (random() % 5 != 0) text += '.';
        for (std::size_t i = 0; i < fraction; ++i)
            text += static_cast<char>('0' + random() % 10);
        text += ends[random() % std::size(ends)];
        expectBothRoutesAgree(text);
        if (HasFatalFailure()) return;
    }
}

// Values worked out by hand, not by either conversion.
TEST(NumericValue, ShortDecimalsAreCorrectlyRounded) {
    EXPECT_EQ(bitsOf(0.1), bitsOf(numericValue("0.1")));
    EXPECT_EQ(bitsOf(-0.0), bitsOf(numericValue("-0")));
    EXPECT_EQ(bitsOf(-0.0), bitsOf(numericValue("-0.000", S)));
    EXPECT_EQ(bitsOf(359.9), bitsOf(numericValue("359.90")));
    EXPECT_EQ(bitsOf(static_cast<double>(359.9f)), bitsOf(numericValue("359.9", S)));
    EXPECT_EQ(16777216.0, numericValue("16777217", S));  // 2^24 + 1: the tie goes to the even float
    EXPECT_EQ(bitsOf(static_cast<double>(0.3f)), bitsOf(numericValue("0.3", S)));
}

TEST(NumericValue, PlainDecimalsAreASignDigitsAndOnePoint) {
    for (const char* plain : {"0", "-1", "+2.5", ".5", "5.", "007.250"}) EXPECT_TRUE(isPlainDecimal(plain)) << plain;
    for (const char* other : {"", "-", ".", "1.2.3", "1e5", " 1", "1 ", "1,2", "&H1", "--1", "1-"})
        EXPECT_FALSE(isPlainDecimal(other)) << other;
}

}  // namespace
}  // namespace vx
