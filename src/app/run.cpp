#include "app/run.h"

#include <iostream>
#include <memory>
#include <string>
#include <new>

#include "datafile/site_index.h"
#include "frame/failure.h"
#include "frame/run_values.h"
#include "results/merge.h"
#include "screens/command_loop.h"
#include "screens/site_screen.h"
#include "screens/site_selection.h"

namespace vx {

void ensureSavedMeansFile(FileSystem& files) {
    files.openAppend(kSavedMeansFile)->close();
}

namespace {

/// Where the search for the previous marked site starts: the nearest marked site
/// before s is found by the forward search from the returned position (0 = from the
/// first site, which finds s again when no marked site lies before it).
std::size_t searchStartBefore(const SiteIndex& index, std::size_t s) {
    std::size_t start = s - 2;
    while (start >= 1 && index.entries[start].selectionMark == 0) --start;
    return start;
}

/// The next marked site after s, or 0 when the search runs past the last one.
std::size_t nextMarkedSite(const SiteIndex& index, std::size_t s) {
    for (std::size_t next = s + 1; next <= index.siteCount(); ++next)
        if (index.entries[next - 1].selectionMark != 0) return next;
    return 0;
}

}  // namespace

void walkSites(Run& run) {
    std::size_t s = nextMarkedSite(run.index, 0);
    while (s != 0) {
        run.currentSite = s;
        loadSite(run.files, run.dataFileName, run.index, s, run.header, run.samples, run.loadNames);
        showSite(run.console, run.glyph, run.header, run.samples);
        // A fresh visit: a mean of an earlier visit is not saved under this one.
        SiteVisit visit{run.console, run.files, run.glyph, run.header, run.samples, run.mean,
                        run.index.entries[s - 1].siteKey, s > 1, false, {}};
        switch (runCommandLoop(visit)) {
        case SiteExit::Next: s = nextMarkedSite(run.index, s); break;
        case SiteExit::Back: s = nextMarkedSite(run.index, searchStartBefore(run.index, s)); break;
        case SiteExit::Finish: return;
        }
    }
}

namespace {

/// A saved-means file whose last record has no line end holds a save that was
/// interrupted (a full disk, a killed process): the values in it may be cut short,
/// and the next save would be glued onto it. It is taken out before anything else.
void dropInterruptedRecord(FileSystem& files) {
    if (files.fileSize(kSavedMeansFile) == 0) return;
    std::string content;
    {
        const std::unique_ptr<InputFile> in = files.openRead(kSavedMeansFile);
        char block[65536];
        while (const std::size_t n = in->read(block, sizeof block)) content.append(block, n);
    }
    if (content.empty() || content.back() == '\n' || content.back() == '\r') return;
    std::size_t kept = content.find_last_of("\r\n") + 1;  // npos + 1 == 0
    const std::string last = content.substr(kept);
    const std::size_t end = last.find_last_not_of(" \t");
    const bool complete = end != std::string::npos && last[end] == '"' && last.find('"') < end;
    if (complete) {
        // A whole record that only lacks its line end: it gets one, so the next save
        // starts on a line of its own.
        content += "\r\n";
        kept = content.size();
    } else {
        std::cerr << kSavedMeansFile << ": the last save was interrupted and is left out: " << last << '\n';
    }
    const std::string repaired = std::string(kSavedMeansFile) + ".new";
    if (files.exists(repaired)) files.remove(repaired);
    std::unique_ptr<OutputFile> out = files.createNew(repaired, files.permissions(kSavedMeansFile));
    out->write(std::string_view(content).substr(0, kept));
    out->flush();
    out->close();
    files.rename(repaired, kSavedMeansFile);
}

/// The run deletes and replaces its scratch files by name: a data file that is one of
/// them would be lost.
void refuseScratchFileAsDataFile(FileSystem& files, const std::string& dataFile) {
    const std::string target = files.resolveLinks(dataFile);
    const std::string name = target.substr(target.rfind('/') + 1);
    if (files.sameFile(dataFile, kSavedMeansFile) || name == kSavedMeansFile || name == kMergedFile)
        throw RunFailure("Path/File access error: " + dataFile + " is a scratch file of the program (" +
                         kSavedMeansFile + ", " + kMergedFile + ") and cannot be the data file");
}

int runPhases(Run& run) {
    ensureSavedMeansFile(run.files);
    if (run.dataFileName.empty()) {
        run.console.writeTextLine(kUsageLine);
        return 2;
    }
    {
        TextReader in = openTextReader(run.files, run.dataFileName);
        refuseScratchFileAsDataFile(run.files, run.dataFileName);
        ensureSavedMeansFile(run.files);
        dropInterruptedRecord(run.files);
        scanSites(in, run.index, run.header);
    }  // the data file is closed before the next phase
    run.console.setGraphicsMode();
    selectSites(run.console, run.glyph, run.index);
    walkSites(run);
    return mergeResults(run.console, run.files, run.dataFileName, run.index);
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
