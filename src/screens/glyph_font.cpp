#include "screens/glyph_font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/routes.h"

namespace vx {

namespace {

// The font, one octal digit per pixel row (top row first; 4 left, 2 middle, 1 right
// pixel), eight codes a line. Lower-case letters share the capitals' shapes.
constexpr std::array<unsigned, 128> kGlyphFont = {
    00000, 00000, 00000, 00000, 00000, 00000, 00000, 00000,  //   0 -   7
    00000, 00000, 00000, 00000, 00000, 00000, 00000, 00000,  //   8 -  15
    00000, 00000, 00000, 00000, 00000, 00000, 00000, 00000,  //  16 -  23
    00000, 00000, 00000, 00000, 00000, 00000, 00000, 00000,  //  24 -  31
    00000, 022202, 055000, 057575, 024712, 041241, 022457, 022000,  //  32 -  39
    012221, 042224, 052725, 002720, 000012, 000700, 000020, 001224,  //  40 -  47
    025552, 026227, 061247, 061216, 012471, 074617, 034757, 071222,  //  48 -  55
    075757, 075716, 002020, 002024, 012421, 007070, 042124, 071202,  //  56 -  63
    025774, 025755, 065656, 034443, 065556, 074647, 074644, 034553,  //  64 -  71
    055755, 072227, 011552, 045655, 044447, 057555, 015754, 075557,  //  72 -  79
    075744, 075572, 065655, 034216, 072222, 055557, 055552, 055575,  //  80 -  87
    055255, 055222, 071247, 032223, 004221, 062226, 025000, 000007,  //  88 -  95
    021000, 025755, 065656, 034443, 065556, 074647, 074644, 034553,  //  96 - 103
    055755, 072227, 011552, 045655, 044447, 057555, 015754, 075557,  // 104 - 111
    075744, 075572, 065655, 034216, 072222, 055557, 055552, 055575,  // 112 - 119
    055255, 055222, 071247, 012621, 022222, 042324, 070000, 000000,  // 120 - 127
};

constexpr double kGlyphAreaWidth = kGlyphColumns * 4;   // 640
constexpr double kGlyphAreaHeight = kGlyphRows * 6;     // 198

}  // namespace

unsigned glyphBits(unsigned char code) {
    return code < kGlyphFont.size() ? kGlyphFont[code] : 0;
}

namespace {

/// Cells within this reach have whole coordinates that single-precision reals hold
/// exactly, so plotPoint puts each pixel of the cell where plotBits does.
constexpr double kExactReach = 8388608;  // 2^23

bool wholeAndExact(double v) { return v >= -kExactReach && v <= kExactReach && v == static_cast<int>(v); }

/// A text that starts at whole coordinates this near, on a whole row, stays at whole
/// coordinates within kExactReach however long it is (a character moves the cell 4
/// pixels across or a row of 6 down): it can be drawn on whole numbers throughout.
constexpr double kWholeStartReach = 4194304;  // 2^22
constexpr std::size_t kWholeTextLength = 1 << 20;

}  // namespace

namespace glyph_font_internal {

void drawGlyphText(Console& console, GlyphCursor& cursor, std::string_view text, Route route) {
    double x = 4 * cursor.column - 4;
    double y = 6 * cursor.row - 6;
    if (route == Route::Blocks && wholeAndExact(x) && wholeAndExact(cursor.row) && std::fabs(x) <= kWholeStartReach &&
        std::fabs(y) <= kWholeStartReach && text.size() <= kWholeTextLength) {
        // The same steps as below, on whole numbers.
        const int startX = static_cast<int>(x);
        int cellX = startX, cellY = static_cast<int>(y);
        for (const char character : text) {
            const unsigned bits = glyphBits(static_cast<unsigned char>(character));
            if (cellX >= kGlyphColumns * 4) {
                cellX = startX;
                cursor.row += 1;
                cellY = static_cast<int>(6 * cursor.row - 6);
            }
            if (cellY >= kGlyphRows * 6) {
                cursor.row = 1;
                cellY = 0;
            }
            if (bits != 0) console.plotBits(cellX, cellY, bits, 3, 5);
            cellX += 4;
        }
        cursor.row += 1;
        return;
    }
    for (const char character : text) {
        const unsigned bits = glyphBits(static_cast<unsigned char>(character));
        if (x >= kGlyphAreaWidth) {
            // Past the right edge: go on in the next glyph row from the starting column.
            x = 4 * cursor.column - 4;
            cursor.row += 1;
            y = 6 * cursor.row - 6;
        }
        if (y >= kGlyphAreaHeight) {
            cursor.row = 1;
            y = 0;
        }
        if (bits != 0) {
            if (route == Route::Blocks && wholeAndExact(x) && wholeAndExact(y)) {
                console.plotBits(static_cast<int>(x), static_cast<int>(y), bits, 3, 5);
            } else {
                for (int j = 0; j < 5; ++j) {
                    for (int i = 0; i < 3; ++i) {
                        if ((bits >> (14 - 3 * j - i)) & 1u)
                            console.plotPoint(static_cast<float>(x + i), static_cast<float>(y + j));
                    }
                }
            }
        }
        x += 4;
    }
    cursor.row += 1;
}

}  // namespace glyph_font_internal

void drawGlyphText(Console& console, GlyphCursor& cursor, std::string_view text) {
    glyph_font_internal::drawGlyphText(console, cursor, text,
                                       kProgramRoute == vx::Route::Fast ? glyph_font_internal::Route::Blocks
                                                                        : glyph_font_internal::Route::Points);
}

void joinedText(std::string& text, std::span<const TextPiece> pieces) {
    std::size_t length = 0;
    for (const TextPiece& piece : pieces) length += std::max(piece.text.size(), piece.width);
    text.resize(length);
    char* to = text.data();
    for (const TextPiece& piece : pieces) {
        std::memcpy(to, piece.text.data(), piece.text.size());
        to += piece.text.size();
        if (piece.text.size() < piece.width) {
            std::memset(to, ' ', piece.width - piece.text.size());
            to += piece.width - piece.text.size();
        }
    }
}

namespace {

/// glyphBits of every code, looked up without a test.
constexpr std::array<std::uint16_t, 256> kGlyphBitsOfCode = [] {
    std::array<std::uint16_t, 256> bits{};
    for (std::size_t code = 0; code < kGlyphFont.size(); ++code) bits[code] = static_cast<std::uint16_t>(kGlyphFont[code]);
    return bits;
}();

}  // namespace

bool GlyphLayer::add(GlyphCursor& cursor, std::span<const TextPiece> pieces) {
    std::size_t length = 0;
    for (const TextPiece& piece : pieces) length += std::max(piece.text.size(), piece.width);
    // The conditions under which drawGlyphText sets its cells in whole numbers, and its
    // cells then lie on the grid: a start column on the screen, a row from 1 on.
    if (!(cursor.column >= 1 && cursor.column <= kGlyphColumns && wholeAndExact(cursor.column) &&
          cursor.row >= 1 && cursor.row <= kWholeStartReach / 6 && wholeAndExact(cursor.row) &&
          length <= kWholeTextLength))
        return false;
    // The same steps as drawGlyphText's, on whole numbers of cells.
    const int start = static_cast<int>(cursor.column) - 1;
    left_ = std::min(left_, 4 * start);
    auto row = static_cast<std::int64_t>(cursor.row);
    int column = start;
    // Before each character: past the right edge on to the next row, past the bottom to row 1.
    const auto place = [&] {
        if (column >= kGlyphColumns) {
            column = start;
            ++row;
        }
        if (row > kGlyphRows) row = 1;
    };
    if (length == 0) {
        cursor.row += 1;
        return true;
    }
    place();
    if (static_cast<std::size_t>(column) + length <= kGlyphColumns) {
        // All on one row (a list line): the pieces' cells one after another.
        std::uint16_t* cell = &cells_[static_cast<std::size_t>(row - 1) * kGlyphColumns + static_cast<std::size_t>(column)];
        for (const TextPiece& piece : pieces) {
            for (std::size_t i = 0; i < piece.text.size(); ++i)
                cell[i] = static_cast<std::uint16_t>(cell[i] | kGlyphBitsOfCode[static_cast<unsigned char>(piece.text[i])]);
            cell += std::max(piece.text.size(), piece.width);
        }
        rows_ |= std::uint64_t{1} << (row - 1);
        cursor.row = static_cast<double>(row + 1);
        return true;
    }
    for (const TextPiece& piece : pieces) {
        std::string_view text = piece.text;
        // The characters up to the right edge, a row at a time.
        while (!text.empty()) {
            place();
            const std::size_t run = std::min(text.size(), static_cast<std::size_t>(kGlyphColumns - column));
            std::uint16_t* cell = &cells_[static_cast<std::size_t>(row - 1) * kGlyphColumns + static_cast<std::size_t>(column)];
            for (std::size_t i = 0; i < run; ++i)
                cell[i] = static_cast<std::uint16_t>(cell[i] | kGlyphBitsOfCode[static_cast<unsigned char>(text[i])]);
            rows_ |= std::uint64_t{1} << (row - 1);
            column += static_cast<int>(run);
            text.remove_prefix(run);
        }
        // The blanks set nothing, but move on as the characters do.
        for (std::size_t blanks = piece.width > piece.text.size() ? piece.width - piece.text.size() : 0; blanks > 0;) {
            place();
            const std::size_t run = std::min(blanks, static_cast<std::size_t>(kGlyphColumns - column));
            column += static_cast<int>(run);
            blanks -= run;
        }
    }
    cursor.row = static_cast<double>(row + 1);
    return true;
}

bool GlyphLayer::touches(double x0, double y0, double x1, double y1) const {
    if (!(x1 >= left_ && x0 <= kGlyphColumns * 4)) return false;
    for (int r = 0; r < kGlyphRows; ++r)
        if (((rows_ >> r) & 1u) != 0 && y1 >= 6 * r && y0 <= 6 * r + 4) return true;
    return false;
}

void GlyphLayer::drawOn(Console& console) {
    for (int r = 0; r < kGlyphRows; ++r) {
        if (((rows_ >> r) & 1u) == 0) continue;
        std::uint16_t* cells = &cells_[static_cast<std::size_t>(r) * kGlyphColumns];
        for (int c = 0; c < kGlyphColumns; ++c) {
            if (cells[c] != 0) console.plotBits(4 * c, 6 * r, cells[c], 3, 5);
            cells[c] = 0;
        }
    }
    rows_ = 0;
    left_ = kScreenWidth;
}

void drawCursorMark(Console& console, double x, double y, Colour colour) {
    static constexpr int kOffsets[5][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}};
    for (const auto& offset : kOffsets)
        console.plotPoint(static_cast<float>(x + offset[0]), static_cast<float>(y + offset[1]), colour);
}

void drawCrossMark(Console& console, double x, double y, Colour colour) {
    static constexpr int kOffsets[5][2] = {{0, 1}, {2, 1}, {1, 2}, {0, 3}, {2, 3}};
    for (const auto& offset : kOffsets)
        console.plotPoint(static_cast<float>(x + offset[0]), static_cast<float>(y + offset[1]), colour);
}

}  // namespace vx
