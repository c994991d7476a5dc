#include <string>
#include <vector>

#include "app/command_line.h"
#ifdef VORTANEX_HAVE_WINDOW
#include "window/window_console.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef VORTANEX_HAVE_WINDOW
    return vx::runCommandLine(args, [](const vx::CommandLine& commandLine) {
        return vx::makeWindowConsole(commandLine.dataFileText, commandLine.fullscreen);
    });
#else
    return vx::runCommandLine(args, {});
#endif
}
