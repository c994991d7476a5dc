#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <iostream>
#include <string_view>
#include <variant>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "app/data_check.h"
#include "app/results_run.h"
#include "app/run.h"
#include "frame/run_values.h"
#include "frame/number_text.h"
#include "headless/scripted_console.h"
#include "results/export_table.h"

namespace vx {

namespace {

constexpr const char* kHelp =
    "Uso:  vortanex [opcoes] arquivo-dos-dados\n"
    "\n"
    "  --keys FILE    scripted console: keys are read from FILE, nothing is shown\n"
    "  --fullscreen   start the window full screen\n"
    "  --adopt-means  merge the means left in VORTANEX.$$1 by an earlier version\n"
    "                 of vortanex, or kept for a data file that was moved or\n"
    "                 renamed since, into this data file\n"
    "  --export FILE  write the means kept in the data file as a table: CSV when FILE\n"
    "                 ends in .csv, else a MagIC 3.0 sites table (no window, the data\n"
    "                 file is not changed)\n"
    "  --export DIR/  with a folder (an existing one, or a name ending in /): the MagIC\n"
    "                 contribution sites.txt, locations.txt (the collection's mean\n"
    "                 and pole) and the same as sites.csv, locations.csv\n"
    "  --figures DIR  write equal-area figures (SVG and PDF) of the kept means into DIR\n"
    "  --tilt-correction 0|100   the directions are geographic (0, the default) or\n"
    "                 tilt-corrected (100): dir_tilt_correction of the tables\n"
    "  --encoding NAME  the code page of texts that are not UTF-8: CP850 (the\n"
    "                 default), Latin-1 (ISO-8859-1) or CP1252\n"
    "  --min-n N, --max-alpha95 A, --min-k K   sites enter the collection's mean\n"
    "                 only with at least N directions, alpha-95 at most A, k at least K\n"
    "  --from-menu    as the desktop menu starts it: without a data file, a window\n"
    "                 says how to open one\n"
    "  --replace      let tables, figures and shots replace an existing file that\n"
    "                 vortanex did not write (never the data file, a link or a device)\n"
    "  --check        list the faults of the data file (fields that are not numbers,\n"
    "                 records short of fields, ...) and what the finish changes;\n"
    "                 exit 1 when there is a fault (nothing is changed)\n"
    "  --help         this text\n"
    "  --version      the program's version\n";

/// One option of the command line: a flag, or one that takes the next argument as its
/// value. A new option is one more row of kOptions (and a line of kHelp).
struct Option {
    std::string_view name;
    std::variant<bool CommandLine::*, std::string CommandLine::*> target;
    std::string_view valueNeeded = {};  // a value's kind, as "--keys needs a file name" says it
};

const Option kOptions[] = {
    {"--keys", &CommandLine::keysFile, "a file name"},
    {"--fullscreen", &CommandLine::fullscreen},
    {"--adopt-means", &CommandLine::adoptMeans},
    {"--export", &CommandLine::exportFile, "a file name"},
    {"--figures", &CommandLine::figuresDirectory, "a directory name"},
    {"--from-menu", &CommandLine::fromMenu},
    {"--encoding", &CommandLine::encodingName, "a name (CP850, Latin-1, CP1252)"},
    {"--tilt-correction", &CommandLine::tiltCorrectionText, "0 or 100"},
    {"--min-n", &CommandLine::minNText, "a number"},
    {"--max-alpha95", &CommandLine::maxAlpha95Text, "a number"},
    {"--min-k", &CommandLine::minKText, "a number"},
    {"--replace", &CommandLine::replace},
    {"--check", &CommandLine::check},
    {"--help", &CommandLine::help},
    {"--version", &CommandLine::version},
};

const Option* findOption(std::string_view name) {
    for (const Option& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

constexpr std::uint64_t kMaxKeyFileSize = 4 << 20;

/// The number an option takes: a plain decimal ("3", "12.5"), nothing for any other text.
std::optional<double> optionValue(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/// The table and figure options as typed turned into what they ask; an error text
/// when one of them cannot be taken.
std::string readResultOptions(CommandLine& line) {
    if (!line.encodingName.empty()) {
        const std::optional<TextEncoding> encoding = textEncodingNamed(line.encodingName);
        if (!encoding) return "--encoding " + line.encodingName + ": not one of " + kTextEncodingNames;
        line.results.encoding = *encoding;
        line.resultOptionsGiven = true;
    }
    if (!line.tiltCorrectionText.empty()) {
        const std::optional<double> value = optionValue(line.tiltCorrectionText);
        if (!value || (*value != 0 && *value != 100))
            return "--tilt-correction " + line.tiltCorrectionText + ": give 0 (geographic) or 100 (tilt-corrected)";
        line.results.tiltCorrection = *value;
        line.resultOptionsGiven = true;
    }
    const std::pair<const char*, std::pair<const std::string*, std::optional<double>*>> criteria[] = {
        {"--min-n", {&line.minNText, &line.results.criteria.minN}},
        {"--max-alpha95", {&line.maxAlpha95Text, &line.results.criteria.maxAlpha95}},
        {"--min-k", {&line.minKText, &line.results.criteria.minK}}};
    for (const auto& [name, field] : criteria) {
        const auto& [text, value] = field;
        if (text->empty()) continue;
        *value = optionValue(*text);
        if (!*value || **value < 0) return std::string(name) + " " + *text + ": not a number of 0 or more";
        line.resultOptionsGiven = true;
    }
    return std::string();
}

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

/// Started from the menu without a data file: the window says how to open one until a
/// key is pressed (or the window is closed).
void showHowToOpen(Console& window) {
    window.setGraphicsMode();
    window.reportFailure(std::string(kUsageLine) +
                         "   No data file was given. To work on one, open the data file with VORTANEX in the "
                         "file manager, or type in a terminal: vortanex DATAFILE (vortanex --help lists the "
                         "options).");
    window.setTextMode();
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    std::vector<std::string_view> given;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) != 0) break;
        const Option* option = findOption(arg);
        if (option == nullptr) {
            result.error = "unknown option " + arg;
            return result;
        }
        // A second value would silently win over the first (another key file, another
        // table): the user is asked to say which.
        if (std::find(given.begin(), given.end(), option->name) != given.end()) {
            result.error = arg + " is given more than once: give each option once";
            return result;
        }
        given.push_back(option->name);
        if (const auto flag = std::get_if<bool CommandLine::*>(&option->target)) {
            result.**flag = true;
            continue;
        }
        if (i + 1 == args.size()) {
            result.error = arg + " needs " + std::string(option->valueNeeded);
            return result;
        }
        result.*std::get<std::string CommandLine::*>(option->target) = args[++i];
    }
    result.error = readResultOptions(result);
    if (!result.error.empty()) return result;
    std::string text;
    for (; i < args.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += args[i];
        if (args[i].find_first_not_of(' ') != std::string::npos) ++result.dataFileWords;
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
        std::cout << "vortanex " VORTANEX_VERSION "\n";
        return 0;
    }
    NativeFileSystem files;
    if (commandLine.check) {
        if (commandLine.dataFileText.empty() || !commandLine.keysFile.empty() || !commandLine.exportFile.empty() ||
            !commandLine.figuresDirectory.empty()) {
            std::cerr << "vortanex: --check takes a data file and no other option\n" << kHelp;
            return 2;
        }
        try {
            return runDataCheck(files, commandLine.dataFileText, std::cout);
        } catch (const RunFailure& failure) {
            std::cerr << "vortanex: " << failure.what() << '\n';
            return 2;
        }
    }
    if (!commandLine.exportFile.empty() || !commandLine.figuresDirectory.empty()) {
        if (commandLine.dataFileText.empty() || !commandLine.keysFile.empty()) {
            std::cerr << "vortanex: --export and --figures take a data file and no --keys\n" << kHelp;
            return 2;
        }
        // The tables and figures show nothing: the console without keys stands in.
        ScriptedConsole none({});
        Run run(none, files, commandLine.dataFileText);
        ResultsRequest request{commandLine.exportFile, commandLine.figuresDirectory, commandLine.results,
                               commandLine.replace, {}};
        run.results = &request;
        return runVortanex(run);
    }
    if (commandLine.resultOptionsGiven) {
        std::cerr << "vortanex: --encoding, --tilt-correction, --min-n, --max-alpha95 and --min-k go with --export "
                     "or --figures\n"
                  << kHelp;
        return 2;
    }
    try {
        if (commandLine.dataFileText.empty()) {
            // Started from the desktop menu there is no terminal to see the usage in.
            if (commandLine.fromMenu && commandLine.keysFile.empty() && makeWindow) {
                showHowToOpen(*makeWindow(commandLine));
                return 2;
            }
            // No data file: the usage line in the terminal, no window, no file made.
            std::cout << kUsageLine << '\n';
            std::cerr << "vortanex: no data file given; vortanex --help lists the options\n";
            return 2;
        }
        std::unique_ptr<Console> console;
        if (!commandLine.keysFile.empty()) {
            auto scripted = std::make_unique<ScriptedConsole>(parseKeyScript(readKeyFile(files, commandLine.keysFile)));
            // A shot never replaces the data file, whatever name reaches it.
            OutputRule shotRule;
            shotRule.dataFiles.push_back(commandLine.dataFileText);
            shotRule.replace = commandLine.replace;
            scripted->setShotRule(std::move(shotRule));
            console = std::move(scripted);
        } else if (files.examine(commandLine.dataFileText).kind == FileKind::Missing) {
            // The run ends at its start-up with "File not found", before anything is
            // shown: it needs no window, so where no display is reachable the missing
            // file is still what is reported.
            console = std::make_unique<ScriptedConsole>(std::vector<KeyToken>{});
        } else if (makeWindow) {
            console = makeWindow(commandLine);
        } else {
            throw RunFailure("this build has no window: use --keys FILE");
        }
        Run run(*console, files, commandLine.dataFileText);
        run.dataFileWords = commandLine.dataFileWords;
        run.adoptSavedMeans = commandLine.adoptMeans;
        return runVortanex(run);
    } catch (const RunFailure& failure) {
        std::cerr << "vortanex: " << failure.what() << '\n';
        return 1;
    }
}

}  // namespace vx
