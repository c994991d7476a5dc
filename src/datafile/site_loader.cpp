// Placeholder until this module is built.
#include "datafile/site_loader.h"
#include "frame/failure.h"

namespace vx {

void loadSite(FileSystem&, const std::string&, const SiteIndex&, std::size_t, SiteHeader&, SampleTable&, LoadNames&) { throw RunFailure("not built yet"); }
void orderSamples(SampleTable&) { throw RunFailure("not built yet"); }
}  // namespace vx
