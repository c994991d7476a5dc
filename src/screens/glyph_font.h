// The small 3 x 5 font of the graphics screens, in 4 x 6 cells: 160 columns by 33
// rows of glyph text on 640 x 198 pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "frame/console.h"

namespace vx {

inline constexpr int kGlyphColumns = 160;
inline constexpr int kGlyphRows = 33;

/// The glyph text cursor, shared by all screens; set directly by the callers.
/// The cell at row r, column c has its top-left pixel at (4c - 4, 6r - 6).
struct GlyphCursor {
    double row = 1;
    double column = 1;
};

/// The font entry of a character: 15 bits, top pixel row in bits 14..12, left pixel
/// the highest bit of a row. Codes 128 and above are blank.
unsigned glyphBits(unsigned char code);

/// Draws text at the cursor in the foreground (over what is there), wrapping at the
/// right edge to the next glyph row and past the bottom to row 1; then moves the
/// cursor down one glyph row.
void drawGlyphText(Console& console, GlyphCursor& cursor, std::string_view text);

namespace glyph_font_internal {

/// How drawGlyphText puts a glyph on the screen: pixel by pixel through plotPoint
/// (the reference), or as one block through plotBits where the cell stands at whole
/// coordinates (what drawGlyphText does), so the tests can set the two side by side.
enum class Route { Points, Blocks };

void drawGlyphText(Console& console, GlyphCursor& cursor, std::string_view text, Route route);

}  // namespace glyph_font_internal

/// A piece of a text: its characters, then blanks up to width characters (none when
/// the characters are as many or more).
struct TextPiece {
    std::string_view text;
    std::size_t width = 0;
};

/// The text the pieces make one after another, in text (its room used again).
void joinedText(std::string& text, std::span<const TextPiece> pieces);

/// Glyph text gathered and drawn later in one go. Glyph text only sets pixels, so
/// texts that fall on the same cells can be merged there: each cell is drawn once,
/// however many texts covered it (the sample list of a site of many directions, whose
/// rows past the last place all wrap onto row 1). What is drawn is what drawGlyphText
/// of each text in turn draws, as long as nothing clears a pixel the gathered cells
/// cover before drawOn: a caller about to clear one asks touches first.
class GlyphLayer {
public:
    /// Gathers text where drawGlyphText would draw it at the cursor and moves the cursor
    /// as it does; false, with nothing gathered and the cursor as it was, for a text that
    /// does not stand on whole cells of the glyph grid.
    bool add(GlyphCursor& cursor, std::string_view text) {
        const TextPiece piece{text};
        return add(cursor, std::span(&piece, 1));
    }
    /// add of the text the pieces make (joinedText), without making it.
    bool add(GlyphCursor& cursor, std::span<const TextPiece> pieces);
    /// Whether a pixel of the box x0..x1, y0..y1 may be one of the gathered cells'.
    bool touches(double x0, double y0, double x1, double y1) const;
    /// Draws the gathered cells; the layer then holds none.
    void drawOn(Console& console);

private:
    std::array<std::uint16_t, kGlyphColumns * kGlyphRows> cells_{};  // glyph bits, row by row
    std::uint64_t rows_ = 0;                                           // bit r: row r holds bits
    int left_ = kScreenWidth;                                          // the leftmost pixel gathered
};

/// The five pixels of the cursor mark (the ">" glyph) in the cell with top-left (x, y).
void drawCursorMark(Console& console, double x, double y, Colour colour);

/// The five pixels of the x mark in the cell with top-left (x, y); they share none
/// with the cursor mark, so both can stand in one cell.
void drawCrossMark(Console& console, double x, double y, Colour colour);

}  // namespace vx
