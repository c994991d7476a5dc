#include "screens/site_screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/number_text.h"
#include "frame/routes.h"
#include "frame/run_values.h"
#include "results/saved_means.h"

namespace vx {

namespace {

// The plot frame: text cells 4 to 42 across and 2 to 18 down, their centres at
// 8n - 4, hold the world window -1..1 on both axes.
constexpr double kLeft = 28, kRight = 332, kTop = 12, kBottom = 140;
constexpr double kScaleX = 152, kCentreX = 180;
constexpr double kScaleY = -64, kCentreY = 76;
constexpr double kNetRadius = (kRight - kLeft) / 2;  // 152
constexpr float kSymbolRadius = 2;
constexpr std::uint16_t kDotted = 0x5555, kSparse = 0x8888;

constexpr int kListColumnCell = 42;  // the right cell column of the plot frame
constexpr std::size_t kRowsInFirstColumn = 28;

constexpr const char* kListHeading = "AMOSTRA   MAD     ETAPAS";
constexpr const char* kPromptLine1 = "Mude as marcas (x) usando <ENTER> e as teclas de flechas";
constexpr const char* kPromptLine2 = "(M)edia  (G)rava ultima media  (P)roximo  (V)olta  (F)im";

void line(Console& console, double x1, double y1, double x2, double y2,
          Colour colour = kForeground, std::uint16_t style = 0xFFFF) {
    console.drawLine(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                     static_cast<float>(y2), colour, style);
}

/// "SITIO", key, latitude and longitude as the record gave them, on text row 1.
void showHeader(Console& console, const SiteHeader& header) {
    console.printText("SITIO ", false);
    console.printText(plainNumber(header.siteKey, Precision::Double), false);
    console.printText("    ", false);
    console.printText(header.latitudeDegreeText, false);
    console.printText(numberText(header.latitudeMinutes), false);
    console.printText(",", false);
    console.printText(numberText(header.latitudeSeconds), false);
    console.printText("N", false);
    console.printText("    ", false);
    console.printText(header.longitudeDegreeText, false);
    console.printText(numberText(header.longitudeMinutes), false);
    console.printText(",", false);
    console.printText(numberText(header.longitudeSeconds), false);
    console.printText("E", true);
}

/// The primitive circle, ticks every 15 degrees of t on both diameters (inclinations
/// 90, 60 and 30), and the marks where the diameters cross the circle.
void drawNet(Console& console) {
    console.drawCircle(static_cast<float>(kCentreX), static_cast<float>(kCentreY),
                       static_cast<float>(kNetRadius));
    for (float t = -30; t <= 30; t += 15) {
        const double x = kScaleX * std::tan(t * kDegToRad) + kCentreX;
        line(console, x, kCentreY - 3, x, kCentreY + 3);
    }
    for (float t = -30; t <= 30; t += 15) {
        const double y = kScaleY * std::tan(t * kDegToRad) + kCentreY;
        line(console, kCentreX - 5, y, kCentreX + 5, y);
    }
    line(console, kLeft - 5, kCentreY, kLeft + 5, kCentreY);
    line(console, kRight - 5, kCentreY, kRight + 5, kCentreY);
    line(console, kCentreX, kBottom - 3, kCentreX, kBottom + 3);
    line(console, kCentreX, kTop - 3, kCentreX, kTop + 3);
}

struct PlottedSample {
    std::string_view name;
    double declination = 0;
    float inclination = 0;
    PixelPoint at;
};

/// The path from a direction to the next one of the same sample: dotted when both lie
/// in one hemisphere, else through the point where it crosses the primitive circle.
void drawPath(Console& console, const PlottedSample& previous, const PlottedSample& sample) {
    if (sample.name != previous.name) return;
    if (sample.inclination * previous.inclination >= 0) {
        line(console, previous.at.x, previous.at.y, sample.at.x, sample.at.y, kForeground, kDotted);
    } else {
        double m = (sample.declination + previous.declination) / 2;
        if (std::fabs(previous.declination - sample.declination) > 180) m -= 180;
        const double xm = kScaleX * std::sin(m * kDegToRad) + kCentreX;
        const double ym = kScaleY * std::cos(m * kDegToRad) + kCentreY;
        line(console, previous.at.x, previous.at.y, xm, ym, kForeground, kSparse);
        line(console, xm, ym, sample.at.x, sample.at.y, kForeground, kDotted);
    }
}

/// The symbols that only set pixels (those of directions with I >= 0) drawn so far in
/// one drawing of a site, and where pixels were cleared since. A symbol's pixels follow
/// from the pixels its circle's centre and its dash's ends land on; drawing a symbol of
/// the same pixels again changes no pixel when nothing cleared one of them since it
/// was drawn: it sets again what it set, and what was drawn in between only set pixels
/// there. A site of many directions puts many on the same pixels (a screen cannot show
/// 100,000 distinct ones): each is then drawn once. (The paths between directions
/// seldom repeat: looking them up costs more than it saves.)
/// The memory is a table of a fixed size where a symbol takes the place of another of
/// the same hash: one forgotten is drawn again, which is always right.
class DrawnShapes {
public:
    struct Shape {
        std::array<std::int64_t, 4> pixels{};  // the circle's centre, x and y; the dash's ends, x
        bool operator==(const Shape&) const = default;
    };

    DrawnShapes() : slots_(kSlots), clearedInTile_(kTilesAcross * kTilesDown, 0) {}

    /// Whether the symbol, whose pixels lie within the box, stands drawn as it was (then
    /// it need not be drawn); otherwise it is taken as drawn now.
    bool standsDrawn(const Shape& shape, double x0, double y0, double x1, double y1) {
        Slot& slot = slots_[hashOf(shape)];
        if (slot.drawnAt != 0 && slot.shape == shape && !clearedSince(slot.drawnAt, x0, y0, x1, y1)) return true;
        slot.shape = shape;
        slot.drawnAt = ++time_;
        return false;
    }

    /// Pixels within the box may have been cleared now.
    void noteCleared(double x0, double y0, double x1, double y1) {
        lastCleared_ = ++time_;
        int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        if (!tilesOf(x0, y0, x1, y1, c0, r0, c1, r1)) {
            everywhereCleared_ = time_;
            return;
        }
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) clearedInTile_[static_cast<std::size_t>(r * kTilesAcross + c)] = time_;
    }

private:
    static constexpr std::size_t kSlots = std::size_t{1} << 12;
    static constexpr int kTile = 16;  // pixels a side
    static constexpr int kTilesAcross = kScreenWidth / kTile, kTilesDown = (kScreenHeight + kTile - 1) / kTile;
    static constexpr int kTilesLooked = 16;  // a larger box is taken as cleared when anything was

    struct Slot {
        Shape shape;
        std::uint64_t drawnAt = 0;  // 0: empty
    };

    static std::uint64_t hashOf(const Shape& shape) {
        std::uint64_t h = 0;
        for (const std::int64_t v : shape.pixels) h = (h ^ static_cast<std::uint64_t>(v)) * 0x9E3779B97F4A7C15u;
        return h >> 52;  // the top 12 bits, which every bit of the coordinates reaches
    }

    /// The tiles of the box, clamped to the screen; false for a box that is not a box of
    /// numbers (NaN) or is far too large to look through.
    static bool tilesOf(double x0, double y0, double x1, double y1, int& c0, int& r0, int& c1, int& r1) {
        if (!(x0 <= x1 && y0 <= y1)) return false;
        const auto tile = [](double v, int tiles) {
            const double t = std::floor(v / kTile);
            return t < 0 ? 0 : t >= static_cast<double>(tiles) ? tiles - 1 : static_cast<int>(t);
        };
        c0 = tile(x0, kTilesAcross);
        c1 = tile(x1, kTilesAcross);
        r0 = tile(y0, kTilesDown);
        r1 = tile(y1, kTilesDown);
        return true;
    }

    bool clearedSince(std::uint64_t drawnAt, double x0, double y0, double x1, double y1) const {
        if (lastCleared_ < drawnAt) return false;
        if (everywhereCleared_ > drawnAt) return true;
        int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        if (!tilesOf(x0, y0, x1, y1, c0, r0, c1, r1) || (c1 - c0 + 1) * (r1 - r0 + 1) > kTilesLooked) return true;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (clearedInTile_[static_cast<std::size_t>(r * kTilesAcross + c)] > drawnAt) return true;
        return false;
    }

    std::vector<Slot> slots_;
    std::vector<std::uint64_t> clearedInTile_;
    std::uint64_t time_ = 0, lastCleared_ = 0, everywhereCleared_ = 0;
};

/// The positions of the directions projected so far in one drawing: a site of many
/// directions repeats them, and the projection of the same numbers is the same point.
/// A table of a fixed size, a direction taking the place of another of the same hash.
class ProjectedPoints {
public:
    ProjectedPoints() : slots_(kSlots) {}
    PixelPoint of(double declination, float inclination) {
        const std::uint64_t d = std::bit_cast<std::uint64_t>(declination);
        const std::uint32_t i = std::bit_cast<std::uint32_t>(inclination);
        std::uint64_t h = (d ^ (std::uint64_t{i} << 17)) * 0x9E3779B97F4A7C15u;
        Slot& slot = slots_[h >> 52];  // the top 12 bits, which every bit reaches
        if (!slot.filled || slot.declination != d || slot.inclination != i) {
            slot = {d, i, true, projectSample(declination, inclination)};
        }
        return slot.at;
    }

private:
    static constexpr std::size_t kSlots = std::size_t{1} << 12;
    struct Slot {
        std::uint64_t declination = 0;
        std::uint32_t inclination = 0;
        bool filled = false;
        PixelPoint at;
    };
    std::vector<Slot> slots_;
};

/// Joins a direction to the previous one: the path, then both symbols again, since the
/// path may have crossed their centres.
void joinSamples(Console& console, const PlottedSample& previous, const PlottedSample& sample) {
    drawPath(console, previous, sample);
    drawSampleSymbol(console, sample.at, sample.inclination);
    drawSampleSymbol(console, previous.at, previous.inclination);
}

/// MAD to one decimal, halves to the even neighbour, as tenths.
double madTenths(const SampleRow& row) { return std::nearbyint(row.mad * 10); }

/// The MAD texts made so far in one drawing of the sample list: a site's MADs, to one
/// decimal, repeat. A MAD is taken by its tenths (madTenths); the text of the same
/// tenths is the same, and those from 0 to 255 are each made once.
class MadTexts {
public:
    const std::string& text(double tenths) {
        if (tenths >= 0 && tenths < static_cast<double>(entries_.size())) {
            Entry& entry = entries_[static_cast<std::size_t>(tenths)];
            if (!entry.filled) {
                entry.text = madText(tenths);
                entry.filled = true;
            }
            return entry.text;
        }
        other_ = madText(tenths);
        return other_;
    }

    /// The text of a MAD of these tenths: to one decimal, shown as a single.
    static std::string madText(double tenths) { return decimalText(static_cast<float>(tenths / 10), Precision::Single); }

private:
    struct Entry {
        bool filled = false;
        std::string text;
    };
    std::array<Entry, 256> entries_;
    std::string other_;
};

/// The pieces of a sample's list line: name, MAD text, "first - last".
std::array<TextPiece, 5> listLinePieces(const SampleRow& row, std::string_view mad, const StepRange& range) {
    return {{{row.name, 9}, {mad, 7}, {range.first}, {" - "}, {range.last}}};
}

/// What stepRangeLabel gives, "(first-last)", in the room of label.
void fillStepRangeLabel(std::string& label, const StepRange& range) {
    label.resize(range.first.size() + range.last.size() + 3);
    char* to = label.data();
    *to++ = '(';
    to = std::copy(range.first.begin(), range.first.end(), to);
    *to++ = '-';
    to = std::copy(range.last.begin(), range.last.end(), to);
    *to = ')';
}

/// The list line of a sample into a row of the caller's (its room used again).
void fillSampleListRow(const SampleRow& row, SampleListRow& into) {
    const StepRange range = stepRange(row.steps);
    joinedText(into.text, listLinePieces(row, MadTexts::madText(madTenths(row)), range));
    fillStepRangeLabel(into.stepRangeLabel, range);
}

}  // namespace

SampleListRow sampleListRow(const SampleRow& row) {
    SampleListRow result;
    fillSampleListRow(row, result);
    return result;
}

GlyphCursor sampleRowPlace(std::size_t k) {
    GlyphCursor place;
    if (k <= kRowsInFirstColumn) {
        place.row = static_cast<double>(k) + 1;
        place.column = 2 * kListColumnCell + 6;
    } else {
        place.row = static_cast<double>(k - kRowsInFirstColumn);
        place.column = 2 * kListColumnCell + 42;
    }
    return place;
}

PixelPoint projectSample(double declination, float inclination) {
    const double r = std::tan(((90 - std::fabs(static_cast<double>(inclination))) * kDegToRad) / 2);
    const double u = r * std::sin(declination * kDegToRad);
    const double v = r * std::cos(declination * kDegToRad);
    return {kScaleX * u + kCentreX, kScaleY * v + kCentreY};
}

void drawSampleSymbol(Console& console, PixelPoint at, float inclination) {
    console.drawCircle(static_cast<float>(at.x), static_cast<float>(at.y), kSymbolRadius);
    line(console, at.x - 1, at.y, at.x + 1, at.y, inclination >= 0 ? kForeground : kBackground);
}

void showPrompt(Console& console) {
    // 160 blanks fill rows 23 and 24 exactly and leave the cursor on row 25: no scroll.
    console.locateText(23, 1);
    console.printBlanks(160, false);
    console.locateText(23, 1);
    console.printText(kPromptLine1, true);
    console.locateText(24, 1);
    console.printText(kPromptLine2, false);
}

void showSite(Console& console, GlyphCursor& cursor, const SiteHeader& header, SampleTable& table) {
    showSiteBy(console, cursor, header, table, kProgramRoute);
}

namespace {

/// The list and the directions as the screen draws them, row by row: each list line,
/// then the direction's symbol, and its join to the previous direction.
void drawSamplesInTurn(Console& console, GlyphCursor& cursor, SampleTable& table) {
    PlottedSample previous;
    SampleListRow listRow;
    for (std::size_t k = 1; k <= table.rows.size(); ++k) {
        SampleRow& row = table.rows[k - 1];
        fillSampleListRow(row, listRow);
        row.stepRangeLabel.swap(listRow.stepRangeLabel);
        cursor = sampleRowPlace(k);
        drawGlyphText(console, cursor, listRow.text);

        const PlottedSample sample{row.name, row.declination, row.inclination,
                                   projectSample(row.declination, row.inclination)};
        drawSampleSymbol(console, sample.at, sample.inclination);
        if (k > 1) joinSamples(console, previous, sample);
        previous = sample;
    }
}

/// The same screen with less drawing. Every drawing step sets its pixels to fixed
/// values, so a step that is done again later with nothing read in between can be left
/// out: each symbol is drawn only the last time the screen draws it (after the path to
/// the next direction). The list lines only set pixels, so they are gathered and drawn
/// once at the end, cell by cell; only a symbol's cleared centre could clear one of
/// their pixels, and before such a symbol is drawn the lines gathered so far are drawn.
void drawSamplesGathered(Console& console, GlyphCursor& cursor, SampleTable& table) {
    GlyphLayer list;
    DrawnShapes drawn;
    ProjectedPoints projected;
    const auto drawSymbol = [&](const PlottedSample& sample) {
        const double x = sample.at.x, y = sample.at.y;
        if (!(sample.inclination >= 0)) {
            // The centre dash of an upward direction, x - 1 to x + 1 rounded, clears pixels.
            if (list.touches(sample.at.x - 2, sample.at.y - 1, sample.at.x + 2, sample.at.y + 1)) list.drawOn(console);
            drawSampleSymbol(console, sample.at, sample.inclination);
            drawn.noteCleared(x - 3, y - 2, x + 3, y + 2);
            return;
        }
        if (std::isnan(x) || std::isnan(y)) return;  // such a symbol has no pixels
        // The pixels drawSampleSymbol's circle and dash land on; the circle reaches 2
        // across and 1 down from its centre.
        const std::int64_t cx = pixelCoordinate(static_cast<float>(x)), cy = pixelCoordinate(static_cast<float>(y));
        const std::int64_t left = pixelCoordinate(static_cast<float>(x - 1));
        const std::int64_t right = pixelCoordinate(static_cast<float>(x + 1));
        if (drawn.standsDrawn({{cx, cy, left, right}}, static_cast<double>(std::min(cx - 2, left) - 1),
                              static_cast<double>(cy - 2), static_cast<double>(std::max(cx + 2, right) + 1),
                              static_cast<double>(cy + 2)))
            return;
        drawSampleSymbol(console, sample.at, sample.inclination);
    };
    PlottedSample previous;
    std::string text;
    MadTexts madTexts;  // a site's MAD texts repeat: each made once
    const std::size_t count = table.rows.size();
    for (std::size_t k = 1; k <= count; ++k) {
        SampleRow& row = table.rows[k - 1];
        const StepRange range = stepRange(row.steps);
        fillStepRangeLabel(row.stepRangeLabel, range);
        // The list line gathered from its pieces, made whole only to be drawn apart.
        const std::array<TextPiece, 5> line = listLinePieces(row, madTexts.text(madTenths(row)), range);
        cursor = sampleRowPlace(k);
        if (!list.add(cursor, line)) {
            list.drawOn(console);
            joinedText(text, line);
            drawGlyphText(console, cursor, text);
        }

        const PlottedSample sample{row.name, row.declination, row.inclination,
                                   projected.of(row.declination, row.inclination)};
        if (k > 1) {
            drawPath(console, previous, sample);
            if (k == count) drawSymbol(sample);
            drawSymbol(previous);
        } else if (count == 1) {
            drawSymbol(sample);
        }
        previous = sample;
    }
    list.drawOn(console);
}

}  // namespace

void showSiteBy(Console& console, GlyphCursor& cursor, const SiteHeader& header, SampleTable& table, Route route) {
    console.setGraphicsMode();
    console.clearScreen();
    showHeader(console, header);
    showPrompt(console);
    drawNet(console);

    cursor.row = 1;
    cursor.column = 2 * kListColumnCell + 6;
    drawGlyphText(console, cursor, kListHeading);
    if (route == Route::Fast)
        drawSamplesGathered(console, cursor, table);
    else
        drawSamplesInTurn(console, cursor, table);
}

}  // namespace vx
