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
#include "results/cairo_functions.h"

namespace vx {

namespace {

constexpr double kRadians = std::numbers::pi / 180;

// Marks, in points.
constexpr double kDirectionRadius = 3.2, kMeanHalfSide = 4.5, kLineWidth = 0.8;
constexpr double kTickLength = 6, kCardinalTickLength = 11;
constexpr double kTitleTop = 34, kTitleLineHeight = 20;
// The mean and its circle stand out in dark red (and by their shape in grey).
constexpr double kMeanRed = 0.7, kMeanGreen = 0.05, kMeanBlue = 0.05;

std::string degreesText(double value) {
    const std::string text = formatNumber(value, kFixedFormat, Precision::Double);
    return text.substr(text.find_first_not_of(' '));
}

std::string countText(double n) { return numberText(n); }

struct Surface {
    const CairoFunctions& cairo;
    cairo_surface_t* surface;
    ~Surface() { cairo.cairo_surface_destroy(surface); }
};
struct Context {
    const CairoFunctions& cairo;
    cairo_t* cr;
    ~Context() { cairo.cairo_destroy(cr); }
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void failOn(const CairoFunctions& cairo, cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS)
        throw RunFailure(std::string("Cannot draw the figure: ") + cairo.cairo_status_to_string(status));
}

void moveTo(const CairoFunctions& cairo, cairo_t* cr, NetPoint net) {
    const NetPoint at = pagePoint(net);
    cairo.cairo_move_to(cr, at.x, at.y);
}

void lineTo(const CairoFunctions& cairo, cairo_t* cr, NetPoint net) {
    const NetPoint at = pagePoint(net);
    cairo.cairo_line_to(cr, at.x, at.y);
}

/// Text centred on (x, y).
void centredText(const CairoFunctions& cairo, cairo_t* cr, double x, double y, const std::string& text) {
    cairo_text_extents_t extents;
    cairo.cairo_text_extents(cr, text.c_str(), &extents);
    cairo.cairo_move_to(cr, x - extents.width / 2 - extents.x_bearing, y - extents.height / 2 - extents.y_bearing);
    cairo.cairo_show_text(cr, text.c_str());
}

/// Primitive circle, ticks every 10 degrees of azimuth, the centre cross and N/E/S/W.
void drawNet(const CairoFunctions& cairo, cairo_t* cr) {
    cairo.cairo_set_source_rgb(cr, 0, 0, 0);
    cairo.cairo_set_line_width(cr, kLineWidth * 1.5);
    cairo.cairo_new_path(cr);
    cairo.cairo_arc(cr, kNetCentreX, kNetCentreY, kNetRadius, 0, 2 * std::numbers::pi);
    cairo.cairo_stroke(cr);
    cairo.cairo_set_line_width(cr, kLineWidth);
    for (int azimuth = 0; azimuth < 360; azimuth += 10) {
        const double a = azimuth * kRadians;
        const double length = azimuth % 90 == 0 ? kCardinalTickLength : kTickLength;
        const double sx = std::sin(a), sy = -std::cos(a);
        cairo.cairo_move_to(cr, kNetCentreX + sx * kNetRadius, kNetCentreY + sy * kNetRadius);
        cairo.cairo_line_to(cr, kNetCentreX + sx * (kNetRadius - length), kNetCentreY + sy * (kNetRadius - length));
    }
    cairo.cairo_move_to(cr, kNetCentreX - 5, kNetCentreY);
    cairo.cairo_line_to(cr, kNetCentreX + 5, kNetCentreY);
    cairo.cairo_move_to(cr, kNetCentreX, kNetCentreY - 5);
    cairo.cairo_line_to(cr, kNetCentreX, kNetCentreY + 5);
    cairo.cairo_stroke(cr);

    cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo.cairo_set_font_size(cr, 13);
    const double gap = kNetRadius + 12;
    centredText(cairo, cr, kNetCentreX, kNetCentreY - gap, "N");
    centredText(cairo, cr, kNetCentreX + gap, kNetCentreY, "E");
    centredText(cairo, cr, kNetCentreX, kNetCentreY + gap, "S");
    centredText(cairo, cr, kNetCentreX - gap, kNetCentreY, "W");
}

void drawDirection(const CairoFunctions& cairo, cairo_t* cr, const ListedDirection& direction) {
    const NetPoint at = pagePoint(equalAreaPoint(direction.declination, direction.inclination));
    cairo.cairo_new_path(cr);
    cairo.cairo_arc(cr, at.x, at.y, kDirectionRadius, 0, 2 * std::numbers::pi);
    if (direction.inclination >= 0) {
        cairo.cairo_set_source_rgb(cr, 0, 0, 0);
        cairo.cairo_fill_preserve(cr);
    } else {
        cairo.cairo_set_source_rgb(cr, 1, 1, 1);
        cairo.cairo_fill_preserve(cr);
        cairo.cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo.cairo_set_line_width(cr, kLineWidth);
    cairo.cairo_stroke(cr);
}

/// The alpha-95 circle: solid in the lower hemisphere, dashed in the upper one.
void drawCircle(const CairoFunctions& cairo, cairo_t* cr, const FigureMean& mean) {
    if (!(mean.alpha95 > 0)) return;
    const std::vector<CirclePoint> points = confidenceCircle(mean.declination, mean.inclination, mean.alpha95, 360);
    cairo.cairo_set_source_rgb(cr, kMeanRed, kMeanGreen, kMeanBlue);
    cairo.cairo_set_line_width(cr, kLineWidth * 1.2);
    std::size_t start = 0;
    while (start + 1 < points.size()) {
        const bool lower = points[start].lower;
        std::size_t end = start + 1;
        while (end + 1 < points.size() && points[end].lower == lower) ++end;
        cairo.cairo_new_path(cr);
        moveTo(cairo, cr, points[start].at);
        for (std::size_t i = start + 1; i <= end; ++i) lineTo(cairo, cr, points[i].at);
        const double dashes[] = {4, 3};
        cairo.cairo_set_dash(cr, dashes, lower ? 0 : 2, 0);
        cairo.cairo_stroke(cr);
        start = end;
    }
    cairo.cairo_set_dash(cr, nullptr, 0, 0);
}

/// The mean: a square, filled in the lower hemisphere, open in the upper one.
void drawMean(const CairoFunctions& cairo, cairo_t* cr, const FigureMean& mean) {
    drawCircle(cairo, cr, mean);
    const NetPoint at = pagePoint(equalAreaPoint(mean.declination, mean.inclination));
    cairo.cairo_new_path(cr);
    cairo.cairo_rectangle(cr, at.x - kMeanHalfSide, at.y - kMeanHalfSide, 2 * kMeanHalfSide, 2 * kMeanHalfSide);
    if (mean.inclination >= 0) {
        cairo.cairo_set_source_rgb(cr, kMeanRed, kMeanGreen, kMeanBlue);
        cairo.cairo_fill_preserve(cr);
    } else {
        cairo.cairo_set_source_rgb(cr, 1, 1, 1);
        cairo.cairo_fill_preserve(cr);
        cairo.cairo_set_source_rgb(cr, kMeanRed, kMeanGreen, kMeanBlue);
    }
    cairo.cairo_set_line_width(cr, kLineWidth * 1.2);
    cairo.cairo_stroke(cr);
    if (!mean.label.empty()) {
        cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo.cairo_set_font_size(cr, 9);
        cairo.cairo_set_source_rgb(cr, 0, 0, 0);
        cairo.cairo_move_to(cr, at.x + kMeanHalfSide + 2, at.y - kMeanHalfSide - 1);
        cairo.cairo_show_text(cr, mean.label.c_str());
    }
}

void drawFigure(const CairoFunctions& cairo, cairo_t* cr, const Figure& figure) {
    cairo.cairo_set_source_rgb(cr, 1, 1, 1);
    cairo.cairo_paint(cr);
    cairo.cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo.cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo.cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < figure.title.size(); ++i) {
        cairo.cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               i == 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo.cairo_set_font_size(cr, i == 0 ? 15 : 12);
        centredText(cairo, cr, kFigureWidth / 2, kTitleTop + kTitleLineHeight * static_cast<double>(i), figure.title[i]);
    }
    drawNet(cairo, cr);
    for (const ListedDirection& direction : figure.directions) drawDirection(cairo, cr, direction);
    for (const FigureMean& mean : figure.means) drawMean(cairo, cr, mean);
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

std::string render(const CairoFunctions& cairo, const Figure& figure, bool pdf) {
    std::string bytes;
    {
        cairo_surface_t* const created =
            pdf ? cairo.cairo_pdf_surface_create_for_stream(appendBytes, &bytes, kFigureWidth, kFigureHeight)
                : cairo.cairo_svg_surface_create_for_stream(appendBytes, &bytes, kFigureWidth, kFigureHeight);
        Surface surface{cairo, created};
        failOn(cairo, cairo.cairo_surface_status(surface.surface));
        if (pdf) cairo.cairo_pdf_surface_set_metadata(surface.surface, CAIRO_PDF_METADATA_CREATOR, figureCreator().c_str());
        {
            Context context{cairo, cairo.cairo_create(surface.surface)};
            drawFigure(cairo, context.cr, figure);
            failOn(cairo, cairo.cairo_status(context.cr));
        }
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

std::vector<CirclePoint> confidenceCircle(double declination, double inclination, double alpha, int count) {
    const double d = declination * kRadians, i = inclination * kRadians, a = alpha * kRadians;
    // The direction m and two unit vectors at right angles to it and to each other:
    // e1 towards steeper inclination, e2 towards greater declination.
    const double m[3] = {std::cos(i) * std::cos(d), std::cos(i) * std::sin(d), std::sin(i)};
    const double e1[3] = {-std::sin(i) * std::cos(d), -std::sin(i) * std::sin(d), std::cos(i)};
    const double e2[3] = {-std::sin(d), std::cos(d), 0};
    std::vector<CirclePoint> points;
    for (int k = 0; k <= count; ++k) {
        const double t = 2 * std::numbers::pi * (k % count) / count;
        double v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = std::cos(a) * m[c] + std::sin(a) * (std::cos(t) * e1[c] + std::sin(t) * e2[c]);
        const double pointInclination = std::asin(std::clamp(v[2], -1.0, 1.0)) / kRadians;
        const double pointDeclination = std::atan2(v[1], v[0]) / kRadians;
        points.push_back({equalAreaPoint(pointDeclination, pointInclination), pointInclination >= 0});
    }
    return points;
}

NetPoint pagePoint(NetPoint point) {
    return {kNetCentreX + kNetRadius * point.x, kNetCentreY - kNetRadius * point.y};
}

Figure siteFigure(const SiteMeanRow& row) {
    Figure figure;
    figure.title.push_back("Site " + row.site + " \xC2\xB7 " + row.location + " \xC2\xB7 N = " + countText(row.n));
    std::string values = "D = " + degreesText(row.declination) + "\xC2\xB0   I = " + degreesText(row.inclination) +
                         "\xC2\xB0   \xCE\xB1\xE2\x82\x89\xE2\x82\x85 = " + degreesText(row.alpha95) + "\xC2\xB0";
    if (row.k) {
        const std::string k = formatNumber(*row.k, "#########.#", Precision::Single);
        values += "   k = " + k.substr(k.find_first_not_of(' '));
    }
    figure.title.push_back(values);
    figure.directions = row.directions;
    figure.means.push_back({row.declination, row.inclination, row.alpha95, std::string()});
    return figure;
}

Figure collectionFigure(const std::vector<SiteMeanRow>& rows) {
    Figure figure;
    const std::string location = rows.empty() ? std::string() : rows.front().location;
    figure.title.push_back(location + " \xC2\xB7 site means");
    figure.title.push_back(countText(static_cast<double>(rows.size())) + " means with their \xCE\xB1\xE2\x82\x89\xE2\x82\x85 circles");
    for (const SiteMeanRow& row : rows) figure.means.push_back({row.declination, row.inclination, row.alpha95, row.site});
    return figure;
}

std::string figureSvg(const Figure& figure) { return render(drawingLibrary(), figure, false); }
std::string figurePdf(const Figure& figure) { return render(drawingLibrary(), figure, true); }

void releaseDrawingCaches() {
    // cairo keeps the fonts it has used (and fontconfig's patterns of them) until the
    // process ends; with every figure written and no cairo object left, they go.
    drawingLibrary().cairo_debug_reset_static_data();
}

std::vector<std::string> writeFigures(FileSystem& files, const std::string& directory, const std::string& dataFile,
                                      std::vector<std::string>& warnings, const OutputRule& rule) {
    const MeanSources sources = readMeanSources(files, dataFile);
    if (sources.means.empty()) throw RunFailure(dataFile + ": no \"MED\" record (no mean has been kept in it)");
    const std::vector<SiteMeanRow> rows = siteMeanRows(sources, dataFile, warnings);
    if (rows.empty()) throw RunFailure(dataFile + ": no \"MED\" record gives a row");

    // Without cairo nothing is drawn: said before the directory is made.
    const CairoFunctions cairo = drawingLibrary();
    OutputRule guarded = rule;
    guarded.dataFiles.push_back(dataFile);
    std::vector<std::pair<std::string, Figure>> figures;
    std::map<std::string, int> counts;
    for (const SiteMeanRow& row : rows)
        figures.emplace_back("site-" + row.site + "-" + numberText(++counts[row.site]), siteFigure(row));
    figures.emplace_back("sites", collectionFigure(rows));
    // Every file is checked before the first is written: a refusal changes nothing.
    if (checkOutputFolder(files, directory, OutputKind::Figure, guarded))
        for (const auto& [name, figure] : figures)
            for (const char* ending : {".svg", ".pdf"})
                checkOutputFile(files, directory + "/" + name + ending, OutputKind::Figure, guarded);
    makeOutputFolder(files, directory, OutputKind::Figure);

    std::vector<std::string> written;
    for (const auto& [name, figure] : figures) {
        writeOutputFile(files, directory + "/" + name + ".svg", OutputKind::Figure, render(cairo, figure, false),
                        guarded);
        writeOutputFile(files, directory + "/" + name + ".pdf", OutputKind::Figure, render(cairo, figure, true),
                        guarded);
        written.push_back(name + ".svg");
        written.push_back(name + ".pdf");
    }
    cairo.cairo_debug_reset_static_data();
    return written;
}

}  // namespace vx
