// The desktop window: the console a palaeomagnetist works in (SDL2).
#pragma once

#include <memory>
#include <string>

#include "frame/console.h"

namespace vx {

/// The window console. The window itself opens at setGraphicsMode and closes at
/// setTextMode. Its pollKey throws ForcedStop with status 3 when the window is closed
/// and 130 on Ctrl-C or SIGTERM. Throws RunFailure, saying how to use --keys instead,
/// when there is no graphical display or SDL2 (loaded here) cannot be loaded, naming
/// the library. dataFileName is shown in the title; fullscreen starts the window full
/// screen.
std::unique_ptr<Console> makeWindowConsole(const std::string& dataFileName, bool fullscreen);
/// The same with SDL2 looked for under another soname: for the tests of a missing library.
std::unique_ptr<Console> makeWindowConsole(const std::string& dataFileName, bool fullscreen, const char* sdlSoname);

}  // namespace vx
