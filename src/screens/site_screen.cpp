#include "screens/site_screen.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>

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

/// The text, then blanks up to width characters.
void appendPadded(std::string& to, std::string_view text, std::size_t width) {
    to += text;
    if (text.size() < width) to.append(width - text.size(), ' ');
}

struct PlottedSample {
    std::string_view name;
    double declination = 0;
    float inclination = 0;
    PixelPoint at;
};

/// Joins a direction to the previous one of the same sample: dotted when both lie in
/// one hemisphere, else through the point where the path crosses the primitive circle.
void joinSamples(Console& console, const PlottedSample& previous, const PlottedSample& sample) {
    if (sample.name == previous.name) {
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
    // The lines may have crossed the symbols' centres: draw both again.
    drawSampleSymbol(console, sample.at, sample.inclination);
    drawSampleSymbol(console, previous.at, previous.inclination);
}

/// The MAD texts made so far in one drawing of the sample list: a site's MADs, to
/// one decimal, repeat, and a text found here is the one decimalText made for the
/// same value (same bits) before.
class MadTexts {
public:
    const std::string& text(float mad) {
        const auto bits = std::bit_cast<std::uint32_t>(mad);
        Entry& entry = entries_[(bits * 2654435761u) >> 26];
        if (!entry.filled || entry.bits != bits) {
            entry.text = decimalText(mad, Precision::Single);
            entry.bits = bits;
            entry.filled = true;
        }
        return entry.text;
    }

private:
    struct Entry {
        bool filled = false;
        std::uint32_t bits = 0;
        std::string text;
    };
    std::array<Entry, 64> entries_;
};

/// The list line of a sample into a row of the caller's (its room used again), the
/// MAD text taken from madTexts when one is given.
void fillSampleListRow(const SampleRow& row, SampleListRow& into, MadTexts* madTexts) {
    const StepRange range = stepRange(row.steps);
    // MAD to one decimal, halves to the even neighbour, shown as a single.
    const float mad = static_cast<float>(std::nearbyint(row.mad * 10) / 10);
    std::string& text = into.text;
    text.clear();
    appendPadded(text, row.name, 9);
    if (madTexts != nullptr) {
        appendPadded(text, madTexts->text(mad), 7);
    } else {
        appendPadded(text, decimalText(mad, Precision::Single), 7);
    }
    text += range.first;
    text += " - ";
    text += range.last;
    into.stepRangeLabel = stepRangeLabel(row.steps);
}

}  // namespace

SampleListRow sampleListRow(const SampleRow& row) {
    SampleListRow result;
    fillSampleListRow(row, result, nullptr);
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
    console.setGraphicsMode();
    console.clearScreen();
    showHeader(console, header);
    showPrompt(console);
    drawNet(console);

    cursor.row = 1;
    cursor.column = 2 * kListColumnCell + 6;
    drawGlyphText(console, cursor, kListHeading);

    PlottedSample previous;
    bool firstSample = true;
    SampleListRow listRow;  // one for all rows: the line's room is kept from row to row
    MadTexts madTexts;
    for (std::size_t k = 1; k <= table.rows.size(); ++k) {
        SampleRow& row = table.rows[k - 1];
        // The MAD texts made once for a site (the reference: each made afresh).
        fillSampleListRow(row, listRow, kProgramRoute == Route::Fast ? &madTexts : nullptr);
        row.stepRangeLabel = std::move(listRow.stepRangeLabel);
        cursor = sampleRowPlace(k);
        drawGlyphText(console, cursor, listRow.text);

        const PlottedSample sample{row.name, row.declination, row.inclination,
                                   projectSample(row.declination, row.inclination)};
        drawSampleSymbol(console, sample.at, sample.inclination);
        if (!firstSample) joinSamples(console, previous, sample);
        firstSample = false;
        previous = sample;
    }
}

}  // namespace vx
