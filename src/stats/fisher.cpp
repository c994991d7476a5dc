// Placeholder until this module is built.
#include "stats/fisher.h"
#include "frame/failure.h"

namespace vx {

bool computeMean(const SampleTable&, MeanResult&) { throw RunFailure("not built yet"); }
void showMean(Console&, const MeanResult&) { throw RunFailure("not built yet"); }
void showNoSampleNotice(Console&) { throw RunFailure("not built yet"); }
}  // namespace vx
