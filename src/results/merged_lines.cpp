// The merge reads every line through the record readers and writes their written
// forms; a line that is no record of its kind, or that cannot be written back so that
// it reads the same, is carried over as it is stored, only its line ends made CR LF.
// Nothing of the data file is lost.
#include "results/merged_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/line_fields.h"
#include "datafile/records.h"
#include "frame/failure.h"

namespace vx {

MeanLines meanLinesByKey(const SiteIndex& index, const std::vector<SavedMean>& means) {
    std::map<double, std::string> savedLines;
    for (const SavedMean& mean : means)
        savedLines[mean.key] += writtenMean(mean.declination, mean.inclination, mean.alpha95, mean.list);
    MeanLines lines;
    for (const SiteEntry& entry : index.entries) {
        if (entry.selectionMark == 0) continue;
        const auto saved = savedLines.find(entry.siteKey);
        if (saved != savedLines.end()) lines[entry.siteKey] += saved->second;
    }
    return lines;
}

namespace {

constexpr std::size_t kWriteChunk = 1 << 20;

/// True when text holds c. (memchr: find_first_of with a set of characters calls it
/// once for every character of the text.)
bool holds(const std::string& text, char c) { return std::memchr(text.data(), c, text.size()) != nullptr; }

/// True when one of the texts holds a double quote or a line end: its quoted written
/// form would end early and read back as other fields, or run over two lines.
bool holdsQuote(std::initializer_list<const std::string*> texts) {
    for (const std::string* text : texts)
        if (holds(*text, '"') || holds(*text, '\r') || holds(*text, '\n')) return true;
    return false;
}

/// True when one of the texts holds a line end.
bool holdsLineEnd(std::initializer_list<const std::string*> texts) {
    for (const std::string* text : texts)
        if (holds(*text, '\r') || holds(*text, '\n')) return true;
    return false;
}

/// True when a record read from the line of start ended exactly with that line:
/// neither further fields after it nor fields taken from the next line.
bool tookItsOwnLine(TextReader& in, const TextMark& start) {
    return (in.line() == start.line + 1 && in.atLineStart()) || (in.line() == start.line && in.atEndOfFile());
}

/// True when the lines from start up to the cursor are, to the scan, lines of their own,
/// one physical line each, none of them a "COL" or "SIT" record: one written line in
/// their place is then read by the scan as they are. The cursor is left where it was.
bool scanReadsAsOtherLines(TextReader& in, const TextMark& start) {
    if (tookItsOwnLine(in, start)) return true;
    const TextMark end = in.markHere();
    in.returnTo(start);
    bool same = true;
    try {
        while (same && in.byteOffset() < end.offset) {
            const std::uint64_t line = in.line();
            const Keyword keyword = in.readKeyword();
            if (!keyword.blankLine && (keyword.kind == "COL" || keyword.kind == "SIT")) {
                same = false;
            } else {
                in.passRestOfOtherLine(keyword);
                same = in.atEndOfFile() ? in.line() <= line + 1 : in.line() == line + 1 && in.atLineStart();
            }
        }
    } catch (const InputPastEnd&) {
        same = false;
    }
    same = same && in.byteOffset() == end.offset;
    in.returnTo(end);
    return same;
}

/// The line of start as the scan reads it, a line of no site: its keyword and the rest
/// of its line (or, for a keyword quoted over line ends, the lines the quote takes),
/// kept as stored.
void keepScanLine(TextReader& in, const TextMark& start, std::string& out) {
    in.returnTo(start);
    const Keyword keyword = in.readKeyword();
    in.passRestOfOtherLine(keyword);
    out += in.storedLines(start);
}

/// A block, "AMO" or "DIR" record that begins the line of start, in its written form,
/// appended to out; false (out unchanged, the cursor anywhere after start) when it
/// cannot be written so that the scan and the loading read it as they read its stored
/// lines: a record short of fields that runs into a record line or into the end of the
/// file, a text with a line end or (in a quoted field) a double quote, a record that
/// ends inside a line, or one whose lines the scan does not read as plain lines.
bool appendWrittenRecord(TextReader& in, const TextMark& start, std::string_view kind, DirectionLine& direction,
                         std::string& out, std::uint64_t& changed) {
    std::uint64_t valuesChanged = 0;
    const std::size_t before = out.size();
    // The written form goes straight to out, and is taken back when it cannot stand.
    const auto fail = [&] {
        in.endGuard();
        out.resize(before);
        return false;
    };
    in.guardRecordLines(start.line, isRecordLine);
    try {
        if (kind == "DIR") {
            readDirectionLine(in, direction);
            if (holdsLineEnd({&direction.text})) return fail();
            appendWrittenOther(out, kind, direction.text);
        } else if (kind == "AMO") {
            const AmoRecord record = readAmoRecord(in, TypedValues::Skipped);
            if (holdsQuote({&record.name, &record.text1, &record.text2, &record.text3})) return fail();
            appendWrittenAmo(out, record);
            valuesChanged = valuesChangedInWrittenAmo(record);
        } else {
            const BlockRecord record = readBlockRecord(in, TypedValues::Skipped);
            if (holdsQuote({&record.name})) return fail();
            appendWrittenBlock(out, kind, record);
            valuesChanged = valuesChangedInWrittenBlock(record);
        }
    } catch (const RecordRunsIntoRecord&) {
        return fail();
    } catch (const InputPastEnd&) {
        return fail();
    } catch (...) {
        in.endGuard();
        throw;
    }
    in.endGuard();
    if (!(in.atLineStart() || in.atEndOfFile()) || !scanReadsAsOtherLines(in, start)) return fail();
    changed += valuesChanged;
    return true;
}

/// Reads one line of the data file from start, as the scan reads it, and appends its
/// merged lines to out. Only a record that begins a line is written in its written form.
void appendMergedLine(TextReader& in, const TextMark& start, SiteHeader& header, const MeanLines& meanLines,
                      DirectionLine& direction, std::string& out, std::string& means, std::uint64_t& changed) {
    const Keyword keyword = in.readKeyword();
    if (keyword.blankLine) {
        // A line of blanks and tabs is an empty line; the rest of a line after a record,
        // or a line that holds NUL bytes, stays as it is.
        const std::string_view bytes = in.bytesSince(start);
        const bool plain = start.lineStart && bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
        out += plain ? writtenBlank() : in.storedLines(start);
        return;
    }
    const std::string_view kind = keyword.kind;
    // A keyword quoted over a line end stays as it is, with the lines the quote takes; a
    // "COL" or "SIT" keyword is read on as the scan reads it, even over a line end.
    const bool overLineEnd = holdsLineEnd({&keyword.text});
    const bool writable = start.lineStart && !overLineEnd;
    if (kind == "COL") {
        // A "COL" or "SIT" record is read as the scan reads it, also from the lines after
        // a keyword alone on its line; one that does not take exactly its line is kept
        // as it is stored, with all the lines it took.
        const CollectionRecord record = readCollectionRecord(in);
        if (writable && tookItsOwnLine(in, start) && !holdsQuote({&record.code, &record.text})) {
            out += writtenCollection(record);
            changed += valuesChangedInWrittenCollection(record);
        } else {
            out += in.storedLines(start, true);
        }
    } else if (kind == "SIT") {
        readSiteRecord(in, header);
        // A site line that does not hold exactly its twelve fields (a degree text
        // without its comma runs into the next line) is kept as it stood, with its means.
        // A degree text that begins with a comma would lose it after the blank that the
        // written form puts before it.
        const bool siteWritable = start.lineStart && tookItsOwnLine(in, start) &&
                                  header.latitudeDegreeText[0] != ',' && header.longitudeDegreeText[0] != ',';
        if (siteWritable) {
            out += writtenSite(header);
            changed += valuesChangedInWrittenSite(header);
        } else {
            out += in.storedLines(start, true);
        }
        // The means follow the site's line; after a site record that ends inside its
        // line, they wait for the end of that line.
        const auto found = meanLines.find(header.siteKey);
        if (found != meanLines.end()) means += found->second;
    } else if (writable && (kind == "DIR" || kind == "AMO" || isBlockKind(kind))) {
        if (!appendWrittenRecord(in, start, kind, direction, out, changed)) keepScanLine(in, start, out);
    } else if (writable && kind == "MED" && !keyword.lineEnded) {
        appendWrittenOther(out, kind, in.readRestOfLine());
    } else {
        // A line of no record kind is carried over as it is stored.
        in.passRestOfOtherLine(keyword);
        out += in.storedLines(start);
    }
}

}  // namespace

namespace {

/// True when the written lines are the stored ones, line ends aside (any line end
/// stands for the CR LF written).
bool sameLines(std::string_view stored, std::string_view written) {
    std::size_t i = 0, j = 0;
    while (i < stored.size() && j < written.size()) {
        const bool storedEnd = stored[i] == '\r' || stored[i] == '\n';
        const bool writtenEnd = written[j] == '\r';
        if (storedEnd != writtenEnd) return false;
        if (storedEnd) {
            // A line end as the reader takes it: CR LF, or LF and a CR not before an LF.
            const bool pair = i + 1 < stored.size() &&
                              (stored[i] == '\r' ? stored[i + 1] == '\n'
                                                 : stored[i + 1] == '\r' && !(i + 2 < stored.size() && stored[i + 2] == '\n'));
            i += pair ? 2 : 1;
            j += 2;
            continue;
        }
        if (stored[i++] != written[j++]) return false;
    }
    // A last line without its line end is written with one.
    return i == stored.size() && (j == written.size() || written.substr(j) == "\r\n");
}

}  // namespace

namespace {

/// The merged bytes not yet written: one buffer that grows in large steps, in which the
/// lines read straight from the reader's bytes are put together in place.
class PendingBytes {
public:
    /// Room for n bytes after those held.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    /// The bytes held now end at end (within the room made last).
    void endAt(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    std::string_view bytes() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t n) {
        const std::size_t capacity = std::max({capacity_ * 2, size_ + n, kWriteChunk + 64 * 1024});
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

/// A kind of up to three bytes as one number: its size, then its bytes.
constexpr std::uint32_t kindCode(std::string_view kind) {
    std::uint32_t code = static_cast<std::uint32_t>(kind.size());
    for (std::size_t i = 0; i < kind.size(); ++i) code |= std::uint32_t{static_cast<unsigned char>(kind[i])} << (8 * (i + 1));
    return code;
}

/// The merged line of the line at `line` (its bytes up to its line end, which must be
/// there) put in out, as the reading of the file merges it; returns the first byte of
/// its line end, or null (nothing put) when only that reading can tell: a "SIT" or
/// "COL" line, a keyword or a quoted text that runs over the line end, a NUL or Ctrl-Z
/// in it, or a record whose fields go on after it.
const char* appendMergedPlainLine(const char* line, PendingBytes& out, std::size_t& valuesChanged) {
    LineFields fields(line);
    std::string_view keyword;
    bool quoted = false;
    if (!fields.text(keyword, quoted)) return nullptr;
    if (!quoted && keyword.empty() && fields.lineTaken()) return nullptr;  // a blank line
    char kindBytes[3];
    const std::size_t kindSize = std::min<std::size_t>(keyword.size(), 3);
    std::uint32_t code = static_cast<std::uint32_t>(kindSize);
    for (std::size_t i = 0; i < kindSize; ++i) {
        const char c = keyword[i];
        kindBytes[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        code |= std::uint32_t{static_cast<unsigned char>(kindBytes[i])} << (8 * (i + 1));
    }
    const std::string_view kind(kindBytes, kindSize);
    // The kind told by its code, held in a register: a comparison of the bytes just
    // stored one by one would wait for the stores to land.
    const auto is = [code](std::string_view name) { return code == kindCode(name); };
    if (is("SIT") || is("COL")) return nullptr;
    const char* const afterKeyword = fields.at();
    // The line as it is stored, its line end made CR LF.
    const auto stored = [&]() -> const char* {
        std::string_view rest;
        if (!fields.lineTaken() && !fields.rest(rest)) return nullptr;
        const std::size_t size = static_cast<std::size_t>(fields.lineEnd() - line);
        char* at = out.room(size + 2);
        std::memcpy(at, line, size);
        at[size] = '\r';
        at[size + 1] = '\n';
        out.endAt(at + size + 2);
        return fields.lineEnd();
    };
    // An other line: the keyword and the rest of its line as read.
    const auto other = [&]() -> const char* {
        std::string_view tail;
        if (!fields.lineTaken() && !fields.rest(tail)) return nullptr;
        const std::string_view rest(afterKeyword, static_cast<std::size_t>(fields.lineEnd() - afterKeyword));
        out.endAt(writeWrittenOther(out.room(writtenOtherRoom(kind, rest)), kind, rest));
        return fields.lineEnd();
    };
    const bool record = is("DIR") || is("AMO") || (kindSize == 3 && isBlockKind(kind));
    // A record keyword that ends its line has its fields on the lines after it.
    if (record && fields.lineTaken()) return nullptr;
    if (is("DIR")) {
        std::string_view field;
        if (!fields.number(field) || !fields.number(field) || !fields.number(field) || !fields.text(field))
            return nullptr;
        return other();
    }
    // A block or "AMO" record that ends inside its line, or whose texts hold a double
    // quote, stays as it is stored.
    const auto fits = [&](std::initializer_list<std::string_view> texts) {
        if (!fields.lineTaken()) return false;
        for (const std::string_view text : texts)
            if (text.find('"') != std::string_view::npos) return false;
        return true;
    };
    if (is("AMO")) {
        AmoFields f;
        if (!fields.text(f.name) || !fields.number(f.typed[0]) || !fields.number(f.typed[1]) ||
            !fields.text(f.text1) || !fields.text(f.text2) || !fields.number(f.typed[2]) ||
            !fields.number(f.typed[3]) || !fields.text(f.text3) || !fields.number(f.typed[4]) ||
            !fields.number(f.typed[5]))
            return nullptr;
        if (!fits({f.name, f.text1, f.text2, f.text3})) return stored();
        const std::size_t size = static_cast<std::size_t>(fields.lineEnd() - line);
        out.endAt(writeWrittenAmo(out.room(writtenRecordRoom(size)), f, valuesChanged));
        return fields.lineEnd();
    }
    if (record) {
        BlockFields f;
        if (!fields.text(f.name)) return nullptr;
        for (std::string_view& typed : f.typed)
            if (!fields.number(typed)) return nullptr;
        if (!fits({f.name})) return stored();
        const std::size_t size = static_cast<std::size_t>(fields.lineEnd() - line);
        out.endAt(writeWrittenBlock(out.room(writtenRecordRoom(size)), kind, f, valuesChanged));
        return fields.lineEnd();
    }
    if (is("MED") && !fields.lineTaken()) return other();
    return stored();
}

/// What appendMergedPlainLines took.
struct PlainLinesTaken {
    std::size_t bytes = 0;
    std::uint64_t lines = 0;
};

/// Merges the lines at the start of bytes (at a line start) that their own bytes can
/// merge, up to the first that only the reading of the file can tell or that bytes do
/// not hold whole, with the two bytes after its line end that tell how long that is,
/// or until out holds a write's worth.
PlainLinesTaken appendMergedPlainLines(std::string_view bytes, PendingBytes& out, MergeSummary* summary,
                                       std::uint64_t& valuesChanged) {
    PlainLinesTaken taken;
    // Every reading of a line stops at the last CR, LF, NUL or Ctrl-Z at the latest.
    if (bytes.size() < 3) return taken;
    std::size_t last = bytes.size() - 3;
    while (last > 0 && (line_fields_internal::kByteClass[static_cast<unsigned char>(bytes[last])] &
                        line_fields_internal::kEnd) == 0)
        --last;
    const char* const limit = bytes.data() + last;
    if ((line_fields_internal::kByteClass[static_cast<unsigned char>(*limit)] & line_fields_internal::kEnd) == 0)
        return taken;
    std::size_t changed = 0;
    for (const char* p = bytes.data(); p <= limit && out.size() < kWriteChunk;) {
        const std::size_t before = out.size();
        const char* const end = appendMergedPlainLine(p, out, changed);
        if (end == nullptr) break;
        if (summary != nullptr) {
            ++summary->lines;
            const std::string_view line(p, static_cast<std::size_t>(end - p));
            const std::string_view written = out.bytes().substr(before);
            if (written.size() != line.size() + 2 || written.substr(0, line.size()) != line) ++summary->linesChanged;
        }
        // The line end as the reader takes it: CR LF, or LF and a CR not before an LF.
        const bool pair = *end == '\r' ? end[1] == '\n' : end[1] == '\r' && end[2] != '\n';
        p = end + (pair ? 2 : 1);
        taken.bytes = static_cast<std::size_t>(p - bytes.data());
        ++taken.lines;
    }
    valuesChanged += changed;
    return taken;
}

}  // namespace

void writeMergedLines(TextReader& in, OutputFile& out, const MeanLines& meanLines, MergeSummary* summary) {
    writeMergedLinesBy(in, out, meanLines, summary, kProgramRoute);
}

void writeMergedLinesBy(TextReader& in, OutputFile& out, const MeanLines& meanLines, MergeSummary* summary,
                        Route route) {
    std::uint64_t ignoredChanges = 0;
    std::uint64_t& valuesChanged = summary != nullptr ? summary->valuesChanged : ignoredChanges;
    SiteHeader header;  // the fields of the last "SIT" record read
    DirectionLine direction;  // the last "DIR" line read, its room used again
    PendingBytes pending;
    std::string unit, means;  // the merged lines of one line as the reading takes it; means waiting
    // A byte-order mark the file begins with stays where it stood.
    if (in.passByteOrderMark()) pending.append(kByteOrderMark);
    // The last line is written with a line end: it must read now as it will then.
    in.supplyLastLineEnd();
    while (!in.atEndOfFile()) {
        if (route == Route::Fast && means.empty()) {
            // Whole lines straight from the reader's buffer, as long as their own bytes
            // hold their fields.
            const std::string_view ahead = in.bytesAhead();
            const PlainLinesTaken taken = appendMergedPlainLines(ahead, pending, summary, valuesChanged);
            in.passLinesAhead(taken.bytes, taken.lines);
            if (pending.size() >= kWriteChunk) {
                out.write(pending.bytes());
                pending.clear();
            }
            // The line where they stopped goes to the reading of the file.
            if (taken.lines > 0) continue;
        }
        const TextMark start = in.markHere();
        in.pinAt(start);
        const std::size_t meansBefore = means.size();
        unit.clear();
        try {
            appendMergedLine(in, start, header, meanLines, direction, unit, means, valuesChanged);
        } catch (const InputPastEnd&) {
            // A record cut short by the end of the file is kept as it stood.
            means.resize(meansBefore);
            unit = in.storedLines(start);
        }
        if (summary != nullptr) {
            ++summary->lines;
            if (!sameLines(in.bytesSince(start), unit)) ++summary->linesChanged;
        }
        pending.append(unit);
        if (!means.empty() && (in.atLineStart() || in.atEndOfFile())) {
            // A quoted text that only the end of the file closes would take the means
            // into it when the file is read again: it is closed first, on a line of its own.
            if (in.endedInOpenQuote()) pending.append("\"\r\n");
            pending.append(means);
            means.clear();
        }
        if (pending.size() >= kWriteChunk && means.empty()) {
            out.write(pending.bytes());
            pending.clear();
        }
    }
    in.unpin();
    // The readers stop at a Ctrl-Z; what stands after one in the middle of the file is
    // still the user's data and is kept as it is. A Ctrl-Z that ends the file is dropped.
    pending.append(in.restAfterEndMark());
    out.write(pending.bytes());
}

}  // namespace vx
