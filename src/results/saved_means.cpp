// Placeholder until this module is built.
#include "results/saved_means.h"
#include "frame/failure.h"

namespace vx {

std::string savedSampleList(const SampleTable&) { throw RunFailure("not built yet"); }
std::string savedMeanLine(double, const MeanResult&, std::string_view) { throw RunFailure("not built yet"); }
void appendSavedMean(Run&) { throw RunFailure("not built yet"); }
}  // namespace vx
