// Number text with a chosen source of the exact decimal expansion, so the tests can set
// the fast 128-bit expansion against the big-integer reference through every conversion.
#pragma once

#include <string>
#include <string_view>

#include "frame/number_text.h"

namespace vx::number_text_internal {

/// Fast: 128-bit integers where they hold the expansion, the big integer otherwise;
/// BigInteger: the big integer always (the reference).
enum class DigitSource { Fast, BigInteger };

/// `decimalText` with its digits taken from `source`.
std::string decimalText(double value, Precision precision, DigitSource source);

/// `numberText` with its digits taken from `source`.
std::string numberText(double value, DigitSource source);

/// `plainNumber` with its digits taken from `source`.
std::string plainNumber(double value, Precision precision, DigitSource source);

/// `formatNumber` with its digits taken from `source`.
std::string formatNumber(double value, std::string_view pattern, Precision precision, DigitSource source);

}  // namespace vx::number_text_internal
