// The field reader. Bytes come out of a buffer that is refilled from the file in large
// blocks; every reading operation looks for the next byte that matters to it (a comma,
// a quote, a blank, a line end, NUL or Ctrl-Z) and takes the bytes before it at once.
// That search is the only place where speed is sought: 64 bytes at a time on vector
// masks when built with VORTANEX_SIMD, byte by byte otherwise, the two tested alike.
#include "datafile/field_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(VORTANEX_SIMD) && defined(__SSE2__)
#define VX_VECTOR_ROUTE 1
#include <emmintrin.h>
#endif

namespace vx {

namespace text_cursor_internal {

namespace {

constexpr char kCtrlZ = 26;

/// The bytes of each stop set (at most six).
struct StopBytes {
    char bytes[6];
    int count;
};

constexpr StopBytes stopBytes(StopSet set) {
    switch (set) {
        case StopSet::Line: return {{'\r', '\n', kCtrlZ}, 3};
        case StopSet::RestOfLine: return {{'\r', '\n', kCtrlZ, '\0'}, 4};
        case StopSet::Unquoted: return {{'\r', '\n', kCtrlZ, '\0', ','}, 5};
        case StopSet::Quoted: return {{'\r', '\n', kCtrlZ, '"'}, 4};
        case StopSet::Number: return {{'\r', '\n', kCtrlZ, '\0', ',', ' '}, 6};
    }
    return {{}, 0};
}

template <StopSet set>
bool isStop(char c) {
    constexpr StopBytes s = stopBytes(set);
    bool stop = false;
    for (int i = 0; i < s.count; ++i) stop |= c == s.bytes[i];
    return stop;
}

template <StopSet set>
const char* findScalar(const char* p, const char* stop) {
    while (p < stop && !isStop<set>(*p)) ++p;
    return p;
}

#if defined(VX_VECTOR_ROUTE)
/// The bytes of the set among the 16 at p, one bit each.
template <StopSet set>
inline unsigned stopMask16(const char* p) {
    constexpr StopBytes s = stopBytes(set);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i any = _mm_cmpeq_epi8(x, _mm_set1_epi8(s.bytes[0]));
    for (int i = 1; i < s.count; ++i) any = _mm_or_si128(any, _mm_cmpeq_epi8(x, _mm_set1_epi8(s.bytes[i])));
    return static_cast<unsigned>(_mm_movemask_epi8(any));
}

template <StopSet set>
const char* findVector(const char* p, const char* stop) {
    // Most fields are short: one look at 16 bytes first.
    if (stop - p >= 16) {
        if (const unsigned mask = stopMask16<set>(p); mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
    while (stop - p >= 64) {
        const std::uint64_t mask = std::uint64_t{stopMask16<set>(p)} | std::uint64_t{stopMask16<set>(p + 16)} << 16 |
                                   std::uint64_t{stopMask16<set>(p + 32)} << 32 |
                                   std::uint64_t{stopMask16<set>(p + 48)} << 48;
        if (mask != 0) return p + std::countr_zero(mask);
        p += 64;
    }
    while (stop - p >= 16) {
        if (const unsigned mask = stopMask16<set>(p); mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
    return findScalar<set>(p, stop);
}
#endif

/// The search the reader makes: the vector one unless the program takes the reference routes.
template <StopSet set>
inline const char* find(const char* p, const char* stop) {
#if defined(VX_VECTOR_ROUTE)
    if constexpr (kProgramRoute == Route::Fast) return findVector<set>(p, stop);
#endif
    return findScalar<set>(p, stop);
}

template <StopSet set>
const char* findBy(const char* p, const char* stop, Route route) {
#if defined(VX_VECTOR_ROUTE)
    if (route == Route::Fast) return findVector<set>(p, stop);
#else
    (void)route;
#endif
    return findScalar<set>(p, stop);
}

}  // namespace

const char* findStop(const char* p, const char* stop, StopSet set, Route route) {
    switch (set) {
        case StopSet::Line: return findBy<StopSet::Line>(p, stop, route);
        case StopSet::RestOfLine: return findBy<StopSet::RestOfLine>(p, stop, route);
        case StopSet::Unquoted: return findBy<StopSet::Unquoted>(p, stop, route);
        case StopSet::Quoted: return findBy<StopSet::Quoted>(p, stop, route);
        case StopSet::Number: return findBy<StopSet::Number>(p, stop, route);
    }
    return stop;
}

#if defined(VX_VECTOR_ROUTE)
std::uint64_t lineCandidates64(const char* p) {
    // A byte is below 27 exactly when the smaller of it and 26 is itself.
    const __m128i limit = _mm_set1_epi8(kCtrlZ);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, limit), x)))}
                << (16 * i);
    }
    return mask;
}
#endif

bool vectorRouteBuilt() {
#if defined(VX_VECTOR_ROUTE)
    return true;
#else
    return false;
#endif
}

}  // namespace text_cursor_internal

namespace {

using text_cursor_internal::find;
using text_cursor_internal::StopSet;

constexpr std::size_t kBlockSize = 1 << 16;
constexpr std::size_t kLargeBlockSize = 1 << 20;
constexpr char kCtrlZ = 26;

/// The read ran into the end of the file: the failure names the file's last line,
/// the one whose record was cut short.
[[noreturn]] void failPastEnd(const TextReader& in) {
    const bool endedLine = in.lastStored == '\r' || in.lastStored == '\n';
    throw InputPastEnd(endedLine && in.line > 1 ? in.line - 1 : in.line);
}

/// Moves the bytes still needed to the front and reads more, until need bytes stand
/// from pos or the file has no more. True when they do.
[[gnu::noinline]] bool refill(TextReader& in, std::size_t need) {
    if (in.drained || !in.file) return false;
    const std::size_t from = std::min(in.pos, in.kept);
    if (from > 0) {
        std::memmove(in.buffer.data(), in.buffer.data() + from, in.end - from);
        in.end -= from;
        in.pos -= from;
        if (in.kept != SIZE_MAX) in.kept -= from;
        in.base += from;
    }
    if (in.end > 0) in.lastStored = in.buffer[in.end - 1];
    // A reader that goes on through a large file reads it in larger blocks; one that
    // begins far into the file (a site visited by its offset) starts small all the same.
    if (in.buffer.size() < kLargeBlockSize && in.base - in.origin > 4 * kBlockSize) in.buffer.resize(kLargeBlockSize);
    while (in.end - in.pos < need && !in.drained) {
        // The buffer grows only for what a mark keeps or a lookahead needs.
        if (in.buffer.size() - in.end < std::max<std::size_t>(need, 4096))
            in.buffer.resize(std::max(in.buffer.size() * 2, in.end + need));
        const std::size_t n = in.file->read(in.buffer.data() + in.end, in.buffer.size() - in.end);
        if (n == 0) {
            in.drained = true;
        } else {
            in.end += n;
            in.lastStored = in.buffer[in.end - 1];
        }
    }
    // A last line without its line end is given one; at a line start (after a line end,
    // or after a byte-order mark alone) there is no such line.
    if (in.drained && in.pos == in.end && in.supplyLineEnd && !in.lineEndSupplied && !in.lineStart &&
        in.lastStored != '\r' && in.lastStored != '\n') {
        in.lineEndSupplied = true;
        in.buffer.resize(std::max(in.buffer.size(), in.end + 2));
        in.buffer[in.end++] = '\r';
        in.buffer[in.end++] = '\n';
    }
    return in.end - in.pos >= need;
}

/// A Ctrl-Z at pos after a line without its line end: with supplyLastLineEnd, a CR LF
/// is put before it. True when it was.
bool supplyBeforeEndMark(TextReader& in) {
    if (!in.supplyLineEnd || in.lineEndSupplied || in.lineStart) return false;
    in.lineEndSupplied = true;
    if (in.buffer.size() < in.end + 2) in.buffer.resize(in.end + 2);
    std::memmove(in.buffer.data() + in.pos + 2, in.buffer.data() + in.pos, in.end - in.pos);
    in.buffer[in.pos] = '\r';
    in.buffer[in.pos + 1] = '\n';
    in.end += 2;
    return true;
}

inline bool fill(TextReader& in, std::size_t need) { return in.end - in.pos >= need || refill(in, need); }

/// The byte k places after pos, or -1 past the physical end.
inline int byteAhead(TextReader& in, std::size_t k) {
    if (!fill(in, k + 1)) return -1;
    return static_cast<unsigned char>(in.buffer[in.pos + k]);
}

/// The second byte of a line end that readChar began is taken without a count.
inline void dropTail(TextReader& in) {
    if (!in.lineEndTail) return;
    in.lineEndTail = false;
    ++in.pos;
    in.lineStart = true;
}

/// The length of the line end at pos (1 or 2), 0 when none begins there.
inline int lineEndLength(TextReader& in) {
    const char c = in.buffer[in.pos];
    if (c == '\r') return byteAhead(in, 1) == '\n' ? 2 : 1;
    if (c == '\n') return byteAhead(in, 1) == '\r' && byteAhead(in, 2) != '\n' ? 2 : 1;
    return 0;
}

inline void takeLineEnd(TextReader& in, int length) {
    in.pos += static_cast<std::size_t>(length);
    ++in.line;
    in.lineStart = true;
}

inline void takeBytes(TextReader& in, std::size_t count) {
    if (count == 0) return;
    in.pos += count;
    in.lineStart = false;
}

/// True at the physical end or a Ctrl-Z.
inline bool atEnd(TextReader& in) {
    dropTail(in);
    if (!fill(in, 1)) return true;
    return in.buffer[in.pos] == kCtrlZ && !supplyBeforeEndMark(in);
}

inline void skipBlanks(TextReader& in) {
    // The usual case, a field with no blank before it, without the end test.
    if (!in.lineEndTail && in.pos < in.end && in.buffer[in.pos] != ' ') return;
    while (!atEnd(in) && in.buffer[in.pos] == ' ') takeBytes(in, 1);
}

/// Searches from pos for the next byte of the set, appending the bytes before it to
/// text (when not null); leaves pos at that byte. False when the file ends first.
template <StopSet set>
bool takeUntil(TextReader& in, std::string* text) {
    for (;;) {
        const char* const start = in.buffer.data() + in.pos;
        const char* const stop = in.buffer.data() + in.end;
        const char* const p = find<set>(start, stop);
        if (text) text->append(start, p);
        takeBytes(in, static_cast<std::size_t>(p - start));
        if (p < stop && *p == kCtrlZ && supplyBeforeEndMark(in)) continue;
        if (p < stop) return true;
        if (!fill(in, 1)) return false;
    }
}

/// How a field ended.
enum class FieldEnd { Comma, LineEnd, EndOfFile, Other };

/// After a closing quote, or a number that ended at a blank: blanks skipped, then a
/// comma or a line end taken; anything else is left for the next read.
FieldEnd finishField(TextReader& in) {
    skipBlanks(in);
    if (atEnd(in)) return FieldEnd::EndOfFile;
    if (in.buffer[in.pos] == ',') {
        takeBytes(in, 1);
        return FieldEnd::Comma;
    }
    if (const int n = lineEndLength(in); n > 0) {
        takeLineEnd(in, n);
        return FieldEnd::LineEnd;
    }
    return FieldEnd::Other;
}

struct TextField {
    std::string text;
    bool quoted = false;
    FieldEnd end = FieldEnd::Other;
};

/// A text field from the current character (leading blanks skipped, not at the end);
/// with keep false its text is not made.
bool isRecordKeywordLine(TextReader& in);

/// With the guard on, a read that begins a line after the guarded one checks that
/// line's first field first.
inline void checkGuard(TextReader& in) {
    if (in.guardLine != 0 && in.lineStart && in.line > in.guardLine && isRecordKeywordLine(in))
        throw RecordRunsIntoRecord{};
}

TextField textFieldHere(TextReader& in, bool keep = true) {
    TextField field;
    std::string* const text = keep ? &field.text : nullptr;
    if (in.buffer[in.pos] == '"') {
        field.quoted = true;
        takeBytes(in, 1);
        for (;;) {
            if (!takeUntil<StopSet::Quoted>(in, text) || in.buffer[in.pos] == kCtrlZ) {
                field.end = FieldEnd::EndOfFile;
                in.openQuoteAtEnd = true;
                return field;
            }
            if (in.buffer[in.pos] == '"') break;
            const int n = lineEndLength(in);
            if (keep) field.text.append(in.buffer.data() + in.pos, static_cast<std::size_t>(n));
            takeLineEnd(in, n);
            // A quoted text that runs into a line is checked like a field that begins it:
            // the scan reads that line on its own.
            checkGuard(in);
        }
        takeBytes(in, 1);
        field.end = finishField(in);
        return field;
    }
    for (;;) {
        if (!takeUntil<StopSet::Unquoted>(in, text)) {
            field.end = FieldEnd::EndOfFile;
            break;
        }
        const char c = in.buffer[in.pos];
        if (c == ',') {
            takeBytes(in, 1);
            field.end = FieldEnd::Comma;
            break;
        }
        if (c == kCtrlZ) {
            field.end = FieldEnd::EndOfFile;
            break;
        }
        if (c == '\0') {
            takeBytes(in, 1);
            continue;
        }
        takeLineEnd(in, lineEndLength(in));
        field.end = FieldEnd::LineEnd;
        break;
    }
    std::size_t first = 0;
    while (first < field.text.size() && (field.text[first] == ' ' || field.text[first] == '\t')) ++first;
    std::size_t last = field.text.size();
    while (last > first && field.text[last - 1] == ' ') --last;
    if (first > 0 || last < field.text.size()) field.text = field.text.substr(first, last - first);
    return field;
}

/// Takes a number field (leading blanks skipped) and its terminator; its text goes to
/// text when that is not null.
void numberFieldHere(TextReader& in, std::string* text) {
    for (;;) {
        if (!takeUntil<StopSet::Number>(in, text)) break;
        const char c = in.buffer[in.pos];
        if (c == ' ') {
            finishField(in);
            break;
        }
        if (c == ',') {
            takeBytes(in, 1);
            break;
        }
        if (c == kCtrlZ) break;
        if (c == '\0') {
            takeBytes(in, 1);
            continue;
        }
        takeLineEnd(in, lineEndLength(in));
        break;
    }
}


constexpr char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// A reader over file whose buffer starts at size bytes (it grows as the reading asks).
TextReader readerWithBuffer(std::unique_ptr<InputFile> file, std::size_t size) {
    TextReader in;
    in.file = std::move(file);
    in.buffer.resize(size);
    return in;
}

/// The first buffer of a reader over bytes in memory: a reading of a few kilobytes (a
/// line, a site loaded from its offset) neither clears nor copies a whole block.
constexpr std::size_t kMemoryBlockSize = 1 << 14;

}  // namespace

TextReader textReaderFor(std::unique_ptr<InputFile> file) { return readerWithBuffer(std::move(file), kBlockSize); }

namespace {

/// Bytes in memory, read as a file.
class MemoryInput : public InputFile {
public:
    explicit MemoryInput(std::string text) : text_(std::move(text)) {}
    std::size_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min(size, text_.size() - at_);
        std::memcpy(data, text_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::uint64_t skip(std::uint64_t count) override {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, text_.size() - at_));
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

/// Bytes the caller keeps, read as a file that can seek.
class HeldInput : public InputFile {
public:
    explicit HeldInput(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::uint64_t skip(std::uint64_t count) override {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - at_));
        at_ += n;
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

/// A reader over file from a byte offset that starts line `line`.
TextReader textReaderFrom(std::unique_ptr<InputFile> file, std::uint64_t offset, std::uint64_t line,
                          std::size_t bufferSize = kBlockSize) {
    const std::uint64_t skipped = file->skip(offset);
    TextReader in = readerWithBuffer(std::move(file), bufferSize);
    in.base = skipped;
    in.origin = skipped;
    in.line = line;
    in.drained = skipped < offset;
    return in;
}

}  // namespace

TextReader textReaderOver(std::string text) {
    const std::size_t size = std::min(std::max(text.size() + 1, std::size_t{4096}), kMemoryBlockSize);
    return readerWithBuffer(std::make_unique<MemoryInput>(std::move(text)), size);
}

TextReader textReaderOverHeld(std::string_view bytes) {
    TextReader in = textReaderFor(std::make_unique<HeldInput>(bytes));
    passByteOrderMark(in);
    return in;
}

TextReader textReaderOverHeldAt(std::string_view bytes, std::uint64_t offset, std::uint64_t line) {
    return textReaderFrom(std::make_unique<HeldInput>(bytes), offset, line, kMemoryBlockSize);
}

void closeTextReader(TextReader& in) { in.file.reset(); }

TextReader openTextReader(FileSystem& files, const std::string& path) {
    TextReader in = textReaderFor(files.openRead(path));
    passByteOrderMark(in);
    return in;
}

bool passByteOrderMark(TextReader& in) {
    if (byteOffset(in) != 0 || !nextBytesAre(in, kByteOrderMark)) return false;
    in.pos += kByteOrderMark.size();
    return true;
}

TextReader openTextReaderAt(FileSystem& files, const std::string& path, std::uint64_t offset, std::uint64_t line) {
    return textReaderFrom(files.openRead(path), offset, line);
}

bool atEndOfFile(TextReader& in) { return atEnd(in); }

int peekChar(TextReader& in) {
    if (in.lineEndTail) return static_cast<unsigned char>(in.buffer[in.pos + 1]);
    if (atEnd(in)) return -1;
    return static_cast<unsigned char>(in.buffer[in.pos]);
}

bool nextBytesAre(TextReader& in, std::string_view bytes) {
    dropTail(in);
    return fill(in, bytes.size()) && std::string_view(in.buffer.data() + in.pos, bytes.size()) == bytes;
}

char readChar(TextReader& in) {
    if (in.lineEndTail) {
        in.lineEndTail = false;
        in.lineStart = true;
        return in.buffer[in.pos++];
    }
    if (atEnd(in)) failPastEnd(in);
    const char c = in.buffer[in.pos];
    if (const int n = lineEndLength(in); n > 0) {
        ++in.pos;
        ++in.line;
        in.lineEndTail = n == 2;
        in.lineStart = n == 1;
        return c;
    }
    takeBytes(in, 1);
    return c;
}

namespace {

/// What every field read does first: the guard's test, the blanks before the field,
/// and the failure when the file ends before it.
void beginField(TextReader& in) {
    if (in.notes != nullptr) ++in.notes->field;
    checkGuard(in);
    skipBlanks(in);
    if (atEnd(in)) failPastEnd(in);
}

}  // namespace

std::string readTextField(TextReader& in) {
    beginField(in);
    return textFieldHere(in).text;
}

void passTextField(TextReader& in) {
    beginField(in);
    textFieldHere(in, false);
}

/// The fields after a keyword are counted from it, for the notes.
static void noteKeyword(TextReader& in, const Keyword& keyword) {
    in.notes->field = 0;
    in.notes->kind = keyword.kind;
}

/// A number field read as 0 for want of a number, noted when the caller asks.
static void noteZeroField(TextReader& in, std::uint64_t line, std::string_view text) {
    if (!holdsNumber(text)) in.notes->zeroFields.push_back({line, in.notes->field, in.notes->kind, std::string(text)});
}

std::string readNumberFieldText(TextReader& in) {
    beginField(in);
    const std::uint64_t line = in.line;
    std::string text;
    numberFieldHere(in, &text);
    if (in.notes != nullptr) noteZeroField(in, line, text);
    return text;
}

void passNumberField(TextReader& in) {
    beginField(in);
    numberFieldHere(in, nullptr);
}

double readNumberField(TextReader& in, Precision precision) {
    return text_cursor_internal::readNumberFieldBy(in, precision, kProgramRoute);
}

double text_cursor_internal::readNumberFieldBy(TextReader& in, Precision precision, Route route) {
    beginField(in);
    // Mostly the field ends in the buffer at a blank, comma, line end or Ctrl-Z, with no
    // NUL to leave out: it is converted where it stands, and then taken as usual.
    const char* const start = in.buffer.data() + in.pos;
    const char* const stop = in.buffer.data() + in.end;
    const char* const end = route == Route::Fast ? find<StopSet::Number>(start, stop) : stop;
    if (end < stop && *end != '\0') {
        const std::string_view text(start, static_cast<std::size_t>(end - start));
        const double value = numericValue(text, precision);
        if (value == 0 && in.notes != nullptr) noteZeroField(in, in.line, text);
        numberFieldHere(in, nullptr);
        return value;
    }
    const std::uint64_t line = in.line;
    std::string text;
    numberFieldHere(in, &text);
    const double value = numericValue(text, precision);
    if (value == 0 && in.notes != nullptr) noteZeroField(in, line, text);
    return value;
}

std::string readRestOfLine(TextReader& in) {
    if (atEnd(in)) failPastEnd(in);
    std::string text;
    while (takeUntil<StopSet::RestOfLine>(in, &text)) {
        const char c = in.buffer[in.pos];
        if (c == kCtrlZ) break;
        if (c == '\0') {
            takeBytes(in, 1);
            continue;
        }
        takeLineEnd(in, lineEndLength(in));
        break;
    }
    return text;
}

bool skipLine(TextReader& in) {
    if (atEnd(in)) return false;
    if (takeUntil<StopSet::Line>(in, nullptr) && in.buffer[in.pos] != kCtrlZ) takeLineEnd(in, lineEndLength(in));
    return true;
}

namespace {

/// The bytes that can begin a keyword whose kind is told from its first three bytes:
/// above the blank, and no double quote or comma. Bytes, not bools: three of them are
/// combined with & (no branch).
constexpr std::array<std::uint8_t, 256> kPlainKindByte = [] {
    std::array<std::uint8_t, 256> plain{};
    for (int c = '!'; c < 256; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != ',';
    return plain;
}();

/// The first three bytes of a kind with the bit 0x20 set in each, packed in 24 bits:
/// for letters, the same for upper and lower case, and for no other byte the same as
/// for a letter.
constexpr std::uint32_t foldedKind(unsigned char a, unsigned char b, unsigned char c) {
    return (std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16) | 0x202020u;
}

/// The kind of the line at p, folded, when its first three bytes tell it (an unquoted
/// keyword of at least three plain bytes, or a quoted one of exactly three up to its
/// closing quote); 0 when only the general rules can tell it. Needs 5 bytes at p.
inline std::uint32_t plainLineKind(const char* p) {
    const int quoted = p[0] == '"' ? 1 : 0;
    const auto a = static_cast<unsigned char>(p[quoted]), b = static_cast<unsigned char>(p[quoted + 1]),
               c = static_cast<unsigned char>(p[quoted + 2]);
    if (!(kPlainKindByte[a] & kPlainKindByte[b] & kPlainKindByte[c])) return 0;
    if (quoted && p[4] != '"') return 0;
    return foldedKind(a, b, c);
}

/// A kind of three letters, folded as plainLineKind folds it.
constexpr std::uint32_t foldedKind(std::string_view kind) {
    return kind.size() != 3 ? 0
                            : foldedKind(static_cast<unsigned char>(kind[0]), static_cast<unsigned char>(kind[1]),
                                         static_cast<unsigned char>(kind[2]));
}

constexpr std::uint32_t packedKind(std::string_view kind) {
    return kind.size() != 3 ? 0
                            : static_cast<std::uint32_t>(static_cast<unsigned char>(kind[0])) << 16 |
                                  static_cast<std::uint32_t>(static_cast<unsigned char>(kind[1])) << 8 |
                                  static_cast<unsigned char>(kind[2]);
}

/// What the first byte of a line tells of it in skipLinesExcept.
enum class FirstByte : std::uint8_t {
    Other,  // a line of no kind asked for, whatever follows: it begins an unquoted keyword
            // whose kind begins with another letter, or an empty one (a comma)
    Look,   // the kind is told from the first few bytes (a quote, or a kind's first letter)
    Stop,   // only the general rules tell the line: a blank or a tab before the keyword,
            // a NUL left out of it, a line end, Ctrl-Z
};

constexpr std::array<FirstByte, 256> kFirstBytes = [] {
    std::array<FirstByte, 256> first{};
    for (const char c : {' ', '\t', '\0', '\r', '\n', kCtrlZ}) first[static_cast<unsigned char>(c)] = FirstByte::Stop;
    first['"'] = FirstByte::Look;
    return first;
}();

/// The lines skipLinesExcept takes: those it can tell from their first bytes are of
/// neither kind asked for.
class OtherLines {
public:
    OtherLines(std::string_view kind1, std::string_view kind2, std::string_view kind3)
        : first_(kFirstBytes), stop1_(foldedKind(kind1)), stop2_(foldedKind(kind2)), stop3_(foldedKind(kind3)) {
        // A line whose first byte begins none of the kinds is told at that first byte.
        for (const std::string_view kind : {kind1, kind2, kind3}) {
            if (kind.empty()) continue;
            const char c = kind[0];
            first_[static_cast<unsigned char>(c)] = FirstByte::Look;
            if (c >= 'A' && c <= 'Z') first_[static_cast<unsigned char>(c - 'A' + 'a')] = FirstByte::Look;
            if (c >= 'a' && c <= 'z') first_[static_cast<unsigned char>(c - 'a' + 'A')] = FirstByte::Look;
        }
    }
    /// True when the line at p (5 bytes readable) is one to take.
    bool at(const char* p) const {
        const FirstByte first = first_[static_cast<unsigned char>(p[0])];
        if (first == FirstByte::Other) return true;
        if (first == FirstByte::Stop) return false;
        const std::uint32_t kind = plainLineKind(p);
        return kind != 0 && kind != stop1_ && kind != stop2_ && kind != stop3_;
    }

private:
    std::array<FirstByte, 256> first_;
    std::uint32_t stop1_, stop2_, stop3_;  // 0 for no kind: a kind told is never 0
};

/// The length of the line end at p (CR or LF), with two bytes after it readable.
inline int lineEndAt(const char* p) {
    return p[0] == '\r' ? (p[1] == '\n' ? 2 : 1) : (p[1] == '\r' && p[2] != '\n' ? 2 : 1);
}

/// From the start of a line, the lines to take one by one, each line end found by the
/// search of the route: the reference. Returns where the first line not taken begins.
const char* takeLinesOneByOne(const char* line, const char* stop, const OtherLines& other,
                              text_cursor_internal::Route route, std::uint64_t& lines) {
    while (stop - line >= 8 && other.at(line)) {
        const char* const lineEnd = text_cursor_internal::findStop(line + 1, stop, StopSet::Line, route);
        if (stop - lineEnd < 3 || *lineEnd == kCtrlZ) break;
        line = lineEnd + lineEndAt(lineEnd);
        ++lines;
    }
    return line;
}

#if defined(VX_VECTOR_ROUTE)
/// The same on the line-end candidates of 64-byte blocks (the bytes below 27, found
/// for a whole block at once): from each line end only the next few bytes are looked
/// at, and a tab or NUL among the candidates is passed over. Stops short of the last
/// 72 bytes before stop, where the blocks and the looks would run past it.
const char* takeLinesByBlocks(const char* line, const char* stop, const OtherLines& other, std::uint64_t& lines) {
    constexpr std::ptrdiff_t kMargin = 72;
    if (stop - line < kMargin || !other.at(line)) return line;
    const char* block = line;
    std::uint64_t candidates = text_cursor_internal::lineCandidates64(block);
    for (;;) {
        while (candidates != 0) {
            const char* const at = block + std::countr_zero(candidates);
            if (*at != '\r' && *at != '\n') {
                if (*at == kCtrlZ) return line;
                candidates &= candidates - 1;
                continue;
            }
            line = at + lineEndAt(at);
            ++lines;
            if (!other.at(line)) return line;
            const std::ptrdiff_t passed = line + 1 - block;  // line[0] is no candidate
            candidates = passed >= 64 ? 0 : candidates & (~std::uint64_t{0} << passed);
        }
        block += 64;
        if (stop - block < kMargin) return line;
        candidates = text_cursor_internal::lineCandidates64(block);
        if (line + 1 > block) candidates &= ~std::uint64_t{0} << (line + 1 - block);
    }
}
#endif

std::uint64_t skipLinesBy(TextReader& in, std::string_view kind1, std::string_view kind2, std::string_view kind3,
                          text_cursor_internal::Route route) {
    dropTail(in);
    if (!in.lineStart) return 0;
    fill(in, 4096);
    const OtherLines other(kind1, kind2, kind3);
    const char* const start = in.buffer.data() + in.pos;
    const char* const stop = in.buffer.data() + in.end;
    // Whole lines that are of no kind asked for: the reading of such a line is its
    // keyword and then its rest, that is the line up to its end.
    std::uint64_t lines = 0;
    const char* line = start;
#if defined(VX_VECTOR_ROUTE)
    if (route == Route::Fast) line = takeLinesByBlocks(line, stop, other, lines);
#endif
    line = takeLinesOneByOne(line, stop, other, route, lines);
    in.pos += static_cast<std::size_t>(line - start);
    in.line += lines;
    return lines;
}

}  // namespace

std::uint64_t skipLinesExcept(TextReader& in, std::string_view kind1, std::string_view kind2, std::string_view kind3) {
    return skipLinesBy(in, kind1, kind2, kind3, kProgramRoute);
}

namespace text_cursor_internal {
std::uint64_t skipLinesExceptBy(TextReader& in, std::string_view kind1, std::string_view kind2, Route route,
                                std::string_view kind3) {
    return skipLinesBy(in, kind1, kind2, kind3, route);
}
}  // namespace text_cursor_internal

bool fieldFollowsOnLine(TextReader& in) {
    skipBlanks(in);
    return !atEnd(in) && lineEndLength(in) == 0;
}

std::string readQuotedOnLine(TextReader& in, bool& closed) {
    std::string text;
    dropTail(in);
    takeBytes(in, 1);  // the opening quote
    closed = false;
    while (takeUntil<StopSet::Quoted>(in, &text)) {
        if (in.buffer[in.pos] == '"') {
            takeBytes(in, 1);
            closed = true;
        }
        break;
    }
    // NUL is left out, as from a rest of line: the text goes into a line of the data file.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

namespace {

/// A byte that ends no unquoted field and is not trimmed from it: no blank, tab, comma,
/// double quote, line end, Ctrl-Z or NUL.
constexpr bool isInnerFieldByte(char c) {
    return c != ' ' && c != '\t' && c != ',' && c != '"' && c != '\r' && c != '\n' && c != kCtrlZ && c != '\0';
}

/// The keywords of nearly every line, read from the buffer at once: three bytes and a
/// comma, or three bytes in double quotes followed by a comma or a blank and a field.
/// The same keyword as the general reading gives; false (nothing taken) for any other.
bool readShortKeyword(TextReader& in, Keyword& keyword) {
    if (in.lineEndTail || in.end - in.pos < 8) return false;
    const char* const p = in.buffer.data() + in.pos;
    std::size_t taken = 0;
    if (p[0] != '"') {
        if (!isInnerFieldByte(p[0]) || !isInnerFieldByte(p[1]) || !isInnerFieldByte(p[2]) || p[3] != ',') return false;
        keyword.text.assign(p, 3);
        taken = 4;
    } else {
        if (!isInnerFieldByte(p[1]) || !isInnerFieldByte(p[2]) || !isInnerFieldByte(p[3]) || p[4] != '"') return false;
        // A comma after it is taken; so is one blank before a field (which begins at p[6]).
        if (p[5] != ',' && !(p[5] == ' ' && isInnerFieldByte(p[6]))) return false;
        taken = 6;
        keyword.text.assign(p + 1, 3);
        keyword.quoted = true;
    }
    keyword.offset = in.base + in.pos;
    keyword.line = in.line;
    keyword.kind.resize(3);
    for (int i = 0; i < 3; ++i) keyword.kind[static_cast<std::size_t>(i)] = upperChar(keyword.text[static_cast<std::size_t>(i)]);
    takeBytes(in, taken);
    return true;
}

}  // namespace

Keyword readKeyword(TextReader& in) { return text_cursor_internal::readKeywordBy(in, kProgramRoute); }

Keyword text_cursor_internal::readKeywordBy(TextReader& in, Route route) {
    Keyword keyword;
    if (route == Route::Fast && readShortKeyword(in, keyword)) {
        if (in.notes != nullptr) noteKeyword(in, keyword);
        return keyword;
    }
    keyword = readKeywordByFields(in);
    if (in.notes != nullptr) noteKeyword(in, keyword);
    return keyword;
}

Keyword readKeywordByFields(TextReader& in) {
    Keyword keyword;
    dropTail(in);
    keyword.offset = in.base + in.pos;
    const bool hadBlanks = !atEnd(in) && in.buffer[in.pos] == ' ';
    skipBlanks(in);
    keyword.line = in.line;
    if (atEnd(in)) {
        // A last line of blanks with no line end is still a blank line.
        if (!hadBlanks) failPastEnd(in);
        keyword.blankLine = true;
        keyword.lineEnded = true;
        return keyword;
    }
    TextField field = textFieldHere(in);
    keyword.text = std::move(field.text);
    keyword.kind = recordKind(keyword.text);
    keyword.quoted = field.quoted;
    keyword.lineEnded = field.end == FieldEnd::LineEnd || field.end == FieldEnd::EndOfFile;
    keyword.blankLine = !field.quoted && keyword.text.empty() && keyword.lineEnded;
    return keyword;
}

void passRestOfOtherLine(TextReader& in, const Keyword& keyword) {
    if (!keyword.blankLine && !keyword.lineEnded) skipLine(in);
}

namespace {

/// A degree text: from its first non-blank character up to and including the comma
/// after it (a first character that is a comma does not end it).
std::string readDegreeText(TextReader& in) {
    char c;
    do c = readChar(in);
    while (c == ' ');
    const std::uint64_t line = in.line;
    std::string text(1, c);
    do {
        c = readChar(in);
        text.push_back(c);
    } while (c != ',');
    // Degrees are a number too: a text without one is read as 0 degrees.
    if (in.notes != nullptr && !holdsNumber(std::string_view(text).substr(0, text.size() - 1)))
        in.notes->zeroFields.push_back({line, ++in.notes->field, in.notes->kind, text});
    else if (in.notes != nullptr)
        ++in.notes->field;
    return text;
}

/// Signed decimal degrees of a degree text with its minutes and seconds; a leading
/// "-" makes the value negative even when the degrees are 0.
double signedDegrees(const std::string& degreeText, double minutes, double seconds) {
    const double value = std::fabs(numericValue(degreeText)) + minutes / 60 + seconds / 3600;
    return degreeText[0] == '-' ? -value : value;
}

bool isRecordKeywordLine(TextReader& in) {
    const TextMark mark = markHere(in);
    const std::uint64_t guard = in.guardLine;
    const std::size_t kept = in.kept;
    FieldNotes* const notes = in.notes;  // the look ahead is no reading of a record
    in.notes = nullptr;
    in.guardLine = 0;
    in.kept = std::min(in.kept, in.pos);
    bool record = false;
    try {
        // A line that begins a record, or whose first field is quoted over a line end
        // (the scan would take the lines after it into that field).
        const Keyword keyword = readKeyword(in);
        record = (!keyword.blankLine && isRecordKind(keyword.kind)) ||
                 keyword.text.find_first_of("\r\n") != std::string::npos;
    } catch (const InputPastEnd&) {
    }
    returnTo(in, mark);
    in.kept = kept;
    in.guardLine = guard;
    in.notes = notes;
    return record;
}

}  // namespace

void readSiteRecord(TextReader& in, SiteHeader& header) {
    header.siteKey = readNumberField(in, Precision::Double);
    header.day = readNumberField(in, Precision::Double);
    header.month = readNumberField(in, Precision::Double);
    header.year = readNumberField(in, Precision::Double);
    header.latitudeDegreeText = readDegreeText(in);
    header.latitudeMinutes = readNumberField(in, Precision::Double);
    header.latitudeSeconds = readNumberField(in, Precision::Double);
    header.latitude = signedDegrees(header.latitudeDegreeText, header.latitudeMinutes, header.latitudeSeconds);
    header.longitudeDegreeText = readDegreeText(in);
    header.longitudeMinutes = readNumberField(in, Precision::Double);
    header.longitudeSeconds = readNumberField(in, Precision::Double);
    header.longitude =
        signedDegrees(header.longitudeDegreeText, header.longitudeMinutes, header.longitudeSeconds);
    header.siteValueA = readNumberField(in, Precision::Double);
    header.siteValueB = static_cast<float>(readNumberField(in, Precision::Single));
}

TextMark markHere(TextReader& in) {
    dropTail(in);
    return TextMark{in.base + in.pos, in.line, in.lineStart};
}

bool atLineStart(TextReader& in) { return markHere(in).lineStart; }

std::uint64_t byteOffset(TextReader& in) { return markHere(in).offset; }

void pinAt(TextReader& in, const TextMark& mark) { in.kept = static_cast<std::size_t>(mark.offset - in.base); }

void unpin(TextReader& in) { in.kept = SIZE_MAX; }

void returnTo(TextReader& in, const TextMark& mark) {
    in.pos = static_cast<std::size_t>(mark.offset - in.base);
    in.line = mark.line;
    in.lineStart = mark.lineStart;
    in.lineEndTail = false;
}

std::string_view bytesSince(TextReader& in, const TextMark& mark) {
    dropTail(in);
    const std::size_t from = static_cast<std::size_t>(mark.offset - in.base);
    return std::string_view(in.buffer.data() + from, in.pos - from);
}

namespace {

/// The length of the line end at text[i] within text (1 or 2), 0 when none begins there.
int lineEndIn(std::string_view text, std::size_t i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\r') return next == '\n' ? 2 : 1;
    if (c == '\n') return next == '\r' && !(i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
    return 0;
}

}  // namespace

std::string storedLines(TextReader& in, const TextMark& mark, bool afterRecord) {
    // An other line goes with the rest of its line. A record that ends inside its line
    // leaves the rest to be read from there, as every reader does: its bytes go out as
    // they stand, with no line end put after them.
    if (!in.lineStart && !afterRecord) skipLine(in);
    const bool openEnd = afterRecord && !in.lineStart && !atEnd(in);
    const std::string_view bytes = bytesSince(in, mark);
    std::string lines;
    lines.reserve(bytes.size() + 2);
    bool ended = true;
    for (std::size_t i = 0; i < bytes.size();) {
        if (const int n = lineEndIn(bytes, i); n > 0) {
            lines += "\r\n";
            i += static_cast<std::size_t>(n);
            ended = true;
        } else {
            lines += bytes[i++];
            ended = false;
        }
    }
    if (!ended && !openEnd) lines += "\r\n";
    return lines;
}

bool appendFieldText(TextReader& in, const TextMark& mark, std::string& text) {
    const std::string_view bytes = bytesSince(in, mark);
    const bool endedLine = in.lineStart && in.line > mark.line && !bytes.empty();
    std::size_t size = bytes.size();
    if (endedLine) {
        const char last = bytes[size - 1];
        const bool pair = size >= 2 && ((last == '\n' && bytes[size - 2] == '\r') || (last == '\r' && bytes[size - 2] == '\n'));
        size -= pair ? 2 : 1;
    }
    // Line ends inside a quoted text are kept, made CR LF like every other. The lines the
    // field took tell whether it holds any.
    const std::string_view field = bytes.substr(0, size);
    if (in.line - mark.line == (endedLine ? 1u : 0u) ||
        find<StopSet::Line>(field.data(), field.data() + size) == field.data() + size) {
        text.append(field);
        return endedLine;
    }
    for (std::size_t i = 0; i < size;) {
        const char* const from = field.data() + i;
        const char* const stop = find<StopSet::Line>(from, field.data() + size);
        text.append(from, stop);
        i = static_cast<std::size_t>(stop - field.data());
        if (i == size) break;
        if (const int n = lineEndIn(field, i); n > 0) {
            text += "\r\n";
            i += static_cast<std::size_t>(n);
        } else {
            text += field[i];
            ++i;
        }
    }
    return endedLine;
}

std::string restAfterEndMark(TextReader& in) {
    dropTail(in);
    std::string rest(in.buffer.data() + in.pos, in.end - in.pos);
    in.pos = in.end;
    if (in.file && !in.drained) {
        char block[65536];
        while (const std::size_t n = in.file->read(block, sizeof block)) rest.append(block, n);
        in.drained = true;
    }
    return rest.size() > 1 ? rest : std::string();
}

void guardRecordLines(TextReader& in, std::uint64_t line) { in.guardLine = line; }

void supplyLastLineEnd(TextReader& in) { in.supplyLineEnd = true; }

bool endedInOpenQuote(const TextReader& in) { return in.openQuoteAtEnd; }

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperChar(c);
    return result;
}

std::string recordKind(std::string_view keyword) { return upperCase(keyword.substr(0, 3)); }

bool isBlockKind(std::string_view kind) {
    return kind == "BLO" || kind == "BPB" || kind == "CIL" || kind == "BPC";
}

bool isRecordKind(std::string_view kind) {
    if (kind.size() != 3) return false;
    switch (packedKind(kind)) {
        case packedKind("COL"): case packedKind("SIT"): case packedKind("BLO"): case packedKind("BPB"):
        case packedKind("CIL"): case packedKind("BPC"): case packedKind("AMO"): case packedKind("DIR"):
        case packedKind("MED"):
            return true;
        default:
            return false;
    }
}

}  // namespace vx
