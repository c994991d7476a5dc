// Publication figures of the site means: equal-area (Schmidt) nets with the listed
// directions, the mean and its alpha-95 circle, drawn once with cairo and written as
// SVG and PDF.
#pragma once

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

/// The page of a figure, in points, and where the net lies on it.
inline constexpr double kFigureWidth = 420, kFigureHeight = 500;
inline constexpr double kNetCentreX = 210, kNetCentreY = 290, kNetRadius = 175;

/// Where a net point lands on the page (y downwards).
NetPoint pagePoint(NetPoint point);

/// What one figure shows: a title and marks on the net.
struct FigureMean {
    double declination = 0, inclination = 0, alpha95 = 0;  // degrees
    std::string label;  // written beside the mean (empty: none)
};
struct Figure {
    std::vector<std::string> title;  // lines
    std::vector<ListedDirection> directions;
    std::vector<FigureMean> means;
};

/// The figure of one table row: its directions, its mean and alpha-95 circle, a title
/// with the site key, the collection code, N, D, I, alpha-95 and k.
Figure siteFigure(const SiteMeanRow& row);
/// All the rows' means with their circles, each labelled with its site key.
Figure collectionFigure(const std::vector<SiteMeanRow>& rows);

/// The figure as SVG and as PDF file contents, from one drawing.
std::string figureSvg(const Figure& figure);
std::string figurePdf(const Figure& figure);

/// Gives back what cairo keeps for the process (its font caches); only when no cairo
/// drawing is under way.
void releaseDrawingCaches();

/// --figures: for each row "site-<key>-<n>.svg" and ".pdf" (n counts the rows of one
/// site key), and "sites.svg" / "sites.pdf", written into directory (created when
/// missing) under the output rule (the data file added to those it protects), every
/// file checked before the first is written. Returns the names written.
std::vector<std::string> writeFigures(FileSystem& files, const std::string& directory, const std::string& dataFile,
                                      std::vector<std::string>& warnings, const OutputRule& rule = {});

}  // namespace vx
