// The command line: options first, then the data file name.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/console.h"
#include "results/export_table.h"

namespace vx {

struct CommandLine {
    std::string keysFile;      // --keys FILE: the scripted console
    bool help = false;         // --help
    bool version = false;      // --version
    bool fullscreen = false;   // --fullscreen: the window starts full screen
    bool adoptMeans = false;   // --adopt-means: an earlier version's saved means are this data file's
    std::string exportFile;    // --export FILE: the table of the data file's means
    std::string figuresDirectory;  // --figures DIR: the figures of the data file's means
    bool fromMenu = false;     // --from-menu: started by the desktop entry, perhaps without a file
    bool replace = false;      // --replace: tables, figures and shots may replace files not their own
    bool check = false;        // --check: the data file's faults listed, nothing changed
    // --encoding NAME, --tilt-correction 0|100, --min-n N, --max-alpha95 A, --min-k K as
    // typed, and what they ask of the tables and figures.
    std::string encodingName, tiltCorrectionText, minNText, maxAlpha95Text, minKText;
    ResultOptions results;
    bool resultOptionsGiven = false;  // one of them was given (they go with --export/--figures)
    std::string dataFileText;  // the remaining arguments joined by single blanks
    std::size_t dataFileWords = 0;  // how many arguments dataFileText was joined from
    std::string error;         // not empty when the arguments are refused
};

/// Parses the arguments that follow the program name. Options start with "--" and
/// come first, each at most once; "--" ends them.
CommandLine parseCommandLine(const std::vector<std::string>& args);

/// Makes the window console; throws RunFailure when there is no display.
using WindowMaker = std::function<std::unique_ptr<Console>(const CommandLine&)>;

/// The whole program for these arguments. makeWindow may be empty (a build or a test
/// without the window): then only --keys runs. Returns the exit status.
int runCommandLine(const std::vector<std::string>& args, const WindowMaker& makeWindow);

}  // namespace vx
