// Figures of the site means. Geometry first (pure functions on the unit net), then
// one drawing procedure that paints a Figure on any cairo surface, used for both the
// SVG and the PDF file.
//
// Notation: D, I declination and inclination in degrees; (north, east, down) the
// axes of a direction's unit vector; r the radius on the net, 1 at the primitive.
#include "results/figures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/output_rule.h"
#include "frame/run_values.h"
#include "frame/text_encoding.h"
#include "results/cairo_functions.h"

namespace vx {

namespace {

// Factor from degrees to radians; dividing by it goes back. Angles cross these functions in
// degrees and are converted just before a sine or cosine is taken.
constexpr double kRadians = std::numbers::pi / 180;

// Marks, in points.
constexpr double kDirectionRadius = 3.2, kSiteRadius = 3.6, kTriangleHalf = 4.4, kMeanHalfSide = 4.5;
constexpr double kLineWidth = 0.8;
constexpr double kTickLength = 6, kCardinalTickLength = 11, kAxisTickHalf = 3;
constexpr double kTitleTop = 30, kTitleLineHeight = 18;
// The legend starts 40 points below the primitive, clear of the S that drawNet centres 12 points
// below it.
constexpr double kLegendTop = kNetCentreY + kNetRadius + 40, kLegendLeft = 40, kLegendColumn = 190,
                 kLegendLineHeight = 16;
// The mean and its circle stand out in dark red (and by their shape in grey).
constexpr double kMeanRed = 0.7, kMeanGreen = 0.05, kMeanBlue = 0.05;

// The fixed format can pad the number on the left; the blanks are cut so that the value stands
// directly after "= " in a title line.
std::string degreesText(double value) {
    const std::string text = formatNumber(value, kFixedFormat, Precision::Double);
    return text.substr(text.find_first_not_of(' '));
}

std::string countText(double n) { return numberText(n); }

/// A circle is drawn for an alpha-95 above 0 and below 90 degrees.
bool drawsCircle(const std::optional<double>& alpha95) { return alpha95 && *alpha95 > 0 && *alpha95 < 90; }

// Owns one cairo surface for the length of a scope, so it is also destroyed when failOn throws.
// Destroying an unfinished surface can still write to its stream, so the string behind appendBytes
// has to be declared before this object. A copy would destroy the surface twice.
struct Surface {
    const CairoFunctions& cairo;
    cairo_surface_t* surface;
    ~Surface() { cairo.cairo_surface_destroy(surface); }
};
// Owns the drawing context in the same way. It has to go before its Surface is finished, which
// render ensures with an inner block.
struct Context {
    const CairoFunctions& cairo;
    cairo_t* cr;
    ~Context() { cairo.cairo_destroy(cr); }
};

// Stream callback for cairo: closure is the std::string that render passes in. Cairo hands the
// file over in pieces, so each piece is appended and none may replace the earlier ones.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Cairo calls do not throw: an object that has failed keeps its error status and ignores further
// drawing. One check after a series of calls therefore covers them all, and here the status
// becomes a RunFailure.
void failOn(const CairoFunctions& cairo, cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS)
        throw RunFailure(std::string("Cannot draw the figure: ") + cairo.cairo_status_to_string(status));
}

// Takes net coordinates, y upwards and radius 1 at the primitive, and converts them to page
// points. Callers must already have applied the net's scale, since none is applied here.
void moveTo(const CairoFunctions& cairo, cairo_t* cr, NetPoint net) {
    const NetPoint at = pagePoint(net);
    cairo.cairo_move_to(cr, at.x, at.y);
}

void lineTo(const CairoFunctions& cairo, cairo_t* cr, NetPoint net) {
    const NetPoint at = pagePoint(net);
    cairo.cairo_line_to(cr, at.x, at.y);
}

/// A text as cairo takes it: UTF-8 (cairo refuses anything else and the figure with
/// it), a text in another code page read as CP850.
std::string drawable(const std::string& text) { return utf8Text(text, TextEncoding::Cp850); }

/// Text centred on (x, y).
void centredText(const CairoFunctions& cairo, cairo_t* cr, double x, double y, const std::string& text) {
    const std::string shown = drawable(text);
    cairo_text_extents_t extents;
    cairo.cairo_text_extents(cr, shown.c_str(), &extents);
    // Cairo places text by its pen origin, not by its ink. The bearings lead from that origin to
    // the ink box, so taking them off centres the ink itself. With x = 100, width 10 and x_bearing
    // 1 the pen goes to 94 and the ink spans 95 to 105.
    cairo.cairo_move_to(cr, x - extents.width / 2 - extents.x_bearing, y - extents.height / 2 - extents.y_bearing);
    cairo.cairo_show_text(cr, shown.c_str());
}

/// Primitive circle, ticks every 10 degrees of azimuth and of inclination along the two
/// axes, the centre cross and (for directions) N/E/S/W.
void drawNet(const CairoFunctions& cairo, cairo_t* cr, const Figure& figure) {
    cairo.cairo_set_source_rgb(cr, 0, 0, 0);
    cairo.cairo_set_line_width(cr, kLineWidth * 1.5);
    // Text drawn earlier leaves a current point behind, and cairo_arc would join it to the start
    // of the circle with a straight line; an empty path prevents that.
    cairo.cairo_new_path(cr);
    cairo.cairo_arc(cr, kNetCentreX, kNetCentreY, kNetRadius, 0, 2 * std::numbers::pi);
    cairo.cairo_stroke(cr);
    cairo.cairo_set_line_width(cr, kLineWidth);
    // These ticks, the axis ticks and the centre cross are only collected in the path here; the
    // single stroke after the cross paints them together, so colour and width must not change in
    // between.
    for (int azimuth = 0; azimuth < 360; azimuth += 10) {
        const double a = azimuth * kRadians;
        const double length = azimuth % 90 == 0 ? kCardinalTickLength : kTickLength;
        // Azimuth runs clockwise from the top and page y grows downwards, hence the minus sign:
        // azimuth 0 gives (0, -1), the top, and 90 gives (1, 0), the right. The ticks run inwards
        // from the primitive.
        const double sx = std::sin(a), sy = -std::cos(a);
        cairo.cairo_move_to(cr, kNetCentreX + sx * kNetRadius, kNetCentreY + sy * kNetRadius);
        cairo.cairo_line_to(cr, kNetCentreX + sx * (kNetRadius - length), kNetCentreY + sy * (kNetRadius - length));
    }
    // Along the N-S and E-W axes: a short cross-tick at every 10 degrees.
    for (const double r : axisTickRadii(figure.extent)) {
        // Each radius gives four ticks, one on either side of the centre on both axes, each at
        // right angles to its axis.
        const double d = r * kNetRadius;
        for (const int sign : {-1, 1}) {
            cairo.cairo_move_to(cr, kNetCentreX + sign * d, kNetCentreY - kAxisTickHalf);
            cairo.cairo_line_to(cr, kNetCentreX + sign * d, kNetCentreY + kAxisTickHalf);
            cairo.cairo_move_to(cr, kNetCentreX - kAxisTickHalf, kNetCentreY + sign * d);
            cairo.cairo_line_to(cr, kNetCentreX + kAxisTickHalf, kNetCentreY + sign * d);
        }
    }
    cairo.cairo_move_to(cr, kNetCentreX - 5, kNetCentreY);
    cairo.cairo_line_to(cr, kNetCentreX + 5, kNetCentreY);
    cairo.cairo_move_to(cr, kNetCentreX, kNetCentreY - 5);
    cairo.cairo_line_to(cr, kNetCentreX, kNetCentreY + 5);
    cairo.cairo_stroke(cr);

    // The net of the poles has no compass letters, because its edge stands for bearings from the
    // pole and not for directions at a site.
    if (!figure.compass) return;
    cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo.cairo_set_font_size(cr, 13);
    const double gap = kNetRadius + 12;
    centredText(cairo, cr, kNetCentreX, kNetCentreY - gap, "N");
    centredText(cairo, cr, kNetCentreX + gap, kNetCentreY, "E");
    centredText(cairo, cr, kNetCentreX, kNetCentreY + gap, "S");
    centredText(cairo, cr, kNetCentreX - gap, kNetCentreY, "W");
}

/// The graticule: thin grey lines inside the primitive, and their labels.
void drawGraticule(const CairoFunctions& cairo, cairo_t* cr, const Figure& figure) {
    cairo.cairo_set_source_rgb(cr, 0.62, 0.62, 0.62);
    cairo.cairo_set_line_width(cr, kLineWidth * 0.6);
    for (const std::vector<NetPoint>& line : figure.graticule) {
        // A line needs two points to be visible, and the check also keeps front() from being
        // called on an empty vector.
        if (line.size() < 2) continue;
        cairo.cairo_new_path(cr);
        moveTo(cairo, cr, line.front());
        for (std::size_t i = 1; i < line.size(); ++i) lineTo(cairo, cr, line[i]);
        cairo.cairo_stroke(cr);
    }
    cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo.cairo_set_font_size(cr, 8);
    cairo.cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    for (const NetLabel& label : figure.labels) {
        // A label's position is in net coordinates like the lines, but it may lie outside the
        // primitive: the meridian labels sit at radius 1.08.
        const NetPoint at = pagePoint(label.at);
        centredText(cairo, cr, at.x, at.y, label.text);
    }
}

void setMarkColour(const CairoFunctions& cairo, cairo_t* cr, Symbol symbol) {
    if (symbol == Symbol::Mean) cairo.cairo_set_source_rgb(cr, kMeanRed, kMeanGreen, kMeanBlue);
    else cairo.cairo_set_source_rgb(cr, 0, 0, 0);
}

/// The outline of a symbol centred on a page point.
void symbolPath(const CairoFunctions& cairo, cairo_t* cr, Symbol symbol, NetPoint at) {
    // Starts from an empty path; otherwise an arc would be joined to the point where the last text
    // ended.
    cairo.cairo_new_path(cr);
    switch (symbol) {
    case Symbol::Direction:
        cairo.cairo_arc(cr, at.x, at.y, kDirectionRadius, 0, 2 * std::numbers::pi);
        break;
    case Symbol::Site:
        cairo.cairo_arc(cr, at.x, at.y, kSiteRadius, 0, 2 * std::numbers::pi);
        break;
    case Symbol::Reversed:
        // The apex points up, as page y grows downwards. It lies 1.15 half-widths above the point
        // and the base 0.85 below, so the triangle is as high as it is wide, 8.8 points.
        cairo.cairo_move_to(cr, at.x, at.y - kTriangleHalf * 1.15);
        cairo.cairo_line_to(cr, at.x + kTriangleHalf, at.y + kTriangleHalf * 0.85);
        cairo.cairo_line_to(cr, at.x - kTriangleHalf, at.y + kTriangleHalf * 0.85);
        cairo.cairo_close_path(cr);
        break;
    case Symbol::Mean:
        cairo.cairo_rectangle(cr, at.x - kMeanHalfSide, at.y - kMeanHalfSide, 2 * kMeanHalfSide, 2 * kMeanHalfSide);
        break;
    }
}

/// A symbol at a page point: filled (lower hemisphere) or open (upper).
void drawSymbol(const CairoFunctions& cairo, cairo_t* cr, Symbol symbol, NetPoint at, bool lower) {
    // The path is built once and used twice: filling with preserve keeps it for the outline
    // stroked at the end.
    symbolPath(cairo, cr, symbol, at);
    if (lower) {
        setMarkColour(cairo, cr, symbol);
        cairo.cairo_fill_preserve(cr);
    } else {
        // An open symbol is filled with white and not left empty, so that net lines and circles
        // underneath do not show through it.
        cairo.cairo_set_source_rgb(cr, 1, 1, 1);
        cairo.cairo_fill_preserve(cr);
        setMarkColour(cairo, cr, symbol);
    }
    // The width is set for each symbol because the callers leave different widths behind, for
    // instance drawCircle just before the mean's square.
    cairo.cairo_set_line_width(cr, symbol == Symbol::Mean ? kLineWidth * 1.2 : kLineWidth);
    cairo.cairo_stroke(cr);
}

void drawLabel(const CairoFunctions& cairo, cairo_t* cr, NetPoint at, const std::string& label) {
    if (label.empty()) return;
    cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo.cairo_set_font_size(cr, 8.5);
    cairo.cairo_set_source_rgb(cr, 0, 0, 0);
    // The text starts to the upper right of the symbol: 6.1 points to the right of its centre,
    // with the baseline 4.6 points above it.
    cairo.cairo_move_to(cr, at.x + kSiteRadius + 2.5, at.y - kSiteRadius - 1);
    cairo.cairo_show_text(cr, drawable(label).c_str());
}

/// Where a direction lands on the page of a net of this scale.
NetPoint placed(double declination, double inclination, double scale) {
    // equalAreaPoint puts the primitive 90 degrees from the centre. The scale from netScale
    // stretches this so that a smaller extent fills the same circle on the page.
    const NetPoint net = equalAreaPoint(declination, inclination);
    return pagePoint({net.x * scale, net.y * scale});
}

void drawPoint(const CairoFunctions& cairo, cairo_t* cr, const FigurePoint& point, double scale) {
    const NetPoint at = placed(point.declination, point.inclination, scale);
    drawSymbol(cairo, cr, point.symbol, at, point.inclination >= 0);
    std::string label = point.label;
    // Points that mergedPoints has joined show their number after a multiplication sign: a count
    // of 3 gives "A ×3" with the label A and "×3" without a label.
    if (point.count > 1) label += (label.empty() ? "\xC3\x97" : " \xC3\x97") + countText(point.count);
    drawLabel(cairo, cr, at, label);
}

/// The alpha-95 circle: solid in the lower hemisphere, dashed in the upper one. None
/// for an empty or zero alpha-95, nor from 90 degrees up (the cone then takes a
/// hemisphere or more and its edge says nothing).
void drawCircle(const CairoFunctions& cairo, cairo_t* cr, const FigureMean& mean, double scale) {
    if (!drawsCircle(mean.alpha95)) return;
    // Gives 361 points, the last equal to the first, so the outline closes without a close_path,
    // which would go wrong once the circle is cut into solid and dashed runs.
    const std::vector<CirclePoint> points = confidenceCircle(mean.declination, mean.inclination, *mean.alpha95, 360);
    cairo.cairo_set_source_rgb(cr, kMeanRed, kMeanGreen, kMeanBlue);
    cairo.cairo_set_line_width(cr, kLineWidth * 1.2);
    std::size_t start = 0;
    // Each pass strokes one run within a hemisphere, up to and including the first point of the
    // other one. If points 100 to 259 are upper, the runs are 0-100 solid, 100-260 dashed and
    // 260-360 solid. Sharing the end point leaves no gap, and end is at least start + 1, so the
    // loop finishes.
    while (start + 1 < points.size()) {
        const bool lower = points[start].lower;
        std::size_t end = start + 1;
        while (end + 1 < points.size() && points[end].lower == lower) ++end;
        cairo.cairo_new_path(cr);
        moveTo(cairo, cr, {points[start].at.x * scale, points[start].at.y * scale});
        for (std::size_t i = start + 1; i <= end; ++i) lineTo(cairo, cr, {points[i].at.x * scale, points[i].at.y * scale});
        const double dashes[] = {4, 3};
        // A dash count of 0 makes the line solid; 2 takes the pattern of 4 points drawn and 3 left
        // out.
        cairo.cairo_set_dash(cr, dashes, lower ? 0 : 2, 0);
        cairo.cairo_stroke(cr);
        start = end;
    }
    // The dash setting stays with the context, so it is cleared here; otherwise the square drawn
    // next by drawMean, and the legend symbols, would get dashed outlines.
    cairo.cairo_set_dash(cr, nullptr, 0, 0);
}

void drawMean(const CairoFunctions& cairo, cairo_t* cr, const FigureMean& mean, double scale) {
    // The circle comes first so that the mean's square and its label lie on top of it.
    drawCircle(cairo, cr, mean, scale);
    const NetPoint at = placed(mean.declination, mean.inclination, scale);
    drawSymbol(cairo, cr, Symbol::Mean, at, mean.inclination >= 0);
    drawLabel(cairo, cr, at, mean.label);
}

/// The legend below the net, in two columns.
void drawLegend(const CairoFunctions& cairo, cairo_t* cr, const Figure& figure) {
    cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (std::size_t i = 0; i < figure.legend.size(); ++i) {
        const LegendEntry& entry = figure.legend[i];
        // Entries fill the rows from left to right: entry 3 lands in the right column (x = 230) of
        // the second row. The figures that list lower and upper entries in pairs thus get lower on
        // the left and upper on the right.
        const double x = kLegendLeft + static_cast<double>(i % 2) * kLegendColumn;
        const double y = kLegendTop + static_cast<double>(i / 2) * kLegendLineHeight;
        drawSymbol(cairo, cr, entry.symbol, {x, y}, entry.lower);
        cairo.cairo_set_font_size(cr, 9.5);
        cairo.cairo_set_source_rgb(cr, 0, 0, 0);
        const std::string text = drawable(entry.text);
        cairo_text_extents_t extents;
        cairo.cairo_text_extents(cr, text.c_str(), &extents);
        // Unlike centredText, only the height is centred on the symbol; the text starts 10 points
        // to the right of the symbol's centre so that the entries of a column line up.
        cairo.cairo_move_to(cr, x + 10, y - extents.height / 2 - extents.y_bearing);
        cairo.cairo_show_text(cr, text.c_str());
    }
}

void drawFigure(const CairoFunctions& cairo, cairo_t* cr, const Figure& figure) {
    // Later paint covers earlier paint, so the order matters: white page, titles, graticule, net,
    // points, means and last the legend. The means thus stay visible above crowded points, and the
    // net's black lines above the grey graticule.
    cairo.cairo_set_source_rgb(cr, 1, 1, 1);
    cairo.cairo_paint(cr);
    cairo.cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo.cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo.cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < figure.title.size(); ++i) {
        cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               i == 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo.cairo_set_font_size(cr, i == 0 ? 15 : 11.5);
        cairo.cairo_set_source_rgb(cr, 0, 0, 0);
        centredText(cairo, cr, kFigureWidth / 2, kTitleTop + kTitleLineHeight * static_cast<double>(i), figure.title[i]);
    }
    drawGraticule(cairo, cr, figure);
    drawNet(cairo, cr, figure);
    // One scale for points and means keeps them consistent. The graticule and its labels are not
    // scaled here, as polesFigure stores them already scaled.
    const double scale = netScale(figure.extent);
    for (const FigurePoint& point : figure.points) drawPoint(cairo, cr, point, scale);
    for (const FigureMean& mean : figure.means) drawMean(cairo, cr, mean, scale);
    drawLegend(cairo, cr, figure);
}

/// cairo's functions; the first call loads the library. Throws RunFailure
/// "Cannot draw the figure: ..." naming the library when it cannot be loaded.
CairoFunctions drawingLibrary() {
    try {
        return loadCairoFunctions();
    } catch (const RunFailure& failure) {
        throw RunFailure(std::string("Cannot draw the figure: ") + failure.what());
    }
}

// Draws the whole figure into memory and returns the file's bytes. Any cairo error is thrown as a
// RunFailure, so a caller does not receive half a figure.
std::string render(const CairoFunctions& cairo, const Figure& figure, bool pdf) {
    std::string bytes;
    {
        cairo_surface_t* const created =
            pdf ? cairo.cairo_pdf_surface_create_for_stream(appendBytes, &bytes, kFigureWidth, kFigureHeight)
                : cairo.cairo_svg_surface_create_for_stream(appendBytes, &bytes, kFigureWidth, kFigureHeight);
        // Takes ownership before the status is checked: a failed creation still returns a surface
        // object, one in an error state, and the destructor then handles it like any other.
        Surface surface{cairo, created};
        failOn(cairo, cairo.cairo_surface_status(surface.surface));
        if (pdf) cairo.cairo_pdf_surface_set_metadata(surface.surface, CAIRO_PDF_METADATA_CREATOR, figureCreator().c_str());
        {
            // The inner block destroys the context before the surface is finished below.
            Context context{cairo, cairo.cairo_create(surface.surface)};
            drawFigure(cairo, context.cr, figure);
            failOn(cairo, cairo.cairo_status(context.cr));
        }
        // Finishing sends the remaining bytes through appendBytes, so the string is complete only
        // after this call. Errors that arise while the file is put together show in the surface's
        // status and not in the context's, hence the second check.
        cairo.cairo_surface_finish(surface.surface);
        failOn(cairo, cairo.cairo_surface_status(surface.surface));
    }
    // The mark that tells a later run this figure is its own, after the XML declaration.
    if (!pdf && bytes.find('\n') != std::string::npos) bytes.insert(bytes.find('\n') + 1, figureMarkComment() + "\n");
    return bytes;
}

}  // namespace

NetPoint equalAreaPoint(double declination, double inclination) {
    const double r = std::sqrt(2.0) * std::sin((90 - std::fabs(inclination)) * kRadians / 2);
    return {r * std::sin(declination * kRadians), r * std::cos(declination * kRadians)};
}

// Returns count + 1 points at the angle alpha from the given direction, each marked with its
// hemisphere. count must be above 0. For D = 0, I = 60 and alpha = 10 the first point is D = 0, I
// = 70.
std::vector<CirclePoint> confidenceCircle(double declination, double inclination, double alpha, int count) {
    const double d = declination * kRadians, i = inclination * kRadians, a = alpha * kRadians;
    // The direction m and two unit vectors at right angles to it and to each other:
    // e1 towards steeper inclination, e2 towards greater declination.
    const double m[3] = {std::cos(i) * std::cos(d), std::cos(i) * std::sin(d), std::sin(i)};
    // Written with sines and cosines of D and I, both side vectors stay defined for a vertical
    // direction, where D has no meaning of its own. The figure of the poles relies on this, as its
    // mean has I = 90.
    const double e1[3] = {-std::sin(i) * std::cos(d), -std::sin(i) * std::sin(d), std::cos(i)};
    const double e2[3] = {-std::sin(d), std::cos(d), 0};
    std::vector<CirclePoint> points;
    for (int k = 0; k <= count; ++k) {
        // The remainder turns the last step back into angle 0, so the last point equals the first
        // exactly and not just to within rounding.
        const double t = 2 * std::numbers::pi * (k % count) / count;
        double v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = std::cos(a) * m[c] + std::sin(a) * (std::cos(t) * e1[c] + std::sin(t) * e2[c]);
        // Rounding can push the component slightly beyond 1, for which asin gives NaN; the clamp
        // prevents that.
        const double pointInclination = std::asin(std::clamp(v[2], -1.0, 1.0)) / kRadians;
        const double pointDeclination = std::atan2(v[1], v[0]) / kRadians;
        points.push_back({equalAreaPoint(pointDeclination, pointInclination), pointInclination >= 0});
    }
    return points;
}

// Net y points up and page y points down, so y is subtracted from the centre.
NetPoint pagePoint(NetPoint point) {
    return {kNetCentreX + kNetRadius * point.x, kNetCentreY - kNetRadius * point.y};
}

// The factor that brings a direction lying extent degrees from the centre to radius 1. An extent
// of 90 gives 1 and 60 gives 1.414. The extent must be above 0, or the division is by zero.
double netScale(double extent) { return 1 / (std::sqrt(2.0) * std::sin(extent * kRadians / 2)); }

// Radii of the 10-degree steps strictly inside the net, from the outermost inwards, scaled like
// the points. An extent of 60 gives the ticks for 50, 40, 30, 20 and 10; the small tolerance keeps
// a tick from falling on the primitive itself.
std::vector<double> axisTickRadii(double extent) {
    std::vector<double> radii;
    for (int distance = 80; distance >= 10; distance -= 10)
        if (distance < extent - 1e-9) radii.push_back(std::sqrt(2.0) * std::sin(distance * kRadians / 2) * netScale(extent));
    return radii;
}

// Joins points with exactly equal declination, inclination and symbol, in the order of their first
// appearance. Nearly equal points stay apart, and so do a normal and a reversed point at one
// place. Each point is compared with the list so far, so the time grows with the square of the
// number of distinct points.
std::vector<FigurePoint> mergedPoints(const std::vector<FigurePoint>& points) {
    std::vector<FigurePoint> merged;
    for (const FigurePoint& point : points) {
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const FigurePoint& m) {
            return m.declination == point.declination && m.inclination == point.inclination && m.symbol == point.symbol;
        });
        if (same == merged.end()) {
            merged.push_back(point);
            continue;
        }
        // Counts add up, while a label equal to the one already there is not repeated: sites A and
        // B at one place become "A, B" with count 2.
        same->count += point.count;
        if (!point.label.empty() && same->label != point.label)
            same->label += (same->label.empty() ? "" : ", ") + point.label;
    }
    // Beyond this many separate points the labels are dropped, but the counts stay, so drawPoint
    // still writes "×2" beside a joined point.
    if (merged.size() > kMostLabelled)
        for (FigurePoint& point : merged) point.label.clear();
    return merged;
}

namespace {

const std::string kAlpha95 = "\xCE\xB1\xE2\x82\x89\xE2\x82\x85";  // alpha with subscript 95
const std::string kDegree = "\xC2\xB0";

/// "α95 = 9.3°   k = 178.0", with what stands in for a missing cone or k and, where
/// no circle is drawn, why.
std::string confidenceText(double n, const std::optional<double>& alpha95, const std::optional<double>& k,
                           bool kSingle, const std::string& alphaName, const std::string& kName) {
    // The name of the precision parameter also picks the noun: "k" belongs to directions and
    // anything else to poles.
    const std::string what = kName == "k" ? "direction" : "VGP";
    // A single value has no scatter, so the line says so instead of showing a cone. This test
    // comes before the one for a missing cone, which yields an empty text.
    if (n <= 1) return "(one " + what + ": no " + alphaName + ", no " + kName + ")";
    if (!alpha95) return std::string();
    std::string line = alphaName + " = " + degreesText(*alpha95) + kDegree;
    if (k) {
        // The digits are formed in the precision asked for: siteFigure passes true for single, the
        // two collection figures pass false for double.
        const std::string text = formatNumber(*k, "#########.#", kSingle ? Precision::Single : Precision::Double);
        line += "   " + kName + " = " + text.substr(text.find_first_not_of(' '));
    } else if (*alpha95 == 0) {
        // A cone of zero without a k means that all the values coincide, which is shown as an
        // infinite k.
        line += "   " + kName + " = \xE2\x88\x9E (identical " + what + "s)";
    }
    // The same upper limit as in drawsCircle, so the text explains why the circle is absent from
    // the drawing.
    if (*alpha95 >= 90) line += "   (no circle: " + alphaName + " \xE2\x89\xA5 90" + kDegree + ")";
    return line;
}

/// "D = 14.8°   I = 45.1°   " and the confidence.
std::string statisticsLine(double declination, double inclination, double n, const std::optional<double>& alpha95,
                           const std::optional<double>& k, bool kSingle) {
    return "D = " + degreesText(declination) + kDegree + "   I = " + degreesText(inclination) + kDegree + "   " +
           confidenceText(n, alpha95, k, kSingle, kAlpha95, "k");
}

LegendEntry entry(Symbol symbol, bool lower, std::string text) { return {symbol, lower, std::move(text)}; }

}  // namespace

// Builds the figure of one site as plain data; nothing is drawn until render. Identical directions
// become one symbol with a count.
Figure siteFigure(const SiteMeanRow& row) {
    Figure figure;
    figure.title.push_back("Site " + row.site + " \xC2\xB7 " + row.location + " \xC2\xB7 N = " + countText(row.n));
    figure.title.push_back(
        statisticsLine(row.declination, row.inclination, row.n, row.alpha95, row.k, true));
    std::vector<FigurePoint> points;
    for (const ListedDirection& d : row.directions)
        points.push_back({d.declination, static_cast<double>(d.inclination), Symbol::Direction, std::string(), 1});
    figure.points = mergedPoints(points);
    // With a single direction the cone is withheld, so drawCircle draws nothing, in line with the
    // title's "one direction" text.
    figure.means.push_back({row.declination, row.inclination, row.n > 1 ? row.alpha95 : std::nullopt, std::string()});
    figure.legend = {entry(Symbol::Direction, true, "direction, lower hemisphere"),
                     entry(Symbol::Direction, false, "direction, upper hemisphere"),
                     entry(Symbol::Mean, true, "site mean with its " + kAlpha95 + " circle"),
                     entry(Symbol::Mean, false, "the same, upper hemisphere")};
    return figure;
}

// Builds the figure of all site means with the collection's mean. The title counts every site, but
// only those of quality "g" are plotted.
Figure collectionFigure(const CollectionResult& result) {
    Figure figure;
    // The first site's location stands for the whole collection; without sites it stays empty.
    const std::string location = result.sites.empty() ? std::string() : result.sites.front().location;
    const FisherStatistics& mean = result.mean.direction;
    figure.title.push_back(location + " \xC2\xB7 site means \xC2\xB7 N = " + countText(mean.n));
    std::string counts = countText(static_cast<double>(result.sites.size())) +
                         (result.sites.size() == 1 ? " site" : " sites");
    // The sites that are not in the mean are found by subtraction: 12 sites with N = 10 give "12
    // sites, 2 left out".
    if (result.sites.size() > static_cast<std::size_t>(mean.n))
        counts += ", " + countText(static_cast<double>(result.sites.size()) - mean.n) + " left out";
    if (result.mean.reversed > 0)
        counts += ", " + countText(static_cast<double>(result.mean.reversed)) + " reversed brought to normal polarity";
    figure.title.push_back(counts);
    // With nothing averaged there are no statistics to print; the same test further down leaves
    // out the mean's symbol.
    if (mean.n > 0)
        figure.title.push_back("Mean: " + statisticsLine(mean.declination, mean.inclination, mean.n, mean.alpha95,
                                                         mean.k, false));
    std::vector<FigurePoint> points;
    for (const SiteMeanRow& site : result.sites) {
        if (site.resultQuality != "g") continue;
        FigurePoint point{site.declination, site.inclination, Symbol::Site, site.site, 1};
        // A reversed site is plotted at the opposite direction, so that it falls among the normal
        // ones, and its triangle shows that it was turned over.
        if (polarityOf(site) == "r") {
            const UnitDirection normal = antipode({site.declination, site.inclination});
            point = {normal.declination, normal.inclination, Symbol::Reversed, site.site, 1};
        }
        points.push_back(point);
    }
    figure.points = mergedPoints(points);
    if (mean.n > 0) figure.means.push_back({mean.declination, mean.inclination, mean.alpha95, std::string()});
    figure.legend = {entry(Symbol::Site, true, "site mean, lower hemisphere"),
                     entry(Symbol::Site, false, "site mean, upper hemisphere")};
    // Added in a pair, lower then upper, so that the two legend columns keep their hemispheres.
    if (result.mean.reversed > 0) {
        figure.legend.push_back(entry(Symbol::Reversed, true, "reversed, brought over (lower)"));
        figure.legend.push_back(entry(Symbol::Reversed, false, "reversed, brought over (upper)"));
    }
    figure.legend.push_back(entry(Symbol::Mean, true, "collection mean with its " + kAlpha95));
    figure.legend.push_back(entry(Symbol::Mean, false, "the same, upper hemisphere"));
    return figure;
}

// Turns a place on the globe into a direction as seen from the projection's centre, so that the
// net functions can draw it. The declination is the bearing from the centre and the inclination is
// 90 minus the angular distance. With the centre at 60 N, the north pole gets D = 0 and I = 60,
// being 30 degrees away. Beyond 90 degrees the inclination is negative.
UnitDirection projectedDirection(const PoleProjection& projection, double latitude, double longitude) {
    const double lat0 = projection.centreLatitude * kRadians, lon0 = projection.centreLongitude * kRadians;
    const double lat = latitude * kRadians, lon = longitude * kRadians;
    // The point, the centre c and the centre's local north and east, as unit vectors
    // (x towards longitude 0, y towards 90 E, z towards the north pole).
    const double p[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    const double c[3] = {std::cos(lat0) * std::cos(lon0), std::cos(lat0) * std::sin(lon0), std::sin(lat0)};
    // With the centre at the north pole this vector still exists and points towards the centre's
    // longitude plus 180, which is then the top of the net.
    const double north[3] = {-std::sin(lat0) * std::cos(lon0), -std::sin(lat0) * std::sin(lon0), std::cos(lat0)};
    const double east[3] = {-std::sin(lon0), std::cos(lon0), 0};
    const auto dot = [&](const double* a) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2]; };
    const double n = dot(north), e = dot(east);
    // atan2 of both components stays accurate near the centre, where an asin would lose digits,
    // and needs no clamp.
    return {std::atan2(e, n) / kRadians, std::atan2(dot(c), std::hypot(n, e)) / kRadians};
}

// Builds the net centred on the mean pole: projects the site poles, picks the extent from the
// farthest of them, then lays out graticule and labels to that extent. The extent must be known
// before any line is projected, as both the cut-off and the scale depend on it.
Figure polesFigure(const CollectionResult& result) {
    Figure figure;
    figure.compass = false;
    const std::string location = result.sites.empty() ? std::string() : result.sites.front().location;
    const FisherStatistics& pole = result.mean.pole;
    figure.title.push_back(location + " \xC2\xB7 virtual geomagnetic poles \xC2\xB7 N = " + countText(pole.n));
    const std::string kA95 = "A\xE2\x82\x89\xE2\x82\x85";
    if (pole.n > 0) {
        // A pole is kept in the same statistics type as a direction: its inclination is the
        // latitude and its declination the longitude.
        figure.title.push_back("Pole: " + degreesText(pole.inclination) + kDegree + " N, " +
                               degreesText(pole.declination) + kDegree + " E");
        figure.title.push_back(confidenceText(pole.n, pole.alpha95, pole.k, false, kA95, "K"));
    }
    PoleProjection projection;
    // Without a mean pole the net is centred on the first site's pole, so that there is still a
    // centre to project from.
    if (pole.n > 0) projection = {pole.inclination, pole.declination};
    else if (!result.sites.empty()) projection = {result.sites.front().poleLatitude, result.sites.front().poleLongitude};
    const bool atNorthPole = projection.centreLatitude >= 90;

    std::vector<FigurePoint> points;
    bool reversed = false, far = false;
    // The circle lies around the centre, so its radius is the distance it needs. A cone of 90
    // degrees or more is not drawn and asks for no room.
    double farthest = pole.alpha95 && *pole.alpha95 < 90 ? *pole.alpha95 : 0;
    for (const SiteMeanRow& site : result.sites) {
        if (site.resultQuality != "g") continue;
        const bool r = polarityOf(site) == "r";
        const UnitDirection vgp = r ? antipode({site.poleLongitude, site.poleLatitude})
                                    : UnitDirection{site.poleLongitude, site.poleLatitude};
        // Mind the order: a pole is stored as (longitude, latitude), whereas the projection takes
        // the latitude first.
        const UnitDirection d = projectedDirection(projection, vgp.inclination, vgp.declination);
        points.push_back({d.declination, d.inclination, r ? Symbol::Reversed : Symbol::Site, site.site, 1});
        reversed = reversed || r;
        far = far || d.inclination < 0;
        // 90 minus the inclination is the distance from the centre. It can reach 180, but the
        // extent is limited to 90, and poles beyond that appear as open symbols.
        farthest = std::max(farthest, 90 - d.inclination);
    }
    // The net reaches the least of 30, 40, ... 90 degrees that holds every VGP and the
    // A95 circle with a margin.
    figure.extent = std::clamp(std::ceil((farthest + 4) / 10) * 10, 30.0, 90.0);
    // A farthest distance of 26 gives an extent of 30, while 27 gives (27 + 4) / 10 = 3.1, rounded
    // up to 40. The note goes on the last title line; at least the first line exists, so back() is
    // valid.
    if (figure.extent < 90) figure.title.back() += "   (net to " + countText(figure.extent) + kDegree + " from the pole)";
    // least is the inclination at the primitive: with an extent of 40, anything below 50 lies
    // outside the net.
    const double scale = netScale(figure.extent), least = 90 - figure.extent;
    const auto netPoint = [&](const UnitDirection& d) {
        const NetPoint p = equalAreaPoint(d.declination, d.inclination);
        return NetPoint{p.x * scale, p.y * scale};
    };

    // Parallels every 10 degrees, meridians every 30: the parts within the net,
    // projected. A meridian's end on the primitive carries its label.
    const auto addLine = [&](const std::vector<std::pair<double, double>>& positions) {
        // Starts with one empty part, so that back() is valid from the first position on.
        std::vector<std::vector<NetPoint>> parts(1);
        for (const auto& [lat, lon] : positions) {
            const UnitDirection d = projectedDirection(projection, lat, lon);
            // Leaving the net ends the current part, so no chord is drawn across to the place
            // where the line comes back. Further positions outside add no more empty parts.
            if (d.inclination < least) {
                if (!parts.back().empty()) parts.emplace_back();
                continue;
            }
            parts.back().push_back(netPoint(d));
        }
        // Parts with fewer than two points are dropped, so front() and back() are valid for every
        // line in the graticule.
        for (std::vector<NetPoint>& part : parts)
            if (part.size() > 1) figure.graticule.push_back(std::move(part));
    };
    for (int lat = -80; lat <= 80; lat += 10) {
        std::vector<std::pair<double, double>> positions;
        // Both 0 and 360 are included, which closes a parallel that lies wholly inside the net.
        for (double lon = 0; lon <= 360; lon += 0.5) positions.emplace_back(lat, lon);
        addLine(positions);
    }
    for (int lon = 0; lon < 360; lon += 30) {
        std::vector<std::pair<double, double>> positions;
        // Meridians stop at 80 degrees north and south, so they do not crowd together at the
        // geographic poles. The fine step lets a line cut off by the net end within a quarter of a
        // degree of the primitive.
        for (double lat = -80; lat <= 80; lat += 0.25) positions.emplace_back(lat, lon);
        // The size before the call marks where this meridian's parts begin, as addLine appends to
        // the one list shared with the parallels.
        const std::size_t before = figure.graticule.size();
        addLine(positions);
        // The label at the end of the meridian's part that meets the primitive.
        for (std::size_t g = before; g < figure.graticule.size(); ++g) {
            for (const NetPoint& end : {figure.graticule[g].front(), figure.graticule[g].back()}) {
                const double r = std::hypot(end.x, end.y);
                // An end cut off by the net has a radius of about 0.99 or more, so a smaller one
                // means that the line stopped inside, at 80 degrees, and gets no label there. The
                // limit also rules out a division by zero below.
                if (r < 0.97) continue;
                // The end is moved out along its radius to 1.08, just beyond the primitive. After
                // one label the part is done, even if its other end meets the primitive too.
                figure.labels.push_back({{end.x / r * 1.08, end.y / r * 1.08}, countText(lon) + kDegree});
                break;
            }
        }
    }
    // The parallels' labels where they cross the centre's meridian below the centre.
    for (int lat = -80; lat <= 80; lat += 10) {
        const double lon = atNorthPole ? projection.centreLongitude + 180 : projection.centreLongitude;
        const UnitDirection d = projectedDirection(projection, lat, lon);
        // No label closer than 3 degrees to the primitive, where it would run into the edge, nor
        // within 3 degrees of the centre's latitude, where the pole's symbol stands.
        if (d.inclination < least + 3 || std::fabs(lat - projection.centreLatitude) < 3) continue;
        const NetPoint at = netPoint(d);
        figure.labels.push_back({{at.x + 0.055, at.y + 0.02}, countText(lat) + kDegree});
    }

    figure.points = mergedPoints(points);
    // The net is centred on the pole, so its symbol goes to the vertical direction, whatever its
    // latitude and longitude.
    if (pole.n > 0) figure.means.push_back({0, 90, pole.alpha95, std::string()});
    figure.legend = {entry(Symbol::Site, true, "site VGP")};
    // These entries appear only if such a symbol was plotted, which the loop over the sites has
    // recorded.
    if (reversed) figure.legend.push_back(entry(Symbol::Reversed, true, "reversed site VGP, antipode"));
    if (far) figure.legend.push_back(entry(Symbol::Site, false, "more than 90" + kDegree + " from the pole"));
    figure.legend.push_back(entry(Symbol::Mean, true, "pole with its " + kA95 + " circle"));
    return figure;
}

std::string figureSvg(const Figure& figure) { return render(drawingLibrary(), figure, false); }
std::string figurePdf(const Figure& figure) { return render(drawingLibrary(), figure, true); }

void releaseDrawingCaches() {
    // cairo keeps the fonts it has used (and fontconfig's patterns of them) until the
    // process ends; with every figure written and no cairo object left, they go.
    drawingLibrary().cairo_debug_reset_static_data();
}

// Writes one figure per row plus "sites" and "poles", each as SVG and PDF: 3 rows give 10 files.
// All figures are built and all names checked before any file is written. Returns the file names
// without the directory.
std::vector<std::string> writeFigures(FileSystem& files, const std::string& directory, SiteMeanSource& source,
                                      const ResultOptions& options, std::vector<std::string>& warnings,
                                      const OutputRule& rule) {
    const std::vector<SiteMeanRow>& rows = source.rows(warnings);
    const CollectionResult collection = collectionResult(rows, options.criteria, warnings);

    // Without cairo nothing is drawn: said before the directory is made.
    const CairoFunctions cairo = drawingLibrary();
    // Works on a copy, so that the source's data file can be added to the rule without changing
    // the caller's.
    OutputRule guarded = rule;
    guarded.dataFiles.push_back(source.dataFile());
    std::vector<std::pair<std::string, Figure>> figures;
    std::map<std::string, int> counts;
    // Each site name has its own counter starting at 1, so two rows of site A become "site-A-1"
    // and "site-A-2" and do not overwrite each other.
    for (const SiteMeanRow& row : rows)
        figures.emplace_back("site-" + row.site + "-" + numberText(++counts[row.site]), siteFigure(row));
    figures.emplace_back("sites", collectionFigure(collection));
    figures.emplace_back("poles", polesFigure(collection));
    // Every file is checked before the first is written: a refusal changes nothing.
    if (checkOutputFolder(files, directory, OutputKind::Figure, guarded))
        for (const auto& [name, figure] : figures)
            for (const char* ending : {".svg", ".pdf"})
                checkOutputFile(files, directory + "/" + name + ending, OutputKind::Figure, guarded);
    makeOutputFolder(files, directory, OutputKind::Figure, guarded);
    // A run that only checks ends here with an empty list, before anything is rendered.
    if (guarded.checkOnly) return {};

    std::vector<std::string> written;
    for (const auto& [name, figure] : figures) {
        // Each figure is rendered just before it is written, so only one file's bytes are held at
        // a time. If a later one fails, the files already written remain.
        writeOutputFile(files, directory + "/" + name + ".svg", OutputKind::Figure, render(cairo, figure, false),
                        guarded);
        writeOutputFile(files, directory + "/" + name + ".pdf", OutputKind::Figure, render(cairo, figure, true),
                        guarded);
        written.push_back(name + ".svg");
        written.push_back(name + ".pdf");
    }
    // By now render has destroyed every surface and context it made, which cairo requires before
    // its static data may be reset.
    cairo.cairo_debug_reset_static_data();
    return written;
}

}  // namespace vx
