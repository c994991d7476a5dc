// The site selection screen: the user marks the sites to work on and presses C.
#pragma once

#include "datafile/site_index.h"
#include "frame/console.h"
#include "screens/glyph_font.h"

namespace vx {

/// Shows the sites 480 to a page and sets their selection marks until C is pressed.
void selectSites(Console& console, GlyphCursor& cursor, SiteIndex& index);

}  // namespace vx
