// Number text. Every conversion starts from the exact decimal expansion of the
// binary value (mantissa times a power of two, or times a power of five over a
// power of ten), computed with a small fixed-size big integer in base 10^9.
// All rounding after that is half up on the decimal digit string.
//
// Notation: a digit string d1 … dn with exponent e stands for D × 10^e, D the
// n-digit integer; p = e + n is the count of digits before the decimal point.
#include "frame/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace vx {
namespace {

/// A decimal value D × 10^e: no leading zeros; an empty string is zero.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

int digitCount(const DecimalDigits& value) { return static_cast<int>(value.digits.size()); }

/// The count of digits before the decimal point; 0 for zero.
int pointPosition(const DecimalDigits& value) {
    return value.digits.empty() ? 0 : value.exponent + digitCount(value);
}

void dropTrailingZeros(DecimalDigits& value) {
    while (!value.digits.empty() && value.digits.back() == '0') {
        value.digits.pop_back();
        ++value.exponent;
    }
    if (value.digits.empty()) value.exponent = 0;
}

/// Keeps the first `keep` significant digits, rounding half up on the next one;
/// keep = 0 gives one unit of the digit above d1 when d1 is 5 or more, keep < 0 gives zero.
DecimalDigits roundToDigits(const DecimalDigits& value, int keep) {
    const int n = digitCount(value);
    if (keep >= n) return value;
    if (keep < 0) return {};
    DecimalDigits rounded{value.digits.substr(0, static_cast<size_t>(keep)), value.exponent + n - keep};
    if (value.digits[static_cast<size_t>(keep)] >= '5') {
        int i = keep - 1;
        while (i >= 0 && rounded.digits[static_cast<size_t>(i)] == '9') {
            rounded.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++rounded.digits[static_cast<size_t>(i)];
        } else {
            // The carry ran through every digit: 99.96 → 100, held as "1" one place up.
            rounded.digits.assign(1, '1');
            rounded.exponent += keep;
        }
    }
    dropTrailingZeros(rounded);
    return rounded;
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

/// |x| exactly, rounded half up to 16 significant digits, trailing zeros dropped.
/// Half up needs only digit 17: nothing beyond it can change the result.
DecimalDigits sixteenDigits(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int binaryExponent = -1074;
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        binaryExponent = biased - 1075;
    }
    if (mantissa == 0) return {};
    // Fewer factors of five to multiply by: whole numbers and short fractions stay small.
    const int trailing = std::countr_zero(mantissa);
    mantissa >>= trailing;
    binaryExponent += trailing;

    BigDecimal big;
    for (uint64_t rest = mantissa; rest != 0; rest /= BigDecimal::kBase) {
        big.limbs[static_cast<size_t>(big.size++)] = static_cast<uint32_t>(rest % BigDecimal::kBase);
    }
    int tenExponent = 0;
    if (binaryExponent >= 0) {
        for (int left = binaryExponent; left > 0; left -= 29) big.multiply(uint32_t{1} << std::min(left, 29));
    } else {
        // m × 2^-q = m × 5^q × 10^-q; 5^13 is the largest power of five below 2^31.
        constexpr uint32_t kPowersOfFive[] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125,
                                              9765625, 48828125, 244140625, 1220703125};
        tenExponent = binaryExponent;
        for (int left = -binaryExponent; left > 0; left -= 13) big.multiply(kPowersOfFive[std::min(left, 13)]);
    }

    // The leading 17 digits (or more: whole limbs), and how many digits the integer has.
    char top[10];
    int topLength = 0;
    for (uint32_t limb = big.limbs[static_cast<size_t>(big.size - 1)]; limb != 0; limb /= 10) {
        top[topLength++] = static_cast<char>('0' + limb % 10);
    }
    const int totalDigits = topLength + 9 * (big.size - 1);
    DecimalDigits exact;
    while (topLength > 0) exact.digits.push_back(top[--topLength]);
    for (int i = big.size - 2; i >= 0 && exact.digits.size() < 17; --i) {
        const uint32_t limb = big.limbs[static_cast<size_t>(i)];
        for (uint32_t unit = BigDecimal::kBase / 10; unit != 0; unit /= 10) {
            exact.digits.push_back(static_cast<char>('0' + limb / unit % 10));
        }
    }
    // Digits left out below the ones kept only move the value within digit 17's unit.
    exact.exponent = tenExponent + totalDigits - digitCount(exact);
    DecimalDigits rounded = roundToDigits(exact, 16);
    dropTrailingZeros(rounded);
    return rounded;
}

/// The single nearest to x (halves to even), as a double. A finite value beyond the
/// range of a single becomes the largest single of its sign, not infinity: its text
/// must read back as a number ("inf" would read back as 0).
double toSingle(double x) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (std::isnan(x) || std::isinf(x) || std::fabs(x) <= kLargest) return static_cast<double>(static_cast<float>(x));
    return std::signbit(x) ? -kLargest : kLargest;
}

std::string nonFiniteText(double x) { return std::isnan(x) ? "nan" : "inf"; }

/// Exponent digits: at least two, three when 100 or more.
std::string exponentDigits(int exponent) {
    std::string text = exponent < 0 ? "-" : "+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) text.push_back(static_cast<char>('0' + magnitude / 100));
    text.push_back(static_cast<char>('0' + magnitude / 10 % 10));
    text.push_back(static_cast<char>('0' + magnitude % 10));
    return text;
}

/// The digit of `value` for the power 10^power ('0' outside its digit string).
char digitFor(const DecimalDigits& value, int power) {
    const int index = pointPosition(value) - 1 - power;
    return index >= 0 && index < digitCount(value) ? value.digits[static_cast<size_t>(index)] : '0';
}

}  // namespace

std::string decimalText(double value, Precision precision) {
    const bool single = precision == Precision::Single;
    const double x = single ? toSingle(value) : value;
    const std::string sign = x < 0 ? "-" : " ";
    if (!std::isfinite(x)) return sign + nonFiniteText(x);
    if (x == 0) return " 0";

    const int places = single ? 7 : 16;
    DecimalDigits d = sixteenDigits(x);
    if (digitCount(d) > places) d = roundToDigits(d, places);
    const int n = digitCount(d);
    const int e = d.exponent;
    const int p = e + n;

    std::string text = sign;
    if (std::abs(e) <= places && p <= places) {
        if (p > 0) {
            for (int i = 0; i < p; ++i) text.push_back(i < n ? d.digits[static_cast<size_t>(i)] : '0');
            if (n > p) text += "." + d.digits.substr(static_cast<size_t>(p));
        } else {
            text += "." + std::string(static_cast<size_t>(-p), '0') + d.digits;
        }
    } else {
        text.push_back(d.digits[0]);
        if (n > 1) text += "." + d.digits.substr(1);
        text.push_back(single ? 'E' : 'D');
        text += exponentDigits(p - 1);
    }
    return text;
}

std::string numberText(double value) {
    // Only the sign position is dropped: a value too small for a single reads "0",
    // without the blank, even when the double was negative.
    std::string text = decimalText(toSingle(value), Precision::Single);
    if (text.front() == ' ') text.erase(0, 1);
    return text;
}

std::string plainNumber(double value, Precision precision) { return decimalText(value, precision) + " "; }

std::string formatNumber(double value, std::string_view pattern, Precision precision) {
    const size_t point = pattern.find('.');
    const int k = static_cast<int>(point == std::string_view::npos ? pattern.size() : point);
    const int m = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);
    const bool single = precision == Precision::Single;
    const double x = single ? toSingle(value) : value;
    const bool negative = x < 0;
    const std::string sign = negative ? "-" : "";

    if (!std::isfinite(x)) {
        const std::string text = sign + nonFiniteText(x);
        const size_t width = static_cast<size_t>(k + m + (point == std::string_view::npos ? 0 : 1));
        return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
    }

    // Far below half of the last decimal the result is zero: spare the long expansion
    // of a tiny value (the factor of ten keeps the test clear of rounding).
    const bool belowLastDecimal = std::fabs(x) < std::pow(10.0, -m - 2);
    const DecimalDigits exact = belowLastDecimal ? DecimalDigits{} : sixteenDigits(x);
    const DecimalDigits d = roundToDigits(exact, pointPosition(exact) + m);
    const int p = pointPosition(d);
    const int w = std::max(p, 0) + (negative ? 1 : 0);

    if (w <= k + 4) {
        std::string text;
        if (w <= k) {
            const bool zeroBeforePoint = p <= 0 && w < k;
            text.assign(static_cast<size_t>(k - w - (zeroBeforePoint ? 1 : 0)), ' ');
            text += sign;
            if (zeroBeforePoint) text.push_back('0');
        } else {
            text = "%" + sign;
        }
        for (int power = p - 1; power >= 0; --power) text.push_back(digitFor(d, power));
        if (point != std::string_view::npos) text.push_back('.');
        for (int power = -1; power >= -m; --power) text.push_back(digitFor(d, power));
        return text;
    }

    // Too wide even for the growing field: k - 1 integer digits and an exponent.
    const DecimalDigits mantissa = roundToDigits(d, k - 1 + m);
    std::string text = negative ? "%-" : "% ";
    const int top = pointPosition(mantissa) - 1;
    for (int i = 0; i < k - 1; ++i) text.push_back(digitFor(mantissa, top - i));
    if (point != std::string_view::npos) text.push_back('.');
    for (int i = k - 1; i < k - 1 + m; ++i) text.push_back(digitFor(mantissa, top - i));
    text.push_back(single ? 'E' : 'D');
    text += exponentDigits(pointPosition(mantissa) - (k - 1));
    return text;
}

}  // namespace vx
