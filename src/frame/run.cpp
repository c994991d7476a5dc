#include "frame/run.h"

#include <iostream>
#include <new>

#include "datafile/site_index.h"
#include "frame/failure.h"
#include "frame/run_values.h"
#include "results/merge.h"
#include "screens/command_loop.h"
#include "screens/site_selection.h"

namespace vx {

void ensureSavedMeansFile(FileSystem& files) {
    files.openAppend(kSavedMeansFile)->close();
}

namespace {

int runPhases(Run& run) {
    ensureSavedMeansFile(run.files);
    if (run.dataFileName.empty()) {
        run.console.writeTextLine(kUsageLine);
        return 2;
    }
    {
        TextReader in = openTextReader(run.files, run.dataFileName);
        ensureSavedMeansFile(run.files);
        scanSites(in, run.index, run.header);
    }  // the data file is closed before the next phase
    run.console.setGraphicsMode();
    selectSites(run.console, run.glyph, run.index);
    walkSites(run);
    return mergeResults(run);
}

}  // namespace

int runVortanex(Run& run) {
    // The one place where a run's failures are caught and reported.
    try {
        return runPhases(run);
    } catch (const ForcedStop& stop) {
        std::cerr << stop.what() << '\n';
        return stop.exitStatus;
    } catch (const RunFailure& failure) {
        run.console.reportFailure(failure.what());
    } catch (const std::bad_alloc&) {
        run.console.reportFailure("Out of memory");
    }
    try {
        run.console.setTextMode();
    } catch (const std::exception&) {
        // The failure is already reported; a console that cannot switch back adds nothing.
    }
    return 1;
}

}  // namespace vx
