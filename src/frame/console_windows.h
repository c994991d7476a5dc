// Windows only: standard output and error as the program's console.
#pragma once

#include <sstream>
#include <streambuf>

namespace vx {

/// How the program's output reaches the person who started it.
struct StartedConsole {
    /// Started by double-click: the console Windows opened for this program alone
    /// is let go, and the output is kept here instead.
    bool ownConsole = false;
    std::ostringstream kept;
    std::streambuf* out = nullptr;
    std::streambuf* err = nullptr;
};

/// Standard output and error carry the bytes as written (no CR put before each LF).
/// A program with a console of its own (started from Explorer, which closes that
/// console when the program ends) gives it up and keeps its output.
void startConsole(StartedConsole& console);

/// Shows the kept output in a message box when the run ended with a failure or the
/// usage line (exit status 1 or 2); failures in the window were already shown there.
void endConsole(StartedConsole& console, int exitStatus);

}  // namespace vx
