// The data file is rewritten into a new file beside it and renamed over it only when
// that file is complete and on the disk, so a failure at any point leaves the data
// file as it was and the saved means in place for the next run.
#include "results/merge.h"

#include <memory>
#include <new>
#include <string>

#include "datafile/field_reader.h"
#include "frame/failure.h"
#include "frame/run_values.h"
#include "results/merged_lines.h"
#include "results/saved_means.h"

namespace vx {

namespace {

constexpr const char* kCopyingNotice = "Copiando os resultados...";

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// Writes the merged data file beside the data file, on the disk, and renames it over
/// the data file. Returns the directory that holds it. Throws RunFailure; the data file
/// is then untouched and the new file removed again.
std::string replaceDataFile(FileSystem& files, const std::string& dataFileName, const MeanLines& meanLines) {
    TextReader in = openTextReader(files, dataFileName);
    // A data file reached through a symbolic link keeps the link: its target is replaced.
    const std::string target = files.resolveLinks(dataFileName);
    const std::string directory = directoryOf(target);
    const std::string merged = (directory == "/" ? "" : directory) + "/" + kMergedFile;
    if (merged == target)
        throw RunFailure("Path/File access error: the data file may not be named " + std::string(kMergedFile));
    const unsigned mode = files.permissions(target);
    // One left by a crash is removed first; remove() takes a planted link itself away.
    if (files.exists(merged)) files.remove(merged);
    std::unique_ptr<OutputFile> out = files.createNew(merged, mode);
    try {
        writeMergedLines(in, *out, meanLines);
        out->flush();
        out->close();
        out.reset();
        in = TextReader{};
        files.rename(merged, target);
    } catch (...) {
        out.reset();
        try {
            files.remove(merged);
        } catch (const std::exception&) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
    return directory;
}

void showCopyingNotice(Console& console) {
    console.locateText(23, 1);
    console.printText(std::string(56, ' '), false);
    console.locateText(24, 1);
    console.printText(std::string(71, ' '), false);
    console.locateText(23, 1);
    console.printText(kCopyingNotice, true);
    console.showNow();  // on screen while the merge runs
}

/// The merge itself; throws RunFailure with the message for the user.
void mergeAndClean(Console& console, FileSystem& files, const std::string& dataFileName,
                   const SiteIndex& index) {
    if (files.fileSize(kSavedMeansFile) == 0) {
        files.remove(kSavedMeansFile);
        return;
    }
    showCopyingNotice(console);
    const std::string keptMeans = std::string("; the saved means stay in ") + kSavedMeansFile;
    std::string directory;
    try {
        directory = replaceDataFile(files, dataFileName, meanLinesByKey(index, readSavedMeans(files)));
    } catch (const std::bad_alloc&) {
        throw RunFailure("Out of memory - the results were not merged: " + dataFileName +
                         " is unchanged" + keptMeans);
    } catch (const RunFailure& failure) {
        throw RunFailure(std::string(failure.what()) + " - the results were not merged: " +
                         dataFileName + " is unchanged" + keptMeans);
    }
    try {
        files.syncDirectory(directory);
    } catch (const RunFailure& failure) {
        throw RunFailure(std::string(failure.what()) + " - " + dataFileName +
                         " was rewritten but may not be safely on the disk" + keptMeans);
    }
    try {
        files.remove(kSavedMeansFile);
    } catch (const RunFailure& failure) {
        throw RunFailure(std::string(failure.what()) + " - the results were merged into " +
                         dataFileName + ", but " + kSavedMeansFile +
                         " could not be deleted: delete it, or the next run merges its means again");
    }
}

}  // namespace

int mergeResults(Console& console, FileSystem& files, const std::string& dataFileName,
                 const SiteIndex& index) {
    std::string failure;
    try {
        mergeAndClean(console, files, dataFileName, index);
    } catch (const RunFailure& error) {
        failure = error.what();
    }
    if (!failure.empty()) console.reportFailure(failure);
    console.setTextMode();
    return failure.empty() ? 0 : 1;
}

}  // namespace vx
