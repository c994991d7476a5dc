// The console every screen draws on: a 640 x 200 two-colour screen carrying an
// 80 x 25 text grid of 8 x 8 cells, and a keyboard that is polled without waiting.
//
// Drawing is the same for every implementation and works on the screen buffer
// owned by the base; implementations differ only in how keys arrive, how the
// buffer is shown and how text mode talks to the user (scripted, window).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/routes.h"

namespace vx {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 200;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

enum Colour : std::uint8_t { kBackground = 0, kForeground = 1 };

/// Key codes of pollKey: an extended key is the character 0 followed by one of these.
inline constexpr char kKeyUp = 72, kKeyDown = 80, kKeyLeft = 75, kKeyRight = 77,
                      kKeyPageUp = 73, kKeyPageDown = 81, kKeyEnter = 13;

/// Extended key text as pollKey returns it: character 0, then the code.
inline std::string extendedKey(char code) { return std::string{'\0', code}; }

/// What the screens have drawn: pixels, and a shadow of the text grid.
struct ScreenBuffer {
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};  // 0 or 1, row-major
    /// Pixels set to the foreground at any moment since the last clearLit(): lets a
    /// display show what flickered between two frames.
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> lit{};
    /// The character last printed in each text cell, ' ' where none since clearScreen.
    std::array<char, kTextColumns * kTextRows> text{};
    int cursorRow = 1;     // 1..25
    int cursorColumn = 1;  // 1..80
    bool graphics = false;

    ScreenBuffer() { text.fill(' '); }
    std::uint8_t pixel(int x, int y) const { return pixels[y * kScreenWidth + x]; }
    char textAt(int row, int column) const { return text[(row - 1) * kTextColumns + column - 1]; }
};

namespace console_detail {

/// The pixels of a row pattern of eight bits, the highest the leftmost, one byte each
/// (0 or 1) in memory order: what one load and store of a Word puts on the screen (a
/// Word of four bytes holds the four leftmost).
template <typename Word>
inline constexpr std::array<Word, 256> kRowBytes = [] {
    std::array<Word, 256> table{};
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        std::array<std::uint8_t, sizeof(Word)> bytes{};
        for (unsigned i = 0; i < sizeof(Word); ++i) bytes[i] = static_cast<std::uint8_t>((pattern >> (7 - i)) & 1u);
        table[pattern] = std::bit_cast<Word>(bytes);
    }
    return table;
}();

template <typename Word>
Word load(const std::uint8_t* at) {
    Word value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename Word>
void store(std::uint8_t* at, Word value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace console_detail

/// The pixel a drawing coordinate lands on: the nearest, halves to even, within
/// +-2^28; value not NaN. Every shape's pixels follow from its coordinates' pixels.
std::int64_t pixelCoordinate(float value);

class Console {
public:
    virtual ~Console() = default;

    // --- what implementations provide ---
    /// 640 x 200 graphics with the text grid; row 25 is ordinary text.
    virtual void setGraphicsMode() = 0;
    /// Back to the console's text mode (the end of a run).
    virtual void setTextMode() = 0;
    /// Never waits: "" when no key is waiting, one character, or "\0" + code for an
    /// extended key. Throws ForcedStop when the run is stopped from outside.
    virtual std::string pollKey() = 0;
    /// A line for the user in text mode (the usage line): the terminal.
    virtual void writeTextLine(std::string_view line) = 0;
    /// A failure's message, then "Hit any key to return to system"; waits for a key
    /// only when a person is at the console.
    virtual void reportFailure(std::string_view message) = 0;
    /// Shows what is drawn now, before a long piece of work that polls no key (the
    /// merge): a display that shows the screen only between keys does it here.
    virtual void showNow() {}
    /// A short note for the user beside the screen, which the screen itself leaves as it
    /// is (a window puts it in its title for a few seconds; a scripted console has none).
    virtual void showNote(std::string_view note) { (void)note; }

    // --- drawing, shared by all implementations ---
    /// Every pixel background, text grid empty, text cursor at row 1, column 1.
    void clearScreen() { clearScreenBy(kProgramRoute); }
    /// The next printText starts at this row and column (1-based).
    void locateText(int row, int column);
    /// Characters in the foreground, each replacing its 8 x 8 cell; wraps after column
    /// 80, starts a text that does not fit on the next row (unless at column 1),
    /// scrolls up one row past row 25.
    void printText(std::string_view text, bool lineEnd) { printTextBy(text, lineEnd, kProgramRoute); }
    /// The same by the route asked for: each cell set a row of eight pixels at a time
    /// (Fast), or pixel by pixel (Reference); the tests set the two against each other.
    void printTextBy(std::string_view text, bool lineEnd, Route route);
    /// printText of count blanks: the cells of each row they fall on cleared in one fill
    /// (Fast), or the blanks printed by printTextBy (Reference).
    void printBlanks(std::size_t count, bool lineEnd) { printBlanksBy(count, lineEnd, kProgramRoute); }
    void printBlanksBy(std::size_t count, bool lineEnd, Route route);
    /// clearScreen by the route asked for: the pixels cleared in one fill (Fast) or one
    /// by one (Reference).
    void clearScreenBy(Route route);
    /// One pixel; coordinates rounded to nearest (halves to even); outside is ignored.
    void plotPoint(float x, float y, Colour colour = kForeground);
    /// A block of pixels at whole coordinates, width (1 to 8) by height, at most 32
    /// pixels (a larger block plots nothing): the pixel
    /// (x + i, y + j) is plotted when bit width * height - 1 - (j * width + i) of bits
    /// is set, the block's top-left pixel being the highest bit. The same as plotPoint
    /// at each of those pixels (outside is ignored), at the cost of a few stores a row.
    void plotBits(int x, int y, unsigned bits, int width, int height, Colour colour = kForeground) {
        // Whole rows on the screen: the block is set a row at a time, four bytes for a
        // block up to four wide (so blocks side by side never share a store), eight
        // for a wider one; the bytes past its width take a 0 that changes nothing.
        if (kProgramRoute == Route::Fast && width >= 1 && width <= 8 && height >= 1 && width * height <= 32 &&
            x >= 0 && y >= 0 && height <= kScreenHeight - y) {
            const unsigned rowMask = (1u << width) - 1;
            if (width <= 4 && x <= kScreenWidth - 4) {
                plotRows<std::uint32_t>(x, y, bits, width, height, rowMask, colour);
                return;
            }
            if (x <= kScreenWidth - 8) {
                plotRows<std::uint64_t>(x, y, bits, width, height, rowMask, colour);
                return;
            }
        }
        plotBitsClipped(x, y, bits, width, height, colour);
    }
    /// A line, clipped; style bits from the top bit on, one per pixel from the end
    /// with the smaller x, cyclically: 1 sets the pixel, 0 leaves it.
    void drawLine(float x1, float y1, float x2, float y2, Colour colour = kForeground,
                  std::uint16_t style = 0xFFFF) {
        drawLineBy(x1, y1, x2, y2, colour, style, kProgramRoute);
    }
    /// drawLine by the route asked for: clipped once for the whole line, its pixels then
    /// set in whole numbers without a check each (Fast), or each pixel found by a
    /// division of its own and clipped on its own (Reference).
    void drawLineBy(float x1, float y1, float x2, float y2, Colour colour, std::uint16_t style, Route route);
    /// Solid outline of the rectangle with these opposite corners.
    void drawBox(float x1, float y1, float x2, float y2, Colour colour = kForeground);
    /// Ellipse outline: horizontal radius r rounded, vertical (107 r + 128) div 256.
    void drawCircle(float x, float y, float radius, Colour colour = kForeground) {
        drawCircleBy(x, y, radius, colour, kProgramRoute);
    }
    /// drawCircle by the route asked for: a small circle wholly on the screen from a table
    /// made at build time, with one clipping test (Fast), or every circle traced and each
    /// pixel clipped on its own (Reference).
    void drawCircleBy(float x, float y, float radius, Colour colour, Route route);

    /// A failure's message on the bottom rows, whole: wrapped at blanks into rows of 79
    /// characters that end at row 24, "Hit any key to return to system" on row 25.
    void showFailure(std::string_view message);

    const ScreenBuffer& screen() const { return buffer_; }
    /// Puts back a screen taken from screen() before: pixels, text grid, text cursor and
    /// mode; its pixels count as the ones lit since.
    void restoreScreen(const ScreenBuffer& saved) {
        buffer_ = saved;
        buffer_.lit = saved.pixels;
    }
    /// Forget which pixels flickered: a display calls it after showing a frame.
    void clearLit();

protected:
    void setPixel(int x, int y, Colour colour);
    /// plotBits on whole rows of the screen, sizeof(Word) bytes at a time.
    template <typename Word>
    void plotRows(int x, int y, unsigned bits, int width, int height, unsigned rowMask, Colour colour) {
        for (int j = 0; j < height; ++j) {
            const unsigned pattern = ((bits >> ((height - 1 - j) * width)) & rowMask) << (8 - width);
            const Word row = console_detail::kRowBytes<Word>[pattern];
            std::uint8_t* pixels = &buffer_.pixels[(y + j) * kScreenWidth + x];
            if (colour == kBackground) {
                console_detail::store<Word>(pixels, console_detail::load<Word>(pixels) & static_cast<Word>(~row));
            } else {
                std::uint8_t* lit = &buffer_.lit[(y + j) * kScreenWidth + x];
                console_detail::store<Word>(pixels, console_detail::load<Word>(pixels) | row);
                console_detail::store<Word>(lit, console_detail::load<Word>(lit) | row);
            }
        }
    }
    void plotBitsClipped(int x, int y, unsigned bits, int width, int height, Colour colour);
    void scrollUp();
    /// The text cursor to column 1 of the next row, the screen scrolled up past row 25.
    void nextTextRow();
    ScreenBuffer buffer_;
};

namespace console_internal {

/// How a line finds the offset of each pixel across its run: by a division of its
/// own (the reference) or from the one before (what drawLine and drawBox do).
enum class LineRoute { Division, Stepping };

/// The pixels of the line from (ax, ay) to (bx, by), ax <= bx, in the order they are
/// plotted (pixels off the screen across the line's run included: plotting ignores them).
std::vector<std::pair<std::int64_t, std::int64_t>> linePixelsOf(std::int64_t ax, std::int64_t ay, std::int64_t bx,
                                                                std::int64_t by, std::uint16_t style, LineRoute route);

/// The offsets (dx, dy) of one quarter of the circle of rounded radius rx, each
/// plotted by drawCircle at (x +- dx, y +- dy).
std::vector<std::pair<std::int64_t, std::int64_t>> ellipseQuarterOf(std::int64_t rx);

}  // namespace console_internal

}  // namespace vx
