// Number text. Every conversion starts from the exact decimal expansion of the binary
// value, rounded half up to 16 significant digits; all rounding after that is half up
// on the decimal digits too.
//
// Two ways lead to the 16 digits. The fast one stays in 128-bit integers: a value
// m × 2^-s is m × 5^s × 10^-s, and cutting the last k digits off the integer m × 5^s
// is dividing it by 10^k = 2^k × 5^k, that is shifting m × 5^(s-k) right by k bits;
// the highest bit shifted out is set exactly when the cut digits are half a unit or
// more, so half-up rounding needs no remainder. The reference multiplies out the whole
// expansion in a small fixed-size big integer in base 10^9; it also takes every value
// whose work does not fit in 128 bits (very large, very small and subnormal values).
//
// Notation: a value D × 10^e has the significand D of n digits (0 for zero); p = e + n
// is the count of digits before the decimal point.
#include "frame/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "frame/number_text_internal.h"
#include "frame/routes.h"

namespace vx {
namespace {

using number_text_internal::DigitSource;
using Uint128 = unsigned __int128;

/// 10^0 … 10^19, all that fit in 64 bits.
constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
    std::array<uint64_t, 20> powers{};
    powers[0] = 1;
    for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

int bitWidth(uint64_t x) { return static_cast<int>(std::bit_width(x)); }

/// 5^0 … 5^55 (5^55 < 2^128 < 5^56) and their bit widths.
struct PowersOfFive {
    std::array<Uint128, 56> value{};
    std::array<int, 56> bits{};
};

constexpr PowersOfFive kPowersOfFive = [] {
    PowersOfFive powers;
    Uint128 power = 1;
    for (size_t i = 0; i < powers.value.size(); ++i) {
        powers.value[i] = power;
        int bits = 0;
        for (Uint128 rest = power; rest != 0; rest >>= 1) ++bits;
        powers.bits[i] = bits;
        power *= 5;
    }
    return powers;
}();

/// The count of decimal digits of x; 0 for zero.
int digitCount(uint64_t x) {
    if (x == 0) return 0;
    // bit width × log10(2) is the digit count or one less.
    const int guess = (bitWidth(x) * 1233) >> 12;
    return guess + (x >= kPowersOfTen[static_cast<size_t>(guess)] ? 1 : 0);
}

/// A decimal value D × 10^e; D = 0 (with e = 0) is zero. Rounded values (all but the
/// raw 16-digit expansion) have no trailing zeros in D.
struct DecimalDigits {
    uint64_t significand = 0;
    int exponent = 0;
};

/// The count of digits before the decimal point; 0 for zero.
int pointPosition(const DecimalDigits& value) {
    return value.significand == 0 ? 0 : value.exponent + digitCount(value.significand);
}

void dropTrailingZeros(DecimalDigits& value) {
    if (value.significand == 0) {
        value.exponent = 0;
        return;
    }
    // 16, 8, 4, 2 and 1 zeros at a time (a 64-bit D has at most 19), each step a
    // selection rather than a branch: the count of zeros varies from value to value,
    // while the size of D mostly does not (singles keep 7 digits).
    const auto dropZeros = [&value](int zeros) {
        const uint64_t unit = kPowersOfTen[static_cast<size_t>(zeros)];
        const uint64_t quotient = value.significand / unit;
        const bool exact = quotient * unit == value.significand;
        value.significand = exact ? quotient : value.significand;
        value.exponent += exact ? zeros : 0;
    };
    if (value.significand >= kPowersOfTen[8]) {
        dropZeros(16);
        dropZeros(8);
    }
    dropZeros(4);
    dropZeros(2);
    dropZeros(1);
}

/// x / 10^k for k in 0 … 19, each with a constant divisor: a multiplication, not a division.
uint64_t divideByPowerOfTen(uint64_t x, int k) {
    switch (k) {
        case 0: return x;
        case 1: return x / kPowersOfTen[1];
        case 2: return x / kPowersOfTen[2];
        case 3: return x / kPowersOfTen[3];
        case 4: return x / kPowersOfTen[4];
        case 5: return x / kPowersOfTen[5];
        case 6: return x / kPowersOfTen[6];
        case 7: return x / kPowersOfTen[7];
        case 8: return x / kPowersOfTen[8];
        case 9: return x / kPowersOfTen[9];
        case 10: return x / kPowersOfTen[10];
        case 11: return x / kPowersOfTen[11];
        case 12: return x / kPowersOfTen[12];
        case 13: return x / kPowersOfTen[13];
        case 14: return x / kPowersOfTen[14];
        case 15: return x / kPowersOfTen[15];
        case 16: return x / kPowersOfTen[16];
        case 17: return x / kPowersOfTen[17];
        case 18: return x / kPowersOfTen[18];
        default: return x / kPowersOfTen[19];
    }
}

/// Keeps the first `keep` significant digits, rounding half up on the ones cut off, and
/// drops trailing zeros; keep = 0 gives one unit of the digit above d1 when d1 is 5 or
/// more, keep < 0 gives zero. D may have trailing zeros and up to 19 digits.
DecimalDigits roundToDigits(DecimalDigits value, int keep) {
    const int n = digitCount(value.significand);
    if (keep < n) {
        if (keep < 0) return {};
        // Adding half the unit of the last digit kept carries exactly when the cut digits
        // are half a unit or more. A carry through every digit (99.96 → 100) leaves
        // 10^keep: trailing zeros, dropped below. D + half stays below 2^64.
        const int cut = n - keep;
        value.significand = divideByPowerOfTen(value.significand + kPowersOfTen[static_cast<size_t>(cut)] / 2, cut);
        value.exponent += cut;
    }
    dropTrailingZeros(value);
    return value;
}

/// |x| (not zero) as m × 2^b with m odd: fewer factors to multiply by for whole numbers
/// and short fractions.
struct BinaryValue {
    uint64_t mantissa = 0;
    int exponent = 0;
};

BinaryValue binaryValue(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    BinaryValue value{bits & ((uint64_t{1} << 52) - 1), -1074};
    if (biased != 0) {
        value.mantissa |= uint64_t{1} << 52;
        value.exponent = biased - 1075;
    }
    const int trailing = std::countr_zero(value.mantissa);
    value.mantissa >>= trailing;
    value.exponent += trailing;
    return value;
}

/// |x| rounded half up to 16 significant digits in 64- and 128-bit integers, trailing
/// zeros possibly kept; false when the work does not fit in them, leaving the value to
/// the big integer.
bool fastSixteenDigits(const BinaryValue& x, DecimalDigits& result) {
    const uint64_t m = x.mantissa;
    if (x.exponent >= 0) {
        // A whole number below 2^63: at most 19 digits.
        if (bitWidth(m) + x.exponent > 63) return false;
        result = roundToDigits(DecimalDigits{m << x.exponent, 0}, 16);
        return true;
    }
    // m × 2^-s = m × 5^s × 10^-s. The integer m × 5^s has digits(m) + digits(5^s) - 1
    // digits or one more; cutting that less 17 leaves 16 or 17 digits.
    const int s = -x.exponent;
    const int digitsOfFive = ((s * 732923) >> 20) + 1;  // floor(s log10 5) + 1, exact for s < 1200
    const int cut = std::max(digitCount(m) + digitsOfFive - 17, 0);
    const int five = s - cut;
    if (five < 0 || five >= static_cast<int>(kPowersOfFive.value.size()) || cut >= 128) return false;
    if (bitWidth(m) + kPowersOfFive.bits[static_cast<size_t>(five)] > 128) return false;
    // floor(m × 5^s / 10^cut), exactly.
    const Uint128 scaled = Uint128{m} * kPowersOfFive.value[static_cast<size_t>(five)];
    const Uint128 kept = scaled >> cut;
    // Anything but 16 or 17 digits (or all of a shorter expansion) means the count was wrong.
    if (kept >= kPowersOfTen[17] || (cut > 0 && kept < kPowersOfTen[15])) return false;
    const uint64_t digits = static_cast<uint64_t>(kept);
    if (digits >= kPowersOfTen[16]) {
        // 17 digits: half up needs only the 17th.
        result = DecimalDigits{digits / 10 + (digits % 10 >= 5 ? 1 : 0), cut + 1 - s};
    } else {
        const bool roundUp = cut > 0 && ((scaled >> (cut - 1)) & 1) != 0;
        result = DecimalDigits{digits + (roundUp ? 1 : 0), cut - s};
    }
    return true;
}

/// A non-negative integer in base 10^9, least significant limb first. The largest
/// needed is 2^53 × 5^1074 (the smallest subnormal), some 770 digits.
struct BigDecimal {
    static constexpr uint32_t kBase = 1000000000;
    std::array<uint32_t, 96> limbs{};
    int size = 0;

    void multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (int i = 0; i < size; ++i) {
            const uint64_t product = uint64_t{limbs[static_cast<size_t>(i)]} * factor + carry;
            limbs[static_cast<size_t>(i)] = static_cast<uint32_t>(product % kBase);
            carry = product / kBase;
        }
        while (carry != 0) {
            limbs[static_cast<size_t>(size++)] = static_cast<uint32_t>(carry % kBase);
            carry /= kBase;
        }
    }
};

/// |x| exactly by the big integer, rounded half up to 16 significant digits.
/// Half up needs only digit 17: nothing beyond it can change the result.
DecimalDigits bigIntegerSixteenDigits(const BinaryValue& x) {
    BigDecimal big;
    for (uint64_t rest = x.mantissa; rest != 0; rest /= BigDecimal::kBase) {
        big.limbs[static_cast<size_t>(big.size++)] = static_cast<uint32_t>(rest % BigDecimal::kBase);
    }
    int tenExponent = 0;
    if (x.exponent >= 0) {
        for (int left = x.exponent; left > 0; left -= 29) big.multiply(uint32_t{1} << std::min(left, 29));
    } else {
        // m × 2^-q = m × 5^q × 10^-q; 5^13 is the largest power of five below 2^31.
        constexpr uint32_t kSmallPowersOfFive[] = {1,       5,        25,        125,       625,
                                                   3125,    15625,    78125,     390625,    1953125,
                                                   9765625, 48828125, 244140625, 1220703125};
        tenExponent = x.exponent;
        for (int left = -x.exponent; left > 0; left -= 13) big.multiply(kSmallPowersOfFive[std::min(left, 13)]);
    }

    // The leading 17 digits (or all, when there are fewer), and how many digits the integer has.
    uint64_t leading = 0;
    int taken = 0;
    const uint32_t top = big.limbs[static_cast<size_t>(big.size - 1)];
    const int topLength = digitCount(top);
    for (uint32_t unit = static_cast<uint32_t>(kPowersOfTen[static_cast<size_t>(topLength - 1)]); unit != 0;
         unit /= 10) {
        leading = leading * 10 + top / unit % 10;
        ++taken;
    }
    for (int i = big.size - 2; i >= 0 && taken < 17; --i) {
        const uint32_t limb = big.limbs[static_cast<size_t>(i)];
        for (uint32_t unit = BigDecimal::kBase / 10; unit != 0 && taken < 17; unit /= 10) {
            leading = leading * 10 + limb / unit % 10;
            ++taken;
        }
    }
    // Digits left out below the ones taken only move the value within digit 17's unit.
    const int totalDigits = topLength + 9 * (big.size - 1);
    return roundToDigits(DecimalDigits{leading, tenExponent + totalDigits - taken}, 16);
}

/// |x| (finite, not zero) rounded half up to 16 significant digits, trailing zeros possibly kept.
DecimalDigits sixteenDigits(double x, DigitSource source) {
    const BinaryValue binary = binaryValue(x);
    DecimalDigits result;
    if (source == DigitSource::Fast && fastSixteenDigits(binary, result)) return result;
    return bigIntegerSixteenDigits(binary);
}

/// 10^0 … 10^16 as doubles, all exact.
constexpr std::array<double, 17> kDoublePowersOfTen = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                                       1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

/// "00" "01" … "99": two digits per division by 100.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

/// Writes the `count` lowest digits of x (leading zeros included) so that they end at `end`.
void writeLowDigits(uint32_t x, int count, char* end) {
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, &kDigitPairs[2 * (x % 100)], 2);
        x /= 100;
    }
    if (count == 1) end[-1] = static_cast<char>('0' + x % 10);
}

/// The digits of a significand of at most 16 digits, and zeros past them for the
/// fixed-size copies out of it.
using DigitBuffer = std::array<char, 32>;

/// The digits of D (at most 16), most significant first, followed by zeros; returns
/// their count n. Eight digits are made for D below 10^8, sixteen otherwise (two chains
/// of eight that run side by side), so the work does not branch on the digit count.
int writeDigits(uint64_t significand, DigitBuffer& out) {
    std::array<char, 48> field;
    std::fill(field.begin() + 16, field.end(), '0');
    if (significand < kPowersOfTen[8]) {
        writeLowDigits(static_cast<uint32_t>(significand), 8, field.data() + 16);
    } else {
        const uint64_t high = significand / kPowersOfTen[8];
        writeLowDigits(static_cast<uint32_t>(significand - high * kPowersOfTen[8]), 8, field.data() + 16);
        writeLowDigits(static_cast<uint32_t>(high), 8, field.data() + 8);
    }
    const int n = digitCount(significand);
    std::memcpy(out.data(), field.data() + 16 - n, out.size());
    return n;
}

/// Copies `count` (at most 16) characters and returns the end of the copy. It always
/// moves 16 bytes, which compiles to two moves instead of a call: both sides have room.
char* copyShort(const char* from, int count, char* to) {
    std::memcpy(to, from, 16);
    return to + count;
}

/// The single nearest to x (halves to even), as a double. A finite value beyond the
/// range of a single becomes the largest single of its sign, not infinity: its text
/// must read back as a number ("inf" would read back as 0).
double toSingle(double x) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (std::isnan(x) || std::isinf(x) || std::fabs(x) <= kLargest) return static_cast<double>(static_cast<float>(x));
    return std::signbit(x) ? -kLargest : kLargest;
}

const char* nonFiniteText(double x) { return std::isnan(x) ? "nan" : "inf"; }

/// Writes the exponent's sign and digits (at least two, three when 100 or more); returns the end.
char* writeExponent(int exponent, char* out) {
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

/// Room for the longest decimal text (sign, 16 digits, point, exponent letter, sign and
/// three digits), a trailing blank and the overrun of copyShort.
using DecimalTextBuffer = std::array<char, 48>;

/// Writes the decimal text of x, already at its precision, into `out`; returns its length.
int writeDecimalText(double x, bool single, DigitSource source, DecimalTextBuffer& out) {
    char* text = out.data();
    *text++ = x < 0 ? '-' : ' ';
    if (!std::isfinite(x)) {
        text = std::copy_n(nonFiniteText(x), 3, text);
        return static_cast<int>(text - out.data());
    }
    if (x == 0) {
        *text++ = '0';
        return static_cast<int>(text - out.data());
    }

    const int places = single ? 7 : 16;
    const DecimalDigits d = roundToDigits(sixteenDigits(x, source), places);
    DigitBuffer digits;
    const int n = writeDigits(d.significand, digits);
    const int e = d.exponent;
    const int p = e + n;

    if (std::abs(e) <= places && p <= places) {
        if (p > 0) {
            // The digit buffer holds zeros past the digits: 100 is "1" and two of them.
            text = copyShort(digits.data(), p, text);
            if (n > p) {
                *text++ = '.';
                text = copyShort(digits.data() + p, n - p, text);
            }
        } else {
            *text++ = '.';
            text = copyShort(digits.data() + n, -p, text);  // zeros: -p ≤ 16 - n
            text = copyShort(digits.data(), n, text);
        }
    } else {
        *text++ = digits[0];
        if (n > 1) {
            *text++ = '.';
            text = copyShort(digits.data() + 1, n - 1, text);
        }
        *text++ = single ? 'E' : 'D';
        text = writeExponent(p - 1, text);
    }
    return static_cast<int>(text - out.data());
}

/// The text of `length` characters at `from`, which has at least 15 readable. A short
/// text (most are) is copied at a fixed size into the string's own buffer and cut to
/// length, which compiles to a few moves instead of a call to memcpy.
std::string shortText(const char* from, int length) {
    // One named result on every path, so it is built in place of the returned string.
    std::string text(from, 15);
    if (length > 15) {
        text.assign(from, static_cast<size_t>(length));
    } else {
        text.resize(static_cast<size_t>(length));
    }
    return text;
}

/// The digit of the value with digit string `digits` and point position p for the power
/// 10^power ('0' outside its digit string).
char digitFor(const DigitBuffer& digits, int n, int p, int power) {
    const int index = p - 1 - power;
    return index >= 0 && index < n ? digits[static_cast<size_t>(index)] : '0';
}

/// Writes the formatted output of the rounded value d, of the given sign, for a pattern
/// of k places before the point and m after it; returns the end. The output is at most
/// k + m + 7 characters.
char* writeFormatted(const DecimalDigits& d, int k, int m, bool withPoint, bool negative, bool single, char* text) {
    DigitBuffer digits;
    const int n = writeDigits(d.significand, digits);
    const int p = pointPosition(d);
    const int w = std::max(p, 0) + (negative ? 1 : 0);

    if (w <= k + 4) {
        if (w <= k) {
            const bool zeroBeforePoint = p <= 0 && w < k;
            for (int blanks = k - w - (zeroBeforePoint ? 1 : 0); blanks > 0; --blanks) *text++ = ' ';
            if (negative) *text++ = '-';
            if (zeroBeforePoint) *text++ = '0';
        } else {
            *text++ = '%';
            if (negative) *text++ = '-';
        }
        for (int power = p - 1; power >= 0; --power) *text++ = digitFor(digits, n, p, power);
        if (withPoint) *text++ = '.';
        for (int power = -1; power >= -m; --power) *text++ = digitFor(digits, n, p, power);
        return text;
    }

    // Too wide even for the growing field: k - 1 integer digits and an exponent.
    const DecimalDigits mantissa = roundToDigits(d, k - 1 + m);
    DigitBuffer mantissaDigits;
    const int mantissaCount = writeDigits(mantissa.significand, mantissaDigits);
    const int mantissaPoint = pointPosition(mantissa);
    const int top = mantissaPoint - 1;
    *text++ = '%';
    *text++ = negative ? '-' : ' ';
    for (int i = 0; i < k - 1; ++i) *text++ = digitFor(mantissaDigits, mantissaCount, mantissaPoint, top - i);
    if (withPoint) *text++ = '.';
    for (int i = k - 1; i < k - 1 + m; ++i) *text++ = digitFor(mantissaDigits, mantissaCount, mantissaPoint, top - i);
    *text++ = single ? 'E' : 'D';
    return writeExponent(mantissaPoint - (k - 1), text);
}

}  // namespace

namespace number_text_internal {

std::string decimalText(double value, Precision precision, DigitSource source) {
    const bool single = precision == Precision::Single;
    DecimalTextBuffer buffer{};
    const int length = writeDecimalText(single ? toSingle(value) : value, single, source, buffer);
    return shortText(buffer.data(), length);
}

std::string numberText(double value, DigitSource source) {
    // Only the sign position is dropped: a value too small for a single reads "0",
    // without the blank, even when the double was negative.
    DecimalTextBuffer buffer{};
    const int length = writeDecimalText(toSingle(value), true, source, buffer);
    const int start = buffer[0] == ' ' ? 1 : 0;
    return shortText(buffer.data() + start, length - start);
}

std::string plainNumber(double value, Precision precision, DigitSource source) {
    const bool single = precision == Precision::Single;
    DecimalTextBuffer buffer{};
    int length = writeDecimalText(single ? toSingle(value) : value, single, source, buffer);
    buffer[static_cast<size_t>(length++)] = ' ';
    return shortText(buffer.data(), length);
}

std::string formatNumber(double value, std::string_view pattern, Precision precision, DigitSource source) {
    const size_t point = pattern.find('.');
    const int k = static_cast<int>(point == std::string_view::npos ? pattern.size() : point);
    const int m = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);
    const bool single = precision == Precision::Single;
    const double x = single ? toSingle(value) : value;
    const bool negative = x < 0;

    if (!std::isfinite(x)) {
        std::string text = negative ? "-" : "";
        text += nonFiniteText(x);
        const size_t width = static_cast<size_t>(k + m + (point == std::string_view::npos ? 0 : 1));
        return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
    }

    // Far below half of the last decimal the result is zero: spare the long expansion
    // of a tiny value (the factor of ten keeps the test clear of rounding; the first
    // comparison only saves the power for all other values).
    const bool belowLastDecimal = std::fabs(x) < 0.01 && std::fabs(x) < std::pow(10.0, -m - 2);
    const DecimalDigits exact = belowLastDecimal || x == 0 ? DecimalDigits{} : sixteenDigits(x, source);
    const DecimalDigits d = roundToDigits(exact, pointPosition(exact) + m);
    const bool withPoint = point != std::string_view::npos;
    if (pattern.size() <= 32) {
        std::array<char, 48> buffer{};
        const char* end = writeFormatted(d, k, m, withPoint, negative, single, buffer.data());
        return shortText(buffer.data(), static_cast<int>(end - buffer.data()));
    }
    std::string text(pattern.size() + 16, ' ');
    text.resize(static_cast<size_t>(writeFormatted(d, k, m, withPoint, negative, single, text.data()) - text.data()));
    return text;
}

}  // namespace number_text_internal

/// The digits the program takes: the fast expansion, or the big integer alone on the
/// reference routes.
constexpr DigitSource kProgramDigits = kProgramRoute == Route::Fast ? DigitSource::Fast : DigitSource::BigInteger;

std::string decimalText(double value, Precision precision) {
    return number_text_internal::decimalText(value, precision, kProgramDigits);
}

std::string numberText(double value) { return number_text_internal::numberText(value, kProgramDigits); }

std::string plainNumber(double value, Precision precision) {
    return number_text_internal::plainNumber(value, precision, kProgramDigits);
}

std::string formatNumber(double value, std::string_view pattern, Precision precision) {
    return number_text_internal::formatNumber(value, pattern, precision, kProgramDigits);
}

int writeNumberText(double value, char* out) {
    DecimalTextBuffer buffer{};
    const int length = writeDecimalText(toSingle(value), true, kProgramDigits, buffer);
    const int start = buffer[0] == ' ' ? 1 : 0;
    std::memcpy(out, buffer.data() + start, kNumberRoom);
    return length - start;
}

int writePlainNumber(double value, Precision precision, char* out) {
    const bool single = precision == Precision::Single;
    DecimalTextBuffer buffer{};
    int length = writeDecimalText(single ? toSingle(value) : value, single, kProgramDigits, buffer);
    buffer[static_cast<size_t>(length++)] = ' ';
    std::memcpy(out, buffer.data(), kNumberRoom);
    return length;
}

void appendNumberText(std::string& out, double value) {
    char text[kNumberRoom];
    out.append(text, static_cast<size_t>(writeNumberText(value, text)));
}

void appendPlainNumber(std::string& out, double value, Precision precision) {
    char text[kNumberRoom];
    out.append(text, static_cast<size_t>(writePlainNumber(value, precision, text)));
}


// Number text straight from a typed decimal. A text of digits and a point reads as
// the nearest double to M × 10^-s (M its digits as an integer, s the places after the
// point); when the rounding of that double to 7 (or 16) digits gives back M × 10^-s,
// the written text is the typed one made canonical, and no digits need be made.
// Trailing zeros typed after the point scale M and the unit of its last digit alike,
// so neither check depends on them; only the text drops them.
namespace {

/// A typed decimal: the value is ±M × 10^-s, and `text` from its second character holds
/// the canonical text of the value (no sign, no leading zeros, no trailing fraction
/// zeros, no bare point; "0" for zero), the first being free for a sign.
struct TypedDecimal {
    bool negative = false;  // a minus sign typed, also before a zero
    bool whole = false;     // no fraction digit other than zeros
    uint64_t digits = 0;    // M
    int count = 0;          // the digits of M; 0 for zero
    int places = 0;         // s
    int length = 0;         // of the canonical text
    std::array<char, 48> text;  // written as far as it is read
};

constexpr uint64_t kEveryByte = 0x0101010101010101;

/// The lowest 0 … 8 bytes of a word set.
constexpr std::array<uint64_t, 9> kLowBytes = [] {
    std::array<uint64_t, 9> masks{};
    for (size_t i = 1; i < masks.size(); ++i) masks[i] = masks[i - 1] << 8 | 0xff;
    return masks;
}();

/// 0x80 in each byte of x that is zero, 0 elsewhere (no carry crosses a byte).
uint64_t zeroBytes(uint64_t x) {
    constexpr uint64_t kLow7 = 0x7f * kEveryByte;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

/// The value of eight digit characters, the first (most significant) in the lowest byte.
uint64_t eightDigits(uint64_t word) {
    uint64_t v = word - 0x30 * kEveryByte;
    v = v * 10 + (v >> 8);  // pairs of digits in every other byte
    constexpr uint64_t kPairs = 0x000000ff000000ff;
    constexpr uint64_t kHighPairs = 100 + (uint64_t{1000000} << 32);
    constexpr uint64_t kLowPairs = 1 + (uint64_t{10000} << 32);
    return ((v & kPairs) * kHighPairs + ((v >> 16) & kPairs) * kLowPairs) >> 32;
}

/// The k (1 … 8) characters at `typed` in the bytes of a word, the first in the lowest
/// byte, zeros above: two overlapping loads of four, or three single characters.
uint64_t shortWord(const char* typed, int k) {
    const auto byte = [typed](int i) { return uint64_t{static_cast<unsigned char>(typed[i])}; };
    if (k < 4) return byte(0) | byte(k / 2) << (8 * (k / 2)) | byte(k - 1) << (8 * (k - 1));
    const auto four = [&](int at) {
        uint32_t bytes = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&bytes, typed + at, 4);
        } else {
            for (int i = 0; i < 4; ++i) bytes |= static_cast<uint32_t>(byte(at + i)) << (8 * i);
        }
        return uint64_t{bytes};
    };
    return four(0) | four(k - 4) << (8 * (k - 4));
}

/// Reads k (1 … 8) characters of digits and at most one point into t, all at once in
/// the bytes of one word: the shape of a typed number (its length, its point) varies
/// from one to the next, and a loop over its characters would branch on it.
bool readShortDecimal(const char* typed, int k, TypedDecimal& t) {
    const uint64_t word = shortWord(typed, k);
    const uint64_t valid = kLowBytes[static_cast<size_t>(k)];
    const uint64_t highBits = valid & (0x80 * kEveryByte);
    const uint64_t points = zeroBytes(word ^ ('.' * kEveryByte)) & highBits;
    const uint64_t digitBytes = valid & ~((points >> 7) * 0xff);
    // A digit byte is 0x30 … 0x39: high nibble 3, and a low nibble that 6 does not carry.
    const uint64_t notDigits = (((word & 0xf0 * kEveryByte) ^ (0x30 * kEveryByte)) |
                                (((word & 0x0f * kEveryByte) + 0x06 * kEveryByte) & 0xf0 * kEveryByte)) &
                               digitBytes;
    const int pointCount = points != 0 ? 1 : 0;
    const int typedDigits = k - pointCount;
    if (notDigits != 0 || (points & (points - 1)) != 0 || typedDigits == 0) return false;

    // The digits without the point, padded with leading zeros to eight.
    const int point = std::min(std::countr_zero(points) / 8, k);  // k without a point
    const uint64_t below = kLowBytes[static_cast<size_t>(point)];
    const uint64_t joined = (word & below) | ((word >> 8) & ~below);
    const int pad = 8 - typedDigits;
    t.digits = eightDigits((joined << (8 * pad)) | ((0x30 * kEveryByte) & kLowBytes[static_cast<size_t>(pad)]));
    t.count = digitCount(t.digits);
    t.places = pointCount != 0 ? k - 1 - point : 0;

    // The canonical text runs from the first character other than '0' to the last one,
    // or to the point when only zeros follow it.
    const uint64_t stops = ~zeroBytes(word ^ ('0' * kEveryByte)) & highBits;
    const int lead = std::min(std::countr_zero(stops) / 8, k);
    const int last = (63 - std::countl_zero(stops | 1)) / 8;
    const int end = pointCount == 0 ? k : last == point ? point : last + 1;
    t.whole = end <= point;
    t.length = end - lead;
    uint64_t text = (word >> (8 * (lead & 7))) & kLowBytes[static_cast<size_t>(t.length)];
    if (t.length == 0) {
        text = '0';
        t.length = 1;
    }
    for (size_t i = 0; i < 8; ++i) t.text[i + 1] = static_cast<char>(text >> (8 * i));
    return true;
}

/// Reads a longer text of digits and at most one point into t (at most 40 characters,
/// 17 significant digits), dropping trailing fraction zeros from M and s.
bool readLongDecimal(std::string_view typed, TypedDecimal& t) {
    // The cap keeps the counts of zeros small; no data file number is that long.
    if (typed.size() > 40) return false;
    const char* p = typed.data();
    const char* const end = p + typed.size();
    const char* const afterSign = p;
    while (p != end && *p == '0') ++p;
    const char* const start = p;
    bool sawDigit = start != afterSign;
    bool sawPoint = false;
    const char* textEnd = start;
    uint64_t digits = 0;
    int count = 0;
    int places = 0;
    int pendingZeros = 0;  // fraction zeros not yet known to be followed by a digit
    for (; p != end; ++p) {
        if (*p == '.') {
            if (sawPoint) return false;
            sawPoint = true;
            continue;
        }
        const unsigned digit = static_cast<unsigned>(*p) - '0';
        if (digit > 9) return false;
        sawDigit = true;
        if (!sawPoint) {
            // Leading zeros are skipped above, so every digit here counts.
            if (++count > 17) return false;
            digits = digits * 10 + digit;
            textEnd = p + 1;
        } else if (digit == 0) {
            ++pendingZeros;
        } else {
            places += pendingZeros + 1;
            if (digits == 0) {
                digits = digit;
                count = 1;
            } else {
                count += pendingZeros + 1;
                if (count > 17) return false;
                digits = digits * kPowersOfTen[static_cast<size_t>(pendingZeros + 1)] + digit;
            }
            pendingZeros = 0;
            textEnd = p + 1;
        }
    }
    if (!sawDigit) return false;
    t.digits = digits;
    t.count = count;
    t.places = places;
    t.whole = places == 0;
    t.length = static_cast<int>(textEnd - start);
    if (t.length == 0) {
        t.text[1] = '0';
        t.length = 1;
    } else {
        std::memcpy(t.text.data() + 1, start, static_cast<size_t>(t.length));
    }
    return true;
}

/// Reads an optional sign, digits and at most one point (at least one digit); false for
/// anything else and for what is too long for M.
bool readTypedDecimal(std::string_view typed, TypedDecimal& t) {
    if (typed.empty()) return false;
    t.negative = typed[0] == '-';
    const size_t first = t.negative || typed[0] == '+' ? 1 : 0;
    const size_t k = typed.size() - first;
    if (k >= 1 && k <= 8) return readShortDecimal(typed.data() + first, static_cast<int>(k), t);
    return readLongDecimal(typed.substr(first), t);
}

/// 10^0 … 10^-7 as doubles, each the nearest to its power.
constexpr std::array<double, 8> kDoubleTenths = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};

/// 0.4999 of the unit of the seventh digit of a number of 0 … 7 digits (scaled as M).
constexpr std::array<double, 8> kSingleMargins = {0.4999e-7, 0.4999e-6, 0.4999e-5, 0.4999e-4,
                                                  0.4999e-3, 0.4999e-2, 0.4999e-1, 0.4999};

/// Whether the single nearest to the double nearest M × 10^-s (M below 10^7, s at most
/// 7) writes back as M × 10^-s.
bool singleKeepsDecimal(const TypedDecimal& t) {
    // The single f nearest M × 10^-s in double (a product, no division: it is within a
    // few units of 2^-53 of the double read, so its single is that double's single or,
    // where a tie between singles lies that close, the other of the two, whose distance
    // from M × 10^-s differs by less than 10^-8 of M's seventh digit).
    const double m = static_cast<double>(t.digits);
    const float f = static_cast<float>(m * kDoubleTenths[static_cast<size_t>(t.places)]);
    // f × 10^s is exact: 24 bits of f and at most 17 of 5^7. Within 0.4999 of the unit u
    // of M's seventh digit, rounding f's expansion to 16 digits moves it by at most
    // 10^-9 u and rounding to 7 then ends at M, with no tie in either. Where M is a power
    // of ten and f falls below it, the unit is u / 10: the margin is taken a tenth for
    // every such M. The difference is exact (Sterbenz) whenever it is that small.
    const double y = static_cast<double>(f) * kDoublePowersOfTen[static_cast<size_t>(t.places)];
    const double margin = kSingleMargins[static_cast<size_t>(t.count)];
    const bool powerOfTen = t.digits == kPowersOfTen[static_cast<size_t>(std::max(t.count, 1) - 1)];
    return std::fabs(y - m) < (powerOfTen ? margin / 10 : margin);
}

/// Whether the double nearest M × 10^-s (M below 2^53 of at most 16 digits, s from 1 to
/// 16) rounds to 16 digits as M × 10^-s, decided exactly in 128-bit integers.
bool doubleKeepsDecimal(const TypedDecimal& t) {
    const double x = static_cast<double>(t.digits) / kDoublePowersOfTen[static_cast<size_t>(t.places)];
    // x = m × 2^-q; with y = x × 10^s, |y - M| is |m × 10^s - M × 2^q| / 2^q, and the
    // 16-digit rounding of x gives M × 10^-s exactly when |y - M| is below half the unit
    // of y's sixteenth digit (10^(D-16), or a tenth of it when M = 10^(D-1) and y is
    // below), or just half of it below M: half up then rounds to M.
    const BinaryValue binary = binaryValue(x);
    if (binary.exponent >= 0) return false;
    const int q = -binary.exponent;
    if (bitWidth(t.digits) + q > 127) return false;
    const Uint128 scaled = Uint128{binary.mantissa} * kPowersOfTen[static_cast<size_t>(t.places)];
    const Uint128 typed = Uint128{t.digits} << q;
    if (scaled == typed) return true;
    const bool below = scaled < typed;
    const Uint128 difference = below ? typed - scaled : scaled - typed;
    // difference × 2 × 10^j < 2^q for the unit 10^-j, that is difference × 5^j < 2^k.
    const int j = 16 - t.count + (below && t.digits == kPowersOfTen[static_cast<size_t>(t.count - 1)] ? 1 : 0);
    const int k = q - 1 - j;
    if (k < 0 || k + kPowersOfFive.bits[static_cast<size_t>(j)] > 128) return false;
    const Uint128 limit = Uint128{1} << k;
    if (difference > limit) return false;
    const Uint128 product = difference * kPowersOfFive.value[static_cast<size_t>(j)];
    return below ? product <= limit : product < limit;
}

/// Half the unit of the sixteenth digit of an M of 16 - j digits (scaled as M, 0.5 × 10^-j),
/// a little below and a little above, for j = 0 … 16: each double is within 2^-53 of its
/// decimal, and the decimals lie 10^-6 of the half unit either side of it.
constexpr std::array<double, 17> kHalfUnitBelow = {
    0.4999995e0,  0.4999995e-1,  0.4999995e-2,  0.4999995e-3,  0.4999995e-4,  0.4999995e-5,
    0.4999995e-6, 0.4999995e-7,  0.4999995e-8,  0.4999995e-9,  0.4999995e-10, 0.4999995e-11,
    0.4999995e-12, 0.4999995e-13, 0.4999995e-14, 0.4999995e-15, 0.4999995e-16};
constexpr std::array<double, 17> kHalfUnitAbove = {
    0.5000005e0,  0.5000005e-1,  0.5000005e-2,  0.5000005e-3,  0.5000005e-4,  0.5000005e-5,
    0.5000005e-6, 0.5000005e-7,  0.5000005e-8,  0.5000005e-9,  0.5000005e-10, 0.5000005e-11,
    0.5000005e-12, 0.5000005e-13, 0.5000005e-14, 0.5000005e-15, 0.5000005e-16};

/// x × p - m computed exactly, for x the double nearest m / p (m a whole number from 1 to
/// 2^53, p = 10^s with s from 1 to 16): one fused multiply-add where the target has it.
double productResidual(double x, double p, double m) {
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA)
    return std::fma(x, p, -m);
#else
    return number_text_internal::residualByTwoProduct(x, p, m);
#endif
}

/// doubleKeepsDecimal in doubles: the residual r = y - M of y = x × 10^s exactly, set
/// against half the unit of the sixteenth digit; the 128-bit test decides only where r
/// lies within 10^-6 of that limit.
bool doubleKeepsDecimalFast(const TypedDecimal& t) {
    const double p = kDoublePowersOfTen[static_cast<size_t>(t.places)];
    const double m = static_cast<double>(t.digits);
    const double x = m / p;
    // r is exact, not rounded: x < 2^53 / 10 < 2^50, so u = ulp(x) <= 2^-3 and x, x × p
    // (p is whole) and M are whole multiples of u; |x - M/p| <= u/2 gives |x × p - M| <=
    // u/2 × p <= 5 × 10^15 u < 2^53 u, a multiple of u that a double holds.
    const double r = productResidual(x, p, m);
    const bool below = r < 0;
    const int j = 16 - t.count + (below && t.digits == kPowersOfTen[static_cast<size_t>(t.count - 1)] ? 1 : 0);
    const double distance = std::fabs(r);
    if (distance < kHalfUnitBelow[static_cast<size_t>(j)]) return true;
    if (distance > kHalfUnitAbove[static_cast<size_t>(j)]) return false;
    return doubleKeepsDecimal(t);
}

/// writePlainNumberOfDecimal with the test of the double taken by the route asked for.
int writePlainNumberOfDecimalIn(std::string_view typed, char* out, Route route) {
    TypedDecimal t;
    if (!readTypedDecimal(typed, t)) return 0;
    // Below 2^53 a whole number is exact in a double and has at most 16 digits.
    if (t.count > 16 || t.places > 16 || t.digits >= uint64_t{1} << 53) return 0;
    if (!t.whole && !(route == Route::Fast ? doubleKeepsDecimalFast(t) : doubleKeepsDecimal(t))) return 0;
    t.text[0] = t.negative && t.digits != 0 ? '-' : ' ';
    t.text[static_cast<size_t>(t.length) + 1] = ' ';
    // At most 19 characters: 16 digits, a point, the sign position and the blank.
    std::memcpy(out, t.text.data(), 24);
    return t.length + 2;
}

/// True for a text that is the number text of the value it reads as: a whole number of
/// 1 to 7 digits, or one of up to 4 digits and a point in at most 5 characters, with an
/// optional minus; no leading zero, no point at the end and no zero after a point at the
/// end. Such a decimal lies close enough to its single that the single writes back as
/// typed (the tests take every one of the short ones).
bool isOwnNumberText(std::string_view typed) {
    const std::string_view body = typed.substr(!typed.empty() && typed[0] == '-' ? 1 : 0);
    if (body.empty() || body.size() > 7 || body[0] == '0') return false;
    std::size_t points = 0;
    for (const char c : body) {
        points += c == '.' ? 1 : 0;
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    if (points == 0) return true;
    return points == 1 && body.size() <= 5 && body.back() != '.' && body.back() != '0';
}

}  // namespace

int writeNumberTextOfDecimal(std::string_view typed, char* out) {
    // The most frequent texts are their own number text: a whole number of up to 7
    // digits without a leading zero (an angle in whole degrees), exact in a single; and
    // a short decimal in its shortest form, as lab values are typed.
    if (isOwnNumberText(typed)) {
        std::memcpy(out, typed.data(), typed.size());
        return static_cast<int>(typed.size());
    }
    TypedDecimal t;
    if (!readTypedDecimal(typed, t)) return 0;
    // Whole numbers below 10^7 are exact in a single; longer ones or more places could
    // take the exponent form or lose digits, and are left to numberText.
    if (t.count > 7 || t.places > 7 || !singleKeepsDecimal(t)) return 0;
    const bool minus = t.negative && t.digits != 0;  // zero has no sign
    t.text[0] = '-';
    // At most 16 characters: a copy of a fixed size within the text's array.
    std::memcpy(out, t.text.data() + (minus ? 0 : 1), 24);
    return t.length + (minus ? 1 : 0);
}

int writePlainNumberOfDecimal(std::string_view typed, char* out) {
    return writePlainNumberOfDecimalIn(typed, out, kProgramRoute);
}

namespace number_text_internal {

int writePlainNumberOfDecimalBy(std::string_view typed, char* out, Route route) {
    return writePlainNumberOfDecimalIn(typed, out, route);
}

double residualByTwoProduct(double x, double p, double m) {
    // Dekker's product: x × p = product + error exactly (Veltkamp halves of 26 bits,
    // whose products are exact). product - m is exact (Sterbenz: product is within a
    // factor 2 of m), and so is the sum of two doubles whose exact sum is a double.
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double product = x * p;
    const double xSplit = kSplit * x;
    const double xHigh = xSplit - (xSplit - x);
    const double xLow = x - xHigh;
    const double pSplit = kSplit * p;
    const double pHigh = pSplit - (pSplit - p);
    const double pLow = p - pHigh;
    const double error = ((xHigh * pHigh - product) + xHigh * pLow + xLow * pHigh) + xLow * pLow;
    return (product - m) + error;
}

}  // namespace number_text_internal

bool appendNumberTextOfDecimal(std::string& out, std::string_view typed) {
    char text[kNumberRoom];
    const int length = writeNumberTextOfDecimal(typed, text);
    out.append(text, static_cast<size_t>(length));
    return length > 0;
}

bool appendPlainNumberOfDecimal(std::string& out, std::string_view typed) {
    char text[kNumberRoom];
    const int length = writePlainNumberOfDecimal(typed, text);
    out.append(text, static_cast<size_t>(length));
    return length > 0;
}

// --- Shortest round-trip texts (std::to_chars gives the shortest form itself) ---

namespace {

template <typename T>
std::string shortestTextOf(T value) {
    if (!std::isfinite(value)) return std::string();
    char text[400];
    // Plain decimals for the values a table holds (no "1e+05" for 100000); the
    // exponent form only far from them.
    const T magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= T(1e-5) && magnitude < T(1e16));
    const auto result = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::string shortestText(double value) { return shortestTextOf(value); }
std::string shortestText(float value) { return shortestTextOf(value); }

std::string roundedText(double value, int decimals) {
    if (!std::isfinite(value)) return std::string();
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string rounded(text, result.ptr);
    if (rounded.find('.') != std::string::npos) {
        rounded.erase(rounded.find_last_not_of('0') + 1);
        if (rounded.back() == '.') rounded.pop_back();
    }
    if (rounded == "-0") rounded = "0";
    return rounded;
}

}  // namespace vx
