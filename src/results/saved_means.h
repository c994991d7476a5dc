// The saved-means file "VORTANEX.$$1": one line per mean saved with G.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/site_loader.h"
#include "frame/file_system.h"
#include "frame/routes.h"
#include "stats/fisher.h"

namespace vx {

/// One record of the saved-means file; angles in degrees as saved.
struct SavedMean {
    double key = 0;
    double declination = 0, inclination = 0, alpha95 = 0;
    std::string list;
    std::uint64_t line = 0;  // the physical line of the file it stands on, from 1
};

/// The first line of a saved-means file names the data file its means were kept for
/// (its full path, links resolved): "ARQUIVO-DOS-DADOS " and the path, in which
/// blanks, commas, quotes, "%" and control bytes are written as "%" and two hex
/// digits. The reader of records passes over it: it has two fields, not four numbers.
std::string bindingLine(const std::string& dataFilePath);
/// A path in the coded form of the binding line, and back.
std::string codedPath(std::string_view path);
std::string decodedPath(std::string_view coded);

/// The saved-means file as a whole: which data file it is bound to, its records,
/// and the text of each of its lines, for rewriting it with records taken out.
struct SavedMeansFile {
    bool bound = false;      // it has a binding line
    std::string dataFile;    // the path the binding line names
    std::vector<SavedMean> means;
    std::vector<std::string> lines;  // every physical line without its line end
    std::string text;                // the whole file as it stands
    /// The line of a record, exactly as it stands in the file.
    const std::string& lineOf(const SavedMean& mean) const { return lines.at(mean.line - 1); }
};

/// The locks a run holds from start-up to its end: on its data file and on the
/// saved-means file of the current folder. A file the run puts in the place of one of
/// them is locked before it is renamed there, and its lock replaces the old one, so
/// the lock never lapses. Empty when the caller runs without locks (a test, a benchmark).
struct RunLocks {
    std::unique_ptr<FileLock> dataFile, savedMeans;
    /// The permission bits of the scratch files the run makes: readable at most as the
    /// data file is, never writable by group or others.
    unsigned scratchMode = 0644;
};

/// The permission bits of scratch files beside a data file of these bits.
unsigned scratchModeFor(unsigned dataFileMode);

/// Puts content in the place of the saved-means file (a new file, synced, renamed
/// over it, the folder synced), keeping the run's lock on it.
void replaceSavedMeans(FileSystem& files, std::string_view content, RunLocks& locks);

/// A scratch file of the program is trusted only when it is the user's own: a
/// regular file (not a symbolic link) owned by the user this process runs as, which
/// neither group nor others may write. Throws RunFailure naming it (where is how the
/// folder is named) and its owner when it is not; a missing file passes.
void refuseUntrustedScratchFile(FileSystem& files, const std::string& path, const std::string& where);

/// Start-up: the run's lock on the saved-means file of the current folder. When there
/// is none, a new one bound to dataFilePath is put in place (never over one that
/// appears meanwhile), made with locks.scratchMode; created tells whether this run
/// made it. nullptr when another run holds it. The file locked is checked as
/// refuseUntrustedScratchFile checks.
std::unique_ptr<FileLock> lockSavedMeans(FileSystem& files, const std::string& dataFilePath, const RunLocks& locks,
                                         bool& created);

/// True when the saved-means file of the current folder is still the one the run
/// locked (or the run holds no lock).
bool savedMeansStillHeld(FileSystem& files, const RunLocks& locks);

/// Reads the saved-means file (which must exist).
SavedMeansFile readSavedMeansFile(FileSystem& files);

/// The site keys of the means, in plain number form, each once, in the order met
/// ("1, 3, 12").
std::string siteKeysText(const std::vector<SavedMean>& means);
/// The first and last step of a steps text: the parts before its first comma and after
/// its last one; a text without a comma is its own first and last step. Views of the
/// text given.
struct StepRange {
    std::string_view first;
    std::string_view last;
};
StepRange stepRange(std::string_view steps);

/// The step-range label of a steps text: "(" first "-" last ")".
std::string stepRangeLabel(std::string_view steps);

/// A row's entry in a sample list: its name less its first two characters, followed by
/// its step-range label.
std::string savedSampleEntry(const SampleRow& row);

/// The sample list of the marked rows: each name less its first two characters,
/// followed by its step-range label, separated by ",".
std::string savedSampleList(const SampleTable& table);

/// One record line: key (plain number form), D, I and alpha-95 in degrees in
/// "####.#", two blanks, the quoted list, CR LF.
std::string savedMeanLine(double siteKey, const MeanResult& mean, std::string_view sampleList);

/// Appends the record of a mean (with the list of the samples that entered it) kept
/// for the site of key siteKey to the saved-means file.
void appendSavedMean(FileSystem& files, double siteKey, const MeanResult& mean, std::string_view sampleList);

/// The same for a run that holds its locks: the record goes into the saved-means file
/// the run locked, and no other. When that file was removed during the run, a new
/// one bound to dataFilePath takes the record (and the run's lock); when another file
/// stands in its place, the record goes there only when that file is the user's own,
/// free and bound to dataFilePath. The outcome says whether the record was kept, and
/// what the user is told when it did not go where the run began keeping its means.
struct SaveOutcome {
    bool kept = true;
    std::string notice;  // empty when it went into the run's own file
    std::string line;    // the record line, as savedMeanLine makes it
};
SaveOutcome appendSavedMean(FileSystem& files, RunLocks& locks, const std::string& dataFilePath, double siteKey,
                            const MeanResult& mean, std::string_view sampleList);

/// The means a saved-means file holds after a G for siteKey: in all, of that site, and
/// whether its last record of that site repeats an earlier one of the site (the same
/// values and the same sample list).
struct KeptMeans {
    std::size_t all = 0;
    std::size_t ofSite = 0;
    bool repeat = false;
};
KeptMeans keptMeansOf(const SavedMeansFile& saved, double siteKey);

/// The means of the saved-means file as the run's G's and A's leave it, so that a G can
/// say how many are kept without reading the whole file again: the records a reading of
/// the file gives, by site, and the length of the file they stand in. The first count
/// reads the file (what it held when the run began is counted); a file that has grown
/// by more than the run appended, or that a record line could not be told apart in, is
/// read again.
class KeptMeansTally {
public:
    /// keptMeansOf the saved-means file after the run appended the record line `appended`
    /// to it (the run's own file, or the one it appends to by name): by the tally (Fast),
    /// or by reading the whole file again (Reference).
    KeptMeans afterAppend(FileSystem& files, std::string_view appended, double siteKey) {
        return afterAppendBy(files, appended, siteKey, kProgramRoute);
    }
    KeptMeans afterAppendBy(FileSystem& files, std::string_view appended, double siteKey, Route route);
    /// Before the run appends a record: a file that changed since it was counted (by
    /// size, times or which file it is) is read again at the next count.
    void beforeAppend(FileSystem& files);
    /// keptMeansOf the saved-means file as it stands now, read again.
    KeptMeans reread(FileSystem& files, double siteKey);
    /// The saved-means file is no longer the one counted (replaced, made anew): the next
    /// count reads it.
    void forget() { known_ = false; }

private:
    KeptMeans of(double siteKey) const;
    void add(SavedMean mean);

    bool known_ = false;
    bool appendable_ = false;  // the file ends in a line end: an appended line is a line of its own
    std::uint64_t length_ = 0;
    std::uint64_t lines_ = 0;
    FileFacts counted_;  // the file as it stood when it was last counted
    std::size_t all_ = 0;
    std::map<double, std::vector<SavedMean>> bySite_;
};

/// Takes the last record kept for siteKey out of the saved-means file: the file is put
/// in its place (replaceSavedMeans) with every other line, the binding line included,
/// byte for byte, and the run's lock kept. Returns the record taken, or nothing when no
/// mean of siteKey is kept. Throws RunFailure when the file in its place is no longer
/// the one the run locked.
std::optional<SavedMean> takeBackLastMean(FileSystem& files, RunLocks& locks, double siteKey);

/// The records of the saved-means file in the order they were saved. A line without
/// its four numbers is no record and is passed over; a record without its list keeps
/// its values with an empty list.
std::vector<SavedMean> readSavedMeans(FileSystem& files);

}  // namespace vx
