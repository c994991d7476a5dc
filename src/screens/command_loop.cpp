// Placeholder until this module is built.
#include "screens/command_loop.h"
#include "frame/failure.h"

namespace vx {

SiteExit runCommandLoop(Run&) { throw RunFailure("not built yet"); }
void walkSites(Run&) { throw RunFailure("not built yet"); }
}  // namespace vx
