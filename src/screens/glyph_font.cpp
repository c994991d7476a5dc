// Placeholder until this module is built.
#include "screens/glyph_font.h"
#include "frame/failure.h"

namespace vx {

unsigned glyphBits(unsigned char) { throw RunFailure("not built yet"); }
void drawGlyphText(Console&, GlyphCursor&, std::string_view) { throw RunFailure("not built yet"); }
}  // namespace vx
