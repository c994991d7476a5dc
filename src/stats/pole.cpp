// Placeholder until this module is built.
#include "stats/pole.h"
#include "frame/failure.h"

namespace vx {

void computePole(const SiteHeader&, MeanResult&) { throw RunFailure("not built yet"); }
void showPole(Console&, const MeanResult&) { throw RunFailure("not built yet"); }
}  // namespace vx
