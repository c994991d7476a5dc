#include "screens/site_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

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
    const auto drawSymbol = [&](const PlottedSample& sample) {
        // The centre dash of an upward direction, x - 1 to x + 1 rounded, clears pixels.
        if (!(sample.inclination >= 0) && list.touches(sample.at.x - 2, sample.at.y - 1, sample.at.x + 2, sample.at.y + 1))
            list.drawOn(console);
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
                                   projectSample(row.declination, row.inclination)};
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
