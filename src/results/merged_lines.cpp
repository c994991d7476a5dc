// The merge reads every line through the record readers and writes their written
// forms; a line that is no record of its kind, or that cannot be written back so that
// it reads the same, is carried over as it is stored, only its line ends made CR LF.
// Nothing of the data file is lost.
#include "results/merged_lines.h"

#include <cstddef>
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

/// True when one of the texts holds a double quote or a line end: its quoted written
/// form would end early and read back as other fields, or run over two lines.
bool holdsQuote(std::initializer_list<const std::string*> texts) {
    for (const std::string* text : texts)
        if (text->find_first_of("\"\r\n") != std::string::npos) return true;
    return false;
}

/// True when a record ended with its line (or the file): what follows it on its line
/// would otherwise become a line of its own.
bool endedWithItsLine(TextReader& in) { return atLineStart(in) || atEndOfFile(in); }

/// True when a record read from the line of start ended exactly with that line:
/// neither further fields after it nor fields taken from the next line.
bool tookItsOwnLine(TextReader& in, const TextMark& start) {
    return (in.line == start.line + 1 && atLineStart(in)) || (in.line == start.line && atEndOfFile(in));
}

/// True when one of the texts holds a line end.
bool holdsLineEnd(std::initializer_list<const std::string*> texts) {
    for (const std::string* text : texts)
        if (text->find_first_of("\r\n") != std::string::npos) return true;
    return false;
}

/// A block, "AMO" or "DIR" record whose text is quoted over a line end: the scan passes
/// over such a record's first line as an other line and reads the lines after it as
/// lines of their own, so the first line is kept as stored and the reading goes on at
/// the next one.
void keepFirstLine(TextReader& in, const TextMark& start, std::string& out) {
    returnTo(in, start);
    skipLine(in);
    out += storedLines(in, start);
}

/// A block, "AMO" or "DIR" record: read with the guard on, so that a record short of
/// fields stops at a line that begins a record of its own; its own lines are then
/// carried over and the reading goes on at that line.
template <typename Write>
void appendGuardedRecord(TextReader& in, const TextMark& start, std::string& out, const Write& write) {
    guardRecordLines(in, start.line);
    try {
        write();
    } catch (const RecordRunsIntoRecord&) {
        guardRecordLines(in, 0);
        out += storedLines(in, start);
        return;
    } catch (...) {
        guardRecordLines(in, 0);
        throw;
    }
    guardRecordLines(in, 0);
}

/// Reads one line (one record) of the data file from start and appends its merged
/// lines to out.
void appendMergedLine(TextReader& in, const TextMark& start, SiteHeader& header, const MeanLines& meanLines,
                      std::string& out, std::string& means) {
    const Keyword keyword = readKeyword(in);
    if (keyword.blankLine) {
        // A line of blanks and tabs is an empty line; the rest of a line after a record,
        // or a line that holds NUL bytes, stays as it is.
        const std::string_view bytes = bytesSince(in, start);
        const bool plain = start.lineStart && bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
        out += plain ? writtenBlank() : storedLines(in, start);
        return;
    }
    const std::string& kind = keyword.kind;
    // A line of no record kind, and a keyword quoted over a line end, stay as they are;
    // a "COL" or "SIT" keyword is read on as the scan reads it, even over a line end.
    const bool overLineEnd = keyword.text.find_first_of("\r\n") != std::string::npos;
    if (!isRecordKind(kind) || (overLineEnd && kind != "COL" && kind != "SIT")) {
        out += storedLines(in, start);
        return;
    }
    if (kind == "DIR") {
        appendGuardedRecord(in, start, out, [&] {
            // Steps quoted over a line end would, joined to the line, hide that line from
            // the scan, which passes over a "DIR" line to its end: such a record stays.
            const DirectionLine line = readDirectionLine(in);
            if (holdsLineEnd({&line.text}))
                keepFirstLine(in, start, out);
            else
                appendWrittenOther(out, kind, line.text);
        });
    } else if (kind == "AMO") {
        appendGuardedRecord(in, start, out, [&] {
            const AmoRecord record = readAmoRecord(in);
            if (holdsLineEnd({&record.name, &record.text1, &record.text2, &record.text3})) {
                keepFirstLine(in, start, out);
                return;
            }
            const bool writable =
                endedWithItsLine(in) && !holdsQuote({&record.name, &record.text1, &record.text2, &record.text3});
            out += writable ? writtenAmo(record) : storedLines(in, start, true);
        });
    } else if (isBlockKind(kind)) {
        appendGuardedRecord(in, start, out, [&] {
            const BlockRecord record = readBlockRecord(in);
            if (holdsLineEnd({&record.name})) {
                keepFirstLine(in, start, out);
                return;
            }
            const bool writable = endedWithItsLine(in) && !holdsQuote({&record.name});
            out += writable ? writtenBlock(kind, record) : storedLines(in, start, true);
        });
    } else if (kind == "MED" && keyword.lineEnded) {
        out += storedLines(in, start);
    } else if (kind == "COL") {
        // A "COL" or "SIT" record is read as the scan reads it, also from the lines after
        // a keyword alone on its line; one that does not take exactly its line is kept
        // as it is stored, with all the lines it took.
        const CollectionRecord record = readCollectionRecord(in);
        out += !tookItsOwnLine(in, start) || holdsQuote({&record.code, &record.text}) ? storedLines(in, start, true)
                                                                                       : writtenCollection(record);
    } else if (kind == "SIT") {
        readSiteRecord(in, header);
        // A site line that does not hold exactly its twelve fields (a degree text
        // without its comma runs into the next line) is kept as it stood, with its means.
        // A degree text that begins with a comma would lose it after the blank that the
        // written form puts before it.
        const bool writable = tookItsOwnLine(in, start) && header.latitudeDegreeText[0] != ',' &&
                              header.longitudeDegreeText[0] != ',';
        out += writable ? writtenSite(header) : storedLines(in, start, true);
        // The means follow the site's line; after a site record that ends inside its
        // line, they wait for the end of that line.
        const auto found = meanLines.find(header.siteKey);
        if (found != meanLines.end()) means += found->second;
    } else {
        appendWrittenOther(out, kind, readRestOfLine(in));
    }
}

}  // namespace

void writeMergedLines(TextReader& in, OutputFile& out, const MeanLines& meanLines) {
    SiteHeader header;  // the fields of the last "SIT" record read
    std::string pending, means;
    pending.reserve(kWriteChunk + 64 * 1024);
    // The last line is written with a line end: it must read now as it will then.
    supplyLastLineEnd(in);
    while (!atEndOfFile(in)) {
        const TextMark start = markHere(in);
        pinAt(in, start);
        const std::size_t lineStart = pending.size();
        const std::size_t meansBefore = means.size();
        try {
            appendMergedLine(in, start, header, meanLines, pending, means);
        } catch (const InputPastEnd&) {
            // A record cut short by the end of the file is kept as it stood.
            pending.resize(lineStart);
            means.resize(meansBefore);
            pending += storedLines(in, start);
        }
        if (!means.empty() && (atLineStart(in) || atEndOfFile(in))) {
            // A quoted text that only the end of the file closes would take the means
            // into it when the file is read again: it is closed first, on a line of its own.
            if (endedInOpenQuote(in)) pending += "\"\r\n";
            pending += means;
            means.clear();
        }
        if (pending.size() >= kWriteChunk && means.empty()) {
            out.write(pending);
            pending.clear();
        }
    }
    unpin(in);
    // The readers stop at a Ctrl-Z; what stands after one in the middle of the file is
    // still the user's data and is kept as it is. A Ctrl-Z that ends the file is dropped.
    pending += restAfterEndMark(in);
    out.write(pending);
}

}  // namespace vx
