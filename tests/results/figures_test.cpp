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
    EXPECT_EQ(210 + 175.0, pagePoint({1, 0}).x);
    EXPECT_EQ(290 - 175.0, pagePoint({0, 1}).y);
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
    PosixFileSystem files;
    std::vector<std::string> warnings;
    const std::string out = dir.file("figuras");
    const std::vector<std::string> names = writeFigures(files, out, dir.file("dados.txt"), warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(std::vector<std::string>({"site-12-1.svg", "site-12-1.pdf", "site-12-2.svg", "site-12-2.pdf",
                                        "site-14-1.svg", "site-14-1.pdf", "sites.svg", "sites.pdf"}),
              names);
    EXPECT_EQ(0u, readFile(out + "/site-12-1.pdf").find("%PDF-"));
    EXPECT_NE(std::string::npos, readFile(out + "/site-12-1.svg").find("<svg"));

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
    EXPECT_EQ(names, writeFigures(files, out, dir.file("dados.txt"), warnings));
}

TEST(Figures, DirectoryThatCannotBeMadeIsAFailure) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    writeFile(dir.file("plain"), "x");
    PosixFileSystem files;
    std::vector<std::string> warnings;
    EXPECT_THROW(writeFigures(files, dir.file("plain"), dir.file("dados.txt"), warnings), RunFailure);
    EXPECT_THROW(writeFigures(files, dir.file("a/b"), dir.file("dados.txt"), warnings), RunFailure);
}

}  // namespace
}  // namespace vx::test
