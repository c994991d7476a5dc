#include "screens/detail_view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/number_text.h"
#include "frame/run_values.h"
#include "results/figures.h"

namespace vx {

namespace {

// The plot frame: a square on the display (a screen pixel is 2.4 times as high as it is
// wide, as the circles of drawCircle take it), left of the text column.
constexpr double kFrameLeft = 4, kFrameRight = 428, kFrameTop = 10, kFrameBottom = 188;
constexpr double kCentreX = (kFrameLeft + kFrameRight) / 2, kCentreY = (kFrameTop + kFrameBottom) / 2;
constexpr double kPixelAspect = 107.0 / 256;  // height of a unit across, in pixels down
constexpr int kPanelColumn = 56;               // text column of the notes on the right
constexpr double kLegendX = 8 * kPanelColumn - 4;

// A window past this half side shows the whole net.
constexpr double kWholeNetFrom = 0.6, kWholeNet = 1.08;
// The smallest half side: about 3 degrees, so that one direction or a tight cluster
// is not blown up without end.
constexpr double kSmallestHalfSide = 0.035;

constexpr std::uint16_t kDotted = 0x5555;

struct Pixel {
    double x = 0, y = 0;
};

/// Net units to pixels for a window.
class NetPixels {
public:
    explicit NetPixels(const NetWindow& window) : window_(window) {}
    Pixel operator()(NetPoint p) const {
        const PixelPoint at = detailPixel(window_, p.x, p.y);
        return {at.x, at.y};
    }
    Pixel of(double declination, double inclination) const {
        return (*this)(equalAreaPoint(declination, inclination));
    }

private:
    NetWindow window_;
};

bool inFrame(Pixel p, double margin = 0) {
    return p.x >= kFrameLeft + margin && p.x <= kFrameRight - margin && p.y >= kFrameTop + margin &&
           p.y <= kFrameBottom - margin;
}

void line(Console& console, double x1, double y1, double x2, double y2, Colour colour = kForeground,
          std::uint16_t style = 0xFFFF) {
    console.drawLine(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                     colour, style);
}

/// A line cut to the plot frame (Liang-Barsky); nothing when it lies outside.
void frameLine(Console& console, Pixel a, Pixel b, std::uint16_t style = 0xFFFF) {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - kFrameLeft, kFrameRight - a.x, a.y - kFrameTop, kFrameBottom - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) return;
    line(console, a.x + t0 * dx, a.y + t0 * dy, a.x + t1 * dx, a.y + t1 * dy, kForeground, style);
}

/// A direction's symbol: a square when it is marked, a circle when not; filled in the
/// lower hemisphere (I >= 0), open in the upper one, as in the figures.
void drawDirection(Console& console, Pixel at, bool marked, bool lower) {
    const auto x = static_cast<float>(at.x), y = static_cast<float>(at.y);
    if (marked) {
        console.drawBox(x - 4, y - 2, x + 4, y + 2);
        // The inside cleared first: a square over another one stays readable.
        for (int dy = -1; dy <= 1; ++dy)
            line(console, at.x - 3, at.y + dy, at.x + 3, at.y + dy, lower ? kForeground : kBackground);
    } else {
        for (int dy = -1; dy <= 1; ++dy) {
            const double half = dy == 0 ? 3 : 2;
            line(console, at.x - half, at.y + dy, at.x + half, at.y + dy, lower ? kForeground : kBackground);
        }
        console.drawCircle(x, y, 4);
    }
}

/// The ring and the four short lines round the direction under the cursor.
void drawHighlight(Console& console, Pixel at) {
    console.drawCircle(static_cast<float>(at.x), static_cast<float>(at.y), 9);
    line(console, at.x - 15, at.y, at.x - 11, at.y);
    line(console, at.x + 11, at.y, at.x + 15, at.y);
    line(console, at.x, at.y - 7, at.x, at.y - 5);
    line(console, at.x, at.y + 5, at.x, at.y + 7);
}

/// The mean: an eight-pointed star.
void drawMeanMark(Console& console, Pixel at) {
    line(console, at.x - 7, at.y, at.x + 7, at.y);
    line(console, at.x, at.y - 3, at.x, at.y + 3);
    line(console, at.x - 5, at.y - 2, at.x + 5, at.y + 2);
    line(console, at.x - 5, at.y + 2, at.x + 5, at.y - 2);
}

/// Glyph text with its top-left pixel at (x, y).
void glyphAt(Console& console, GlyphCursor& glyph, double x, double y, const std::string& text) {
    glyph.column = std::floor(x / 4) + 1;
    glyph.row = std::floor(y / 6) + 1;
    drawGlyphText(console, glyph, text);
}

/// A spacing from the list: the first that is at least `least`, else the last.
double spacingOf(const std::vector<double>& list, double least) {
    for (const double spacing : list)
        if (spacing >= least) return spacing;
    return list.back();
}

/// The colatitude (degrees) of the window's centre.
double centreColatitude(const NetWindow& window) {
    const double r = std::min(std::hypot(window.x, window.y) / std::sqrt(2.0), 1.0);
    return 2 * std::asin(r) * kRadToDeg;
}

/// Declination spacing at a window: about the inclination spacing as an arc on the sphere.
double declinationSpacing(const NetWindow& window, double spacing) {
    const double inclination = 90 - centreColatitude(window);
    return spacingOf({1, 2, 5, 10, 15, 30, 45, 90}, spacing / std::max(std::cos(inclination * kDegToRad), 0.1));
}

/// Degrees as the number text shows them, with the sign of the hemisphere meant.
std::string degreesLabel(double degrees) { return numberText(degrees); }

/// The ticks: a small cross at each declination and inclination of the spacings inside
/// the frame, the inclinations labelled at their leftmost tick, the declinations at
/// their lowest. Inclinations are labelled with the sign of most of the directions.
void drawTicks(Console& console, GlyphCursor& glyph, const NetPixels& toPixel, const NetWindow& window,
               double spacing, double inclinationSign) {
    const double declinationStep = declinationSpacing(window, spacing);
    std::map<double, Pixel> leftmost, lowest;
    for (double inclination = 0; inclination <= 90; inclination += spacing) {
        const double step = inclination >= 90 ? 360 : declinationStep;
        for (double declination = 0; declination < 360; declination += step) {
            const Pixel at = toPixel.of(declination, inclination);
            if (!inFrame(at, 3)) continue;
            line(console, at.x - 2, at.y, at.x + 2, at.y);
            line(console, at.x, at.y - 1, at.x, at.y + 1);
            if (leftmost.count(inclination) == 0 || at.x < leftmost[inclination].x) leftmost[inclination] = at;
            if (inclination < 90 && (lowest.count(declination) == 0 || at.y > lowest[declination].y))
                lowest[declination] = at;
        }
    }
    for (const auto& [inclination, at] : leftmost)
        if (at.y - 7 >= kFrameTop + 1)
            glyphAt(console, glyph, at.x + 3, at.y - 7, std::string("I").append(degreesLabel(inclinationSign * inclination)));
    // Declination labels stand centred under their tick.
    for (const auto& [declination, at] : lowest) {
        const std::string label = std::string("D").append(degreesLabel(declination));
        const double x = at.x - 2.0 * static_cast<double>(label.size());
        // Under the tick, or over it at the bottom of the frame.
        const double y = at.y + 8 <= kFrameBottom - 1 ? at.y + 3 : at.y - 7;
        if (x >= kFrameLeft + 1 && x + 4.0 * static_cast<double>(label.size()) <= kFrameRight)
            glyphAt(console, glyph, x, y, label);
    }
}

/// The primitive circle (I = 0) and the centre cross (I = 90), where they fall in the frame.
void drawNetOutline(Console& console, const NetPixels& toPixel) {
    Pixel previous = toPixel.of(0, 0);
    for (int d = 1; d <= 360; ++d) {
        const Pixel at = toPixel.of(d, 0);
        frameLine(console, previous, at);
        previous = at;
    }
    const Pixel centre = toPixel.of(0, 90);
    frameLine(console, {centre.x - 6, centre.y}, {centre.x + 6, centre.y});
    frameLine(console, {centre.x, centre.y - 3}, {centre.x, centre.y + 3});
}

/// The alpha-95 circle: solid in the mean's hemisphere, dotted where it passes into the other.
void drawConfidenceCircle(Console& console, const NetPixels& toPixel, double declination, double inclination,
                          double alpha95) {
    const std::vector<CirclePoint> points = confidenceCircle(declination, inclination, alpha95, 180);
    const bool meanLower = inclination >= 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const bool same = points[i].lower == meanLower && points[i - 1].lower == meanLower;
        frameLine(console, toPixel(points[i - 1].at), toPixel(points[i].at), same ? 0xFFFF : kDotted);
    }
}

/// Text from the panel column of a text row.
void panelText(Console& console, int row, const std::string& text) {
    console.locateText(row, kPanelColumn);
    console.printText(text.substr(0, kTextColumns - kPanelColumn + 1), false);
}

std::string trimmedFixed(double degrees) {
    const std::string text = formatNumber(degrees, kFixedFormat, Precision::Double);
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

std::string directionText(double declination, double inclination) {
    return "D=" + formatNumber(declination, kFixedFormat, Precision::Double) +
           "  I=" + formatNumber(inclination, kFixedFormat, Precision::Double);
}

}  // namespace

PixelPoint detailPixel(const NetWindow& window, double x, double y) {
    const double scale = (kFrameRight - kFrameLeft) / 2 / window.halfSide;
    return {kCentreX + scale * (x - window.x), kCentreY - scale * kPixelAspect * (y - window.y)};
}

NetWindow fitNetWindow(const SampleTable& samples) {
    if (samples.rows.empty()) return {0, 0, kWholeNet};
    double left = 2, right = -2, bottom = 2, top = -2;
    for (const SampleRow& row : samples.rows) {
        const NetPoint p = equalAreaPoint(row.declination, row.inclination);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    }
    const double half = std::max({(right - left) / 2 * 1.2, (top - bottom) / 2 * 1.2, kSmallestHalfSide});
    if (half >= kWholeNetFrom) return {0, 0, kWholeNet};
    return {(left + right) / 2, (bottom + top) / 2, half};
}

double tickSpacing(const NetWindow& window) {
    // The net's radius grows by sqrt(2)/2 cos(colatitude / 2) per radian of colatitude.
    const double perDegree = std::sqrt(2.0) / 2 * std::cos(centreColatitude(window) / 2 * kDegToRad) * kDegToRad;
    const double across = 2 * window.halfSide / perDegree;
    return spacingOf({1, 2, 5, 10, 15, 30}, across / 7);
}

void drawDetailView(Console& console, GlyphCursor& glyph, const DetailView& view, std::size_t k) {
    console.clearScreen();
    console.printText("SITIO " + numberText(view.header.siteKey) +
                          "  detalhe: rede de igual area (Schmidt), como nas figuras",
                      false);
    const NetWindow window = fitNetWindow(view.samples);
    const NetPixels toPixel(window);
    const double spacing = tickSpacing(window);
    std::size_t upper = 0;
    for (const SampleRow& row : view.samples.rows)
        if (row.inclination < 0) ++upper;
    const double sign = 2 * upper > view.samples.rows.size() ? -1 : 1;

    console.drawBox(static_cast<float>(kFrameLeft), static_cast<float>(kFrameTop), static_cast<float>(kFrameRight),
                    static_cast<float>(kFrameBottom));
    drawTicks(console, glyph, toPixel, window, spacing, sign);
    drawNetOutline(console, toPixel);

    const MeanResult* mean = view.mean;
    const bool circle = mean != nullptr && mean->n >= 2 && mean->alpha95 * kRadToDeg < 90;
    if (circle)
        drawConfidenceCircle(console, toPixel, mean->declination * kRadToDeg, mean->inclination * kRadToDeg,
                             mean->alpha95 * kRadToDeg);
    // Unmarked directions first: a marked one is never hidden under them.
    for (const bool marked : {false, true})
        for (const SampleRow& row : view.samples.rows)
            if ((row.mark != 0) == marked)
                drawDirection(console, toPixel.of(row.declination, row.inclination), marked, row.inclination >= 0);
    if (mean != nullptr) drawMeanMark(console, toPixel.of(mean->declination * kRadToDeg, mean->inclination * kRadToDeg));

    // The notes on the right.
    const double zoom = kWholeNet / window.halfSide;
    panelText(console, 3, "Escala: x" + trimmedFixed(zoom) + " da rede");
    panelText(console, 4, "Marcas + : I a cada " + numberText(spacing));
    panelText(console, 5, "          D a cada " + numberText(declinationSpacing(window, spacing)));
    panelText(console, 7, "  nao marcada");
    panelText(console, 8, "  marcada (x)");
    // The symbols after the text, which clears its cells.
    drawDirection(console, {kLegendX, 7 * 8 - 4}, false, false);
    drawDirection(console, {kLegendX, 8 * 8 - 4}, true, false);
    panelText(console, 9, "cheio I>=0, vazio I<0");
    if (k >= 1 && k <= view.samples.rows.size()) {
        const SampleRow& row = view.samples.rows[k - 1];
        drawHighlight(console, toPixel.of(row.declination, row.inclination));
        panelText(console, 11, "Cursor: " + row.name + " " + row.stepRangeLabel);
        panelText(console, 12, directionText(row.declination, row.inclination));
    }
    if (mean != nullptr) {
        panelText(console, 14, "  Media (M), N=" + numberText(mean->n));
        drawMeanMark(console, {kLegendX, 14 * 8 - 4});
        panelText(console, 15, directionText(mean->declination * kRadToDeg, mean->inclination * kRadToDeg));
        panelText(console, 16, "Alfa 95=" + formatNumber(mean->alpha95 * kRadToDeg, kFixedFormat, Precision::Double));
        panelText(console, 17, circle ? "circulo: alfa 95" : mean->n < 2 ? "sem circulo: N=1" : "sem circulo: alfa>=90");
    } else {
        panelText(console, 14, "Sem media (M) ainda");
    }
    panelText(console, 23, "flechas: move o cursor");
    panelText(console, 24, "(D) volta a tela do sitio");
}

void runDetailView(Console& console, GlyphCursor& glyph, const DetailView& view, std::size_t& k) {
    const auto saved = std::make_unique<ScreenBuffer>(console.screen());
    const GlyphCursor savedGlyph = glyph;
    const std::size_t n = view.samples.rows.size();
    drawDetailView(console, glyph, view, k);
    for (;;) {
        const std::string key = console.pollKey();
        if (key.size() == 1 && (key[0] == kDetailKey || key[0] == kDetailKey - 'A' + 'a')) break;
        const bool forward = key == extendedKey(kKeyDown) || key == extendedKey(kKeyRight) || key == "+";
        const bool back = key == extendedKey(kKeyUp) || key == extendedKey(kKeyLeft) || key == "-";
        if (n == 0 || (!forward && !back)) continue;
        if (forward) k = k < n ? k + 1 : 1;
        if (back) k = k > 1 ? k - 1 : n;
        drawDetailView(console, glyph, view, k);
    }
    console.restoreScreen(*saved);
    glyph = savedGlyph;
}

}  // namespace vx
