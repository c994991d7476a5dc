// Number text: decimal text, number text, plain number form and formatted output,
// all rounded half up on the exact decimal expansion of the binary value.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frame/number_text.h"
#include "frame/number_text_internal.h"

namespace vx {
namespace {

constexpr Precision S = Precision::Single;
constexpr Precision D = Precision::Double;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct DecimalCase {
    double value;
    Precision precision;
    const char* expected;
};

TEST(DecimalText, Table) {
    const DecimalCase cases[] = {
        {0.5, S, " .5"},
        {12.5, S, " 12.5"},
        {100, S, " 100"},
        {1E-07, S, " .0000001"},  // e = -7 is still fixed
        {1E-08, S, " 1E-08"},
        {10000000, S, " 1E+07"},
        {1234567.5, S, " 1234568"},
        {12345678, S, " 1.234568E+07"},
        {0.01234567, S, " 1.234567E-02"},  // seven digits below 0.1: exponent form
        {0.0125, S, " .0125"},             // fewer digits stay fixed
        {3.1415926536, S, " 3.141593"},
        {-0.5, S, "-.5"},
        {1.9999999, S, " 2"},  // the single 1.99999988…: the carry runs through all seven digits
        {65.4321, S, " 65.4321"},  // a double given as single is taken at its single value
        {1.0 / 3.0, D, " .3333333333333333"},
        {65.4321, D, " 65.43210000000001"},
        {1E-16, D, " .0000000000000001"},
        {1E-17, D, " 1D-17"},
        {1E16, D, " 1D+16"},
        {1234567890123456, D, " 1234567890123456"},
        {1 + 0x1p-16, D, " 1.000015258789063"},  // 1.0000152587890625: a true tie on digit 17
        {1 - 0x1p-53, D, " .9999999999999999"},  // .99999999999999988…: digit 17 rounds up
        {5E-324, D, " 4.940656458412465D-324"},
        {std::numeric_limits<double>::max(), D, " 1.797693134862316D+308"},
        {0x1p100, D, " 1.267650600228229D+30"},
        {0.0, S, " 0"},
        {-0.0, D, " 0"},
    };
    for (const DecimalCase& c : cases) {
        EXPECT_EQ(c.expected, decimalText(c.value, c.precision))
            << "value " << c.expected << (c.precision == S ? " single" : " double");
    }
}

// A finite value beyond the single range keeps a number's text (the largest single),
// so a data file field rewritten as number text reads back as a number, not as 0.
TEST(DecimalText, SinglesOutOfRangeBecomeTheLargestSingle) {
    EXPECT_EQ(" 3.402823E+38", decimalText(0x1.fffffe8p127, S));
    EXPECT_EQ(" 3.402823E+38", decimalText(0x1.ffffffp127, S));
    EXPECT_EQ("-3.402823E+38", decimalText(-1E39, S));
    EXPECT_EQ("3.402823E+38", numberText(1E308));
}

TEST(DecimalText, NonFiniteValuesGiveShortTexts) {
    EXPECT_EQ(" inf", decimalText(kInf, D));
    EXPECT_EQ("-inf", decimalText(-kInf, S));
    EXPECT_EQ(" nan", decimalText(std::nan(""), D));
}

TEST(NumberText, DropsOnlyTheLeadingBlankOfNonNegativeValues) {
    EXPECT_EQ("12.5", numberText(12.5));
    EXPECT_EQ("0", numberText(0));
    EXPECT_EQ("-3.25", numberText(-3.25));
    EXPECT_EQ(".5", numberText(0.5));
    EXPECT_EQ("5E-09", numberText(5E-09));
    EXPECT_EQ("65.4321", numberText(65.4321));  // taken as single
    EXPECT_EQ("1.234568E+07", numberText(12345678));
    // A negative double too small for a single is zero: no blank, no sign.
    EXPECT_EQ("0", numberText(-1E-50));
    EXPECT_EQ("inf", numberText(kInf));
    EXPECT_EQ("-inf", numberText(-kInf));
    EXPECT_EQ("nan", numberText(std::nan("")));
}

TEST(PlainNumber, IsTheDecimalTextInItsOwnPrecisionAndOneBlank) {
    EXPECT_EQ(" 12 ", plainNumber(12, D));
    EXPECT_EQ("-3.5 ", plainNumber(-3.5, D));
    EXPECT_EQ(" 65.43210000000001 ", plainNumber(65.4321, D));
    EXPECT_EQ(" 65.4321 ", plainNumber(65.4321, S));
}

struct FormatCase {
    double value;
    const char* pattern;
    Precision precision;
    const char* expected;
};

TEST(FormatNumber, Table) {
    const FormatCase cases[] = {
        {12.34, "####.#", D, "  12.3"},
        {-12.36, "####.#", D, " -12.4"},
        {0.04, "####.#", D, "   0.0"},  // p + m = 0, d1 below 5
        {0.05, "####.#", D, "   0.1"},  // p + m = 0, d1 of 5: one unit of the last decimal
        {-0.004, "####.#", D, "  -0.0"},  // p + m < 0: zero, keeping its sign
        {0.5, "####.#", D, "   0.5"},
        {359.95, "####.#", D, " 360.0"},
        {-999.94, "####.#", D, "-999.9"},
        {-32.7, "####.#", D, " -32.7"},
        {0.25, "####.#", D, "   0.3"},  // half up on the decimal string, not half even
        {0.35, "####.#", D, "   0.4"},
        {0.35, "####.#", S, "   0.3"},  // the single 0.3499999940…, with no rounding to 7 digits first
        {9999.94, "####.#", D, "9999.9"},
        {1.5, "####.####", D, "   1.5000"},
        {0.99999, "####.####", D, "   1.0000"},
        {0.04, "####.####", D, "   0.0400"},
        {0.00005, "####.####", D, "   0.0001"},
        {0.00004, "####.####", D, "   0.0000"},
        {-0.000001, "####.####", D, "  -0.0000"},
        {0, "####.####", D, "   0.0000"},
        {-0.0, "####.#", D, "   0.0"},
        // The field grows behind a percent sign.
        {12345.67, "####.#", D, "%12345.7"},
        {-1000, "####.#", D, "%-1000.0"},
        {9999.96, "####.#", D, "%10000.0"},
        {99999999.94, "####.#", D, "%99999999.9"},
        {-9999999.9, "####.#", D, "%-9999999.9"},
        {100000, "####.####", S, "%100000.0000"},
        // Wider still: exponent layout.
        {123456789, "####.#", D, "% 123.5D+06"},
        {123456789, "####.#", S, "% 123.5E+06"},
        {-123456789, "####.#", D, "%-123.5D+06"},
        {99999999.96, "####.#", D, "% 100.0D+06"},
        {999960000, "####.#", D, "% 100.0D+07"},
        {1E300, "####.####", D, "% 100.0000D+298"},
        {123456789012.0, "####.####", D, "% 123.4568D+09"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(c.expected, formatNumber(c.value, c.pattern, c.precision))
            << "expected " << c.expected << " with " << c.pattern;
    }
}

TEST(FormatNumber, NonFiniteValuesFillTheField) {
    EXPECT_EQ("   inf", formatNumber(kInf, "####.#", D));
    EXPECT_EQ("     -inf", formatNumber(-kInf, "####.####", S));
    EXPECT_EQ("   nan", formatNumber(std::nan(""), "####.#", D));
}

// The fast expansion in 128-bit integers against the big-integer reference, through every
// conversion, on values of every kind: any output that differs is a fault of the fast one.
TEST(NumberTextDigits, FastExpansionMatchesTheBigIntegerReference) {
    using number_text_internal::DigitSource;
    std::mt19937_64 random(20261222);
    std::vector<double> values;
    const auto add = [&](double value) {
        values.push_back(value);
        values.push_back(-value);
    };
    for (int i = 0; i < 15000; ++i) {
        // Random bit patterns: mostly huge or tiny values that the big integer takes slowly.
        const double bits = std::bit_cast<double>(random());
        if (i % 8 == 0 && !std::isnan(bits)) add(bits);
        add(std::bit_cast<float>(static_cast<uint32_t>(random())));
        // Short decimals as a data file holds them, with 1 to 7 places.
        const int places = 1 + static_cast<int>(random() % 7);
        add(static_cast<double>(random() % 100000000) / std::pow(10.0, places));
        add(static_cast<double>(random() >> (random() % 64)));  // whole numbers of any size
        // Halves of a decimal place: ties for 7 digits and for the patterns where exact in binary.
        add((static_cast<double>(random() % 10000000) + 0.5) / std::pow(10.0, static_cast<int>(random() % 20)));
        // Short binary fractions: exact expansions ending in 5, true ties on digit 17 when 17 long.
        add(std::ldexp(static_cast<double>(random() % (1 << 20) | 1), -static_cast<int>(random() % 64)));
        add(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 150));
        // Singles of the range a data file mostly holds, where seven digits come from one product.
        add(std::ldexp(static_cast<double>(random() % (1 << 24)), static_cast<int>(random() % 46) - 41));
    }
    for (int power = -40; power <= 40; ++power) {
        const double ten = std::pow(10.0, power);
        double value = ten;
        double below = ten;
        for (int step = 0; step < 4; ++step) {
            add(value);
            add(below);
            add(static_cast<double>(static_cast<float>(value)));
            value = std::nextafter(value, kInf);
            below = std::nextafter(below, 0.0);
        }
    }
    // Every binary exponent where 128 bits may hold the work, and beyond it a sample
    // (subnormals included), with short and full mantissas.
    for (int exponent = -1074; exponent <= 971; exponent += exponent < -260 || exponent > 100 ? 17 : 1) {
        for (const double mantissa : {1.0, 3.0, 0x1.fffffffffffffp52, 0x1.0000000000001p52, 0x1.fffffep23}) {
            add(std::ldexp(mantissa, exponent));
        }
    }

    int differences = 0;
    const auto expectSame = [&](const std::string& fast, const std::string& reference, double value,
                                const char* what) {
        if (fast == reference || ++differences > 10) return;
        ADD_FAILURE() << what << " of " << std::bit_cast<uint64_t>(value) << ": fast \"" << fast
                      << "\", reference \"" << reference << "\"";
    };
    for (const double value : values) {
        for (const Precision precision : {S, D}) {
            expectSame(number_text_internal::decimalText(value, precision, DigitSource::Fast),
                       number_text_internal::decimalText(value, precision, DigitSource::BigInteger), value,
                       "decimal text");
            for (const char* pattern : {"####.#", "####.####"}) {
                expectSame(number_text_internal::formatNumber(value, pattern, precision, DigitSource::Fast),
                           number_text_internal::formatNumber(value, pattern, precision, DigitSource::BigInteger),
                           value, pattern);
            }
        }
        expectSame(number_text_internal::numberText(value, DigitSource::Fast),
                   number_text_internal::numberText(value, DigitSource::BigInteger), value, "number text");
        expectSame(number_text_internal::plainNumber(value, D, DigitSource::Fast),
                   number_text_internal::plainNumber(value, D, DigitSource::BigInteger), value, "plain number");
    }
    EXPECT_EQ(0, differences);
}

/// The value a typed decimal reads as: std::from_chars, which takes no leading '+'.
double readTyped(std::string_view typed) {
    if (!typed.empty() && typed[0] == '+') typed.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
    EXPECT_TRUE(error == std::errc{} && end == typed.data() + typed.size()) << typed;
    return value;
}

/// Typed decimals of every shape a data file could hold and of the shapes near the
/// limits of the typed path: 1 to 17 significant digits, 0 to 9 decimals, leading and
/// trailing zeros, signs, bare points, powers of ten and their neighbours, and halves of
/// the seventh and sixteenth digits.
std::vector<std::string> typedDecimals() {
    std::mt19937_64 random(20270113);
    std::vector<std::string> texts = {"0",   "-0", "+0",  ".5", "-.5",   "5.",        "0.",    ".0",
                                      "-0.000", "00", "007", "1.", "+7.25", "0.0000001", "1.5000"};
    const auto digitsOf = [&](int count) {
        std::string digits(1, static_cast<char>('1' + random() % 9));
        for (int i = 1; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
        return digits;
    };
    // The digits placed with `decimals` of them after the point, dressed at random.
    const auto place = [&](const std::string& digits, int decimals) {
        std::string text = digits;
        const size_t places = static_cast<size_t>(decimals);
        if (places >= text.size()) text.insert(0, places - text.size() + 1, '0');
        if (places > 0) text.insert(text.size() - places, 1, '.');
        const uint64_t dress = random();
        if (dress % 5 == 0) text.insert(0, 1 + dress / 5 % 3, '0');
        if (dress / 16 % 5 == 0) text += std::string(decimals > 0 ? 1 + dress / 80 % 4 : 0, '0');
        if (dress / 400 % 7 == 0 && decimals == 0) text += '.';
        if (text.size() > 1 && text[0] == '0' && text[1] == '.' && dress / 3000 % 2 == 0) text.erase(0, 1);
        const uint64_t sign = dress / 6000 % 6;
        return (sign < 2 ? "-" : sign == 2 ? "+" : "") + text;
    };
    for (int i = 0; i < 120000; ++i) {
        const int count = 1 + static_cast<int>(random() % 17);
        texts.push_back(place(digitsOf(count), static_cast<int>(random() % 10)));
        // A data file's own: 1 to 7 digits, 0 to 4 decimals.
        texts.push_back(place(digitsOf(1 + static_cast<int>(random() % 7)), static_cast<int>(random() % 5)));
        // Halves of the seventh and the sixteenth digit.
        texts.push_back(place(digitsOf(7) + "5", static_cast<int>(random() % 10)));
        texts.push_back(place(digitsOf(16) + "5", static_cast<int>(random() % 10)));
    }
    for (int count = 1; count <= 17; ++count) {
        for (int decimals = 0; decimals <= 17; ++decimals) {
            const std::string power = std::string("1").append(static_cast<size_t>(count - 1), '0');
            texts.push_back(place(power, decimals));
            texts.push_back(place(std::string(static_cast<size_t>(count), '9'), decimals));
            texts.push_back(place(power + "1", decimals));
        }
    }
    // Just below 10^-3, where a single is coarsest against the seventh digit: some of
    // these write with an eighth digit of error (.000986 as 9.860001E-04).
    for (int digits = 0; digits < 1000; ++digits) {
        texts.push_back("0.0009" + std::to_string(digits + 1000).substr(1));
        texts.push_back("0.0009" + std::to_string(digits / 10 + 100).substr(1));
    }
    return texts;
}

// Whatever the typed path writes must be what converting the value read writes; when it
// declines, it writes nothing.
TEST(NumberTextOfDecimal, MatchesTheConversionOfTheValueRead) {
    int differences = 0;
    const auto expectSame = [&](const std::string& typedText, const std::string& reference, const char* what) {
        if (typedText == reference || ++differences > 10) return;
        ADD_FAILURE() << what << ": typed path \"" << typedText << "\", conversion \"" << reference << "\"";
    };
    for (const std::string& typed : typedDecimals()) {
        const double value = readTyped(typed);
        std::string out = "|";
        if (appendNumberTextOfDecimal(out, typed)) {
            expectSame(out, std::string("|").append(numberText(value)), typed.c_str());
        } else {
            expectSame(out, "|", typed.c_str());
        }
        std::string plain = "|";
        if (appendPlainNumberOfDecimal(plain, typed)) {
            expectSame(plain, std::string("|").append(plainNumber(value, D)), typed.c_str());
        } else {
            expectSame(plain, "|", typed.c_str());
        }
    }
    EXPECT_EQ(0, differences);
}

// Every short decimal of up to five characters, either sign, written as the value read
// writes: the texts that are copied as they stand, and those that are not.
TEST(NumberTextOfDecimal, EveryShortDecimalMatchesTheConversion) {
    const std::string_view characters = "0123456789.";
    int differences = 0;
    std::vector<std::string> texts = {""};
    for (std::size_t length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& text : texts)
            for (const char c : characters)
                if (c != '.' || text.find('.') == std::string::npos) longer.push_back(text + c);
        for (const std::string& body : longer) {
            for (const std::string& typed : {body, "-" + body}) {
                if (body == ".") continue;
                std::string out;
                EXPECT_TRUE(appendNumberTextOfDecimal(out, typed)) << typed;
                if (out != numberText(readTyped(typed)) && ++differences <= 10)
                    ADD_FAILURE() << typed << ": \"" << out << "\", conversion \"" << numberText(readTyped(typed)) << "\"";
            }
        }
        texts = std::move(longer);
    }
    EXPECT_EQ(0, differences);
}

TEST(NumberTextOfDecimal, TakesTheUsualNumbersOfADataFile) {
    for (const std::string_view typed : {"331", "7.36", "-29.5", "0", ".59", "48.74", "1234567", "-0", "0.0001",
                                         "359.9", "-89.99", "100", "12.3456", "9.3"}) {
        std::string out;
        EXPECT_TRUE(appendNumberTextOfDecimal(out, typed)) << typed;
        EXPECT_EQ(numberText(readTyped(typed)), out);
    }
    const struct {
        std::string_view typed;
        const char* expected;
    } plainCases[] = {
        {"331", " 331 "}, {"-29.5", "-29.5 "}, {"0", " 0 "}, {"-0", " 0 "},  {".59", " .59 "},
        {"3.4", " 3.4 "}, {"4.5", " 4.5 "},    {"007.250", " 7.25 "}, {"-0.05", "-.05 "}, {"+12.", " 12 "},
    };
    for (const auto& c : plainCases) {
        std::string out;
        EXPECT_TRUE(appendPlainNumberOfDecimal(out, c.typed)) << c.typed;
        EXPECT_EQ(c.expected, out);
    }
    // The double nearest 9.3 shows a sixteenth digit: declined (or written in full).
    std::string out;
    if (appendPlainNumberOfDecimal(out, "9.3")) {
        EXPECT_EQ(" 9.300000000000001 ", out);
    }
}

// Whether the double strtod reads from `typed`, rounded half up to 16 significant digits
// on its exact expansion as the C library prints it, is the decimal of significant digits
// `digits` (no leading zero) times 10^exponent, exponent that of the first digit: the
// independent check of the test of the double.
bool printsAsDecimal(const std::string& typed, std::string digits, int exponent) {
    char printed[256];
    std::snprintf(printed, sizeof printed, "%.200e", std::fabs(std::strtod(typed.c_str(), nullptr)));
    std::string shown;
    const char* p = printed;
    for (; *p != 'e'; ++p)
        if (*p != '.') shown += *p;
    int shownExponent = std::atoi(p + 1);
    const bool up = shown[16] >= '5';
    shown.resize(16);
    if (up) {
        size_t i = shown.size();
        while (i > 0 && shown[i - 1] == '9') shown[--i] = '0';
        if (i == 0) {
            shown.insert(shown.begin(), '1');
            ++shownExponent;
        } else {
            ++shown[i - 1];
        }
    }
    while (shown.size() > 1 && shown.back() == '0') shown.pop_back();
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return shown == digits && shownExponent == exponent;
}

// The test in doubles of whether the double nearest a typed decimal writes back as it
// stands, set against the 128-bit test and against printf of strtod's value, on random
// decimals of 1 to 17 digits and 0 to 16 places and at the limits: powers of ten, the
// numbers just under and just over them, 16- and 17-digit texts, fives in the last place.
TEST(PlainNumberOfDecimal, TestOfTheDoubleMatchesTheReferenceAndPrintf) {
    using number_text_internal::writePlainNumberOfDecimalBy;
    struct Typed {
        std::string digits;  // all typed digits, leading zeros too
        int places;
        bool negative = false;
    };
    std::vector<Typed> texts;
    for (int count = 1; count <= 17; ++count) {
        for (int places = 0; places <= 16; ++places) {
            const std::string zeros(static_cast<size_t>(count - 1), '0');
            const std::string nines(static_cast<size_t>(count), '9');
            const std::string power = std::string("1").append(zeros);
            for (const std::string& digits : {power, nines, nines.substr(1).append("5"), zeros + "1", zeros + "5",
                                              std::string("0").append(power), std::string("5").append(zeros).append("5")})
                if (static_cast<int>(digits.size()) >= places) texts.push_back({digits, places});
        }
    }
    std::mt19937_64 random(20261225);
    for (int i = 0; i < 2000000; ++i) {
        const int count = 1 + static_cast<int>(random() % 17);
        std::string digits;
        for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
        const int places = static_cast<int>(random() % static_cast<unsigned>(std::min(count, 16) + 1));
        texts.push_back({digits, places, i % 2 == 1});
    }
    int differences = 0;
    const auto report = [&](const std::string& typed, const std::string& what) {
        if (++differences <= 10) ADD_FAILURE() << typed << ": " << what;
    };
    for (const Typed& t : texts) {
        const size_t point = t.digits.size() - static_cast<size_t>(t.places);
        std::string typed = t.negative ? "-" : "";
        typed.append(t.digits, 0, point).append(t.places > 0 ? "." : "").append(t.digits, point);
        char fast[kNumberRoom];
        char reference[kNumberRoom];
        const int fastLength = writePlainNumberOfDecimalBy(typed, fast, Route::Fast);
        const int referenceLength = writePlainNumberOfDecimalBy(typed, reference, Route::Reference);
        if (std::string(fast, static_cast<size_t>(fastLength)) !=
            std::string(reference, static_cast<size_t>(referenceLength)))
            report(typed, "in doubles \"" + std::string(fast, static_cast<size_t>(fastLength)) + "\", reference \"" +
                              std::string(reference, static_cast<size_t>(referenceLength)) + "\"");
        // The independent check, on the decimal without its trailing fraction zeros.
        std::string significant = t.digits;
        int places = t.places;
        while (places > 0 && significant.back() == '0') {
            significant.pop_back();
            --places;
        }
        significant.erase(0, std::min(significant.find_first_not_of('0'), significant.size()));
        if (significant.empty()) continue;
        const bool told = significant.size() <= 16 && std::stoull(significant) < (uint64_t{1} << 53);
        const bool keeps =
            places == 0 || printsAsDecimal(typed, significant, static_cast<int>(significant.size()) - 1 - places);
        if ((fastLength > 0) != (told && keeps))
            report(typed, fastLength > 0 ? "written, yet printf shows another number" : "declined, yet printf agrees");
    }
    EXPECT_EQ(0, differences);
}

// x × p - m by the split product is exact: the same as the fused multiply-add.
TEST(PlainNumberOfDecimal, SplitProductResidualIsExact) {
    std::mt19937_64 random(53);
    for (int i = 0; i < 1000000; ++i) {
        const int places = 1 + static_cast<int>(random() % 16);
        double p = 1;
        for (int k = 0; k < places; ++k) p *= 10;
        const double m = static_cast<double>(1 + random() % (uint64_t{1} << (1 + random() % 53)));
        const double x = m / p;
        const double residual = number_text_internal::residualByTwoProduct(x, p, m);
        // The residual worked out in integers (not by std::fma, which some C runtimes,
        // Wine's among them, compute as a rounded product and a sum): with x = mx 2^e,
        // x p - m = (mx p - m 2^-e) 2^e, both terms below 2^107, their difference below p.
        int e = 0;
        const double fraction = std::frexp(x, &e);
        const auto mx = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        e -= 53;
        ASSERT_LT(e, 0);
        const auto product = static_cast<__int128>(static_cast<unsigned __int128>(mx) * static_cast<std::uint64_t>(p));
        const auto whole = static_cast<__int128>(static_cast<unsigned __int128>(static_cast<std::uint64_t>(m)) << -e);
        const double exact = std::ldexp(static_cast<double>(product - whole), e);
        if (residual != exact) {
            ADD_FAILURE() << m << " / 10^" << places << ": " << residual << " against " << exact;
            break;
        }
    }
}

TEST(NumberTextOfDecimal, DeclinesWhatIsNotADecimal) {
    for (const std::string_view typed : {"", "-", "+", ".", "-.", "1.2.3", "1e5", "12a", "1:5", "7/", " 1", "--1", "1.5-",
                                         "0.000000000000000000001x"}) {
        std::string out;
        EXPECT_FALSE(appendNumberTextOfDecimal(out, typed)) << typed;
        EXPECT_FALSE(appendPlainNumberOfDecimal(out, typed)) << typed;
        EXPECT_EQ("", out);
    }
}

}  // namespace
}  // namespace vx
