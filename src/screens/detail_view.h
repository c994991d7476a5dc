// The detail view of a site: its directions in an equal-area net (the projection of the
// figures) enlarged to fit them, with a scale and ticks, the direction under the list
// cursor and, after M, the mean with its alpha-95 circle. Drawn on the same 640 x 200
// screen, over the analysis screen, which it gives back exactly as it was.
#pragma once

#include <cstddef>

#include "datafile/field_reader.h"
#include "datafile/site_loader.h"
#include "frame/console.h"
#include "screens/glyph_font.h"
#include "screens/site_screen.h"
#include "stats/fisher.h"

namespace vx {

/// The key that opens the detail view and closes it again ("D" or "d": detalhe).
inline constexpr char kDetailKey = 'D';

/// What the view is drawn from. mean: the mean that M made at this visit, or null.
struct DetailView {
    const SiteHeader& header;
    const SampleTable& samples;
    const MeanResult* mean = nullptr;
};

/// The part of the net shown, in net units (the primitive circle has radius 1, x east,
/// y north): a square about (x, y) of half side halfSide.
struct NetWindow {
    double x = 0, y = 0;
    double halfSide = 1;
};

/// The pixel of the net point (x, y) in the view of a window: the frame's 424 pixels
/// across are the window's side, and its 178 pixels down the same length on the display.
PixelPoint detailPixel(const NetWindow& window, double x, double y);

/// The window that holds every direction of the table with a margin; the whole net
/// when they spread over most of it.
NetWindow fitNetWindow(const SampleTable& samples);

/// The tick spacing in degrees (1, 2, 5, 10, 15 or 30) for a window: about six ticks
/// across it.
double tickSpacing(const NetWindow& window);

/// Draws the view (clearing the screen first) with row k (from 1) under the cursor.
void drawDetailView(Console& console, GlyphCursor& glyph, const DetailView& view, std::size_t k);

/// Shows the view until the detail key comes again; arrows, "+" and "-" move the list
/// cursor k as on the analysis screen, other keys are ignored. Then puts back the
/// screen and the glyph cursor exactly as they were.
void runDetailView(Console& console, GlyphCursor& glyph, const DetailView& view, std::size_t& k);

}  // namespace vx
