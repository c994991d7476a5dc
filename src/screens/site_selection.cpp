// Placeholder until this module is built.
#include "screens/site_selection.h"
#include "frame/failure.h"

namespace vx {

void selectSites(Console&, GlyphCursor&, SiteIndex&) { throw RunFailure("not built yet"); }
}  // namespace vx
