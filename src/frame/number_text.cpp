// Placeholder until this module is built.
#include "frame/number_text.h"
#include "frame/failure.h"

namespace vx {

std::string decimalText(double, Precision) { throw RunFailure("not built yet"); }
std::string numberText(double) { throw RunFailure("not built yet"); }
std::string plainNumber(double, Precision) { throw RunFailure("not built yet"); }
std::string formatNumber(double, std::string_view, Precision) { throw RunFailure("not built yet"); }
}  // namespace vx
