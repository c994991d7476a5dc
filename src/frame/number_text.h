// Every conversion of a number to text that reaches the screen or a file, and of the
// data file's number texts to their values.
// Rounding is done on the exact decimal expansion of the binary value, half up,
// never by printf/iostream, so the rewritten data file matches byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace vx {

/// The precision a value is defined in: its text depends on it (7 or 16 digits, E or D).
enum class Precision { Single, Double };

// --- text to value ---

/// The numeric value of a number text: blanks, tabs, CR and LF ignored anywhere; a
/// sign, digits, a point, an E or D exponent, or an &H/&O integer; 0 when the text holds
/// no number. Converted exactly and rounded once to the precision; overflow gives the
/// largest finite value of the precision instead of infinity.
double numericValue(std::string_view text, Precision precision = Precision::Double);

/// True when the conversion finds a number in text (at least one digit, or an &H/&O
/// integer with one); false when it gives 0 for want of one.
bool holdsNumber(std::string_view text);

/// True for an optional sign, digits and at most one point, with at least one digit:
/// a text the conversion takes as it stands.
bool isPlainDecimal(std::string_view text);

// --- value to text ---

/// Decimal text: the sign position (blank for zero and positive, "-" for negative),
/// then the digits in fixed or exponent form (".5", "12.5", "1E+07", "1D-17"); a Single
/// value is taken at its nearest single; infinities and NaN give " inf", "-inf", " nan".
std::string decimalText(double value, Precision precision);

/// Number text: the value taken as single precision, in decimal text, without the
/// leading blank of a non-negative value ("12.5", "-3.25", ".5", "0").
std::string numberText(double value);

/// Plain number form: the decimal text in the value's own precision followed by one blank.
std::string plainNumber(double value, Precision precision);

/// numberText(value) and plainNumber(value, precision) appended to out, for writers of
/// long texts that would otherwise build a string per number.
void appendNumberText(std::string& out, double value);
void appendPlainNumber(std::string& out, double value, Precision precision);

/// Appends numberText of the value that the decimal text `typed` reads as in double
/// precision, when that text can be told from `typed` alone; false, nothing appended,
/// otherwise. Only an optional sign, digits and at most one point, with at least one
/// digit, can be told; any other text gives false.
bool appendNumberTextOfDecimal(std::string& out, std::string_view typed);
/// The same for plainNumber(value, Precision::Double) (sign position, digits, blank).
bool appendPlainNumberOfDecimal(std::string& out, std::string_view typed);

/// The room the writers below need at out: the longest text and the overrun of the
/// copy of a fixed size they end with.
inline constexpr int kNumberRoom = 32;
/// The same texts written at out, for a writer that puts a line together in place;
/// each returns the length written (0: not told, for the two of a typed decimal).
int writeNumberText(double value, char* out);
int writePlainNumber(double value, Precision precision, char* out);
int writeNumberTextOfDecimal(std::string_view typed, char* out);
int writePlainNumberOfDecimal(std::string_view typed, char* out);

/// Formatted output for a pattern such as "####.#" or "####.####": right-aligned in the
/// pattern's width, "%" prefixed forms when the value does not fit; Single rounds the
/// float's exact value and writes E in the exponent layout, Double writes D.
std::string formatNumber(double value, std::string_view pattern, Precision precision);

// --- Texts of the result tables: shortest round-trip forms ---

/// The shortest decimal text that reads back as the same double ("9.3", "0.1",
/// "-23.258333333333333"); plain decimals from 1e-5 up to 1e16, the exponent form
/// ("1e-07") outside them; empty for an infinity or NaN.
std::string shortestText(double value);
/// The same for a value kept in single precision: the shortest text that reads back as
/// that float (-36.9f gives "-36.9", not the double's "-36.900001525878906").
std::string shortestText(float value);
/// The value rounded to `decimals` places (half to even on its exact binary value) and
/// written without trailing zeros, for values derived from decimal input whose last
/// bits are noise: 35 + 22/60 + 24.24/3600 with 9 places gives "35.3734". Empty for an
/// infinity or NaN.
std::string roundedText(double value, int decimals);

}  // namespace vx
