#include "app/run.h"

#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <new>
#include <vector>

#include "app/data_check.h"
#include "app/run_messages.h"
#include "datafile/site_index.h"
#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/run_values.h"
#include "results/merge.h"
#include "results/saved_means.h"
#include "screens/command_loop.h"
#include "screens/site_screen.h"
#include "screens/site_selection.h"

namespace vx {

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
    std::set<std::size_t> reported;  // the sites whose fields read as 0 were told
    while (s != 0) {
        run.currentSite = s;
        FieldNotes notes;
        loadSite(run.files, run.dataFileName, run.index, s, run.header, run.samples, run.loadNames, &notes);
        if (reported.insert(s).second)
            for (const std::string& line : zeroFieldLines(run.dataFileName, notes)) std::cerr << line << '\n';
        showSite(run.console, run.glyph, run.header, run.samples);
        // A fresh visit: a mean of an earlier visit is not saved under this one.
        SiteVisit visit{run.console, run.files, run.glyph, run.header, run.samples, run.mean,
                        run.index.entries[s - 1].siteKey, s > 1, false, {}, &run.locks, run.dataFilePath,
                        &run.keptMeans};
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
/// and the next save would be glued onto it. It is taken out before anything else,
/// and done says so.
void dropInterruptedRecord(FileSystem& files, RunLocks& locks, RecoveryReport& done) {
    if (files.fileSize(kSavedMeansFile) == 0) return;
    std::string content = readWholeFile(files, kSavedMeansFile);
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
        done.interruptedSave = last;
    }
    replaceSavedMeans(files, std::string_view(content).substr(0, kept), locks);
}

/// The run deletes and replaces its scratch files by name: a data file that is one of
/// them would be lost.
void refuseScratchFileAsDataFile(FileSystem& files, const std::string& dataFile) {
    const std::string target = files.resolveLinks(dataFile);
    const std::string name = target.substr(target.rfind('/') + 1);
    if (files.sameFile(dataFile, kSavedMeansFile) || name.starts_with("VORTANEX.$$"))
        throw RunFailure("Path/File access error: " + dataFile + " is a scratch file of the program (" +
                         kSavedMeansFile + ", " + kMergedFile + ", " + kJournalFile +
                         ") and cannot be the data file");
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// The data file must be a regular file: nothing else is opened or locked.
void checkDataFileKind(FileSystem& files, const std::string& dataFile, const std::string& target) {
    const FileFacts facts = files.examine(target);
    if (facts.kind == FileKind::Missing) throw RunFailure("File not found: " + dataFile);
    if (facts.kind != FileKind::Regular)
        throw RunFailure("Path/File access error: " + dataFile + " is " + fileKindText(facts.kind) +
                         ", not a regular data file");
}

/// What would make the finish fail or do harm is found before the user works: the
/// data file must have one name (an interrupted finish's second name, its backup, is
/// gone by now) and be one this process may write, in a folder it may write (the
/// merged file is made there and renamed over it).
void checkDataFile(FileSystem& files, const std::string& dataFile, const std::string& target) {
    checkDataFileKind(files, dataFile, target);
    const FileFacts facts = files.examine(target);
    if (facts.links > 1)
        throw RunFailure("Path/File access error: " + dataFile + " has " + numberText(static_cast<double>(facts.links)) +
                         " names (hard links), and the finish would split them: work on a copy of it");
    // A file without any write bit is read-only for everyone, root included.
    if ((files.permissions(target) & 0222u) == 0 || !files.mayWrite(target))
        throw RunFailure("Permission denied: " + dataFile +
                         " cannot be written, and the finish replaces it with the merged data");
    const std::string folder = directoryOf(target);
    if ((files.permissions(folder) & 0222u) == 0 || !files.mayWrite(folder))
        throw RunFailure("Permission denied: the folder " + folder + " of " + dataFile +
                         " cannot be written, and the finish writes the merged data file there");
}

/// One run per data file and one per folder (its saved-means file, made bound to
/// this data file when there is none). The scratch files of the folder are trusted
/// only when they are the user's own.
void takeLocks(Run& run, const std::string& target) {
    run.locks.dataFile = run.files.tryLock(target, false);
    if (!run.locks.dataFile)
        throw RunFailure(run.dataFileName + " is open in another run of vortanex: one data file is worked on " +
                         "by one run at a time. Nothing was changed.");
    run.locks.scratchMode = scratchModeFor(run.files.permissions(target));
    refuseUntrustedScratchFile(run.files, kJournalFile, "in this folder (" + run.files.resolveLinks(".") + ")");
    run.locks.savedMeans = lockSavedMeans(run.files, target, run.locks, run.madeSavedMeans);
    if (!run.locks.savedMeans)
        throw RunFailure(std::string(kSavedMeansFile) + " of this folder (" + run.files.resolveLinks(".") +
                         ") is open in another run of vortanex: one run per folder at a time. Nothing was changed.");
}

/// A saved-means file this run made is taken away again when the run ends before it
/// could keep a mean in it: a refused or failed run leaves no file.
void discardUnusedSavedMeans(Run& run) {
    if (!run.madeSavedMeans || run.walking || !run.locks.savedMeans) return;
    try {
        if (!savedMeansStillHeld(run.files, run.locks) || !readSavedMeansFile(run.files).means.empty()) return;
        run.files.remove(kSavedMeansFile);
        run.locks.savedMeans.reset();
    } catch (const std::exception&) {
        // An empty saved-means file of the user's own harms nobody.
    }
}

/// The saved-means file is made this data file's. Means it holds for another data
/// file, or from an earlier version that did not say for which (unless the user
/// adopts them), stop the run: they are never merged into the wrong collection.
void bindSavedMeans(Run& run, const std::string& target) {
    const SavedMeansFile saved = readSavedMeansFile(run.files);
    if (saved.bound && saved.dataFile == target) return;
    if (saved.means.empty()) {
        // Nothing kept in it: it starts anew for this data file.
        replaceSavedMeans(run.files, bindingLine(target), run.locks);
        return;
    }
    const std::string held = std::string(kSavedMeansFile) + " in this folder holds " +
                             numberText(static_cast<double>(saved.means.size())) +
                             (saved.means.size() == 1 ? " mean" : " means") + " of site" +
                             (saved.means.size() == 1 ? " " : "s ") + siteKeysText(saved.means);
    const bool one = saved.means.size() == 1;
    if (saved.bound && run.files.examine(saved.dataFile).kind == FileKind::Missing) {
        // The data file they were kept for is gone from where it was: moved or renamed.
        if (run.adoptSavedMeans) {
            std::string records;
            for (std::size_t i = 1; i < saved.lines.size(); ++i) records += saved.lines[i] + "\r\n";
            replaceSavedMeans(run.files, bindingLine(target) + records, run.locks);
            std::cerr << held << " kept for " << saved.dataFile << ", which no longer exists: "
                      << (one ? "it is" : "they are") << " now kept for " << target << ".\n";
            return;
        }
        throw RunFailure(held + " kept for " + saved.dataFile + ", which no longer exists (moved or renamed?). If " +
                         (one ? "it belongs" : "they belong") + " to " + run.dataFileName +
                         ", start again with --adopt-means to keep " + (one ? "it" : "them") +
                         " for it and merge " + (one ? "it" : "them") + "; otherwise work from another folder. " +
                         "Nothing was changed.");
    }
    if (saved.bound)
        throw RunFailure(held + " kept for " + saved.dataFile + ", not for " + target + ": " +
                         (one ? "it is" : "they are") + " merged only into that file. Start vortanex on " +
                         saved.dataFile +
                         " in this folder to merge them, or work on " + run.dataFileName +
                         " from another folder. Nothing was changed.");
    if (!run.adoptSavedMeans)
        throw RunFailure(held + " saved by an earlier version of vortanex, which did not note the data file " +
                         (one ? "it was" : "they were") + " kept for. If " + (one ? "it belongs" : "they belong") +
                         " to " + run.dataFileName + ", start again with --adopt-means to merge " +
                         (one ? "it" : "them") + " into it; otherwise work from " +
                         "another folder. Nothing was changed.");
    // The records stay byte for byte (a last one cut short stays cut, and is dropped next).
    replaceSavedMeans(run.files, bindingLine(target) + saved.text, run.locks);
}

/// What a run stopped from outside leaves: where the kept means wait, and for what.
std::string keptMeansNotice(Run& run) {
    try {
        if (run.dataFileName.empty() || !run.files.exists(kSavedMeansFile)) return "";
        const SavedMeansFile saved = readSavedMeansFile(run.files);
        if (saved.means.empty()) return "No mean was kept with G: nothing waits to be merged.";
        const std::string count = numberText(static_cast<double>(saved.means.size()));
        return count + (saved.means.size() == 1 ? " mean" : " means") + " (site" +
               (saved.means.size() == 1 ? " " : "s ") + siteKeysText(saved.means) +
               (saved.means.size() == 1 ? ") kept with G waits in " : ") kept with G wait in ") +
               kSavedMeansFile + " in " + run.files.resolveLinks(".") + ": the next run on " +
               (saved.bound ? saved.dataFile : run.dataFileName) +
               " started in this folder merges those of the sites it selects.";
    } catch (const std::exception&) {
        return "";
    }
}

/// "File not found: NAME"; a name typed as several words says they were taken as one.
std::string fileNotFoundMessage(const Run& run) {
    std::string message = "File not found: " + run.dataFileName;
    if (run.dataFileWords > 1)
        message += " (the " + numberText(static_cast<double>(run.dataFileWords)) +
                   " words after the options were taken as one file name, joined by blanks)";
    return message;
}

/// Says on standard error what the start-up recovery did since it was last told.
void tellRecovery(Run& run) {
    const std::vector<std::string> lines = recoveryLines(run.recovered, run.dataFilePath);
    run.recovered = {};
    for (const std::string& line : lines) std::cerr << line << '\n';
}

int runPhases(Run& run) {
    if (run.results) return writeResults(run.files, run.dataFileName, *run.results);
    if (run.dataFileName.empty()) {
        run.console.writeTextLine(kUsageLine);
        return 2;
    }
    const std::string target = [&] {
        const FileFacts facts = run.files.examine(run.dataFileName);
        if (facts.kind == FileKind::Missing) throw RunFailure(fileNotFoundMessage(run));
        return run.files.resolveLinks(run.dataFileName);
    }();
    run.dataFilePath = target;
    refuseScratchFileAsDataFile(run.files, run.dataFileName);
    checkDataFileKind(run.files, run.dataFileName, target);
    takeLocks(run, target);
    // An interrupted finish is completed first: it may have left the data file with a
    // second name (its backup) that the check of the names would refuse.
    recoverEarlierFinish(run.files, target, run.locks, run.recovered, run.adoptSavedMeans);
    tellRecovery(run);
    checkDataFile(run.files, run.dataFileName, target);
    // Means of another data file are left exactly as they are: the check comes first.
    bindSavedMeans(run, target);
    dropInterruptedRecord(run.files, run.locks, run.recovered);
    tellRecovery(run);
    {
        // Opened once the lock is held: the file scanned is the one locked.
        TextReader in = openTextReader(run.files, run.dataFileName);
        FieldNotes notes;
        in.noteFieldsIn(&notes);
        scanSites(in, run.index, run.header);
        const std::string faults = scanFaultSummary(run.dataFileName, run.index, notes);
        if (!faults.empty()) std::cerr << faults << '\n';
    }  // the data file is closed before the next phase
    if (run.index.siteCount() == 0)
        std::cerr << run.dataFileName << ": no \"SIT\" record was found, so there is no site to select"
                  << " (is it a data file of a collection?)\n";
    run.walking = true;
    run.console.setGraphicsMode();
    selectSites(run.console, run.glyph, run.index);
    walkSites(run);
    const MergeReport finished =
        mergeResults(run.files, run.dataFileName, run.index, run.locks, [&run] { showCopyingNotice(run.console); });
    run.console.setTextMode();
    // Said in text mode, on the terminal: which means were written, which still wait.
    for (const std::string& line : finishLines(finished, run.dataFileName)) run.console.writeTextLine(line);
    return 0;
}

/// What the recovery did and is not told yet, told before the failure that stopped it.
void tellRecoveryBeforeFailure(Run& run) {
    try {
        tellRecovery(run);
    } catch (const std::exception&) {
        // The failure is what is reported now.
    }
}

/// A failure said where the user sees it: on the console, or on standard error after
/// the warnings not yet said for a run with results, which shows nothing. What the
/// start-up recovery did comes first.
void reportFailure(Run& run, const std::string& message) {
    tellRecoveryBeforeFailure(run);
    if (!run.results) {
        run.console.reportFailure(message);
        return;
    }
    reportWarnings(*run.results);
    std::cerr << "vortanex: " << message << '\n';
}

}  // namespace

int runVortanex(Run& run) {
    // The one place where a run's failures are caught and reported.
    try {
        return runPhases(run);
    } catch (const ForcedStop& stop) {
        tellRecoveryBeforeFailure(run);
        std::cerr << stop.what() << '\n';
        const std::string kept = keptMeansNotice(run);
        if (!kept.empty()) std::cerr << kept << '\n';
        return stop.exitStatus;
    } catch (const InputPastEnd& failure) {
        // Only the data file is read record by record: the message says where (a run
        // with results says it as its reading gave it, the data file named).
        std::string message = failure.what();
        if (!run.results) {
            message += ": " + run.dataFileName;
            if (failure.line > 0)
                message += ", line " + numberText(static_cast<double>(failure.line)) +
                           ": its record is cut short (fields missing, or not separated by commas)";
        }
        reportFailure(run, message);
    } catch (const RunFailure& failure) {
        reportFailure(run, failure.what());
    } catch (const std::bad_alloc&) {
        reportFailure(run, "Out of memory");
    } catch (...) {
        // Not a failure of the run's own: it goes on, after what the recovery did.
        tellRecoveryBeforeFailure(run);
        throw;
    }
    discardUnusedSavedMeans(run);
    try {
        run.console.setTextMode();
    } catch (const std::exception&) {
        // The failure is already reported; a console that cannot switch back adds nothing.
    }
    return 1;
}

}  // namespace vx
