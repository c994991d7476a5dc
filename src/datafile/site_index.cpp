// Placeholder until this module is built.
#include "datafile/site_index.h"
#include "frame/failure.h"

namespace vx {

void scanSites(TextReader&, SiteIndex&, SiteHeader&) { throw RunFailure("not built yet"); }
}  // namespace vx
