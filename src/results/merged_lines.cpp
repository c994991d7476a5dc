// Records of the usual form are rewritten straight from the buffer; every other line
// takes the general reading rules.
#include "results/merged_lines.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datafile/field_reader.h"
#include "datafile/records.h"
#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/run_values.h"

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

constexpr const char* kInputPastEnd = "Input past end of file";
constexpr std::size_t kWriteChunk = 1 << 20;

bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && isLineEnd(text.back())) text.pop_back();
    return text;
}

/// A line that cannot be read as a record of its kind, carried over as it stood (with
/// the lines it ran into, when its reading went past its line end).
std::string carriedOver(TextReader& in, std::string& raw, bool lineEnded) {
    const bool atLineStart = !raw.empty() && isLineEnd(raw.back());
    if (atLineStart && raw.back() == '\r' && peekChar(in) == '\n') readChar(in);
    if (!lineEnded && !atLineStart && !atEndOfFile(in)) readRestOfLine(in);
    return withoutLineEnd(raw) + "\r\n";
}

/// True when one of the texts holds a double quote: its quoted written form would end
/// early and read back as other fields, so such a record is kept as it stood.
bool holdsQuote(std::initializer_list<const std::string*> texts) {
    for (const std::string* text : texts)
        if (text->find('"') != std::string::npos) return true;
    return false;
}

/// True when a "COL" or "SIT" record read from the keyword's line ended exactly with
/// that line: neither further fields after it nor fields taken from the next line.
bool tookItsOwnLine(TextReader& in, const std::string& raw, std::uint64_t line) {
    const bool endedWithLine = !raw.empty() && isLineEnd(raw.back());
    return (in.line == line + 1 && endedWithLine) || (in.line == line && atEndOfFile(in));
}

/// Appends the written form of an other line to out in place, as writtenOther gives
/// it (the keyword in quotes, a blank, or a comma before a rest that begins with one,
/// the rest, CR LF): the most frequent line of a collection is written this way
/// without temporaries.
void appendWrittenOther(std::string& out, std::string_view kind, std::string_view restOfLine) {
    const std::size_t first = restOfLine.find_first_not_of(' ');
    const bool leadingComma = first != std::string_view::npos && restOfLine[first] == ',';
    out += '"';
    out += kind;
    out += '"';
    out += leadingComma ? ',' : ' ';
    out += restOfLine;
    out += "\r\n";
}

/// True when raw[from, to) holds no line end and no NUL.
bool plainRange(const std::string& raw, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (raw[i] == '\r' || raw[i] == '\n' || raw[i] == '\0') return false;
    return true;
}

/// A "DIR" record on one line, appended to out: its text as it stood after the keyword,
/// each line end that ended one of its first three fields turned into a comma (a line
/// end separates fields like a comma, so the fields read back the same).
void appendJoinedDirection(TextReader& in, std::string& raw, std::string& out) {
    // Only the fields' extent matters: their values are not needed. ends[i] is where
    // the capture stood after field i.
    const std::size_t start = raw.size();
    std::size_t ends[4];
    skipNumberField(in);
    ends[0] = raw.size();
    skipNumberField(in);
    ends[1] = raw.size();
    skipNumberField(in);
    ends[2] = raw.size();
    readTextField(in);
    ends[3] = raw.size();
    // The usual record: the four fields and its CR LF, nothing to turn or leave out.
    const std::size_t lineEnd = ends[3] - 2;
    if (ends[3] >= start + 2 && raw.compare(lineEnd, 2, "\r\n") == 0 && plainRange(raw, start, lineEnd)) {
        appendWrittenOther(out, "DIR", std::string_view(raw).substr(start, lineEnd - start));
        return;
    }

    std::string text;
    bool endsLine = false;
    for (std::size_t i = 0, from = start; i < 4; from = ends[i], ++i) {
        std::string piece = raw.substr(from, ends[i] - from);
        endsLine = !piece.empty() && isLineEnd(piece.back());
        piece = withoutLineEnd(std::move(piece));
        if (endsLine && i < 3) piece += ',';
        for (char c : piece)
            if (c != '\0') text += c;
    }
    if (!endsLine && !atEndOfFile(in)) text += readRestOfLine(in);
    out += writtenOther("DIR", text);
}

/// A line number as text, without the sign position.
std::string lineText(std::uint64_t line) {
    std::string text = decimalText(static_cast<double>(line), Precision::Double);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

/// True when the line that starts at text (as read, possibly cut short) begins with
/// the keyword of a record: its first field, quoted or up to its comma, without its
/// blanks, has one of the record kinds as its kind.
bool beginsRecord(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string field;
    if (i < text.size() && text[i] == '"') {
        for (++i; i < text.size() && text[i] != '"'; ++i)
            if (text[i] != '\0') field += text[i];
    } else {
        for (; i < text.size() && text[i] != ',' && !isLineEnd(text[i]); ++i)
            if (text[i] != '\0') field += text[i];
        while (!field.empty() && field.back() == ' ') field.pop_back();
    }
    const std::string kind = recordKind(field);
    for (const char* record : {"COL", "SIT", "BLO", "BPB", "CIL", "BPC", "AMO", "DIR", "MED"})
        if (kind == record) return true;
    return false;
}

/// Fails when the reading of a block, "AMO" or "DIR" record (raw, from the start of the
/// keyword's line) went on into a line that begins a record of its own: the record is
/// short of fields, and joining the two would garble both in the rewritten file.
void requireOwnFields(const std::string& raw, const std::string& kind, std::uint64_t line) {
    std::uint64_t at = line;
    for (std::size_t i = raw.find('\r'); i != std::string::npos; i = raw.find('\r', i + 1)) {
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        ++at;
        if (i + 1 < raw.size() && beginsRecord(std::string_view(raw).substr(i + 1)))
            throw RunFailure("Data file line " + lineText(line) + ": the " + kind +
                             " record has too few fields (its line " + lineText(at) + " begins a new record)");
    }
}

/// How far after the keyword a plain "DIR" line's closing quote may stand.
constexpr std::ptrdiff_t kPlainDirectionBytes = 256;

#if defined(__SSE2__)
/// Bit i of each mask tells a property of byte i of a 64-byte window.
struct ByteMasks {
    std::uint64_t comma = 0, quote = 0, blank = 0, control = 0;
};

/// The bytes of the 16-byte part `part` of a window that are set in `set`, at their
/// places among the window's 64 bits.
std::uint64_t partBits(__m128i set, int part) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(set))) << (16 * part);
}

/// The masks a "DIR" line is told by.
ByteMasks byteMasks(const char* p) {
    ByteMasks m;
    for (int part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        m.comma |= partBits(_mm_cmpeq_epi8(x, _mm_set1_epi8(',')), part);
        m.quote |= partBits(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), part);
        m.blank |= partBits(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), part);
        m.control |= partBits(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(31)), x), part);
    }
    return m;
}

/// The masks the fields of a plain record line are split on: commas, CRs, and the
/// bytes no such field holds (blanks, control bytes, double quotes).
struct FieldMasks {
    std::uint64_t comma = 0, cr = 0, other = 0;
};

FieldMasks fieldMasks(const char* p) {
    FieldMasks m;
    for (int part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        m.comma |= partBits(_mm_cmpeq_epi8(x, _mm_set1_epi8(',')), part);
        m.cr |= partBits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), part);
        const __m128i notAboveBlank = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(' ')), x);
        m.other |= partBits(_mm_or_si128(notAboveBlank, _mm_cmpeq_epi8(x, _mm_set1_epi8('"'))), part);
    }
    return m;
}

/// Bits from .. to-1.
constexpr std::uint64_t bitRange(int from, int to) {
    return (to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) & ~((std::uint64_t{1} << from) - 1);
}
#endif

#if defined(__SSE2__)
/// The length of the usual "DIR" line at p (after its keyword and comma) when it lies
/// within the 64 bytes there, told from masks of those bytes; 0 otherwise. The line is
/// three fields of printable bytes without blanks, each ended by a comma, the first not
/// empty; the quoted steps text without control bytes; blanks; CR LF. The numbers'
/// values are never needed: without blanks or line ends in them, each one ends at its
/// comma whatever it holds, so the record takes exactly this line and its written form
/// is the line as it stands.
int plainDirectionLength(const char* p) {
    const ByteMasks m = byteMasks(p);
    if (m.quote == 0) return 0;
    const int open = std::countr_zero(m.quote);
    const std::uint64_t numbers = bitRange(0, open);
    if (((m.blank | m.control) & numbers) != 0 || (m.comma & 1) != 0) return 0;
    // Exactly three commas, the last one just before the quote (bits cleared one at a
    // time: a population count is a library call on the plainest x86-64).
    const std::uint64_t commas = m.comma & numbers;
    const std::uint64_t lastTwo = commas & (commas - 1), last = lastTwo & (lastTwo - 1);
    if (last == 0 || (last & (last - 1)) != 0 || last != std::uint64_t{1} << (open - 1)) return 0;
    const std::uint64_t after = m.quote & ~bitRange(0, open + 1);
    if (after == 0) return 0;
    const int close = std::countr_zero(after);
    if ((m.control & bitRange(open + 1, close)) != 0) return 0;
    const std::uint64_t notBlank = ~m.blank & ~bitRange(0, close + 1);
    if (notBlank == 0) return 0;
    const int lineEnd = std::countr_zero(notBlank);
    if (lineEnd > 62 || p[lineEnd] != '\r' || p[lineEnd + 1] != '\n') return 0;
    return lineEnd + 2;
}
#endif

/// Takes the line of `length` bytes at the reader's position as a plain "DIR" record,
/// appending its written form: the keyword, a blank (the rest begins with a number,
/// never with a comma), the rest of the line as it stands.
void takePlainDirection(TextReader& in, std::size_t length, std::string& out) {
    const char* const start = in.buffer.data() + in.pos;
    out.append("\"DIR\" ", 6);
    if (length <= 64 && in.end - in.pos >= 64) {
        // A copy of a fixed size, cut back to the line: a few moves instead of the
        // slow start of a copy of varying size.
        const std::size_t size = out.size() + length;
        out.append(start, 64);
        out.resize(size);
    } else {
        out.append(start, length);
    }
    if (in.capture) in.capture->append(start, length);
    in.pos += length;
    in.lastWasCr = false;
    ++in.line;
}

/// The usual "DIR" record, taken straight from the buffer: the whole line there, of the
/// form plainDirectionLength tells. Appends its written form (the keyword, a blank, the
/// rest of the line as it stands) and takes the line; false, with nothing taken, for
/// any other line.
bool appendPlainDirection(TextReader& in, std::string& out) {
    if (in.pendingLf || in.pos >= in.end) return false;
    const char* const start = in.buffer.data() + in.pos;
    const char* const stop = in.buffer.data() + in.end;
#if defined(__SSE2__)
    // Most lines are told from masks of 64 bytes at once; the others (a line near the
    // end of the buffer, or longer, or of another form) take the byte-wise check.
    if (stop - start >= 64) {
        if (const int length = plainDirectionLength(start); length > 0) {
            takePlainDirection(in, static_cast<std::size_t>(length), out);
            return true;
        }
    }
#endif
    // The same form byte by byte. Both quotes are looked for in the first bytes only, so
    // that a line without them costs no search through the rest of the buffer; longer
    // lines take the general path.
    const char* const window = stop - start > kPlainDirectionBytes ? start + kPlainDirectionBytes : stop;
    if (*start == ',') return false;
    int commas = 0;
    const char* open = start;
    for (; open < window && *open != '"'; ++open) {
        if (static_cast<unsigned char>(*open) <= ' ') return false;
        if (*open == ',') ++commas;
    }
    if (open == window || commas != 3 || open[-1] != ',') return false;
    // The steps text up to its closing quote holds no control byte: no line end, NUL
    // or Ctrl-Z (a tab, which the general path keeps as it is, goes there too).
    const char* const text = open + 1;
    const void* const close = std::memchr(text, '"', static_cast<std::size_t>(window - text));
    if (close == nullptr) return false;
    unsigned char lowest = 255;
    for (const char* q = text; q < static_cast<const char*>(close); ++q)
        lowest = std::min(lowest, static_cast<unsigned char>(*q));
    if (lowest < ' ') return false;
    const char* p = static_cast<const char*>(close) + 1;
    while (p < stop && *p == ' ') ++p;
    if (stop - p < 2 || p[0] != '\r' || p[1] != '\n') return false;
    takePlainDirection(in, static_cast<std::size_t>(p + 2 - start), out);
    return true;
}

/// Where the fields of a plain record line end: ends[i] is the position (from the
/// line's first field) of the comma or CR that ends field i. Plain integers, so that
/// making one costs nothing.
template <int count>
struct FieldEnds {
    int ends[count];

    std::string_view field(const char* line, int i) const {
        const int start = i == 0 ? 0 : ends[i - 1] + 1;
        return std::string_view(line + start, static_cast<std::size_t>(ends[i] - start));
    }
};

/// splitPlainFields byte by byte.
const char* splitLongPlainFields(const char* p, const char* stop, int* ends, int count) {
    int field = 0;
    for (const char* q = p; q < stop; ++q) {
        const char c = *q;
        if (c == ',') {
            if (field == count - 1) return nullptr;
            ends[field++] = static_cast<int>(q - p);
        } else if (c == '\r') {
            if (field != count - 1 || stop - q < 2 || q[1] != '\n') return nullptr;
            ends[field] = static_cast<int>(q - p);
            return q + 2;
        } else if (static_cast<unsigned char>(c) <= ' ' || c == '"') {
            return nullptr;
        }
    }
    return nullptr;
}

/// Splits the line at p (after its keyword and comma) into exactly `count` fields of
/// printable bytes without blanks or double quotes, separated by commas, the last one
/// ended by CR LF, all before stop. Such a line reads as these fields by the general
/// rules too: unquoted, nothing to trim, one line; a number field, whatever it holds,
/// ends at its comma and is converted from its text as it stands. Fills ends; returns
/// the end of the line (after its CR LF), or nullptr for a line of any other form.
const char* splitPlainFields(const char* p, const char* stop, int* ends, int count) {
#if defined(__SSE2__)
    // A line within the 64 bytes there is split on masks of them.
    if (stop - p >= 64) {
        const FieldMasks m = fieldMasks(p);
        if (m.cr == 0) return splitLongPlainFields(p, stop, ends, count);
        const int end = std::countr_zero(m.cr);
        if ((m.other & bitRange(0, end)) != 0 || end > 62 || p[end + 1] != '\n')
            return nullptr;
        int field = 0;
        for (std::uint64_t commas = m.comma & bitRange(0, end); commas != 0; commas &= commas - 1) {
            if (field == count - 1) return nullptr;
            ends[field++] = std::countr_zero(commas);
        }
        if (field != count - 1) return nullptr;
        ends[field] = end;
        return p + end + 2;
    }
#endif
    return splitLongPlainFields(p, stop, ends, count);
}

/// Takes the line when it is whole in the buffer and its fields are of the plain form
/// (see splitPlainFields); gives the start of its first field.
template <int count>
const char* takePlainFields(TextReader& in, std::size_t keywordLength, FieldEnds<count>& fields) {
    const char* const start = in.buffer.data() + in.pos;
    const char* const first = start + keywordLength;
    const char* const end = splitPlainFields(first, in.buffer.data() + in.end, fields.ends, count);
    if (end == nullptr) return nullptr;
    in.pos += static_cast<std::size_t>(end - start);
    in.lastWasCr = false;
    ++in.line;
    return first;
}

/// The usual "AMO" record ("AMO," at the line start, then its ten plain fields): its
/// written form appended and the line taken; false, nothing taken, for any other line.
bool appendPlainAmo(TextReader& in, PlainNumberMemo& memo, std::string& out) {
    FieldEnds<10> f;
    const char* const p = takePlainFields(in, 4, f);
    if (p == nullptr) return false;
    const auto number = [&](int i) { return WrittenNumber{0, f.field(p, i), &memo}; };
    appendWrittenAmo(out, AmoFields{f.field(p, 0), f.field(p, 3), f.field(p, 4), f.field(p, 7), number(1), number(2),
                                    number(5), number(6), number(8), number(9)});
    return true;
}

/// The same for a block record of the kind at the line start.
bool appendPlainBlock(TextReader& in, std::string_view kind, PlainNumberMemo& memo, std::string& out) {
    FieldEnds<8> f;
    const char* const p = takePlainFields(in, 4, f);
    if (p == nullptr) return false;
    const auto number = [&](int i) { return WrittenNumber{0, f.field(p, i), &memo}; };
    appendWrittenBlock(out, kind,
                       BlockFields{f.field(p, 0), number(1), number(2), number(3), number(4), number(5), number(6),
                                   number(7)});
    return true;
}

/// The block kind that begins the line at p with its comma ("BLO," ...), or "".
std::string_view plainBlockKind(const char* p) {
    for (const char* kind : {"BLO", "BPB", "CIL", "BPC"})
        if (std::memcmp(p, kind, 3) == 0 && p[3] == ',') return std::string_view(kind, 3);
    return {};
}

/// Takes the plain record lines that follow in the buffer ("DIR", "AMO" and block
/// records of the usual form, the keyword in capitals and its comma at the line start)
/// while out holds less than limit, appending their written forms. The capture is left
/// alone: each of these lines is a whole record.
void appendPlainLines(TextReader& in, PlainNumberMemo& memo, std::string& out, std::size_t limit) {
    std::string* const capture = in.capture;
    in.capture = nullptr;
    while (out.size() < limit && !in.pendingLf && in.end - in.pos >= 4) {
        const char* const line = in.buffer.data() + in.pos;
        bool taken = false;
        if (std::memcmp(line, "DIR,", 4) == 0) {
            in.pos += 4;
            taken = appendPlainDirection(in, out);
            if (!taken) in.pos -= 4;
        } else if (std::memcmp(line, "AMO,", 4) == 0) {
            taken = appendPlainAmo(in, memo, out);
        } else if (const std::string_view kind = plainBlockKind(line); !kind.empty()) {
            taken = appendPlainBlock(in, kind, memo, out);
        }
        if (!taken) break;
    }
    in.capture = capture;
}

/// Reads one line (one record) of the data file and appends its merged lines to out.
void appendMergedLine(SiteHeader& header, TextReader& in, std::string& raw, const MeanLines& meanLines,
                      std::string& out) {
    const Keyword keyword = readKeyword(in);
    if (keyword.blankLine) {
        out += writtenBlank();
        return;
    }
    // A keyword that took its line end, is empty, or ran over a line end in quotes.
    if (keyword.lineEnded || keyword.kind.empty() || keyword.text.find_first_of("\r\n") != std::string::npos) {
        out += carriedOver(in, raw, keyword.lineEnded);
        return;
    }
    const std::string& kind = keyword.kind;
    if (kind == "DIR") {
        if (appendPlainDirection(in, out)) return;
        appendJoinedDirection(in, raw, out);
        requireOwnFields(raw, kind, keyword.line);
    } else if (kind == "AMO") {
        const AmoRecord record = readAmoRecord(in);
        requireOwnFields(raw, kind, keyword.line);
        out += holdsQuote({&record.name, &record.text1, &record.text2, &record.text3})
                   ? carriedOver(in, raw, false)
                   : writtenAmo(record);
    } else if (isBlockKind(kind)) {
        const BlockRecord record = readBlockRecord(in);
        requireOwnFields(raw, kind, keyword.line);
        out += holdsQuote({&record.name}) ? carriedOver(in, raw, false) : writtenBlock(kind, record);
    } else if (kind == "COL") {
        const CollectionRecord record = readCollectionRecord(in);
        out += !tookItsOwnLine(in, raw, keyword.line) || holdsQuote({&record.code, &record.text})
                   ? carriedOver(in, raw, false)
                   : writtenCollection(record);
    } else if (kind == "SIT") {
        readSiteRecord(in, header);
        // A site line that does not hold exactly its twelve fields (a degree text
        // without its comma runs into the next line) is kept as it stood, with its means.
        out += tookItsOwnLine(in, raw, keyword.line) ? writtenSite(header) : carriedOver(in, raw, false);
        const auto means = meanLines.find(header.siteKey);
        if (means != meanLines.end()) out += means->second;
    } else {
        appendWrittenOther(out, kind, readRestOfLine(in));
    }
}

/// Everything from a Ctrl-Z on, as stored, when anything follows it; "" otherwise.
std::string bytesAfterEndMark(TextReader& in) {
    std::string rest(in.buffer.data() + in.pos, in.end - in.pos);
    in.pos = in.end;
    if (!in.drained) {
        char block[65536];
        while (const std::size_t n = in.file->read(block, sizeof block)) rest.append(block, n);
        in.drained = true;
    }
    return rest.size() > 1 ? rest : std::string();
}

/// Rewrites the whole data file into out.
}  // namespace

void writeMergedLines(TextReader& in, OutputFile& out, const MeanLines& meanLines) {
    SiteHeader header;  // the fields of the last "SIT" record read
    std::string raw;
    in.capture = &raw;
    std::string pending;
    pending.reserve(kWriteChunk + 64 * 1024);
    PlainNumberMemo memo;
    while (!atEndOfFile(in)) {
        appendPlainLines(in, memo, pending, kWriteChunk);
        if (pending.size() >= kWriteChunk) {
            out.write(pending);
            pending.clear();
            continue;
        }
        if (atEndOfFile(in)) break;
        raw.clear();
        const std::size_t lineStart = pending.size();
        try {
            appendMergedLine(header, in, raw, meanLines, pending);
        } catch (const RunFailure& failure) {
            // A record cut short by the end of the file is kept as it stood.
            if (std::string(failure.what()) != kInputPastEnd) throw;
            pending.resize(lineStart);
            pending += withoutLineEnd(raw) + "\r\n";
        }
        if (pending.size() >= kWriteChunk) {
            out.write(pending);
            pending.clear();
        }
    }
    in.capture = nullptr;
    // The readers stop at a Ctrl-Z; what stands after one in the middle of the file is
    // still the user's data and is kept as it is. A Ctrl-Z that ends the file is dropped.
    pending += bytesAfterEndMark(in);
    out.write(pending);
}

}  // namespace vx
