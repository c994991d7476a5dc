// Placeholder until this module is built.
#include "screens/site_screen.h"
#include "frame/failure.h"

namespace vx {

void showSite(Console&, GlyphCursor&, const SiteHeader&, SampleTable&) { throw RunFailure("not built yet"); }
PixelPoint projectSample(double, float) { throw RunFailure("not built yet"); }
void drawSampleSymbol(Console&, PixelPoint, float) { throw RunFailure("not built yet"); }
void showPrompt(Console&) { throw RunFailure("not built yet"); }
}  // namespace vx
