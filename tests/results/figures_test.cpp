// The figures: where the equal-area net puts known directions, the alpha-95 circle as
// a small circle on the sphere, and the SVG and PDF files opened by other programs
// and looked at.
#include "results/figures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "frame/failure.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

constexpr double kRad = std::numbers::pi / 180;

TEST(EqualArea, KnownDirectionsLandWhereTheNetPutsThem) {
    struct Case {
        double d, i, x, y;
    };
    const double s = std::sqrt(2.0);
    const Case cases[] = {
        {0, 90, 0, 0},                                     // straight down: the centre
        {0, 0, 0, 1},                                      // north on the horizontal: the top
        {90, 0, 1, 0},                                     // east: the right
        {180, 30, 0, -s * std::sin(30 * kRad)},            // south, 30 down
        {270, -60, -s * std::sin(15 * kRad), 0},           // west, upward: where its reflection falls
        {45, 45, s * std::sin(22.5 * kRad) * std::sqrt(0.5), s * std::sin(22.5 * kRad) * std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        const NetPoint p = equalAreaPoint(c.d, c.i);
        EXPECT_NEAR(c.x, p.x, 1e-12) << c.d << "/" << c.i;
        EXPECT_NEAR(c.y, p.y, 1e-12) << c.d << "/" << c.i;
    }
    // Equal area: the cap of directions steeper than I covers the disc of radius r,
    // so r^2 = 1 - sin I (the cap's area over the hemisphere's).
    for (double i = 0; i <= 90; i += 7.5) {
        const NetPoint p = equalAreaPoint(123, i);
        EXPECT_NEAR(1 - std::sin(i * kRad), p.x * p.x + p.y * p.y, 1e-12) << i;
    }
    EXPECT_EQ(kNetCentreX + kNetRadius, pagePoint({1, 0}).x);
    EXPECT_EQ(kNetCentreY - kNetRadius, pagePoint({0, 1}).y);
}

/// The direction a point of the net stands for, with its hemisphere, as a unit vector.
std::array<double, 3> directionOf(const CirclePoint& point) {
    const double r = std::hypot(point.at.x, point.at.y);
    const double d = std::atan2(point.at.x, point.at.y);
    double i = std::numbers::pi / 2 - 2 * std::asin(std::min(1.0, r / std::sqrt(2.0)));
    if (!point.lower) i = -i;
    return {std::cos(i) * std::cos(d), std::cos(i) * std::sin(d), std::sin(i)};
}

TEST(ConfidenceCircle, EveryPointLiesAlphaFromTheMean) {
    struct Case {
        double d, i, alpha;
    };
    // Steep, middle, across the horizontal (part of the circle upward), upward mean.
    for (const Case c : {Case{0, 90, 10}, Case{0, 45, 10}, Case{90, 5, 10}, Case{200, -40, 25}, Case{350, 60, 2}}) {
        const std::vector<CirclePoint> points = confidenceCircle(c.d, c.i, c.alpha, 72);
        ASSERT_EQ(73u, points.size());
        EXPECT_NEAR(points.front().at.x, points.back().at.x, 1e-12);
        const std::array<double, 3> m = {std::cos(c.i * kRad) * std::cos(c.d * kRad),
                                         std::cos(c.i * kRad) * std::sin(c.d * kRad), std::sin(c.i * kRad)};
        bool upper = false, lower = false;
        for (const CirclePoint& point : points) {
            const std::array<double, 3> v = directionOf(point);
            EXPECT_NEAR(std::cos(c.alpha * kRad), m[0] * v[0] + m[1] * v[1] + m[2] * v[2], 1e-9)
                << c.d << "/" << c.i;
            (point.lower ? lower : upper) = true;
        }
        EXPECT_EQ(c.i - c.alpha < 0, upper) << c.d << "/" << c.i;
        EXPECT_EQ(c.i + c.alpha > 0, lower) << c.d << "/" << c.i;
    }
}

TEST(ConfidenceCircle, ExtentAlongTheMeridianAndAboutTheVertical) {
    // About the vertical: a ring of radius sqrt(2) sin(alpha / 2).
    for (const CirclePoint& p : confidenceCircle(0, 90, 10, 36))
        EXPECT_NEAR(std::sqrt(2.0) * std::sin(5 * kRad), std::hypot(p.at.x, p.at.y), 1e-12);
    // About 0/45: from inclination 35 to 55 along the meridian, not a circle on the page
    // (its two halves along the meridian differ).
    double top = -1, bottom = 1;
    for (const CirclePoint& p : confidenceCircle(0, 45, 10, 3600)) {
        top = std::max(top, p.at.y);
        bottom = std::min(bottom, p.at.y);
    }
    EXPECT_NEAR(equalAreaPoint(0, 35).y, top, 1e-9);
    EXPECT_NEAR(equalAreaPoint(0, 55).y, bottom, 1e-9);
    const double centre = equalAreaPoint(0, 45).y;
    EXPECT_GT(std::fabs((top - centre) - (centre - bottom)), 1e-3);
}

// --- files ---

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    /// The darkest level (0 black, 255 white) of the pixels within 1 pixel of (x, y).
    int darkestNear(double x, double y) const {
        int darkest = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                const unsigned char* c = &rgb[3 * (static_cast<std::size_t>(py) * width + px)];
                darkest = std::min(darkest, (c[0] + c[1] + c[2]) / 3);
            }
        return darkest;
    }
};

Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) throw std::runtime_error("cannot read " + path);
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // Transparent parts come out white.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture.rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + path);
    return picture;
}

const std::string kData = crlf({
    "COL,PA,1,Teste",
    "SIT,12,15,6,85,-23,15,30,-47,5,0,760.04,1.25",
    "BLO,12,1,10,5,3,45.56,12.34,7",
    "AMO,3a,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,350,-20,1.5,\"30,40\"",
    "DIR,10,45,2.1,\"0,20\"",
    "AMO,3b,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,20,50,3,\"0,30\"",
    "AMO,3c,1.5,2.25,x,y,1,2,z,3,4",
    "DIR,15,40,4,\"300\"",
    "\"MED\" 14.8,45.1 9.300000000000001 \"12-3a(0-20),12-3b(0-30),12-3c(300-300)\"",
    "\"MED\" 350,-20 1.5 \"12-3a(30-40)\"",
    "SIT,14,1,1,90,-1,0,0,-2,0,0,0,0",
    "BLO,14,1,2,3,4,5,6,7",
    "AMO,2a,1,2,x,y,1,2,z,3,4",
    "DIR,100,-30,5.5,\"0,100\"",
    "DIR,110,-35,2.5,\"100,200\"",
    "\"MED\" 104.9,-32.6 21.5 \"14-2a(0-100),14-2a(100-200)\"",
});

TEST(Figures, FilesOpenAndShowTheDirectionsTheMeanAndItsCircle) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    NativeFileSystem files;
    std::vector<std::string> warnings;
    const std::string out = dir.file("figuras");
    SiteMeanSource source(files, dir.file("dados.txt"), TextEncoding::Cp850);
    const std::vector<std::string> names = writeFigures(files, out, source, {}, warnings);
    // Site 12's older mean stays out of the collection's.
    EXPECT_EQ(std::vector<std::string>(
                  {"site 12 has 2 differing \"MED\" records; the first, line 11, enters the collection mean"}),
              warnings);
    EXPECT_EQ(std::vector<std::string>({"site-12-1.svg", "site-12-1.pdf", "site-12-2.svg", "site-12-2.pdf",
                                        "site-14-1.svg", "site-14-1.pdf", "sites.svg", "sites.pdf", "poles.svg",
                                        "poles.pdf"}),
              names);
    EXPECT_EQ(0u, readFile(out + "/site-12-1.pdf").find("%PDF-"));
    EXPECT_NE(std::string::npos, readFile(out + "/site-12-1.svg").find("<svg"));

#ifdef _WIN32
    GTEST_SKIP() << "not applicable on Windows: the figures are rendered for the check by rsvg-convert and "
                    "pdftoppm, programs of the build machine";
#endif
    // Rendered by other programs at 72 dpi, one pixel per point of the page.
    const std::string svgPng = dir.file("svg.png"), pdfPng = dir.file("pdf");
    ASSERT_EQ(0, std::system(("rsvg-convert --dpi-x 72 --dpi-y 72 -o '" + svgPng + "' '" + out +
                              "/site-12-1.svg'").c_str()));
    ASSERT_EQ(0, std::system(("pdftoppm -r 72 -png -singlefile '" + out + "/site-12-1.pdf' '" + pdfPng + "'").c_str()));
    for (const std::string& path : {svgPng, pdfPng + ".png"}) {
        SCOPED_TRACE(path);
        const Picture picture = readPng(path);
        ASSERT_NEAR(kFigureWidth, picture.width, 1);
        ASSERT_NEAR(kFigureHeight, picture.height, 1);
        const auto at = [&](NetPoint net) { return picture.darkestNear(pagePoint(net).x, pagePoint(net).y); };
        // The four listed directions of the mean (3a first step, 3b, 3c) and the mean.
        for (const auto& [d, i] : {std::pair{10.0, 45.0}, {20.0, 50.0}, {15.0, 40.0}})
            EXPECT_LT(at(equalAreaPoint(d, i)), 100) << d << "/" << i;
        EXPECT_LT(at(equalAreaPoint(14.848, 45.07)), 160);
        // The circle, at its north and south ends along the mean's declination, and east of it.
        for (const CirclePoint& p : confidenceCircle(14.848, 45.07, 9.267, 4))
            EXPECT_LT(at(p.at), 200) << p.at.x << "," << p.at.y;
        // The primitive circle and the empty net inside it.
        EXPECT_LT(at({std::sqrt(0.5), -std::sqrt(0.5)}), 100);
        EXPECT_EQ(255, at({-0.5, -0.4}));
        // The unlisted upward direction of 3a is not drawn.
        EXPECT_EQ(255, at(equalAreaPoint(350, -20)));
        // A title.
        int dark = 255;
        for (double x = 60; x < kFigureWidth - 60; x += 1) dark = std::min(dark, picture.darkestNear(x, 34));
        EXPECT_LT(dark, 100);
    }

    // A second run replaces every file.
    SiteMeanSource again(files, dir.file("dados.txt"), TextEncoding::Cp850);
    EXPECT_EQ(names, writeFigures(files, out, again, {}, warnings));
}

TEST(Figures, DirectoryThatCannotBeMadeIsAFailure) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    writeFile(dir.file("plain"), "x");
    NativeFileSystem files;
    std::vector<std::string> warnings;
    SiteMeanSource source(files, dir.file("dados.txt"), TextEncoding::Cp850);
    EXPECT_THROW(writeFigures(files, dir.file("plain"), source, {}, warnings), RunFailure);
    EXPECT_THROW(writeFigures(files, dir.file("a/b"), source, {}, warnings), RunFailure);
}

// --- What the figures say and show ---

/// The picture of an SVG figure rendered by rsvg-convert at one pixel per point.
Picture rendered(const TempDir& dir, const std::string& svg) {
    writeFile(dir.file("f.svg"), svg);
    const std::string png = dir.file("f.png");
    if (std::system(("rsvg-convert --dpi-x 72 --dpi-y 72 -o '" + png + "' '" + dir.file("f.svg") + "'").c_str()) != 0)
        throw std::runtime_error("rsvg-convert failed");
    return readPng(png);
}

int darkestAt(const Picture& picture, NetPoint net) {
    const NetPoint at = pagePoint(net);
    return picture.darkestNear(at.x, at.y);
}

SiteMeanRow rowWith(double n, std::optional<double> alpha95, std::optional<double> k) {
    SiteMeanRow row;
    row.site = "7";
    row.location = "PA";
    row.n = n;
    row.declination = 30;
    row.inclination = 45;
    row.alpha95 = alpha95;
    row.k = k;
    for (int i = 0; i < static_cast<int>(n); ++i) row.directions.push_back({30, 45});
    return row;
}

std::string titleOf(const Figure& figure) {
    std::string text;
    for (const std::string& line : figure.title) text += line + "\n";
    return text;
}

TEST(Figures, DegenerateMeansDrawNoCircleAndTheTitleSaysWhy) {
    struct Case {
        const char* what;
        SiteMeanRow row;
        const char* said;
    };
    const Case cases[] = {
        {"one direction", rowWith(1, std::nullopt, std::nullopt),
         "(one direction: no \xCE\xB1\xE2\x82\x89\xE2\x82\x85, no k)"},
        {"identical directions", rowWith(3, 0.0, std::nullopt), "k = \xE2\x88\x9E (identical directions)"},
        {"alpha-95 of 180", rowWith(2, 180.0, 1.2), "(no circle: \xCE\xB1\xE2\x82\x89\xE2\x82\x85 \xE2\x89\xA5 90\xC2\xB0)"},
        {"alpha-95 of 90", rowWith(2, 90.0, 1.5), "(no circle: "},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Figure figure = siteFigure(c.row);
        EXPECT_NE(std::string::npos, titleOf(figure).find(c.said)) << titleOf(figure);
        EXPECT_EQ(std::string::npos, titleOf(figure).find("E+")) << titleOf(figure);
        EXPECT_EQ(std::string::npos, titleOf(figure).find('%')) << titleOf(figure);
#ifndef _WIN32
        // Nothing where a circle of 180 degrees would shrink to a dot (the antipode,
        // drawn at its reflection), nor on the circle of 10 degrees about the mean.
        const Picture picture = rendered(dir, figureSvg(figure));
        EXPECT_EQ(255, darkestAt(picture, equalAreaPoint(210, -45)));
        for (const CirclePoint& p : confidenceCircle(30, 45, 12, 8)) EXPECT_EQ(255, darkestAt(picture, p.at));
        EXPECT_LT(darkestAt(picture, equalAreaPoint(30, 45)), 100);  // the mean itself
#endif
    }
    // A true cone has its circle.
    const Figure withCircle = siteFigure(rowWith(4, 12.0, 60.0));
    EXPECT_NE(std::string::npos, titleOf(withCircle).find("k = 60")) << titleOf(withCircle);
#ifndef _WIN32
    const Picture picture = rendered(dir, figureSvg(withCircle));
    for (const CirclePoint& p : confidenceCircle(30, 45, 12, 8)) EXPECT_LT(darkestAt(picture, p.at), 200);
#endif
}

TEST(Figures, IdenticalMeansAreDrawnOnceWithTheirCount) {
    const std::vector<FigurePoint> merged = mergedPoints({{10, 40, Symbol::Site, "1", 1},
                                                          {10, 40, Symbol::Site, "2", 1},
                                                          {10, 40, Symbol::Reversed, "3", 1},
                                                          {11, 40, Symbol::Site, "4", 1},
                                                          {10, 40, Symbol::Site, "5", 1}});
    ASSERT_EQ(3u, merged.size());
    EXPECT_EQ("1, 2, 5", merged[0].label);
    EXPECT_EQ(3, merged[0].count);
    EXPECT_EQ(1, merged[1].count);
    EXPECT_EQ(Symbol::Reversed, merged[1].symbol);

    // Two sites of one mean in the collection figure: one mark, the title counts both.
    CollectionResult result;
    for (const char* key : {"1", "2"}) {
        SiteMeanRow row = rowWith(3, 5.0, 80.0);
        row.site = key;
        row.poleLatitude = 60;
        row.resultQuality = "g";
        result.sites.push_back(row);
    }
    result.mean = collectionMean({{{30, 45}, 60, 0}, {{30, 45}, 60, 0}});
    const Figure figure = collectionFigure(result);
    ASSERT_EQ(1u, figure.points.size());
    EXPECT_EQ(2, figure.points[0].count);
    EXPECT_EQ("1, 2", figure.points[0].label);
    EXPECT_NE(std::string::npos, titleOf(figure).find("N = 2")) << titleOf(figure);
}

TEST(Figures, CollectionFigureBringsReversedSitesOverAndMarksThem) {
    CollectionResult result;
    SiteMeanRow normal = rowWith(3, 5.0, 80.0), reversed = rowWith(3, 5.0, 80.0);
    normal.site = "1";
    normal.poleLatitude = 70;
    normal.resultQuality = "g";
    reversed.site = "2";
    reversed.declination = 200;
    reversed.inclination = -40;
    reversed.poleLatitude = -65;
    reversed.resultQuality = "g";
    SiteMeanRow leftOut = normal;
    leftOut.site = "3";
    leftOut.resultQuality = "b";
    result.sites = {normal, reversed, leftOut};
    result.mean = collectionMean({{{30, 45}, 70, 0}, {{200, -40}, -65, 0}});
    const Figure figure = collectionFigure(result);
    ASSERT_EQ(2u, figure.points.size());
    EXPECT_EQ(Symbol::Site, figure.points[0].symbol);
    EXPECT_EQ(Symbol::Reversed, figure.points[1].symbol);
    EXPECT_NEAR(20, figure.points[1].declination, 1e-12);
    EXPECT_NEAR(40, figure.points[1].inclination, 1e-12);
    ASSERT_EQ(1u, figure.means.size());
    EXPECT_NEAR(result.mean.direction.declination, figure.means[0].declination, 1e-12);
    ASSERT_TRUE(figure.means[0].alpha95);
    const std::string title = titleOf(figure);
    EXPECT_NE(std::string::npos, title.find("1 left out")) << title;
    EXPECT_NE(std::string::npos, title.find("1 reversed brought to normal polarity")) << title;
    bool reversedInLegend = false;
    for (const LegendEntry& entry : figure.legend) reversedInLegend |= entry.symbol == Symbol::Reversed;
    EXPECT_TRUE(reversedInLegend);
}

TEST(Figures, PoleProjectionIsCentredOnThePoleWithNorthUp) {
    const PoleProjection projection{70, 300};
    UnitDirection d = projectedDirection(projection, 70, 300);
    EXPECT_NEAR(90, d.inclination, 1e-9);
    // Along the pole's meridian towards the north: straight up the page.
    d = projectedDirection(projection, 85, 300);
    EXPECT_NEAR(0, d.declination, 1e-9);
    EXPECT_NEAR(75, d.inclination, 1e-9);
    d = projectedDirection(projection, 50, 300);
    EXPECT_NEAR(180, std::fabs(d.declination), 1e-9);
    EXPECT_NEAR(70, d.inclination, 1e-9);
    // East along the great circle at right angles to the meridian.
    // The antipode of the centre: the farthest point, in the upper hemisphere.
    EXPECT_NEAR(-90, projectedDirection(projection, -70, 120).inclination, 1e-9);
    // About the geographic pole, the page's up is towards longitude lon0 + 180.
    d = projectedDirection({90, 0}, 80, 180);
    EXPECT_NEAR(0, d.declination, 1e-9);
    EXPECT_NEAR(80, d.inclination, 1e-9);
}

TEST(Figures, PolesFigureHasThePoleAtTheCentreWithItsA95AndTheVgps) {
    CollectionResult result;
    const std::pair<double, double> vgps[] = {{80, 10}, {75, 350}, {-78, 185}};  // the third reversed
    std::vector<SiteResult> sites;
    for (std::size_t i = 0; i < 3; ++i) {
        SiteMeanRow row = rowWith(3, 5.0, 80.0);
        row.site = std::to_string(i + 1);
        row.poleLatitude = vgps[i].first;
        row.poleLongitude = vgps[i].second;
        row.resultQuality = "g";
        result.sites.push_back(row);
        sites.push_back({{30, 45}, vgps[i].first, vgps[i].second});
    }
    result.mean = collectionMean(sites);
    const Figure figure = polesFigure(result);
    ASSERT_EQ(1u, figure.means.size());
    EXPECT_EQ(90, figure.means[0].inclination);
    EXPECT_EQ(result.mean.pole.alpha95, figure.means[0].alpha95);
    ASSERT_EQ(3u, figure.points.size());
    EXPECT_EQ(Symbol::Reversed, figure.points[2].symbol);
    // Each VGP at its angular distance from the pole (reversed: its antipode).
    const PoleProjection projection{result.mean.pole.inclination, result.mean.pole.declination};
    for (std::size_t i = 0; i < 3; ++i) {
        const double lat = i == 2 ? -vgps[i].first : vgps[i].first;
        const double lon = i == 2 ? vgps[i].second - 180 : vgps[i].second;
        const UnitDirection d = projectedDirection(projection, lat, lon);
        EXPECT_NEAR(d.inclination, figure.points[i].inclination, 1e-9);
    }
    EXPECT_FALSE(figure.graticule.empty());
    EXPECT_FALSE(figure.labels.empty());
    EXPECT_FALSE(figure.compass);
    EXPECT_NE(std::string::npos, titleOf(figure).find("A\xE2\x82\x89\xE2\x82\x85 = ")) << titleOf(figure);
#ifndef _WIN32
    // Zoomed in as far as the VGPs allow, in steps of 10 degrees.
    double farthest = 0;
    for (const FigurePoint& p : figure.points) farthest = std::max(farthest, 90 - p.inclination);
    EXPECT_GE(figure.extent, farthest);
    EXPECT_LE(figure.extent, std::max(30.0, farthest + 14));
    EXPECT_EQ(0, std::fmod(figure.extent, 10));
    TempDir dir;
    const Picture picture = rendered(dir, figureSvg(figure));
    // The A95 circle about the centre, at the net's scale; a VGP where it belongs.
    const double scale = netScale(figure.extent);
    for (const CirclePoint& p : confidenceCircle(0, 90, *result.mean.pole.alpha95, 6))
        EXPECT_LT(darkestAt(picture, {p.at.x * scale, p.at.y * scale}), 200);
    EXPECT_LT(darkestAt(picture, {0, 0}), 100);
    const NetPoint first = equalAreaPoint(figure.points[0].declination, figure.points[0].inclination);
    EXPECT_LT(darkestAt(picture, {first.x * scale, first.y * scale}), 100);
#endif
}

TEST(Figures, NetsHaveTicksAlongBothAxesAndALegend) {
#ifdef _WIN32
    GTEST_SKIP() << "the figures are rendered for the check by rsvg-convert, a program of the build machine";
#endif
    TempDir dir;
    const Picture picture = rendered(dir, figureSvg(siteFigure(rowWith(3, 5.0, 80.0))));
    const std::vector<double> radii = axisTickRadii();
    ASSERT_EQ(8u, radii.size());
    for (const double r : radii) {
        // A cross-tick stands 3 points off each axis; the axis itself is not drawn.
        for (const auto& [x, y] : {std::pair{r, 0.0}, {-r, 0.0}, {0.0, r}, {0.0, -r}}) {
            const NetPoint at = pagePoint({x, y});
            const double offX = y == 0 ? 0 : 2, offY = y == 0 ? 2 : 0;
            EXPECT_LT(picture.darkestNear(at.x + offX, at.y + offY), 200) << x << "," << y;
        }
    }
    EXPECT_EQ(255, darkestAt(picture, {(radii[0] + radii[1]) / 2, 0.02}));
    // The legend below the net: its symbols and texts.
    int dark = 255;
    for (double x = 30; x < kFigureWidth - 30; x += 1)
        for (double y = kNetCentreY + kNetRadius + 30; y < kFigureHeight - 5; y += 1)
            dark = std::min(dark, picture.darkestNear(x, y));
    EXPECT_LT(dark, 100);
}

TEST(Figures, TextsThatAreNotUtf8DoNotStopAFigure) {
    Figure figure = siteFigure(rowWith(3, 5.0, 80.0));
    figure.title[0] = "Site 7 \xB7 S\xC6o Paulo";  // CP850 and Latin-1 bytes
    figure.legend.push_back({Symbol::Site, true, "\xE9"});
    figure.points.push_back({10, 10, Symbol::Site, "\xFF\xFE", 1});
    EXPECT_NE(std::string::npos, figureSvg(figure).find("<svg"));
    EXPECT_EQ(0u, figurePdf(figure).find("%PDF-"));
}

}  // namespace
}  // namespace vx::test
