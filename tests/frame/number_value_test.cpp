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
            if (random() % 2 == 0) digits.insert(random() % (digits.size() + 1), ".");
            text = (random() % 2 == 0 ? "-" : "") + digits + text.substr(0, random() % 3);
        }
        for (const Precision precision : {Precision::Double, Precision::Single}) {
            const double fast = number_text_internal::numericValueBy(text, precision, Route::Fast);
            const double general = number_text_internal::numericValueByRules(text, precision);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(general), std::bit_cast<std::uint64_t>(fast))
                << testing::PrintToString(text) << " " << general << " " << fast;
        }
    }
}

TEST(NumericValue, PlainDecimalsAreASignDigitsAndOnePoint) {
    for (const char* plain : {"0", "-1", "+2.5", ".5", "5.", "007.250"}) EXPECT_TRUE(isPlainDecimal(plain)) << plain;
    for (const char* other : {"", "-", ".", "1.2.3", "1e5", " 1", "1 ", "1,2", "&H1", "--1", "1-"})
        EXPECT_FALSE(isPlainDecimal(other)) << other;
}

}  // namespace
}  // namespace vx
