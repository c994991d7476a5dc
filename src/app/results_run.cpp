/*
 * Writes the tables and figures asked for on the command line and tells the user what was written.
 * One SiteMeanSource feeds the outputs, so they rest on the same rows. When both kinds are wanted,
 * the figures are first tried without writing, then the table or folder is written, then the
 * figures.
 */
#include "app/results_run.h"

#include <iostream>

#include "frame/number_text.h"
#include "results/figures.h"

namespace vx {

// Clears the list after printing, so a second call, as after the figures, does not repeat a
// warning.
void reportWarnings(ResultsRequest& request) {
    for (const std::string& warning : request.warnings) std::cerr << "vortanex: " << warning << '\n';
    request.warnings.clear();
}

int writeResults(FileSystem& files, const std::string& dataFile, ResultsRequest& request) {
    OutputRule rule;
    rule.replace = request.replace;
    const char* const software = "vortanex " VORTANEX_VERSION;
    const ResultOptions& options = request.options;
    // This refers to the request's own list, so warnings gathered before an exception remain there
    // for the caller.
    std::vector<std::string>& warnings = request.warnings;
    // Read once, at the first output that needs the rows.
    SiteMeanSource source(files, dataFile, options.encoding);
    if (!request.exportFile.empty() && !request.figuresDirectory.empty()) {
        // The figures are checked before the tables are written: a refused figure
        // changes nothing.
        OutputRule check = rule;
        check.checkOnly = true;
        // The trial's warnings are dropped, because the real writing below gathers them again.
        std::vector<std::string> unused;
        writeFigures(files, request.figuresDirectory, source, options, unused, check);
    }
    if (!request.exportFile.empty() && namesExportFolder(files, request.exportFile)) {
        const CollectionResult result =
            exportContribution(files, request.exportFile, source, software, options, warnings, rule);
        reportWarnings(request);
        const double sites = static_cast<double>(result.sites.size());
        // The number of sites in the collection's mean is reported apart from the number of site
        // means, as the two need not be equal.
        const double entered = result.mean.direction.n;
        std::cout << numberText(sites) << (sites == 1 ? " site mean" : " site means")
                  << " and the collection's mean of " << numberText(entered) << (entered == 1 ? " site" : " sites")
                  << " of " << dataFile << " written to " << request.exportFile
                  << " (sites.txt, locations.txt, sites.csv, locations.csv)\n";
    } else if (!request.exportFile.empty()) {
        const std::size_t rows = exportSiteMeans(files, request.exportFile, source, software, options, warnings, rule);
        reportWarnings(request);
        std::cout << numberText(static_cast<double>(rows)) << (rows == 1 ? " mean" : " means") << " of " << dataFile
                  << " written to " << request.exportFile << '\n';
    }
    if (!request.figuresDirectory.empty()) {
        // The warnings of the rows were given with the table already.
        std::vector<std::string> repeated;
        // With a table written, the row warnings have been printed, so they go to a list that is
        // thrown away; with figures alone they go to the request and are printed next.
        const std::vector<std::string> names = writeFigures(files, request.figuresDirectory, source, options,
                                                            request.exportFile.empty() ? warnings : repeated, rule);
        reportWarnings(request);
        std::cout << numberText(static_cast<double>(names.size())) << " figure files of " << dataFile
                  << " written to " << request.figuresDirectory << '\n';
    }
    return 0;
}

}  // namespace vx
