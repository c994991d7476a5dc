#include "results/saved_means.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include "datafile/field_reader.h"

#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/number_text.h"
#include "frame/run_values.h"

namespace vx {

StepRange stepRange(std::string_view steps) {
    const std::size_t firstComma = steps.find(',');
    if (firstComma == std::string_view::npos) return {steps, steps};
    return {steps.substr(0, firstComma), steps.substr(steps.rfind(',') + 1)};
}

std::string stepRangeLabel(std::string_view steps) {
    const StepRange range = stepRange(steps);
    std::string label;
    label.reserve(range.first.size() + range.last.size() + 3);
    label += '(';
    label += range.first;
    label += '-';
    label += range.last;
    label += ')';
    return label;
}

std::string savedSampleEntry(const SampleRow& row) {
    // The collection code (two characters) is the same for every sample of the file.
    return (row.name.size() > 2 ? row.name.substr(2) : std::string()) + row.stepRangeLabel;
}

namespace {

/// Skips blanks; true when a field follows on the same line.
bool fieldFollows(TextReader& in, std::uint64_t line) { return in.line() == line && in.fieldFollowsOnLine(); }

/// Takes what is left of the line, its line end included.
void finishLine(TextReader& in, std::uint64_t line) {
    if (!in.atEndOfFile() && in.line() == line) in.readRestOfLine();
}

/// The sample list: a quoted list never runs past its own line, so a record whose
/// closing quote was lost cannot swallow the records after it.
/// closed tells whether the list had its closing quote (an unquoted list counts as closed).
std::string readSampleList(TextReader& in, bool& closed) {
    closed = true;
    if (in.peekChar() != '"') return in.readTextField();
    return in.readQuotedOnLine(closed);
}

}  // namespace

std::string savedSampleList(const SampleTable& table) {
    std::string list;
    for (const SampleRow& row : table.rows) {
        if (row.mark != 1) continue;
        if (!list.empty()) list += ',';
        list += savedSampleEntry(row);
    }
    return list;
}

std::string savedMeanLine(double siteKey, const MeanResult& mean, std::string_view sampleList) {
    std::string line = plainNumber(siteKey, Precision::Double);
    line += formatNumber(mean.declination * kRadToDeg, kFixedFormat, Precision::Double);
    line += formatNumber(mean.inclination * kRadToDeg, kFixedFormat, Precision::Double);
    line += formatNumber(mean.alpha95 * kRadToDeg, kFixedFormat, Precision::Double);
    line += "  \"";
    line += sampleList;
    line += "\"\r\n";
    return line;
}

namespace {

/// Appends a record line to the saved-means file by its name.
void appendByName(FileSystem& files, std::string_view line) {
    // One write of the whole line: a run stopped in the middle leaves whole records.
    std::unique_ptr<OutputFile> file = files.openAppend(kSavedMeansFile);
    file->write(line);
    file->close();
}

}  // namespace

void appendSavedMean(FileSystem& files, double siteKey, const MeanResult& mean, std::string_view sampleList) {
    appendByName(files, savedMeanLine(siteKey, mean, sampleList));
}

unsigned scratchModeFor(unsigned dataFileMode) { return 0600u | (dataFileMode & 0044u); }

namespace {

/// How the current folder is named in messages about its scratch files.
std::string thisFolder(FileSystem& files) {
    try {
        return "in this folder (" + files.resolveLinks(".") + ")";
    } catch (const RunFailure&) {
        return "in this folder";
    }
}

/// Permission bits as ls shows them ("rw-rw-r--").
std::string permissionLetters(unsigned mode) {
    std::string letters;
    for (int shift = 6; shift >= 0; shift -= 3) {
        letters += (mode >> shift & 4u) != 0 ? 'r' : '-';
        letters += (mode >> shift & 2u) != 0 ? 'w' : '-';
        letters += (mode >> shift & 1u) != 0 ? 'x' : '-';
    }
    return letters;
}

/// A new saved-means file under its name, made exclusively (never over one that
/// appears meanwhile) with content. False when a file took the name first.
bool createSavedMeans(FileSystem& files, std::string_view content, unsigned mode) {
    std::unique_ptr<OutputFile> out;
    try {
        out = files.createNew(kSavedMeansFile, mode);
    } catch (const RunFailure&) {
        if (files.exists(kSavedMeansFile)) return false;
        throw;
    }
    try {
        out->write(content);
        out->close();
    } catch (...) {
        // A file cut short by the failure is taken away again: nothing half made stays.
        out.reset();
        try {
            files.remove(kSavedMeansFile);
        } catch (const std::exception&) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
    return true;
}

/// The lock on the saved-means file now under its name, when it is free, the user's
/// own and names the data file at dataFilePath; nullptr otherwise.
std::unique_ptr<FileLock> takeOverSavedMeans(FileSystem& files, const std::string& dataFilePath) {
    std::unique_ptr<FileLock> lock = files.tryLock(kSavedMeansFile, false);
    if (!lock) return nullptr;
    try {
        refuseUntrustedScratchFile(files, kSavedMeansFile, "");
        const SavedMeansFile saved = readSavedMeansFile(files);
        if (!saved.bound || saved.dataFile != dataFilePath || !files.names(kSavedMeansFile, *lock)) return nullptr;
    } catch (const RunFailure&) {
        return nullptr;
    }
    return lock;
}

}  // namespace

void refuseUntrustedScratchFile(FileSystem& files, const std::string& path, const std::string& where) {
    const FileFacts facts = files.examine(path);
    if (facts.kind == FileKind::Missing && !facts.symbolicLink) return;
    const std::string named = path + (where.empty() ? "" : " " + where);
    const std::string nothing = " Nothing was changed.";
    const std::string owner = facts.owner.empty() ? std::string("another user") : "the user " + facts.owner;
    if (facts.symbolicLink)
        throw RunFailure("Path/File access error: " + named + " is a symbolic link: a scratch file of vortanex " +
                         "is trusted only when it is your own file." + nothing + " Remove the link to work here.");
    if (facts.kind != FileKind::Regular)
        throw RunFailure("Path/File access error: " + named + " is " + fileKindText(facts.kind) +
                         ", not a scratch file of vortanex." + nothing);
    if (!facts.ownedByUser)
        throw RunFailure(named + " belongs to " + owner +
                         ", not to you: a scratch file of vortanex is trusted only when it is your own." + nothing +
                         " Work from another folder, or ask " + facts.owner + " to finish their run here.");
    if ((facts.mode & 0022u) != 0)
        throw RunFailure(named + ", of " + owner + ", may be written by other users (" +
                         permissionLetters(facts.mode) + "): a scratch file of vortanex is trusted only when " +
                         "you alone may write it." + nothing + " If what it holds is yours, take the write " +
                         "permission of group and others from it (chmod go-w), then start again.");
}

std::unique_ptr<FileLock> lockSavedMeans(FileSystem& files, const std::string& dataFilePath, const RunLocks& locks,
                                         bool& created) {
    created = false;
    const std::string where = thisFolder(files);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Checked before it is opened: nothing of somebody else's is read or locked.
        refuseUntrustedScratchFile(files, kSavedMeansFile, where);
        if (!files.exists(kSavedMeansFile)) {
            if (!createSavedMeans(files, bindingLine(dataFilePath), locks.scratchMode)) continue;
            created = true;
        }
        std::unique_ptr<FileLock> lock;
        try {
            lock = files.tryLock(kSavedMeansFile, false);
        } catch (const RunFailure&) {
            if (!files.exists(kSavedMeansFile)) continue;  // deleted by the run that held it
            throw;
        }
        if (!lock) return nullptr;
        // The file locked is the one checked: another one put in its place meanwhile is
        // checked again.
        if (!files.names(kSavedMeansFile, *lock)) continue;
        refuseUntrustedScratchFile(files, kSavedMeansFile, where);
        if (files.names(kSavedMeansFile, *lock)) return lock;
    }
    throw RunFailure(std::string("Path/File access error: ") + kSavedMeansFile + " keeps being replaced by another program");
}

bool savedMeansStillHeld(FileSystem& files, const RunLocks& locks) {
    return !locks.savedMeans || files.names(kSavedMeansFile, *locks.savedMeans);
}

SaveOutcome appendSavedMean(FileSystem& files, RunLocks& locks, const std::string& dataFilePath, double siteKey,
                            const MeanResult& mean, std::string_view sampleList) {
    std::string line = savedMeanLine(siteKey, mean, sampleList);
    if (!locks.savedMeans) {
        appendByName(files, line);
        return {true, {}, std::move(line)};
    }
    // One write of the whole line, through the file the run locked.
    if (std::unique_ptr<OutputFile> file = files.openAppendLocked(kSavedMeansFile, *locks.savedMeans)) {
        file->write(line);
        file->close();
        return {true, {}, std::move(line)};
    }
    const std::string site = "the mean of site " + numberText(siteKey);
    const std::string where = thisFolder(files);
    if (!files.exists(kSavedMeansFile) && createSavedMeans(files, bindingLine(dataFilePath) + line, locks.scratchMode)) {
        std::unique_ptr<FileLock> lock = files.tryLock(kSavedMeansFile, false);
        if (lock && files.names(kSavedMeansFile, *lock)) locks.savedMeans = std::move(lock);
        return {true,
                std::string(kSavedMeansFile) + " " + where + " was removed during this run: a new one, kept for " +
                    dataFilePath + ", was made, and " + site + " was kept in it (the means kept before in " +
                    "the removed file are not in it).",
                std::move(line)};
    }
    if (std::unique_ptr<FileLock> lock = takeOverSavedMeans(files, dataFilePath)) {
        if (std::unique_ptr<OutputFile> file = files.openAppendLocked(kSavedMeansFile, *lock)) {
            file->write(line);
            file->close();
            locks.savedMeans = std::move(lock);
            return {true,
                    std::string(kSavedMeansFile) + " " + where + " was replaced during this run by another " +
                        "file kept for " + dataFilePath + ": " + site + " was kept in that file.",
                    std::move(line)};
        }
    }
    return {false,
            std::string(kSavedMeansFile) + " " + where + " was replaced during this run by a file that is " +
                "not this run's (another run's, another data file's or another user's): " + site +
                " was not kept, and that file was left as it is. Note the mean, or finish and start again.",
            std::move(line)};
}

namespace {

constexpr std::string_view kBindingKeyword = "ARQUIVO-DOS-DADOS ";

bool escapedInBinding(unsigned char c) { return c <= ' ' || c == ',' || c == '"' || c == '%' || c == 127; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/// The physical lines of a file's text, as the field reader counts them: CR LF, a
/// lone CR and a lone LF each end a line; a Ctrl-Z ends the text.
std::vector<std::string> physicalLines(std::string_view text) {
    text = text.substr(0, std::min(text.size(), text.find('\x1a')));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(at));
            break;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace

std::string codedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string coded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (escapedInBinding(byte)) {
            coded += '%';
            coded += kHex[byte >> 4];
            coded += kHex[byte & 15];
        } else {
            coded += c;
        }
    }
    return coded;
}

std::string decodedPath(std::string_view coded) {
    std::string path;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] == '%' && i + 2 < coded.size() && hexValue(coded[i + 1]) >= 0 && hexValue(coded[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(coded[i + 1]) * 16 + hexValue(coded[i + 2]));
            i += 2;
        } else {
            path += coded[i];
        }
    }
    return path;
}

std::string bindingLine(const std::string& dataFilePath) {
    return std::string(kBindingKeyword) + codedPath(dataFilePath) + "\r\n";
}

SavedMeansFile readSavedMeansFile(FileSystem& files) {
    SavedMeansFile result;
    const std::string text = readWholeFile(files, kSavedMeansFile);
    result.lines = physicalLines(text);
    result.text = text;
    if (!result.lines.empty() && result.lines.front().starts_with(kBindingKeyword)) {
        result.bound = true;
        result.dataFile = decodedPath(std::string_view(result.lines.front()).substr(kBindingKeyword.size()));
    }
    result.means = readSavedMeans(files);
    // Every record is one physical line; one that is not (the file changed between the
    // two readings) is no record of this file.
    std::erase_if(result.means, [&](const SavedMean& mean) { return mean.line == 0 || mean.line > result.lines.size(); });
    return result;
}

void replaceSavedMeans(FileSystem& files, std::string_view content, RunLocks& locks) {
    std::string fresh;
    std::unique_ptr<OutputFile> out =
        createUnique(files, std::string(kSavedMeansFile) + ".", locks.scratchMode, fresh);
    try {
        out->write(content);
        out->flush();
        out->close();
        out.reset();
        std::unique_ptr<FileLock> lock;
        if (locks.savedMeans) {
            lock = files.tryLock(fresh, false);
            if (!lock) throw RunFailure("Path/File access error: " + fresh + " is locked by another program");
        }
        files.rename(fresh, kSavedMeansFile);
        if (lock) locks.savedMeans = std::move(lock);
    } catch (...) {
        out.reset();
        try {
            if (files.exists(fresh)) files.remove(fresh);
        } catch (const std::exception&) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
    files.syncDirectory(".");
}

std::string siteKeysText(const std::vector<SavedMean>& means) {
    std::set<double> keys;
    std::string text;
    for (const SavedMean& mean : means) {
        // A key that is not a number equals none, itself included: it is named each time.
        if (mean.key == mean.key && !keys.insert(mean.key).second) continue;
        if (!text.empty()) text += ", ";
        text += numberText(mean.key);
    }
    return text;
}

namespace {

/// The records of a saved-means text, from the reader's place on; lines are numbered
/// as the reader numbers them.
std::vector<SavedMean> readSavedMeansFrom(TextReader& in) {
    std::vector<SavedMean> means;
    // The binding line is no record (its two fields would not make one either).
    if (in.nextBytesAre(kBindingKeyword)) in.skipLine();
    while (!in.atEndOfFile()) {
        const std::uint64_t line = in.line();
        SavedMean mean;
        mean.line = line;
        double* const values[] = {&mean.key, &mean.declination, &mean.inclination, &mean.alpha95};
        int count = 0;
        for (double* value : values) {
            if (!fieldFollows(in, line)) break;
            *value = in.readNumberField(Precision::Double);
            ++count;
        }
        bool closed = false;
        if (count == 4 && fieldFollows(in, line)) mean.list = readSampleList(in, closed);
        finishLine(in, line);
        // A last line that stops before its list is closed and its line end is a save
        // that was interrupted: its values may be cut short, so it is no record.
        const bool interrupted = in.atEndOfFile() && in.line() == line && !closed;
        if (count == 4 && !interrupted) means.push_back(std::move(mean));
    }
    return means;
}

}  // namespace

std::vector<SavedMean> readSavedMeans(FileSystem& files) {
    TextReader in = openTextReader(files, kSavedMeansFile);
    return readSavedMeansFrom(in);
}

KeptMeans keptMeansOf(const SavedMeansFile& saved, double siteKey) {
    KeptMeans kept;
    kept.all = saved.means.size();
    const SavedMean* last = nullptr;
    for (const SavedMean& mean : saved.means)
        if (mean.key == siteKey) {
            ++kept.ofSite;
            last = &mean;
        }
    if (last == nullptr) return kept;
    for (const SavedMean& mean : saved.means)
        if (&mean != last && mean.key == siteKey && mean.declination == last->declination &&
            mean.inclination == last->inclination && mean.alpha95 == last->alpha95 && mean.list == last->list)
            kept.repeat = true;
    return kept;
}

KeptMeans KeptMeansTally::reread(FileSystem& files, double siteKey) {
    known_ = false;
    // Taken before the reading: a change during it shows as a change at the next G.
    const FileFacts facts = files.examine(kSavedMeansFile);
    const SavedMeansFile saved = readSavedMeansFile(files);
    all_ = 0;
    bySite_.clear();
    for (const SavedMean& mean : saved.means) add(mean);
    length_ = saved.text.size();
    lines_ = saved.lines.size();
    // A line end closes the last line; after a Ctrl-Z nothing more is read.
    appendable_ = (saved.text.empty() || saved.text.back() == '\n' || saved.text.back() == '\r') &&
                  saved.text.find('\x1a') == std::string::npos;
    counted_ = facts;
    known_ = true;
    return of(siteKey);
}

KeptMeans KeptMeansTally::afterAppendBy(FileSystem& files, std::string_view appended, double siteKey, Route route) {
    // The tally holds when the line stands alone on one physical line of its own, and the
    // file grew by that line and nothing else since it was counted.
    const bool oneLine = appended.ends_with("\r\n") && std::none_of(appended.begin(), appended.end() - 2, [](char c) {
                             return c == '\r' || c == '\n' || c == '\x1a';
                         });
    if (route == Route::Reference || !known_ || !appendable_ || !oneLine) return reread(files, siteKey);
    const FileFacts grown = files.examine(kSavedMeansFile);
    if (grown.kind != FileKind::Regular || grown.size != length_ + appended.size()) return reread(files, siteKey);
    // The line read as a reading of the whole file reads it, from the line it stands on.
    TextReader in = textReaderOverHeldAt(appended, 0, lines_ + 1);
    for (SavedMean& mean : readSavedMeansFrom(in)) add(std::move(mean));
    length_ += appended.size();
    ++lines_;
    counted_ = grown;
    return of(siteKey);
}

void KeptMeansTally::beforeAppend(FileSystem& files) {
    // A file written in place by another program (an editor's save keeps its size when
    // only a digit changed) is no longer the one counted.
    try {
        if (known_ && !files.examine(kSavedMeansFile).sameState(counted_)) known_ = false;
    } catch (const RunFailure&) {
        known_ = false;
    }
}

void KeptMeansTally::add(SavedMean mean) {
    ++all_;
    // A key that equals no key (not a number) is counted in all and of no site.
    if (mean.key == mean.key) bySite_[mean.key].push_back(std::move(mean));
}

KeptMeans KeptMeansTally::of(double siteKey) const {
    KeptMeans kept;
    kept.all = all_;
    const auto site = siteKey == siteKey ? bySite_.find(siteKey) : bySite_.end();
    if (site == bySite_.end()) return kept;
    const std::vector<SavedMean>& means = site->second;
    kept.ofSite = means.size();
    const SavedMean& last = means.back();
    for (std::size_t i = 0; i + 1 < means.size(); ++i)
        if (means[i].declination == last.declination && means[i].inclination == last.inclination &&
            means[i].alpha95 == last.alpha95 && means[i].list == last.list)
            kept.repeat = true;
    return kept;
}

namespace {

/// Where physical line n (from 1) of a text begins, and where the next one begins (its
/// line end included), counted as physicalLines counts them.
std::pair<std::size_t, std::size_t> lineSpan(std::string_view text, std::uint64_t n) {
    std::size_t at = 0;
    for (std::uint64_t line = 1;; ++line) {
        const std::size_t end = text.find_first_of("\r\n", at);
        const std::size_t next =
            end == std::string_view::npos ? text.size() : end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line == n || next >= text.size()) return {at, next};
        at = next;
    }
}

}  // namespace

std::optional<SavedMean> takeBackLastMean(FileSystem& files, RunLocks& locks, double siteKey) {
    // Taken back only from the file this run keeps its means in: another in its place is
    // left as it is.
    if (!savedMeansStillHeld(files, locks))
        throw RunFailure(std::string(kSavedMeansFile) + " is no longer the file this run keeps its means in: " +
                         "nothing was taken back");
    const SavedMeansFile saved = readSavedMeansFile(files);
    const SavedMean* last = nullptr;
    for (const SavedMean& mean : saved.means)
        if (mean.key == siteKey) last = &mean;
    if (last == nullptr) return std::nullopt;
    const auto [begin, end] = lineSpan(saved.text, last->line);
    std::string content = saved.text;
    content.erase(begin, end - begin);
    replaceSavedMeans(files, content, locks);
    return *last;
}

}  // namespace vx
