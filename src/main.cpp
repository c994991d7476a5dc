/*
 * Gathers the arguments, passes them to runCommandLine and returns its status as the exit code. On
 * Windows the run is bracketed by startConsole and endConsole, which is given that status too.
 */
#include <string>
#include <vector>

#include "app/command_line.h"
#ifdef VORTANEX_HAVE_WINDOW
#include "window/window_console.h"
#endif
#ifdef _WIN32
#include "frame/console_windows.h"
#include "frame/unicode_windows.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // The UTF-16 command line: names in any script reach the file layer intact.
    (void)argc;
    (void)argv;
    const std::vector<std::string> args = vx::commandLineArguments();
    vx::StartedConsole console;
    vx::startConsole(console);
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
#ifdef VORTANEX_HAVE_WINDOW
    // The window console is made only if runCommandLine calls this function, with the options it
    // passes in.
    const int status = vx::runCommandLine(args, [](const vx::CommandLine& commandLine) {
        return vx::makeWindowConsole(commandLine.dataFileText, commandLine.fullscreen);
    });
#else
    const int status = vx::runCommandLine(args, {});
#endif
#ifdef _WIN32
    vx::endConsole(console, status);
#endif
    return status;
}
