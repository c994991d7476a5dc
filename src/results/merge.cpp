// Placeholder until this module is built.
#include "results/merge.h"
#include "frame/failure.h"

namespace vx {

int mergeResults(Run&) { throw RunFailure("not built yet"); }
}  // namespace vx
