// The site analysis screen: header, prompt lines, the stereographic net, the
// sample list and the plotted directions.
#pragma once

#include <cstddef>
#include <string>

#include "datafile/field_reader.h"
#include "datafile/site_loader.h"
#include "frame/console.h"
#include "frame/routes.h"
#include "screens/glyph_font.h"

namespace vx {

struct PixelPoint {
    double x = 0;
    double y = 0;
};

/// Builds the whole screen from the header and table, filling each row's step-range label.
void showSite(Console& console, GlyphCursor& cursor, const SiteHeader& header, SampleTable& table);

/// showSite by the route asked for: the directions and their list drawn in turn as the
/// screen is built (Reference), or with the steps whose pixels a later step sets again
/// left out and the list drawn cell by cell at the end (Fast); the same screen.
void showSiteBy(Console& console, GlyphCursor& cursor, const SiteHeader& header, SampleTable& table, Route route);

/// The pixel position of a direction in the equal-angle projection.
PixelPoint projectSample(double declination, float inclination);

/// The symbol of a direction: a small circle, its centre dash cleared for I < 0.
void drawSampleSymbol(Console& console, PixelPoint at, float inclination);

/// The two prompt lines at text rows 23 and 24.
void showPrompt(Console& console);

/// A sample's line of the list and its step-range label.
struct SampleListRow {
    std::string text;            // name, MAD text, "first - last"
    std::string stepRangeLabel;  // "(first-last)"
};

/// The list line of one sample; a steps text without a comma is its own first and last step.
SampleListRow sampleListRow(const SampleRow& row);

/// Where the list line of sample k (from 1) starts: glyph row k + 1 at column 90 for
/// the first 28, row k - 28 at column 126 after them.
GlyphCursor sampleRowPlace(std::size_t k);

}  // namespace vx
