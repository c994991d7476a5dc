// The numbers of the data file read from their texts: the other way of number text.
// A plain decimal (a sign, digits, at most one point) is converted at once: a short one
// by one exact division, a longer one by the library's exact conversion. Every other
// text is first put into that form by the general rules, which are the reference the
// fast way is tested against.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/number_text.h"
#include "frame/number_text_internal.h"
#include "frame/routes.h"

namespace vx {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// The value of hexadecimal digits, converted exactly (rounded once to the precision).
double hexValue(const std::string& hexDigits, Precision precision) {
    if (hexDigits.empty()) return 0;
    const std::string text = "0x" + hexDigits;
    if (precision == Precision::Single) {
        const float v = std::strtof(text.c_str(), nullptr);
        return std::isinf(v) ? FLT_MAX : v;
    }
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isinf(v) ? DBL_MAX : v;
}

/// Octal digits regrouped as hexadecimal digits (three bits each, four to a digit).
std::string octalToHex(const std::string& octalDigits) {
    std::string bits;
    for (char d : octalDigits) {
        const int v = d - '0';
        bits.push_back((v & 4) ? '1' : '0');
        bits.push_back((v & 2) ? '1' : '0');
        bits.push_back((v & 1) ? '1' : '0');
    }
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    std::string hex;
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        const int v = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
        hex.push_back("0123456789ABCDEF"[v]);
    }
    return hex;
}

/// A normalised decimal (sign, digits, point, exponent) converted exactly by the
/// library in the precision asked; false when it does not take all of it or the value
/// is out of its range.
bool libraryValue(std::string_view number, Precision precision, double& value) {
    const char* first = number.data() + (number[0] == '+' ? 1 : 0);
    const char* last = number.data() + number.size();
    if (precision == Precision::Single) {
        float v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last) return false;
        value = v;
    } else {
        double v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last) return false;
        value = v;
    }
    return true;
}

// Powers of ten held exactly: 10^22 is the last one in a double (5^22 < 2^53), 10^10
// the last one in a float (5^10 < 2^24).
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kExactFloatTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

/// The value of digits/10^places when both are exact in the precision asked, so that the
/// one division rounds once, correctly, as the library's conversion does; false
/// otherwise. A float quotient is computed in float, not rounded from a double.
bool exactQuotient(std::uint64_t digits, std::size_t places, bool negative, Precision precision, double& value) {
#if FLT_EVAL_METHOD == 0
    if (precision == Precision::Single) {
        if (digits > (std::uint64_t{1} << 24) || places > 10) return false;
        const float v = static_cast<float>(digits) / kExactFloatTens[places];
        value = negative ? -v : v;
        return true;
    }
    if (digits > (std::uint64_t{1} << 53) || places > 22) return false;
    const double v = static_cast<double>(digits) / kExactTens[places];
    value = negative ? -v : v;
    return true;
#else
    // Arithmetic in excess precision would round twice.
    (void)digits, (void)places, (void)negative, (void)precision, (void)value;
    return false;
#endif
}

/// The decimal digits from p on added to digits (which wraps past 19 of them); where
/// they end.
const char* takeDigits(const char* p, const char* end, std::uint64_t& digits) {
    for (unsigned d; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
        digits = digits * 10 + d;
    return p;
}

/// Fast path of the number conversion for the common texts: an optional sign, digits
/// and at most one point, either the whole text or followed by a byte that ends the
/// number for the general conversion too (no blank, tab, line end, digit, point or
/// exponent letter, which it would skip or read on), as the "0,100" of a steps text.
/// That prefix is already in the form the general conversion hands to the library, so
/// the result is the same; a short one is computed here, exactly, without the library.
/// False when the text needs the general conversion.
[[gnu::always_inline]] inline bool plainDecimalValue(std::string_view text, Precision precision, double& value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    // The digits as one whole number (past 19 of them it may not fit, and is not used)
    // and the places after the point.
    std::uint64_t digits = 0;
    const char* const whole = p;
    p = takeDigits(p, end, digits);
    std::size_t count = static_cast<std::size_t>(p - whole), places = 0;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        p = takeDigits(p, end, digits);
        places = static_cast<std::size_t>(p - fraction);
        count += places;
    }
    if (count == 0) return false;
    if (p != end) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '.' || c == 'E' || c == 'e' || c == 'D' ||
            c == 'd')
            return false;
    }
    if (count <= 19 && exactQuotient(digits, places, negative, precision, value)) return true;
    return libraryValue(text.substr(0, static_cast<std::size_t>(p - text.data())), precision, value);
}

}  // namespace

namespace number_text_internal {

double numericValueByRules(std::string_view text, Precision precision) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(upperChar(c));

    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'O')) {
        std::string digits;
        for (std::size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            const bool ok = s[1] == 'H' ? (isDigit(c) || (c >= 'A' && c <= 'F')) : (c >= '0' && c <= '7');
            if (!ok) break;
            digits.push_back(c);
        }
        return hexValue(s[1] == 'H' ? digits : octalToHex(digits), precision);
    }

    // Collected into a normalised text so the library converts it exactly, with one rounding.
    std::string number;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) number.push_back(s[i++]);
    bool anyDigit = false;
    while (i < s.size() && isDigit(s[i])) {
        number.push_back(s[i++]);
        anyDigit = true;
    }
    if (i < s.size() && s[i] == '.') {
        number.push_back(s[i++]);
        while (i < s.size() && isDigit(s[i])) {
            number.push_back(s[i++]);
            anyDigit = true;
        }
    }
    if (!anyDigit) return 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) exponent.push_back(s[j++]);
            number += exponent;
        }
    }
    // from_chars converts exactly too, without the locale and at a fraction of the
    // cost; out-of-range values go the slow way.
    if (double value = 0; libraryValue(number, precision, value)) return value;
    if (precision == Precision::Single) {
        const float v = std::strtof(number.c_str(), nullptr);
        if (std::isinf(v)) return v < 0 ? -FLT_MAX : FLT_MAX;
        return v;
    }
    const double v = std::strtod(number.c_str(), nullptr);
    if (std::isinf(v)) return v < 0 ? -DBL_MAX : DBL_MAX;
    return v;
}

}  // namespace number_text_internal

bool isPlainDecimal(std::string_view text) {
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

bool holdsNumber(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(upperChar(c));
    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'O')) {
        const char c = s.size() > 2 ? s[2] : ' ';
        return s[1] == 'H' ? isDigit(c) || (c >= 'A' && c <= 'F') : c >= '0' && c <= '7';
    }
    std::size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i < s.size() && s[i] == '.') ++i;
    return i < s.size() && isDigit(s[i]);
}

double numericValue(std::string_view text, Precision precision) {
    return number_text_internal::numericValueBy(text, precision, kProgramRoute);
}

double number_text_internal::numericValueBy(std::string_view text, Precision precision, Route route) {
    if (double value = 0; route == Route::Fast && plainDecimalValue(text, precision, value)) return value;
    return numericValueByRules(text, precision);
}

}  // namespace vx
