// Publication figures of the site means: equal-area (Schmidt) nets with the listed
// directions, the mean and its alpha-95 circle; the collection's site means with their
// mean; the site VGPs with the pole. Drawn once with cairo, written as SVG and PDF.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/file_system.h"
#include "frame/output_rule.h"
#include "results/export_table.h"

namespace vx {

/// A point of the net: x towards east, y towards north, the primitive circle of radius 1.
struct NetPoint {
    double x = 0;
    double y = 0;
};

/// Lambert azimuthal equal-area projection of a direction (degrees): radius
/// sqrt(2) sin((90 - |I|) / 2) at azimuth D. Upper-hemisphere directions (I < 0) are
/// drawn where their lower-hemisphere reflection falls, as the analysis screen does.
NetPoint equalAreaPoint(double declination, double inclination);

/// A point of the small circle of angular radius alpha (degrees) about a direction.
struct CirclePoint {
    NetPoint at;
    bool lower = true;  // in the lower hemisphere (I >= 0)
};

/// The small circle of angular radius alpha about the direction (D, I), all in degrees,
/// as count + 1 points on the sphere projected (the last one is the first again).
std::vector<CirclePoint> confidenceCircle(double declination, double inclination, double alpha, int count);

/// The page of a figure, in points, and where the net lies on it (the legend below it).
inline constexpr double kFigureWidth = 420, kFigureHeight = 560;
inline constexpr double kNetCentreX = 210, kNetCentreY = 300, kNetRadius = 175;

/// Where a net point lands on the page (y downwards).
NetPoint pagePoint(NetPoint point);

/// The factor a net's points are drawn at when its primitive stands at `extent`
/// degrees from the centre (1 for the hemisphere, 90): the pole figure zooms in on
/// VGPs that lie close together, keeping the projection equal-area.
double netScale(double extent);

/// The radii (net units) of the ticks along the two axes of a net whose primitive
/// stands `extent` degrees from its centre: every 10 degrees of distance from the
/// centre (for directions, of inclination 10 to 80).
std::vector<double> axisTickRadii(double extent = 90);

/// The marks a figure draws. Each is filled in the lower hemisphere, open in the upper.
enum class Symbol {
    Direction,  // a listed direction: a small circle
    Site,       // a site mean or a site's VGP: a circle
    Reversed,   // a reversed site mean or VGP brought to normal polarity: a triangle
    Mean,       // a mean: a square in dark red, with its alpha-95 circle
};

/// A point of the net, drawn once however many stand there (count).
struct FigurePoint {
    double declination = 0, inclination = 0;  // degrees
    Symbol symbol = Symbol::Site;
    std::string label;  // beside it (empty: none)
    int count = 1;      // identical points it stands for
};
struct FigureMean {
    double declination = 0, inclination = 0;  // degrees
    std::optional<double> alpha95;  // the circle; none when empty, 0 or 90 degrees and more
    std::string label;
};
struct LegendEntry {
    Symbol symbol = Symbol::Site;
    bool lower = true;
    std::string text;
};
/// A text on the net (a graticule's label), centred on a point.
struct NetLabel {
    NetPoint at;
    std::string text;
};
struct Figure {
    std::vector<std::string> title;  // lines
    bool compass = true;             // N, E, S, W at the primitive
    double extent = 90;              // degrees from the centre to the primitive
    std::vector<std::vector<NetPoint>> graticule;  // lines drawn thin and grey
    std::vector<NetLabel> labels;
    std::vector<FigurePoint> points;
    std::vector<FigureMean> means;
    std::vector<LegendEntry> legend;
};

/// The points with identical position and symbol merged into one, their labels joined
/// and counted. Beyond kMostLabelled points the site labels would cover one another:
/// only the counts stay.
inline constexpr std::size_t kMostLabelled = 8;
std::vector<FigurePoint> mergedPoints(const std::vector<FigurePoint>& points);

/// The figure of one table row: its directions, its mean and alpha-95 circle, a title
/// with the site key, the collection code, N, D, I, alpha-95 and k (and why there is
/// no circle when there is none).
Figure siteFigure(const SiteMeanRow& row);
/// The site means of the collection result (reversed ones brought to normal polarity
/// and marked) with the collection mean and its alpha-95.
Figure collectionFigure(const CollectionResult& result);

/// The projection of the VGP figure: equal-area, centred on the pole, the page's up
/// towards the geographic north (towards longitude lon0 + 180 when the pole is the
/// geographic north pole itself). A position (latitude, longitude, degrees) becomes a
/// direction whose inclination is 90 minus its distance from the centre, so that the
/// net's own projection draws it: points farther than 90 degrees come out in the upper
/// hemisphere.
struct PoleProjection {
    double centreLatitude = 90, centreLongitude = 0;
};
UnitDirection projectedDirection(const PoleProjection& projection, double latitude, double longitude);
/// The site VGPs (reversed ones as their antipodes, marked) and the pole with its A95
/// circle, on a graticule of 10-degree parallels and 30-degree meridians; the net
/// reaches 30, 40, ... 90 degrees from the pole, the least that holds every VGP.
Figure polesFigure(const CollectionResult& result);

/// The figure as SVG and as PDF file contents, from one drawing.
std::string figureSvg(const Figure& figure);
std::string figurePdf(const Figure& figure);

/// Gives back what cairo keeps for the process (its font caches); only when no cairo
/// drawing is under way.
void releaseDrawingCaches();

/// --figures: for each row "site-<key>-<n>.svg" and ".pdf" (n counts the rows of one
/// site key), "sites.svg" / "sites.pdf" (the collection's site means and mean) and
/// "poles.svg" / "poles.pdf" (the VGPs and the pole), written into directory (created
/// when missing) under the output rule (the data file added to those it protects),
/// every file checked before the first is written. Returns the names written.
std::vector<std::string> writeFigures(FileSystem& files, const std::string& directory, SiteMeanSource& source,
                                      const ResultOptions& options, std::vector<std::string>& warnings,
                                      const OutputRule& rule = {});

}  // namespace vx
