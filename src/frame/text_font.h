// The 8 x 8 font of the console's text grid, codes 32 to 126.
#pragma once

#include <array>
#include <cstdint>

namespace vx {

/// One character cell: eight rows, top first; bit 7 of a row is its leftmost pixel.
using TextGlyph = std::array<std::uint8_t, 8>;

/// The cell of a character; every code outside 32..126 is a blank cell.
const TextGlyph& textGlyph(char character);

}  // namespace vx
