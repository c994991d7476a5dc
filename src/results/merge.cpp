// The data file is rewritten into a new file beside it and renamed over it only when
// that file is complete and on the disk, so a failure at any point leaves the data
// file as it was and the saved means in place for the next run.
//
// Between the rename and the removal of the merged records from the saved-means file
// a journal ("VORTANEX.$$3" in the current folder) names the merged file by its bytes
// and lists the records being merged. The next run in the folder finds it if the run
// was stopped in between: when the data file holds the merged file's bytes the
// rename happened and the records are taken out, otherwise they stay. A mean is kept
// rather than lost whenever the two cannot be told apart.
#include "results/merge.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/records.h"
#include "frame/failure.h"
#include "frame/run_values.h"
#include "results/merged_lines.h"
#include "results/saved_means.h"

namespace vx {

namespace {

// Version 1 journals (of earlier versions) have no counts in their "MED" lines.
constexpr std::string_view kJournalHeader = "VORTANEX-JOURNAL 2";
constexpr std::string_view kJournalHeaderV1 = "VORTANEX-JOURNAL 1";

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string inDirectory(const std::string& directory, const std::string& name) {
    if (directory == ".") return name;
    return (directory == "/" ? "" : directory) + "/" + name;
}

std::string baseNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// File names have at most 255 bytes: what a scratch name adds to the data file's name
// leaves this much of it ("VORTANEX.$$2." before it, "." and 16 digits after it).
constexpr std::size_t kMergedNameRoom = 255 - 13 - 1 - 16;
// The backup's name: "VORTANEX.$$0." before the data file's name.
constexpr const char* kBackupFile = "VORTANEX.$$0";
constexpr std::size_t kBackupNameRoom = 255 - 13;

/// A file name cut to at most room bytes: one that does not fit keeps its first bytes
/// (whole UTF-8 characters), "~" and the 16 hexadecimal digits of a hash of the whole
/// name, so that two long names differing near their ends still differ.
std::string boundedName(const std::string& name, std::size_t room) {
    if (name.size() <= room) return name;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    char digits[17];
    const auto end = std::to_chars(digits, digits + sizeof digits, hash, 16).ptr;
    std::string tail = "~";
    tail.append(16 - static_cast<std::size_t>(end - digits), '0');
    tail.append(digits, end);
    std::size_t keep = room - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) --keep;
    std::string bounded(name, 0, keep);
    bounded.append(tail);
    return bounded;
}

std::string wholeNumber(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

/// The size of a file's bytes and a 64-bit hash of them, the same whatever blocks the
/// bytes come in.
class Fingerprint {
public:
    void add(std::string_view bytes) {
        size_ += bytes.size();
        while (!bytes.empty()) {
            if (tailSize_ == 0) {
                while (bytes.size() >= 8) {
                    std::uint64_t word;
                    std::memcpy(&word, bytes.data(), 8);
                    mix(word);
                    bytes.remove_prefix(8);
                }
                if (bytes.empty()) break;
            }
            tail_[tailSize_++] = bytes.front();
            bytes.remove_prefix(1);
            if (tailSize_ == 8) {
                std::uint64_t word;
                std::memcpy(&word, tail_, 8);
                mix(word);
                tailSize_ = 0;
            }
        }
    }
    std::uint64_t size() const { return size_; }
    std::string text() const {
        Fingerprint last = *this;
        std::uint64_t word = 0;
        std::memcpy(&word, tail_, tailSize_);
        last.mix(word ^ (static_cast<std::uint64_t>(tailSize_) << 56));
        last.mix(size_);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, last.hash_, 16).ptr;
        return wholeNumber(size_) + " " + std::string(digits, end);
    }

private:
    void mix(std::uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
        hash_ ^= hash_ >> 29;
    }
    std::uint64_t size_ = 0, hash_ = 0xCBF29CE484222325ull;
    char tail_[8] = {};
    std::size_t tailSize_ = 0;
};

/// Passes writes on, taking the fingerprint of what was written.
class FingerprintedOutput : public OutputFile {
public:
    FingerprintedOutput(OutputFile& inner, Fingerprint& fingerprint) : inner_(inner), fingerprint_(fingerprint) {}
    void write(std::string_view bytes) override {
        inner_.write(bytes);
        fingerprint_.add(bytes);
    }
    void flush() override { inner_.flush(); }
    void close() override { inner_.close(); }

private:
    OutputFile& inner_;
    Fingerprint& fingerprint_;
};

/// Passes writes on, counting the lines written that are one of the mean lines (a
/// line of its own, ended by CR LF), as the recovery counts them.
class LineCountingOutput : public OutputFile {
public:
    LineCountingOutput(OutputFile& inner, std::map<std::string, std::uint64_t>& counts)
        : inner_(inner), counts_(counts) {}
    LineCountingOutput(const LineCountingOutput&) = delete;
    LineCountingOutput& operator=(const LineCountingOutput&) = delete;
    void write(std::string_view bytes) override {
        inner_.write(bytes);
        if (counts_.empty()) return;
        std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            take(bytes);
            return;
        }
        take(bytes.substr(0, end));
        endLine();
        // Of the lines that this write holds whole, only one that begins as every mean
        // line begins can be one: those are found by a search for that beginning.
        const std::size_t last = bytes.rfind('\n');
        if (!prefix_.empty()) {
            const std::string_view lines = bytes.substr(end, last + 1 - end);  // from a line end to a line end
            if (anchor_ == 0) anchor_ = rarestByteOf(lines);
            const std::string_view start = lineStartText_;
            const char anchorByte = start[anchor_];
            // Each place of the anchor byte found by memchr, then the whole beginning
            // compared around it: the same places as a search for the beginning itself.
            for (std::size_t at = 0; at + start.size() <= lines.size();) {
                const void* found = std::memchr(lines.data() + at + anchor_, anchorByte,
                                                lines.size() - at - start.size() + 1);
                if (found == nullptr) break;
                const std::size_t begin = static_cast<std::size_t>(static_cast<const char*>(found) - lines.data()) - anchor_;
                if (lines.compare(begin, start.size(), start) != 0) {
                    at = begin + 1;
                    continue;
                }
                const std::size_t from = begin + 1;
                const std::size_t to = lines.find('\n', from);
                countLine(lines.substr(from, to - from));
                at = to;
            }
        } else {
            for (std::size_t from = end + 1; from <= last;) {
                const std::size_t to = bytes.find('\n', from);
                countLine(bytes.substr(from, to - from));
                from = to + 1;
            }
        }
        take(bytes.substr(last + 1));
    }
    void flush() override { inner_.flush(); }
    void close() override { inner_.close(); }

private:
    /// A whole line written, without its LF: counted when it is one of the mean lines
    /// with its CR.
    void countLine(std::string_view line) {
        if (line.empty() || line.back() != '\r' || line.size() > longest_) return;
        const auto found = counts_.find(std::string(line.substr(0, line.size() - 1)));
        if (found != counts_.end()) ++found->second;
    }
    /// The line taken in parts ends.
    void endLine() {
        if (!long_ && !line_.empty() && line_.back() == '\r') {
            line_.pop_back();
            const auto found = counts_.find(line_);
            if (found != counts_.end()) ++found->second;
        }
        line_.clear();
        long_ = false;
    }
    /// A line longer than every mean line is not kept: it is none of them; nor is one
    /// that does not begin as all of them begin.
    void take(std::string_view part) {
        if (long_) return;
        const std::size_t held = line_.size();
        const std::size_t checked = std::min(prefix_.size(), held + part.size());
        if (held < checked && std::string_view(prefix_).substr(held, checked - held) != part.substr(0, checked - held)) {
            long_ = true;
            line_.clear();
            return;
        }
        line_.append(part);
        if (line_.size() > longest_) {
            long_ = true;
            line_.clear();
        }
    }
    OutputFile& inner_;
    std::map<std::string, std::uint64_t>& counts_;
    std::size_t longest_ = [this] {
        std::size_t longest = 0;
        for (const auto& [line, count] : counts_) longest = std::max(longest, line.size() + 1);
        return longest;
    }();
    std::string prefix_ = [this] {
        // What every mean line begins with (all of them are "MED" lines).
        std::string prefix = counts_.empty() ? std::string() : counts_.begin()->first;
        for (const auto& [line, count] : counts_) {
            std::size_t same = 0;
            while (same < prefix.size() && same < line.size() && prefix[same] == line[same]) ++same;
            prefix.resize(same);
        }
        return prefix;
    }();
    /// Of the bytes of the beginning searched for after its line end, the one that
    /// bytes (the first lines written) hold least often: the one memchr looks for.
    std::size_t rarestByteOf(std::string_view bytes) const {
        std::array<std::size_t, 256> seen{};
        for (const char c : bytes.substr(0, 1 << 16)) ++seen[static_cast<unsigned char>(c)];
        std::size_t rarest = 1;
        for (std::size_t i = 2; i < lineStartText_.size(); ++i)
            if (seen[static_cast<unsigned char>(lineStartText_[i])] < seen[static_cast<unsigned char>(lineStartText_[rarest])])
                rarest = i;
        return rarest;
    }
    // A line end and the beginning of every mean line, searched for.
    std::string lineStartText_ = "\n" + prefix_;
    std::size_t anchor_ = 0;  // where in it the byte memchr looks for stands (0: not chosen yet)
    std::string line_;
    bool long_ = false;
};

/// Passes reads on, taking the fingerprint of what was read.
class FingerprintedInput : public InputFile {
public:
    FingerprintedInput(std::unique_ptr<InputFile> inner, Fingerprint& fingerprint)
        : inner_(std::move(inner)), fingerprint_(fingerprint) {}
    std::size_t read(char* data, std::size_t size) override {
        const std::size_t n = inner_->read(data, size);
        fingerprint_.add({data, n});
        return n;
    }
    // Every byte passes through read, so the fingerprint takes the skipped ones too.
    std::uint64_t skip(std::uint64_t count) override { return skipByReading(*this, count); }

private:
    std::unique_ptr<InputFile> inner_;
    Fingerprint& fingerprint_;
};

std::string fingerprintOf(FileSystem& files, const std::string& path) {
    Fingerprint fingerprint;
    const std::unique_ptr<InputFile> in = files.openRead(path);
    std::vector<char> block(1 << 16);
    while (const std::size_t n = in->read(block.data(), block.size())) fingerprint.add({block.data(), n});
    return fingerprint.text();
}

void removeQuietly(FileSystem& files, const std::string& path) {
    try {
        if (files.exists(path)) files.remove(path);
    } catch (const std::exception&) {
        // The failure that brought us here is the one to report.
    }
}

/// The merged data file, complete and on the disk, not yet in the data file's place.
struct MergedFile {
    std::string path;         // beside the data file, the run's own name
    std::string target;       // the data file, links resolved
    std::string directory;    // the folder of both
    std::string fingerprint;  // of its bytes
    std::string oldFingerprint;  // of the data file's bytes
    std::uint64_t oldSize = 0;   // how many bytes of the data file were read
    FileFacts before;            // the data file as it was before it was read
    /// The mean lines being merged, each with the number of times it stands in the
    /// merged file (the old ones and the new ones).
    std::map<std::string, std::uint64_t> lineCounts;
    std::unique_ptr<FileLock> lock;
    MergeSummary summary;  // what the rewriting changed in the data file's own lines
};

/// Writes the merged data file beside the data file, with the data file's permission
/// bits, owner and group, and forces it onto the disk; locks it when the run holds
/// locks. Throws RunFailure; the new file is then removed again.
MergedFile writeMergedFile(FileSystem& files, const std::string& dataFileName, const MeanLines& meanLines,
                           const std::vector<std::string>& takenMeanLines, bool lock) {
    MergedFile merged;
    for (const std::string& line : takenMeanLines) merged.lineCounts[line] = 0;
    merged.before = files.examine(dataFileName);
    Fingerprint old;
    auto oldBytes = std::make_unique<FingerprintedInput>(files.openRead(dataFileName), old);
    FingerprintedInput& oldFile = *oldBytes;
    TextReader in(std::move(oldBytes));
    // A data file reached through a symbolic link keeps the link: its target is replaced.
    merged.target = files.resolveLinks(dataFileName);
    merged.directory = directoryOf(merged.target);
    const unsigned mode = files.permissions(merged.target);
    std::unique_ptr<OutputFile> out = createUnique(files, mergedFilePrefix(merged.target), mode, merged.path);
    try {
        Fingerprint fingerprint;
        FingerprintedOutput fingerprinted(*out, fingerprint);
        LineCountingOutput counted(fingerprinted, merged.lineCounts);
        writeMergedLines(in, counted, meanLines, &merged.summary);
        // Bytes after a Ctrl-Z are not merged, but they are the data file's.
        char rest[4096];
        while (oldFile.read(rest, sizeof rest) != 0) {
        }
        merged.oldFingerprint = old.text();
        merged.oldSize = old.size();
        out->flush();
        out->close();
        out.reset();
        in.close();
        merged.fingerprint = fingerprint.text();
        files.keepOwner(merged.target, merged.path);
        if (lock) {
            merged.lock = files.tryLock(merged.path, false);
            if (!merged.lock) throw RunFailure("Path/File access error: " + merged.path + " is locked by another program");
        }
    } catch (...) {
        out.reset();
        merged.lock.reset();
        removeQuietly(files, merged.path);
        throw;
    }
    return merged;
}

/// How many times the mean lines put each of their lines (without its CR LF) into the
/// merged file.
std::map<std::string, std::uint64_t> timesPut(const MeanLines& meanLines) {
    std::map<std::string, std::uint64_t> times;
    for (const auto& [key, lines] : meanLines) {
        for (std::size_t at = 0; at < lines.size();) {
            const std::size_t end = lines.find('\n', at);
            if (end == std::string::npos) break;
            if (end > at && lines[end - 1] == '\r') ++times[lines.substr(at, end - 1 - at)];
            at = end + 1;
        }
    }
    return times;
}

std::string journalText(const MergedFile& merged, const std::vector<std::string>& taken,
                        const std::vector<std::string>& takenMeanLines, const MeanLines& meanLines,
                        const std::string& backup) {
    std::string text(kJournalHeader);
    text += "\r\n";
    text += "DATA " + codedPath(merged.target) + "\r\n";
    text += "OLD " + merged.oldFingerprint + "\r\n";
    text += "MERGED " + merged.fingerprint + "\r\n";
    text += "BACKUP " + codedPath(backup) + "\r\n";
    for (const std::string& line : taken) text += "TAKE " + line + "\r\n";
    const std::map<std::string, std::uint64_t> timesEachPut = timesPut(meanLines);
    for (const std::string& line : takenMeanLines) {
        const auto found = timesEachPut.find(line);
        const std::uint64_t inMerged = merged.lineCounts.at(line), put = found == timesEachPut.end() ? 0 : found->second;
        text += "MED " + wholeNumber(inMerged > put ? inMerged - put : 0) + " " + line + "\r\n";
    }
    text += "END\r\n";
    return text;
}

/// Puts the journal in place, on the disk, before the data file is replaced.
void writeJournal(FileSystem& files, const std::string& text, unsigned mode) {
    std::string fresh;
    std::unique_ptr<OutputFile> out = createUnique(files, std::string(kJournalFile) + ".", mode, fresh);
    try {
        out->write(text);
        out->flush();
        out->close();
        out.reset();
        files.rename(fresh, kJournalFile);
    } catch (...) {
        out.reset();
        removeQuietly(files, fresh);
        throw;
    }
    files.syncDirectory(".");
}

struct Journal {
    bool valid = false;
    std::string dataFile;
    std::string oldFingerprint, mergedFingerprint;
    std::string backup;  // empty in a journal of an earlier version
    std::vector<std::string> taken, meanLines;
    std::vector<std::uint64_t> before;  // of each mean line: how often it stood in the data file
};

Journal readJournal(const std::string& text) {
    Journal journal;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return journal;  // cut short: not one of ours
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() < 5 || (lines.front() != kJournalHeader && lines.front() != kJournalHeaderV1) ||
        lines.back() != "END")
        return journal;
    const bool counted = lines.front() == kJournalHeader;
    if (!lines[1].starts_with("DATA ") || !lines[2].starts_with("OLD ") || !lines[3].starts_with("MERGED "))
        return journal;
    journal.dataFile = decodedPath(std::string_view(lines[1]).substr(5));
    journal.oldFingerprint = lines[2].substr(4);
    journal.mergedFingerprint = lines[3].substr(7);
    std::size_t first = 4;
    if (counted && lines[4].starts_with("BACKUP ")) {
        journal.backup = decodedPath(std::string_view(lines[4]).substr(7));
        ++first;
    }
    for (std::size_t i = first; i + 1 < lines.size(); ++i) {
        if (lines[i].starts_with("TAKE "))
            journal.taken.push_back(lines[i].substr(5));
        else if (lines[i].starts_with("MED ")) {
            std::string_view rest = std::string_view(lines[i]).substr(4);
            std::uint64_t before = 0;
            if (counted) {
                const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), before);
                if (error != std::errc() || end == rest.data() + rest.size() || *end != ' ') return journal;
                rest.remove_prefix(static_cast<std::size_t>(end - rest.data()) + 1);
            }
            journal.meanLines.emplace_back(rest);
            journal.before.push_back(before);
        } else {
            return journal;
        }
    }
    journal.valid = journal.taken.size() == journal.meanLines.size();
    return journal;
}

/// Takes the merged records out of the saved-means file: the file with the other
/// lines in its place (the run's lock going with it). It is deleted, when no record is
/// left, only once the journal is gone: until then a run started meanwhile is kept out
/// by the lock.
void takeOutMerged(FileSystem& files, const std::string& target, const std::vector<std::string>& keptLines,
                   RunLocks& locks) {
    std::string content = bindingLine(target);
    for (const std::string& line : keptLines) content += line + "\r\n";
    replaceSavedMeans(files, content, locks);
}

/// A data file merged again and again because another program keeps writing to it
/// is left as it is after this many tries.
constexpr int kMergeAttempts = 3;

/// Keeps the data file's previous version under its backup name (a second name of the
/// same file: no copy), in place of the backup of the finish before, just before the
/// rename. A file under that name that is no such backup (another user's, a link, a
/// folder, a file with other names too) is left alone: the finish goes on without a
/// backup, and events say so. True when the backup was made.
bool keepBackup(FileSystem& files, const std::string& target, const std::string& backup,
                std::vector<FinishEvent>& events) {
    const FileFacts there = files.examine(backup);
    if (there.kind != FileKind::Missing || there.symbolicLink) {
        const bool earlierBackup = there.kind == FileKind::Regular && !there.symbolicLink && there.ownedByUser &&
                                   there.links == 1;
        if (!earlierBackup) {
            FinishEvent event;
            event.kind = FinishEvent::Kind::BackupNotOurs;
            event.found = there;
            events.push_back(std::move(event));
            return false;
        }
    }
    try {
        if (there.kind != FileKind::Missing) files.remove(backup);
        files.link(target, backup);
    } catch (const RunFailure& failure) {
        FinishEvent event;
        event.kind = FinishEvent::Kind::BackupFailed;
        event.failure = failure.what();
        events.push_back(std::move(event));
        return false;
    }
    return true;
}

/// The merge itself; throws RunFailure with the message for the user. Returns what it did.
MergeReport mergeAndClean(FileSystem& files, const std::string& dataFileName, const SiteIndex& index, RunLocks& locks,
                          const std::function<void()>& merging) {
    // Only the saved-means file the run locked is merged and taken away: one that took
    // its place during the run is another's.
    if (!savedMeansStillHeld(files, locks)) {
        const bool replaced = files.exists(kSavedMeansFile);
        throw RunFailure(std::string(kSavedMeansFile) + " was " + (replaced ? "replaced" : "removed") +
                         " during this run (by another program or another run), so the means this run kept are " +
                         (replaced ? "not in the file now under that name" : "gone") +
                         " - the results were not merged: " + dataFileName + " is unchanged" +
                         (replaced ? std::string("; the file now under that name was left as it is") : std::string()));
    }
    if (files.fileSize(kSavedMeansFile) == 0) {
        files.remove(kSavedMeansFile);
        return {};
    }
    const std::string keptMeans = std::string("; the saved means stay in ") + kSavedMeansFile;
    const SavedMeansFile saved = readSavedMeansFile(files);
    const std::string target = files.resolveLinks(dataFileName);
    if (saved.bound && saved.dataFile != target)
        throw RunFailure(std::string(kSavedMeansFile) + " holds means kept for " + saved.dataFile +
                         ", not for " + target + " - the results were not merged: " + dataFileName +
                         " is unchanged" + keptMeans);
    if (saved.means.empty()) {
        files.remove(kSavedMeansFile);
        return {};
    }
    if (merging) merging();

    // A record is merged when a selected site has its key: the same rule that puts its
    // "MED" line into the merged file.
    std::vector<std::string> takenLines, takenMeanLines, keptLines;
    MergeReport report;
    std::vector<SavedMean>& written = report.written;
    std::vector<SavedMean>& waiting = report.waiting;
    std::vector<double> selectedKeys;
    for (const SiteEntry& entry : index.entries)
        if (entry.selectionMark != 0 && entry.siteKey == entry.siteKey) selectedKeys.push_back(entry.siteKey);
    std::sort(selectedKeys.begin(), selectedKeys.end());
    for (const SavedMean& mean : saved.means) {
        const bool selected = std::binary_search(selectedKeys.begin(), selectedKeys.end(), mean.key);
        (selected ? takenLines : keptLines).push_back(saved.lineOf(mean));
        if (selected) {
            std::string line = writtenMean(mean.declination, mean.inclination, mean.alpha95, mean.list);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            takenMeanLines.push_back(std::move(line));
            written.push_back(mean);
        } else {
            waiting.push_back(mean);
        }
    }

    const std::string backup = backupPath(target);
    std::vector<FinishEvent>& events = report.events;
    MergedFile merged;
    FileFacts checked;  // the data file as the finish found it just before the rename
    bool journalWritten = false, backedUp = false;
    try {
        const MeanLines meanLines = meanLinesByKey(index, saved.means);
        for (int attempt = 1;; ++attempt) {
            merged = writeMergedFile(files, dataFileName, meanLines, takenMeanLines, locks.dataFile != nullptr);
            // Without a mean to take out nothing needs a journal: a second name the backup
            // leaves when the finish stops before its rename is found by its name.
            if (!takenLines.empty()) {
                writeJournal(files, journalText(merged, takenLines, takenMeanLines, meanLines, backup),
                             locks.scratchMode);
                journalWritten = true;
            }
            // Another program (a logger, an editor saving) may have written to the data
            // file since it was read: what it wrote would be lost with the old file.
            checked = files.examine(merged.target);
            if (checked.sameState(merged.before) && merged.oldSize == checked.size) break;
            merged.lock.reset();
            removeQuietly(files, merged.path);
            if (journalWritten) removeQuietly(files, kJournalFile);
            journalWritten = false;
            if (attempt == kMergeAttempts)
                throw RunFailure(dataFileName + " kept changing while it was merged (another program writes to it)");
            if (attempt == 1) events.push_back({FinishEvent::Kind::MergedAgain, {}, {}});
        }
        backedUp = keepBackup(files, merged.target, backup, events);
        files.rename(merged.path, merged.target);
    } catch (const std::exception& error) {
        merged.lock.reset();
        removeQuietly(files, merged.path);
        // Without the rename the journal says nothing the next run would act on but the
        // backup's name, the data file's second name: that goes first.
        bool tidy = true;
        if (backedUp && files.sameFile(backup, merged.target)) {
            try {
                files.remove(backup);
            } catch (const std::exception&) {
                tidy = false;  // the next run takes the second name away
            }
        }
        if (journalWritten && tidy) removeQuietly(files, kJournalFile);
        if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
            throw RunFailure("Out of memory - the results were not merged: " + dataFileName + " is unchanged" +
                             keptMeans);
        if (dynamic_cast<const RunFailure*>(&error) == nullptr) throw;
        throw RunFailure(std::string(error.what()) + " - the results were not merged: " + dataFileName +
                         " is unchanged" + keptMeans);
    }
    // The new data file is locked already: the lock on the data file never lapses.
    if (merged.lock) locks.dataFile = std::move(merged.lock);
    // Bytes another program wrote through the old file after the check are in the
    // backup now.
    if (backedUp) {
        const FileFacts kept = files.examine(backup);
        if (kept.size != checked.size || kept.modified != checked.modified)
            events.push_back({FinishEvent::Kind::WrittenDuringFinish, {}, {}});
    }
    report.rewritten = true;
    report.summary = merged.summary;
    report.target = merged.target;
    report.backup = backup;
    report.backedUp = backedUp;
    const std::string checkedNext = std::string("; the next run in this folder checks ") + dataFileName +
                                    " and takes the merged means out of " + kSavedMeansFile;
    try {
        files.syncDirectory(merged.directory);
    } catch (const RunFailure& failure) {
        throw RunFailure(std::string(failure.what()) + " - " + dataFileName +
                         " was rewritten but may not be safely on the disk" + keptMeans + checkedNext);
    }
    if (!takenLines.empty()) {
        try {
            // When nothing waits, the saved-means file goes as it stands, before the
            // journal (a next run that found it without the journal would merge its means
            // again): a file emptied, synced and then removed would only cost syncs.
            if (waiting.empty())
                files.remove(kSavedMeansFile);
            else
                takeOutMerged(files, target, keptLines, locks);
        } catch (const RunFailure& failure) {
            throw RunFailure(std::string(failure.what()) + " - the results were merged into " + dataFileName +
                             ", but " + kSavedMeansFile + " could not be " + (waiting.empty() ? "deleted" : "updated") +
                             checkedNext);
        }
    }
    if (!journalWritten) return report;
    try {
        files.remove(kJournalFile);
    } catch (const RunFailure& failure) {
        throw RunFailure(std::string(failure.what()) + " - the results were merged into " + dataFileName +
                         ", but " + kJournalFile + " could not be deleted; the next run in this folder deletes it");
    }
    return report;
}

/// Whether the finish of the journal replaced the data file: the data file holds the
/// merged file's bytes. When it holds neither those nor the old ones (another run, or
/// an editor, changed it since), its "MED" lines tell: the records count as merged only
/// when every one of their lines is in it, so a mean is never taken out unmerged.
bool mergedIntoDataFile(FileSystem& files, const std::string& dataFilePath, const Journal& journal) {
    const std::string now = fingerprintOf(files, dataFilePath);
    if (now == journal.mergedFingerprint && now != journal.oldFingerprint) return true;
    if (now == journal.oldFingerprint) return false;
    const std::string data = readWholeFile(files, dataFilePath);
    // Each line must stand in it more often than it did before the finish, by as many
    // times as records of it were merged.
    std::map<std::string, std::uint64_t> needed;
    for (std::size_t i = 0; i < journal.meanLines.size(); ++i) {
        ++needed.try_emplace(journal.meanLines[i], journal.before[i]).first->second;
    }
    for (const auto& [wanted, times] : needed) {
        const std::string line = "\n" + wanted + "\r\n";
        std::uint64_t found = 0;
        for (std::size_t at = data.find(line); at != std::string::npos; at = data.find(line, at + 1)) ++found;
        if (data.starts_with(wanted + "\r\n")) ++found;
        if (found < times) return false;
    }
    return true;
}

/// Scratch files of killed runs: merged files of this data file beside it, new
/// saved-means and journal files here. Only names of the run's own form are taken,
/// and only while this run holds both locks; one that cannot go is left.
void removeStaleScratchFiles(FileSystem& files, const std::string& dataFilePath) {
    const std::string directory = directoryOf(dataFilePath);
    const std::string mergedPrefix = baseNameOf(mergedFilePrefix(dataFilePath));
    const auto removeWhere = [&](const std::string& folder, const std::function<bool(const std::string&)>& stale) {
        std::vector<std::string> names;
        try {
            names = files.listDirectory(folder);
        } catch (const RunFailure&) {
            return;
        }
        for (const std::string& name : names)
            if (stale(name)) removeQuietly(files, inDirectory(folder, name));
    };
    removeWhere(directory, [&](const std::string& name) { return isUniqueName(name, mergedPrefix); });
    removeWhere(".", [](const std::string& name) {
        return isUniqueName(name, std::string(kSavedMeansFile) + ".") || isUniqueName(name, std::string(kJournalFile) + ".");
    });
}

/// Takes the name backup away when it is a second name of the data file.
void dropBackupName(FileSystem& files, const std::string& dataFilePath, const std::string& backup,
                    RecoveryReport& done) {
    if (files.examine(dataFilePath).links < 2 || !files.sameFile(backup, dataFilePath)) return;
    files.remove(backup);
    done.droppedNames.push_back(backup);
}

}  // namespace

std::string backupPath(const std::string& dataFilePath) {
    return inDirectory(directoryOf(dataFilePath),
                       std::string(kBackupFile) + "." + boundedName(baseNameOf(dataFilePath), kBackupNameRoom));
}

std::string mergedFilePrefix(const std::string& dataFilePath) {
    return inDirectory(directoryOf(dataFilePath),
                       std::string(kMergedFile) + "." + boundedName(baseNameOf(dataFilePath), kMergedNameRoom) + ".");
}

namespace {

/// The journal's bytes, or nothing where there is none. A journal gone between the test
/// and the reading was taken away by the finish of another run that has just ended
/// (under Windows a run may start in the moment another lets go of its lock).
std::optional<std::string> journalIfAny(FileSystem& files) {
    if (!files.exists(kJournalFile)) return std::nullopt;
    try {
        return readWholeFile(files, kJournalFile);
    } catch (const RunFailure&) {
        if (!files.exists(kJournalFile)) return std::nullopt;
        throw;
    }
}

}  // namespace

void recoverEarlierFinish(FileSystem& files, const std::string& dataFilePath, RunLocks& locks, RecoveryReport& done,
                          bool adoptMoved) {
    // A finish stopped between the backup's link and the rename (from this folder or
    // another) left the data file with the backup as its second name: only that name
    // goes, the file itself is the data file as it was.
    dropBackupName(files, dataFilePath, backupPath(dataFilePath), done);
    if (const std::optional<std::string> journalBytes = journalIfAny(files)) {
        Journal journal = readJournal(*journalBytes);
        if (!journal.valid)
            throw RunFailure(std::string(kJournalFile) + " (the journal of an interrupted finish) cannot be read: " +
                             "check the data file for the means listed in it, then delete it");
        const bool moved = journal.dataFile != dataFilePath && files.examine(journal.dataFile).kind == FileKind::Missing;
        if (moved && adoptMoved) journal.dataFile = dataFilePath;
        if (moved && journal.dataFile != dataFilePath)
            throw RunFailure("The finish of a run on " + journal.dataFile +
                             " in this folder was interrupted, and that file no longer exists (moved or renamed?). " +
                             "If it is the data file now named, start again with --adopt-means so that this run " +
                             "completes that finish; its means wait in " + kSavedMeansFile);
        // A run that still holds that data file is not interrupted: it is finishing now.
        if (journal.dataFile != dataFilePath && !files.tryLock(journal.dataFile, false))
            throw RunFailure(std::string(kSavedMeansFile) + " of this folder is open in another run of vortanex, " +
                             "which is finishing " + journal.dataFile +
                             ": one run per folder at a time. Nothing was changed.");
        if (journal.dataFile != dataFilePath)
            throw RunFailure("The finish of a run on " + journal.dataFile +
                             " in this folder was interrupted: start vortanex on " + journal.dataFile +
                             " in this folder first, so that it completes that finish (its means wait in " +
                             kSavedMeansFile + ")");
        if (!journal.backup.empty()) dropBackupName(files, dataFilePath, journal.backup, done);
        if (mergedIntoDataFile(files, dataFilePath, journal)) {
            // The rename happened: the records it merged come out of the saved means,
            // once each (they may be out already, when the run was stopped after that).
            if (files.exists(kSavedMeansFile)) {
                const SavedMeansFile saved = readSavedMeansFile(files);
                std::vector<std::string> taken = journal.taken;
                std::vector<bool> isRecord(saved.lines.size(), false);
                for (const SavedMean& mean : saved.means) isRecord[mean.line - 1] = true;
                std::vector<std::string> keptLines;
                for (std::size_t i = 0; i < saved.lines.size(); ++i) {
                    if (i == 0 && saved.bound) continue;
                    const auto found = isRecord[i] ? std::find(taken.begin(), taken.end(), saved.lines[i]) : taken.end();
                    if (found != taken.end()) {
                        taken.erase(found);
                        continue;
                    }
                    keptLines.push_back(saved.lines[i]);
                }
                if (taken.size() != journal.taken.size()) takeOutMerged(files, dataFilePath, keptLines, locks);
            }
            done.finish = RecoveryReport::Finish::Completed;
            done.meansMerged = journal.taken.size();
        } else {
            done.finish = RecoveryReport::Finish::LeftUndone;
        }
        files.remove(kJournalFile);
        files.syncDirectory(".");
    }
    removeStaleScratchFiles(files, dataFilePath);
}

MergeReport mergeResults(FileSystem& files, const std::string& dataFileName, const SiteIndex& index, RunLocks& locks,
                         const std::function<void()>& merging) {
    try {
        return mergeAndClean(files, dataFileName, index, locks, merging);
    } catch (const InputPastEnd& failure) {
        // The run tells this failure as a record of the data file cut short at its
        // scan; met in the finish, it is told as its message stands.
        throw RunFailure(failure.what());
    }
}

MergeReport mergeResults(FileSystem& files, const std::string& dataFileName, const SiteIndex& index) {
    RunLocks none;
    return mergeResults(files, dataFileName, index, none);
}

}  // namespace vx
