// Number text with a chosen source of the exact decimal expansion, so the tests can set
// the fast 128-bit expansion against the big-integer reference through every conversion;
// and the reference conversion of number texts to values.
#pragma once

#include <string>
#include <string_view>

#include "frame/number_text.h"
#include "frame/routes.h"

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

/// numericValue by the general rules alone, without its fast way for plain decimals:
/// the reference it is tested against.
double numericValueByRules(std::string_view text, Precision precision);
/// numericValue by the route asked for: Fast takes the fast way where it can.
double numericValueBy(std::string_view text, Precision precision, Route route);

/// writePlainNumberOfDecimal by the route asked for: Fast tests the double nearest the
/// decimal in doubles, leaving only the cases at the limit to the 128-bit reference.
int writePlainNumberOfDecimalBy(std::string_view typed, char* out, Route route);
/// x × p - m exactly by a product split in halves (no fused multiply-add), for x the
/// double nearest m / p, m a whole number up to 2^53 and p = 10^s, s from 1 to 16.
double residualByTwoProduct(double x, double p, double m);

/// `formatNumber` with its digits taken from `source`.
std::string formatNumber(double value, std::string_view pattern, Precision precision, DigitSource source);

}  // namespace vx::number_text_internal
