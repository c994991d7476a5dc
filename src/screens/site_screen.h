// The site analysis screen: header, prompt lines, the stereographic net, the
// sample list and the plotted directions.
#pragma once

#include "datafile/field_reader.h"
#include "datafile/site_loader.h"
#include "frame/console.h"
#include "screens/glyph_font.h"

namespace vx {

struct PixelPoint {
    double x = 0;
    double y = 0;
};

/// Builds the whole screen from the header and table, filling each row's step-range label.
void showSite(Console& console, GlyphCursor& cursor, const SiteHeader& header, SampleTable& table);

/// The pixel position of a direction in the equal-angle projection.
PixelPoint projectSample(double declination, float inclination);

/// The symbol of a direction: a small circle, its centre dash cleared for I < 0.
void drawSampleSymbol(Console& console, PixelPoint at, float inclination);

/// The two prompt lines at text rows 23 and 24.
void showPrompt(Console& console);

}  // namespace vx
