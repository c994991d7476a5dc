// The run that writes the tables and figures of the means kept in the data file
// (--export, --figures): no console, the data file read once and not changed.
#pragma once

#include <string>
#include <vector>

#include "frame/file_system.h"
#include "results/export_table.h"

namespace vx {

/// What --export and --figures ask for, and the warnings gathered on the way.
struct ResultsRequest {
    std::string exportFile;        // --export: a table file, or a folder (namesExportFolder)
    std::string figuresDirectory;  // --figures
    ResultOptions options;
    bool replace = false;          // --replace
    std::vector<std::string> warnings;  // not yet said
};

/// Writes what request asks for from the means kept in dataFile: each warning on
/// standard error, then what was written on standard output. Returns 0. Throws
/// RunFailure (the warnings not yet said stay in request).
int writeResults(FileSystem& files, const std::string& dataFile, ResultsRequest& request);

/// Says the warnings not yet said on standard error.
void reportWarnings(ResultsRequest& request);

}  // namespace vx
