// Placeholder until this module is built.
#include "window/window_console.h"
#include "frame/failure.h"

namespace vx {

std::unique_ptr<Console> makeWindowConsole(const CommandLine&) { throw RunFailure("not built yet"); }
}  // namespace vx
