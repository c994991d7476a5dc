#include "app/command_line.h"

#include <cstdint>
#include <iostream>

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
    "  --adopt-means  merge the means left in VORTANEX.$$1 by an earlier version\n"
    "                 of vortanex into this data file\n"
    "  --help         this text\n"
    "  --version      the program's version\n";

constexpr std::uint64_t kMaxKeyFileSize = 4 << 20;

/// The key file: a regular file of at most a few megabytes (a device or a FIFO would
/// be read for ever, a directory taken as an empty script).
std::string readKeyFile(FileSystem& files, const std::string& path) {
    const FileFacts facts = files.examine(path);
    if (facts.kind == FileKind::Missing) throw RunFailure("the key file " + path + " does not exist");
    if (facts.kind != FileKind::Regular)
        throw RunFailure("the key file " + path + " is " + fileKindText(facts.kind) + ", not a regular file");
    if (files.fileSize(path) > kMaxKeyFileSize)
        throw RunFailure("the key file " + path + " is larger than 4 MiB: it cannot be a key script");
    const std::unique_ptr<InputFile> in = files.openRead(path);
    std::string text;
    char block[65536];
    while (const std::size_t n = in->read(block, sizeof block)) {
        text.append(block, n);
        if (text.size() > kMaxKeyFileSize)
            throw RunFailure("the key file " + path + " is larger than 4 MiB: it cannot be a key script");
    }
    return text;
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
        } else if (arg == "--adopt-means") {
            result.adoptMeans = true;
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
            auto scripted = std::make_unique<ScriptedConsole>(parseKeyScript(readKeyFile(files, commandLine.keysFile)));
            // A shot never replaces the data file, whatever name reaches it.
            scripted->protectFromShots(commandLine.dataFileText);
            console = std::move(scripted);
        } else if (makeWindow) {
            console = makeWindow(commandLine);
        } else {
            throw RunFailure("this build has no window: use --keys FILE");
        }
        Run run(*console, files, commandLine.dataFileText);
        run.adoptSavedMeans = commandLine.adoptMeans;
        return runVortanex(run);
    } catch (const RunFailure& failure) {
        std::cerr << "vortanex: " << failure.what() << '\n';
        return 1;
    }
}

}  // namespace vx
