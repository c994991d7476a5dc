#include "app/command_line.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "app/run.h"
#include "frame/run_values.h"
#include "frame/scripted_console.h"

namespace vx {

namespace {

constexpr const char* kHelp =
    "Uso:  vortanex [opcoes] arquivo-dos-dados\n"
    "\n"
    "  --keys FILE    scripted console: keys are read from FILE, nothing is shown\n"
    "  --fullscreen   start the window full screen\n"
    "  --help         this text\n"
    "  --version      the program's version\n";

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RunFailure("cannot read the key file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) != 0) break;
        if (arg == "--keys") {
            if (i + 1 == args.size()) {
                result.error = "--keys needs a file name";
                return result;
            }
            result.keysFile = args[++i];
        } else if (arg == "--help") {
            result.help = true;
        } else if (arg == "--version") {
            result.version = true;
        } else if (arg == "--fullscreen") {
            result.fullscreen = true;
        } else {
            result.error = "unknown option " + arg;
            return result;
        }
    }
    std::string text;
    for (; i < args.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += args[i];
    }
    // Leading blanks are skipped; trailing ones stay, as the command line gave them.
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                  : text.find_first_not_of(' '));
    result.dataFileText = text;
    return result;
}

int runCommandLine(const std::vector<std::string>& args, const WindowMaker& makeWindow) {
    const CommandLine commandLine = parseCommandLine(args);
    if (!commandLine.error.empty()) {
        std::cerr << "vortanex: " << commandLine.error << '\n' << kHelp;
        return 2;
    }
    if (commandLine.help) {
        std::cout << kHelp;
        return 0;
    }
    if (commandLine.version) {
        std::cout << "vortanex 0.1.0\n";
        return 0;
    }
    PosixFileSystem files;
    try {
        if (commandLine.dataFileText.empty()) {
            // No data file: the usage line in the terminal, no window.
            ensureSavedMeansFile(files);
            std::cout << kUsageLine << '\n';
            return 2;
        }
        std::unique_ptr<Console> console;
        if (!commandLine.keysFile.empty()) {
            console = std::make_unique<ScriptedConsole>(
                parseKeyScript(readWholeFile(commandLine.keysFile)));
        } else if (makeWindow) {
            console = makeWindow(commandLine);
        } else {
            throw RunFailure("this build has no window: use --keys FILE");
        }
        Run run(*console, files, commandLine.dataFileText);
        return runVortanex(run);
    } catch (const RunFailure& failure) {
        std::cerr << "vortanex: " << failure.what() << '\n';
        return 1;
    }
}

}  // namespace vx
