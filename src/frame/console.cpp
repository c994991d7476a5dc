// Drawing on the console's screen buffer, shared by every console. All pixels go
// through setPixel, which ignores what lies off the screen and keeps the lit map.
//
// Coordinates arrive as single-precision reals and are rounded to the nearest
// pixel, halves to the even neighbour. Far-off coordinates are pulled in to
// +-2^28 first, so the integer arithmetic of lines and circles cannot overflow;
// only a line with an end that far out can come out slightly tilted on the screen.
#include "frame/console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/text_font.h"

namespace vx {
namespace {

constexpr float kCoordinateLimit = 268435456.0f;  // 2^28
// Past this the ellipse terms would overflow 64 bits; such a circle is not drawn.
constexpr std::int64_t kMaxRadius = 16384;
constexpr int kCell = 8;

/// Offset along the minor axis after step i of a line of major steps: i * minor /
/// major rounded to nearest, an exact half rounded towards the start (Bresenham's choice).
std::int64_t minorOffset(std::int64_t i, std::int64_t minor, std::int64_t major) {
    if (major == 0) return 0;
    return (2 * i * minor + major - 1) / (2 * major);
}

bool styleBitSet(std::uint16_t style, std::int64_t step) {
    return ((style >> (15 - step % 16)) & 1) != 0;
}

}  // namespace

// The default rounding mode rounds halves to even.
std::int64_t pixelCoordinate(float value) {
    return static_cast<std::int64_t>(std::nearbyint(std::clamp(value, -kCoordinateLimit, kCoordinateLimit)));
}

void Console::setPixel(int x, int y, Colour colour) {
    if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return;
    const int at = y * kScreenWidth + x;
    if (colour == kBackground) {
        buffer_.pixels[at] = 0;
    } else {
        buffer_.pixels[at] = 1;
        buffer_.lit[at] = 1;
    }
}

void Console::clearLit() { buffer_.lit.fill(0); }

void Console::plotPoint(float x, float y, Colour colour) {
    if (std::isnan(x) || std::isnan(y)) return;
    const std::int64_t px = pixelCoordinate(x), py = pixelCoordinate(y);
    setPixel(static_cast<int>(px), static_cast<int>(py), colour);
}

void Console::plotBitsClipped(int x, int y, unsigned bits, int width, int height, Colour colour) {
    if (width < 1 || width > 8 || height < 1 || width * height > 32) return;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const long long px = static_cast<long long>(x) + i, py = static_cast<long long>(y) + j;
            if (px >= kScreenWidth || py >= kScreenHeight) continue;  // and no int overflow
            if ((bits >> (width * height - 1 - (j * width + i))) & 1u)
                setPixel(static_cast<int>(px), static_cast<int>(py), colour);
        }
}

namespace {

/// The minor-axis offsets of steps first, first + 1, ... of a line: each the offset
/// minorOffset gives, found from the one before by one addition and one comparison
/// (the numerator 2 i minor + major - 1 grows by 2 minor <= 2 major a step, so the
/// quotient grows by at most 1).
class MinorOffsets {
public:
    MinorOffsets(std::int64_t first, std::int64_t minor, std::int64_t major)
        : step_(2 * minor), divisor_(major == 0 ? 1 : 2 * major) {
        const std::int64_t numerator = major == 0 ? 0 : 2 * first * minor + major - 1;
        quotient_ = numerator / divisor_;
        remainder_ = numerator % divisor_;
    }
    std::int64_t offset() const { return quotient_; }
    void next() {
        // Without a branch: where the carries fall follows the slope, which a branch
        // would guess wrong at every few pixels.
        remainder_ += step_;
        const std::int64_t carry = remainder_ >= divisor_ ? 1 : 0;
        quotient_ += carry;
        remainder_ -= divisor_ & -carry;
    }

private:
    std::int64_t step_, divisor_, quotient_ = 0, remainder_ = 0;
};

/// The pixels of the line from (ax, ay) to (bx, by), ax <= bx, step i being the i-th
/// pixel from (ax, ay); only the steps that can land on the screen are visited, so
/// the style keeps its phase however far off the line starts. Route Division finds
/// each step's offset by minorOffset (the reference), Stepping by MinorOffsets.
template <typename Plot>
void linePixels(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
                std::uint16_t style, Plot plot, console_internal::LineRoute route = console_internal::LineRoute::Stepping) {
    const std::int64_t dx = bx - ax;
    const std::int64_t dy = std::abs(by - ay);
    const std::int64_t sy = by >= ay ? 1 : -1;
    const bool stepping = route == console_internal::LineRoute::Stepping;
    if (dx >= dy) {
        const std::int64_t first = std::max<std::int64_t>(0, -ax);
        const std::int64_t last = std::min<std::int64_t>(dx, kScreenWidth - 1 - ax);
        if (stepping) {
            MinorOffsets offsets(first, dy, dx);
            for (std::int64_t i = first; i <= last; ++i, offsets.next())
                if (styleBitSet(style, i)) plot(ax + i, ay + sy * offsets.offset());
        } else {
            for (std::int64_t i = first; i <= last; ++i)
                if (styleBitSet(style, i)) plot(ax + i, ay + sy * minorOffset(i, dy, dx));
        }
    } else {
        const std::int64_t first =
            sy > 0 ? std::max<std::int64_t>(0, -ay) : std::max<std::int64_t>(0, ay - (kScreenHeight - 1));
        const std::int64_t last =
            sy > 0 ? std::min<std::int64_t>(dy, kScreenHeight - 1 - ay) : std::min<std::int64_t>(dy, ay);
        if (stepping) {
            MinorOffsets offsets(first, dx, dy);
            for (std::int64_t i = first; i <= last; ++i, offsets.next())
                if (styleBitSet(style, i)) plot(ax + offsets.offset(), ay + sy * i);
        } else {
            for (std::int64_t i = first; i <= last; ++i)
                if (styleBitSet(style, i)) plot(ax + minorOffset(i, dx, dy), ay + sy * i);
        }
    }
}

/// The first step of a line of major steps at which its offset across reaches t
/// (1 <= t <= minor): the least i with 2 i minor + major - 1 >= 2 major t.
std::int64_t firstStepReaching(std::int64_t t, std::int64_t minor, std::int64_t major) {
    if (t <= 0) return 0;
    return (2 * major * t - major + 1 + 2 * minor - 1) / (2 * minor);
}

/// The last step of a line of major steps at which its offset across is at most t
/// (0 <= t): the greatest i with 2 i minor + major - 1 < 2 major (t + 1).
std::int64_t lastStepWithin(std::int64_t t, std::int64_t minor, std::int64_t major) {
    if (t >= minor) return major;
    return (2 * major * t + major + 1 + 2 * minor - 1) / (2 * minor) - 1;
}

/// g when the set bits of a style fall one every g steps (g = 1, 2, 4, 8 or 16), else 0.
int evenSpacing(std::uint16_t style) {
    // The style's period, then whether one bit is set in it.
    int g = 1;
    while (std::rotl(style, g) != style) g *= 2;
    const unsigned period = static_cast<unsigned>(style) >> (16 - g);
    return period != 0 && (period & (period - 1)) == 0 ? g : 0;
}

/// The pixels of steps lo..hi of the line from (ax, ay) to (bx, by), ax <= bx, all of
/// which lie on the screen, given to set as indexes into the screen's rows: a step
/// along the run adds one fixed amount, a step across it another, where the offset
/// across (2 i minor + major - 1) div 2 major carries over, kept as that numerator's
/// remainder. A style whose set bits are evenly spaced is walked from set step to set
/// step; any other is walked step by step, a 16-bit mask turned a bit each step.
template <typename Set>
void stepLine(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t lo, std::int64_t hi,
              std::uint16_t style, Set set) {
    const std::int64_t dx = bx - ax;
    const std::int64_t dy = std::abs(by - ay);
    const std::int64_t rowStep = by >= ay ? kScreenWidth : -kScreenWidth;
    const bool acrossRows = dx < dy;
    const std::int64_t major = acrossRows ? dy : dx, minor = acrossRows ? dx : dy;
    const std::int64_t along = acrossRows ? rowStep : 1, across = acrossRows ? 1 : rowStep;
    const std::int64_t divisor = major == 0 ? 1 : 2 * major;
    const std::uint16_t phased = std::rotl(style, static_cast<int>(lo % 16));
    const int spacing = evenSpacing(style);
    if (spacing != 0) lo += std::countl_zero(phased);  // the first set step
    if (lo > hi) return;
    // A line that starts on the screen starts at offset 0 without a division (a
    // division costs more than the few pixels of a short line).
    const std::int64_t numerator = major == 0 ? 0 : 2 * lo * minor + major - 1;
    std::int64_t remainder = numerator, offset = 0;
    if (numerator >= divisor) {
        remainder = numerator % divisor;
        offset = numerator / divisor;
    }
    std::int64_t at = acrossRows ? (ay + (rowStep > 0 ? lo : -lo)) * kScreenWidth + ax + offset
                                 : (ay + (rowStep > 0 ? offset : -offset)) * kScreenWidth + ax + lo;
    if (spacing != 0) {
        // The offset across grows by gap div divisor (at most spacing) every set step.
        std::int64_t gapRemainder = spacing * 2 * minor, gapCarries = 0;
        for (; gapRemainder >= divisor; ++gapCarries) gapRemainder -= divisor;
        const std::int64_t gapAdvance = spacing * along + gapCarries * across;
        const std::int64_t carriedAdvance = gapAdvance + across;
        // Chosen, not branched on: where the carries fall follows the slope, which a
        // branch would guess wrong at every few pixels.
        for (std::int64_t n = (hi - lo) >> std::countr_zero(static_cast<unsigned>(spacing)); n >= 0; --n) {
            set(at);
            const std::int64_t next = remainder + gapRemainder;
            const bool carry = next >= divisor;
            remainder = carry ? next - divisor : next;
            at += carry ? carriedAdvance : gapAdvance;
        }
        return;
    }
    unsigned mask = phased;
    for (std::int64_t n = hi - lo; n >= 0; --n) {
        if ((mask & 0x8000u) != 0) set(at);
        mask = ((mask << 1) | (mask >> 15)) & 0xFFFFu;
        remainder += 2 * minor;
        const std::int64_t carry = remainder >= divisor ? 1 : 0;
        remainder -= divisor & -carry;
        at += along + (across & -carry);
    }
}

}  // namespace

namespace console_internal {

std::vector<std::pair<std::int64_t, std::int64_t>> linePixelsOf(std::int64_t ax, std::int64_t ay, std::int64_t bx,
                                                                std::int64_t by, std::uint16_t style, LineRoute route) {
    std::vector<std::pair<std::int64_t, std::int64_t>> pixels;
    linePixels(ax, ay, bx, by, style, [&](std::int64_t x, std::int64_t y) { pixels.emplace_back(x, y); }, route);
    return pixels;
}

}  // namespace console_internal

void Console::drawLineBy(float x1, float y1, float x2, float y2, Colour colour, std::uint16_t style, Route route) {
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
    std::int64_t ax = pixelCoordinate(x1), ay = pixelCoordinate(y1);
    std::int64_t bx = pixelCoordinate(x2), by = pixelCoordinate(y2);
    // The style runs from the end with the smaller x (the smaller y on a vertical line).
    if (bx < ax || (bx == ax && by < ay)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    if (route == Route::Reference) {
        linePixels(
            ax, ay, bx, by, style,
            [&](std::int64_t x, std::int64_t y) { setPixel(static_cast<int>(x), static_cast<int>(y), colour); },
            console_internal::LineRoute::Division);
        return;
    }
    // The steps that land on the screen, found once for the line: those whose offset
    // along the run, and then those whose offset across it, lies on the screen (the
    // offset across grows with the step, so they are one run of steps).
    const std::int64_t dx = bx - ax;
    const std::int64_t dy = std::abs(by - ay);
    const bool rising = by >= ay;
    const bool acrossRows = dx < dy;
    const std::int64_t major = acrossRows ? dy : dx, minor = acrossRows ? dx : dy;
    std::int64_t lo = 0, hi = 0, low = 0, high = 0;  // steps; offsets across
    if (acrossRows) {
        lo = rising ? std::max<std::int64_t>(0, -ay) : std::max<std::int64_t>(0, ay - (kScreenHeight - 1));
        hi = rising ? std::min<std::int64_t>(dy, kScreenHeight - 1 - ay) : std::min<std::int64_t>(dy, ay);
        low = -ax;
        high = kScreenWidth - 1 - ax;
    } else {
        lo = std::max<std::int64_t>(0, -ax);
        hi = std::min<std::int64_t>(dx, kScreenWidth - 1 - ax);
        low = rising ? -ay : ay - (kScreenHeight - 1);
        high = rising ? kScreenHeight - 1 - ay : ay;
    }
    low = std::max<std::int64_t>(low, 0);
    high = std::min(high, minor);
    if (low > high) return;
    if (major > 0) {
        lo = std::max(lo, firstStepReaching(low, minor, major));
        hi = std::min(hi, lastStepWithin(high, minor, major));
    }
    if (lo > hi) return;
    if (dy == 0 && style == 0xFFFF) {
        // A solid run along a row (the symbols' centre dashes): one fill.
        const std::size_t at = static_cast<std::size_t>(ay * kScreenWidth + ax + lo);
        const std::size_t length = static_cast<std::size_t>(hi - lo + 1);
        std::memset(buffer_.pixels.data() + at, colour == kBackground ? 0 : 1, length);
        if (colour != kBackground) std::memset(buffer_.lit.data() + at, 1, length);
        return;
    }
    if (colour == kBackground) {
        stepLine(ax, ay, bx, by, lo, hi, style, [&](std::int64_t at) { buffer_.pixels[at] = 0; });
    } else {
        stepLine(ax, ay, bx, by, lo, hi, style, [&](std::int64_t at) {
            buffer_.pixels[at] = 1;
            buffer_.lit[at] = 1;
        });
    }
}

void Console::drawBox(float x1, float y1, float x2, float y2, Colour colour) {
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
    const std::int64_t ax = pixelCoordinate(x1), ay = pixelCoordinate(y1);
    const std::int64_t bx = pixelCoordinate(x2), by = pixelCoordinate(y2);
    const std::int64_t left = std::min(ax, bx), right = std::max(ax, bx);
    const std::int64_t top = std::min(ay, by), bottom = std::max(ay, by);
    const auto plot = [&](std::int64_t x, std::int64_t y) {
        setPixel(static_cast<int>(x), static_cast<int>(y), colour);
    };
    linePixels(left, top, right, top, 0xFFFF, plot);
    linePixels(left, bottom, right, bottom, 0xFFFF, plot);
    linePixels(left, top, left, bottom, 0xFFFF, plot);
    linePixels(right, top, right, bottom, 0xFFFF, plot);
}

namespace {

/// The pixels of one quarter of the ellipse of radii rx and ry about (0, 0), as
/// offsets (dx, dy) with dx, dy >= 0, each to be plotted in all four quarters.
template <typename Emit>
constexpr void ellipseQuarter(std::int64_t rx, std::int64_t ry, Emit emit) {
    // Midpoint ellipse b²x² + a²y² = a²b², one quadrant, decision values times 4 so
    // they stay whole. Region 1 steps x while the slope is gentler than 1.
    const std::int64_t a2 = rx * rx, b2 = ry * ry;
    std::int64_t px = 0, py = ry;
    std::int64_t d = 4 * b2 - 4 * a2 * ry + a2;
    while (b2 * px < a2 * py) {
        emit(px, py);
        ++px;
        if (d < 0) {
            d += 4 * b2 * (2 * px + 1);
        } else {
            --py;
            d += 4 * b2 * (2 * px + 1) - 8 * a2 * py;
        }
    }
    // Region 2 steps y down to the horizontal axis.
    d = b2 * (2 * px + 1) * (2 * px + 1) + 4 * a2 * (py - 1) * (py - 1) - 4 * a2 * b2;
    while (true) {
        emit(px, py);
        if (py <= 0) break;
        --py;
        if (d > 0) {
            d += 4 * a2 * (1 - 2 * py);
        } else {
            ++px;
            d += 8 * b2 * px + 4 * a2 * (1 - 2 * py);
        }
    }
    // A flat ellipse (vertical radius 0) reaches the axis before its ends: close it.
    while (px < rx) emit(++px, 0);
}

/// A small circle (radius up to 16), made once when the program is built: its quarter,
/// and each of its pixels once as an offset from the centre in the screen's rows.
struct SmallCircle {
    std::array<std::int8_t, 64> dx{}, dy{};
    std::size_t count = 0;
    std::array<std::int16_t, 4 * 64> offsets{};
    std::size_t pixels = 0;
    std::int64_t reachX = 0, reachY = 0;  // the largest offsets
    bool fits = true;                     // the quarter has at most 64 pixels
};

constexpr std::array<SmallCircle, 17> kSmallCircles = [] {
    std::array<SmallCircle, 17> circles{};
    for (std::int64_t rx = 0; rx < 17; ++rx) {
        SmallCircle& c = circles[static_cast<std::size_t>(rx)];
        ellipseQuarter(rx, (107 * rx + 128) / 256, [&c](std::int64_t dx, std::int64_t dy) {
            if (c.count == c.dx.size()) {
                c.fits = false;
                return;
            }
            c.dx[c.count] = static_cast<std::int8_t>(dx);
            c.dy[c.count] = static_cast<std::int8_t>(dy);
            ++c.count;
            c.reachX = std::max(c.reachX, dx);
            c.reachY = std::max(c.reachY, dy);
            // The reflections, a pixel on an axis only once.
            for (const std::int64_t sx : {1, -1})
                for (const std::int64_t sy : {1, -1})
                    if ((sx > 0 || dx != 0) && (sy > 0 || dy != 0))
                        c.offsets[c.pixels++] = static_cast<std::int16_t>(sy * dy * kScreenWidth + sx * dx);
        });
    }
    return circles;
}();

}  // namespace

namespace console_internal {

std::vector<std::pair<std::int64_t, std::int64_t>> ellipseQuarterOf(std::int64_t rx) {
    std::vector<std::pair<std::int64_t, std::int64_t>> offsets;
    ellipseQuarter(rx, (107 * rx + 128) / 256, [&](std::int64_t dx, std::int64_t dy) { offsets.emplace_back(dx, dy); });
    return offsets;
}

}  // namespace console_internal

void Console::drawCircleBy(float x, float y, float radius, Colour colour, Route route) {
    if (std::isnan(x) || std::isnan(y) || std::isnan(radius)) return;
    const float roundedRadius = std::nearbyint(radius);
    if (roundedRadius < 0 || roundedRadius > static_cast<float>(kMaxRadius)) return;
    const std::int64_t cx = pixelCoordinate(x), cy = pixelCoordinate(y);
    const std::int64_t rx = static_cast<std::int64_t>(roundedRadius);
    const std::int64_t ry = (107 * rx + 128) / 256;  // the screen's pixel aspect
    if (cx + rx < 0 || cx - rx >= kScreenWidth || cy + ry < 0 || cy - ry >= kScreenHeight) return;

    const auto plot4 = [&](std::int64_t dx, std::int64_t dy) {
        setPixel(static_cast<int>(cx + dx), static_cast<int>(cy + dy), colour);
        setPixel(static_cast<int>(cx - dx), static_cast<int>(cy + dy), colour);
        setPixel(static_cast<int>(cx + dx), static_cast<int>(cy - dy), colour);
        setPixel(static_cast<int>(cx - dx), static_cast<int>(cy - dy), colour);
    };
    // A small circle (the symbols of the directions): made at build time; when all of
    // it lies on the screen (one test) its pixels are set without a check each.
    if (route == Route::Fast && rx < static_cast<std::int64_t>(kSmallCircles.size())) {
        const SmallCircle& circle = kSmallCircles[static_cast<std::size_t>(rx)];
        if (circle.fits) {
            if (cx - circle.reachX >= 0 && cx + circle.reachX < kScreenWidth && cy - circle.reachY >= 0 &&
                cy + circle.reachY < kScreenHeight) {
                const std::int64_t centre = cy * kScreenWidth + cx;
                std::uint8_t* const pixels = buffer_.pixels.data() + centre;
                std::uint8_t* const lit = buffer_.lit.data() + centre;
                if (colour == kBackground) {
                    for (std::size_t k = 0; k < circle.pixels; ++k) pixels[circle.offsets[k]] = 0;
                } else {
                    for (std::size_t k = 0; k < circle.pixels; ++k) {
                        pixels[circle.offsets[k]] = 1;
                        lit[circle.offsets[k]] = 1;
                    }
                }
            } else {
                for (std::size_t k = 0; k < circle.count; ++k) plot4(circle.dx[k], circle.dy[k]);
            }
            return;
        }
    }
    ellipseQuarter(rx, ry, plot4);
}

void Console::clearScreenBy(Route route) {
    if (route == Route::Fast) {
        buffer_.pixels.fill(0);
    } else {
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) setPixel(x, y, kBackground);
    }
    buffer_.text.fill(' ');
    buffer_.cursorRow = 1;
    buffer_.cursorColumn = 1;
}

void Console::locateText(int row, int column) {
    // Kept on the grid: the cursor indexes the text shadow.
    buffer_.cursorRow = std::clamp(row, 1, kTextRows);
    buffer_.cursorColumn = std::clamp(column, 1, kTextColumns);
}

void Console::scrollUp() {
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool moved = y + kCell < kScreenHeight;
            setPixel(x, y, moved && buffer_.pixel(x, y + kCell) ? kForeground : kBackground);
        }
    std::copy(buffer_.text.begin() + kTextColumns, buffer_.text.end(), buffer_.text.begin());
    std::fill(buffer_.text.end() - kTextColumns, buffer_.text.end(), ' ');
}

void Console::nextTextRow() {
    buffer_.cursorColumn = 1;
    if (buffer_.cursorRow < kTextRows)
        ++buffer_.cursorRow;
    else
        scrollUp();
}

void Console::printTextBy(std::string_view text, bool lineEnd, Route route) {
    ScreenBuffer& b = buffer_;
    const auto nextRow = [this] { nextTextRow(); };
    const std::size_t room = static_cast<std::size_t>(kTextColumns - b.cursorColumn + 1);
    if (b.cursorColumn != 1 && text.size() > room) nextRow();
    for (const char character : text) {
        const TextGlyph& glyph = textGlyph(character);
        const int left = (b.cursorColumn - 1) * kCell, top = (b.cursorRow - 1) * kCell;
        if (route == Route::Fast) {
            // The cell lies on the screen (the cursor stays on the grid): each of its rows
            // is eight pixels stored at once, the foreground ones marked lit.
            std::uint8_t* pixels = &b.pixels[top * kScreenWidth + left];
            std::uint8_t* lit = &b.lit[top * kScreenWidth + left];
            for (int row = 0; row < kCell; ++row, pixels += kScreenWidth, lit += kScreenWidth) {
                const std::uint64_t bytes = console_detail::kRowBytes<std::uint64_t>[glyph[row]];
                console_detail::store<std::uint64_t>(pixels, bytes);
                console_detail::store<std::uint64_t>(lit, console_detail::load<std::uint64_t>(lit) | bytes);
            }
        } else {
            for (int row = 0; row < kCell; ++row)
                for (int column = 0; column < kCell; ++column) {
                    const bool set = ((glyph[row] >> (7 - column)) & 1) != 0;
                    setPixel(left + column, top + row, set ? kForeground : kBackground);
                }
        }
        b.text[(b.cursorRow - 1) * kTextColumns + b.cursorColumn - 1] = character;
        if (++b.cursorColumn > kTextColumns) nextRow();
    }
    if (lineEnd) nextRow();
}

void Console::printBlanksBy(std::size_t count, bool lineEnd, Route route) {
    const TextGlyph& blank = textGlyph(' ');
    if (route == Route::Reference || std::any_of(blank.begin(), blank.end(), [](std::uint8_t row) { return row != 0; })) {
        printTextBy(std::string(count, ' '), lineEnd, route);
        return;
    }
    ScreenBuffer& b = buffer_;
    // As printTextBy goes: a text that does not fit starts on the next row, and the row
    // ends after column 80. A blank cell clears its pixels and lights none.
    if (b.cursorColumn != 1 && count > static_cast<std::size_t>(kTextColumns - b.cursorColumn + 1)) nextTextRow();
    while (count > 0) {
        const int cells = static_cast<int>(std::min<std::size_t>(count, kTextColumns - b.cursorColumn + 1));
        const int left = (b.cursorColumn - 1) * kCell, top = (b.cursorRow - 1) * kCell;
        for (int row = 0; row < kCell; ++row)
            std::memset(&b.pixels[(top + row) * kScreenWidth + left], 0, static_cast<std::size_t>(cells * kCell));
        std::memset(&b.text[(b.cursorRow - 1) * kTextColumns + b.cursorColumn - 1], ' ', static_cast<std::size_t>(cells));
        count -= static_cast<std::size_t>(cells);
        b.cursorColumn += cells;
        if (b.cursorColumn > kTextColumns) nextTextRow();
    }
    if (lineEnd) nextTextRow();
}

namespace {

/// The message in rows of at most width characters, broken at blanks; a word longer
/// than a row is broken where the row ends.
std::vector<std::string> wrappedRows(std::string_view message, std::size_t width) {
    std::vector<std::string> rows;
    std::string row;
    std::size_t i = 0;
    while (i < message.size()) {
        while (i < message.size() && message[i] == ' ') ++i;
        std::size_t end = message.find(' ', i);
        if (end == std::string_view::npos) end = message.size();
        std::string_view word = message.substr(i, end - i);
        i = end;
        while (!word.empty()) {
            const std::size_t room = row.empty() ? width : width - row.size() - 1;
            if (word.size() <= room) {
                if (!row.empty()) row += ' ';
                row += word;
                word = {};
            } else if (!row.empty()) {
                rows.push_back(std::move(row));
                row.clear();
            } else {
                rows.emplace_back(word.substr(0, width));
                word.remove_prefix(width);
            }
        }
    }
    if (!row.empty() || rows.empty()) rows.push_back(std::move(row));
    return rows;
}

}  // namespace

void Console::showFailure(std::string_view message) {
    constexpr std::size_t kWidth = kTextColumns - 1;
    std::vector<std::string> rows = wrappedRows(message, kWidth);
    if (rows.size() > static_cast<std::size_t>(kTextRows - 1)) rows.resize(kTextRows - 1);
    int row = kTextRows - static_cast<int>(rows.size());
    for (const std::string& text : rows) {
        locateText(row++, 1);
        printText(text + std::string(kWidth - text.size(), ' '), false);
    }
    const std::string hint = "Hit any key to return to system";
    locateText(kTextRows, 1);
    printText(hint + std::string(kWidth - hint.size(), ' '), false);
}

}  // namespace vx
