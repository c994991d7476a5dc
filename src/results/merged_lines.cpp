// The merge reads every line through the record readers and writes their written
// forms; a line that is no record of its kind, or that cannot be written back so that
// it reads the same, is carried over as it is stored, only its line ends made CR LF.
// Nothing of the data file is lost.
#include "results/merged_lines.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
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
            i += stored.compare(i, 2, "\r\n") == 0 ? 2 : 1;
            j += 2;
            continue;
        }
        if (stored[i++] != written[j++]) return false;
    }
    // A last line without its line end is written with one.
    return i == stored.size() && (j == written.size() || written.substr(j) == "\r\n");
}

}  // namespace

void writeMergedLines(TextReader& in, OutputFile& out, const MeanLines& meanLines, MergeSummary* summary) {
    std::uint64_t ignoredChanges = 0;
    std::uint64_t& valuesChanged = summary != nullptr ? summary->valuesChanged : ignoredChanges;
    SiteHeader header;  // the fields of the last "SIT" record read
    DirectionLine direction;  // the last "DIR" line read, its room used again
    std::string pending, means;
    pending.reserve(kWriteChunk + 64 * 1024);
    // A byte-order mark the file begins with stays where it stood.
    if (in.passByteOrderMark()) pending += kByteOrderMark;
    // The last line is written with a line end: it must read now as it will then.
    in.supplyLastLineEnd();
    while (!in.atEndOfFile()) {
        const TextMark start = in.markHere();
        in.pinAt(start);
        const std::size_t lineStart = pending.size();
        const std::size_t meansBefore = means.size();
        try {
            appendMergedLine(in, start, header, meanLines, direction, pending, means, valuesChanged);
        } catch (const InputPastEnd&) {
            // A record cut short by the end of the file is kept as it stood.
            pending.resize(lineStart);
            means.resize(meansBefore);
            pending += in.storedLines(start);
        }
        if (summary != nullptr) {
            ++summary->lines;
            if (!sameLines(in.bytesSince(start), std::string_view(pending).substr(lineStart))) ++summary->linesChanged;
        }
        if (!means.empty() && (in.atLineStart() || in.atEndOfFile())) {
            // A quoted text that only the end of the file closes would take the means
            // into it when the file is read again: it is closed first, on a line of its own.
            if (in.endedInOpenQuote()) pending += "\"\r\n";
            pending += means;
            means.clear();
        }
        if (pending.size() >= kWriteChunk && means.empty()) {
            out.write(pending);
            pending.clear();
        }
    }
    in.unpin();
    // The readers stop at a Ctrl-Z; what stands after one in the middle of the file is
    // still the user's data and is kept as it is. A Ctrl-Z that ends the file is dropped.
    pending += in.restAfterEndMark();
    out.write(pending);
}

}  // namespace vx
