// The field reader. Characters come out of a 64 KiB buffer; the per-character path
// (take) is a plain inline function and the line operations scan the buffer in runs,
// so no system or virtual call is made per character.
//
// What the field rules see is the file as stored, except that a lone LF is handed
// out as CR followed by LF: the CR is given without moving past the LF byte
// (pendingLf), then the LF itself. Every CR handed out, real or not, ends one
// physical line, so line counts the same for CR LF, lone CR and lone LF files.
#include "datafile/field_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/failure.h"

namespace vx {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char kCtrlZ = 26;

[[noreturn]] void failPastEnd() { throw RunFailure("Input past end of file"); }

/// The slow half of fill: moves the rest to the front and reads more.
[[gnu::noinline]] bool refill(TextReader& in, std::size_t need) {
    if (in.drained || !in.file) return false;
    if (in.pos > 0) {
        std::memmove(in.buffer.data(), in.buffer.data() + in.pos, in.end - in.pos);
        in.end -= in.pos;
        in.pos = 0;
    }
    while (in.end - in.pos < need && !in.drained) {
        const std::size_t n = in.file->read(in.buffer.data() + in.end, in.buffer.size() - in.end);
        if (n == 0)
            in.drained = true;
        else
            in.end += n;
    }
    return in.end - in.pos >= need;
}

/// Makes at least need bytes available from pos, unless the file has no more. The
/// test is inline: it runs for every character.
inline bool fill(TextReader& in, std::size_t need) {
    return in.end - in.pos >= need || refill(in, need);
}

/// An LF at pos is lone when no CR stands right before it or right after it.
bool loneLfAt(TextReader& in) {
    if (in.lastWasCr) return false;
    if (!fill(in, 2)) return true;  // the last byte of the file
    return in.buffer[in.pos + 1] != '\r';
}

/// Takes the next character as the reader gives it; -1 at the end of the file.
int take(TextReader& in) {
    char c;
    if (in.pendingLf) {
        in.pendingLf = false;
        ++in.pos;
        in.lastWasCr = false;
        c = '\n';
    } else {
        if (!fill(in, 1)) return -1;
        c = in.buffer[in.pos];
        if (c == kCtrlZ) return -1;
        if (c == '\n' && loneLfAt(in)) {
            in.pendingLf = true;
            c = '\r';
        } else {
            ++in.pos;
            in.lastWasCr = c == '\r';
        }
        if (c == '\r') ++in.line;
    }
    if (in.capture) in.capture->push_back(c);
    return static_cast<unsigned char>(c);
}

bool isBlank(int c) { return c == ' '; }

void skipBlanks(TextReader& in) {
    while (isBlank(peekChar(in))) take(in);
}

/// How a field ended.
enum class FieldEnd { Comma, LineEnd, EndOfFile, Other };

/// Takes a CR and the LF that follows it.
void takeLineEnd(TextReader& in) {
    take(in);
    if (peekChar(in) == '\n') take(in);
}

/// After a closing quote, or a number that ended at a blank: blanks skipped, then a
/// comma or a line end taken; anything else is left for the next read.
FieldEnd finishField(TextReader& in) {
    skipBlanks(in);
    const int c = peekChar(in);
    if (c < 0) return FieldEnd::EndOfFile;
    if (c == ',') {
        take(in);
        return FieldEnd::Comma;
    }
    if (c == '\r') {
        takeLineEnd(in);
        return FieldEnd::LineEnd;
    }
    return FieldEnd::Other;
}

struct TextField {
    std::string text;
    bool quoted = false;
    FieldEnd end = FieldEnd::Other;
};

/// A byte that stops a fast run of ordinary characters.
bool stopsFastRun(char c) {
    return static_cast<unsigned char>(c) <= 26 && (c == '\r' || c == '\n' || c == 0 || c == kCtrlZ);
}

/// Takes the bytes from pos up to (not including) to, all of them ordinary ones.
void takeRun(TextReader& in, const char* to) {
    const char* const from = in.buffer.data() + in.pos;
    if (in.capture) in.capture->append(from, to);
    in.pos += static_cast<std::size_t>(to - from);
    in.lastWasCr = false;
}

/// Fast path of a text field, straight from the buffer: a quoted text whose closing
/// quote is in the buffer, or an unquoted one up to a comma or CR LF in the buffer,
/// with no line end, NUL or Ctrl-Z on the way (those need the general rules). Takes
/// the field as textFieldHere does; false, nothing taken, otherwise.
bool plainTextFieldHere(TextReader& in, TextField& field) {
    if (in.pendingLf || in.pos == in.end) return false;
    const char* const start = in.buffer.data() + in.pos;
    const char* const stop = in.buffer.data() + in.end;
    if (*start == '"') {
        const char* p = start + 1;
        while (p < stop && *p != '"' && !stopsFastRun(*p)) ++p;
        if (p == stop || *p != '"') return false;
        field.quoted = true;
        field.text.assign(start + 1, p);
        takeRun(in, p + 1);
        field.end = finishField(in);
        return true;
    }
    const char* p = start;
    while (p < stop && *p != ',' && !stopsFastRun(*p)) ++p;
    const bool crLf = stop - p >= 2 && p[0] == '\r' && p[1] == '\n';
    if (!crLf && (p == stop || *p != ',')) return false;
    const char* first = start;
    while (first < p && (*first == ' ' || *first == '\t')) ++first;
    const char* last = p;
    while (last > first && last[-1] == ' ') --last;
    field.text.assign(first, last);
    takeRun(in, p + (crLf ? 2 : 1));
    if (crLf) ++in.line;
    field.end = crLf ? FieldEnd::LineEnd : FieldEnd::Comma;
    return true;
}

/// A text field from the current character (leading blanks already skipped).
TextField textFieldHere(TextReader& in) {
    TextField field;
    if (plainTextFieldHere(in, field)) return field;
    if (peekChar(in) == '"') {
        field.quoted = true;
        take(in);
        for (;;) {
            const int c = take(in);
            if (c < 0) {
                field.end = FieldEnd::EndOfFile;
                return field;
            }
            if (c == '"') break;
            field.text.push_back(static_cast<char>(c));
        }
        field.end = finishField(in);
        return field;
    }
    bool afterLf = false;
    for (;;) {
        const int c = peekChar(in);
        if (c < 0) {
            field.end = FieldEnd::EndOfFile;
            break;
        }
        if (c == ',') {
            take(in);
            field.end = FieldEnd::Comma;
            break;
        }
        if (c == '\r') {
            if (afterLf) {
                // A CR after LFs neither ends the field nor enters it.
                take(in);
                continue;
            }
            takeLineEnd(in);
            field.end = FieldEnd::LineEnd;
            break;
        }
        take(in);
        if (c == '\n') {
            afterLf = true;
        } else if (c != 0) {
            afterLf = false;
            field.text.push_back(static_cast<char>(c));
        }
    }
    std::size_t first = 0;
    while (first < field.text.size() && (field.text[first] == ' ' || field.text[first] == '\t')) ++first;
    std::size_t last = field.text.size();
    while (last > first && field.text[last - 1] == ' ') --last;
    field.text = field.text.substr(first, last - first);
    return field;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// The value of hexadecimal digits, converted exactly (rounded once to the precision).
double hexValue(const std::string& hexDigits, Precision precision) {
    if (hexDigits.empty()) return 0;
    const std::string text = "0x" + hexDigits;
    if (precision == Precision::Single) {
        const float v = std::strtof(text.c_str(), nullptr);
        return std::isinf(v) ? FLT_MAX : v;
    }
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isinf(v) ? DBL_MAX : v;
}

/// Octal digits regrouped as hexadecimal digits (three bits each, four to a digit).
std::string octalToHex(const std::string& octalDigits) {
    std::string bits;
    for (char d : octalDigits) {
        const int v = d - '0';
        bits.push_back((v & 4) ? '1' : '0');
        bits.push_back((v & 2) ? '1' : '0');
        bits.push_back((v & 1) ? '1' : '0');
    }
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    std::string hex;
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        const int v = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
        hex.push_back("0123456789ABCDEF"[v]);
    }
    return hex;
}

/// Fast path of the number conversion for the common text, an optional sign, digits
/// and at most one point, nothing else: that text is already in the form the general
/// conversion hands to the library, so the result is the same. False when the text
/// needs the general conversion.
bool plainDecimalValue(std::string_view text, Precision precision, double& value) {
    std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool anyDigit = false, point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i]))
            anyDigit = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!anyDigit) return false;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    if (precision == Precision::Single) {
        float v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last) return false;
        value = v;
    } else {
        double v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last) return false;
        value = v;
    }
    return true;
}

/// The number conversion: blanks, tabs, CR and LF ignored anywhere; sign, digits,
/// point, E/D exponent, or an &H/&O integer; 0 when the text holds no number.
/// Overflow gives the largest finite value of the precision instead of infinity.
double convertNumber(std::string_view text, Precision precision) {
    if (double value = 0; plainDecimalValue(text, precision, value)) return value;
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(upperChar(c));

    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'O')) {
        std::string digits;
        for (std::size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            const bool ok = s[1] == 'H' ? (isDigit(c) || (c >= 'A' && c <= 'F')) : (c >= '0' && c <= '7');
            if (!ok) break;
            digits.push_back(c);
        }
        return hexValue(s[1] == 'H' ? digits : octalToHex(digits), precision);
    }

    // Collected into a normalised text so the library converts it exactly, with one rounding.
    std::string number;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) number.push_back(s[i++]);
    bool anyDigit = false;
    while (i < s.size() && isDigit(s[i])) {
        number.push_back(s[i++]);
        anyDigit = true;
    }
    if (i < s.size() && s[i] == '.') {
        number.push_back(s[i++]);
        while (i < s.size() && isDigit(s[i])) {
            number.push_back(s[i++]);
            anyDigit = true;
        }
    }
    if (!anyDigit) return 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) exponent.push_back(s[j++]);
            number += exponent;
        }
    }
    // from_chars converts exactly too, without the locale and at a fraction of the
    // cost; out-of-range values go the slow way.
    {
        const char* first = number.data() + (number[0] == '+' ? 1 : 0);
        const char* last = number.data() + number.size();
        if (precision == Precision::Single) {
            float v = 0;
            if (const auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) return v;
        } else {
            double v = 0;
            if (const auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) return v;
        }
    }
    if (precision == Precision::Single) {
        const float v = std::strtof(number.c_str(), nullptr);
        if (std::isinf(v)) return v < 0 ? -FLT_MAX : FLT_MAX;
        return v;
    }
    const double v = std::strtod(number.c_str(), nullptr);
    if (std::isinf(v)) return v < 0 ? -DBL_MAX : DBL_MAX;
    return v;
}

/// A byte of a plain number text: digits, signs, point and exponent letters.
bool isNumberByte(char c) {
    return isDigit(c) || c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

/// Fast path of a number field, straight from the buffer: number bytes ended by a
/// comma or by CR LF, all in the buffer (no blank, NUL or lone line end, for which the
/// general rules are needed). Takes the field and its terminator and gives its text,
/// which stays valid until the next read; false, nothing taken, otherwise.
bool plainNumberHere(TextReader& in, std::string_view& text) {
    if (in.pendingLf) return false;
    const char* const start = in.buffer.data() + in.pos;
    const char* const stop = in.buffer.data() + in.end;
    const char* p = start;
    while (p < stop && isNumberByte(*p)) ++p;
    const bool crLf = stop - p >= 2 && p[0] == '\r' && p[1] == '\n';
    if (!crLf && (p == stop || *p != ',')) return false;
    text = std::string_view(start, static_cast<std::size_t>(p - start));
    const char* const taken = p + (crLf ? 2 : 1);
    if (in.capture) in.capture->append(start, taken);
    in.pos += static_cast<std::size_t>(taken - start);
    in.lastWasCr = false;
    if (crLf) ++in.line;
    return true;
}

/// The text of a number field (leading blanks already skipped) and its terminator.
std::string numberTextHere(TextReader& in) {
    std::string text;
    bool afterLf = false;
    for (;;) {
        const int c = peekChar(in);
        if (c < 0) break;
        if (c == ' ') {
            finishField(in);
            break;
        }
        if (c == ',') {
            take(in);
            break;
        }
        if (c == '\r') {
            if (afterLf) {
                take(in);
                continue;
            }
            takeLineEnd(in);
            break;
        }
        take(in);
        if (c == 0) continue;
        afterLf = c == '\n';
        text.push_back(static_cast<char>(c));
    }
    return text;
}

/// The bytes of word below 27 (every byte that stops a fast run is), as the high
/// bit of each; the lowest bit set marks the first such byte exactly.
inline std::uint64_t bytesBelow27(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
    return (word - 27 * kOnes) & ~word & kHighBits;
}

/// The first byte from p on that stops a fast run, or stop: sixteen or eight bytes are
/// passed at a time while none of them is below 27 (text holds few such bytes besides
/// its line ends).
const char* findFastRunStop(const char* p, const char* stop) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: the bytes not above 26 are those equal to their
    // unsigned minimum with 26.
    const __m128i limit = _mm_set1_epi8(26);
    while (stop - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i notAbove = _mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes);
        const auto below = static_cast<unsigned>(_mm_movemask_epi8(notAbove));
        if (below == 0) {
            p += 16;
            continue;
        }
        p += std::countr_zero(below);
        if (stopsFastRun(*p)) return p;
        ++p;
    }
#endif
    while (std::endian::native == std::endian::little && stop - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t below = bytesBelow27(word);
        if (below == 0) {
            p += 8;
            continue;
        }
        p += std::countr_zero(below) / 8;
        if (stopsFastRun(*p)) return p;
        ++p;  // a tab or another control character: part of the run
    }
    while (p < stop && !stopsFastRun(*p)) ++p;
    return p;
}

/// Takes the characters of the current line up to and including its end; appends
/// them (NUL and the line end left out) to text when it is not null.
void takeLine(TextReader& in, std::string* text) {
    for (;;) {
        if (!in.pendingLf && in.pos < in.end) {
            const char* start = in.buffer.data() + in.pos;
            const char* stop = in.buffer.data() + in.end;
            const char* p = findFastRunStop(start, stop);
            // The common line end, CR LF, both in the buffer: taken here at once.
            const bool crLf = stop - p >= 2 && p[0] == '\r' && p[1] == '\n';
            const char* taken = crLf ? p + 2 : p;
            if (taken > start) {
                if (text) text->append(start, p);
                if (in.capture) in.capture->append(start, taken);
                in.pos += static_cast<std::size_t>(taken - start);
                in.lastWasCr = false;
            }
            if (crLf) {
                ++in.line;
                return;
            }
        }
        const int c = peekChar(in);
        if (c < 0) return;
        if (c == '\r') {
            takeLineEnd(in);
            return;
        }
        take(in);
        if (c != 0 && text) text->push_back(static_cast<char>(c));
    }
}

}  // namespace

TextReader textReaderFor(std::unique_ptr<InputFile> file) {
    TextReader in;
    in.file = std::move(file);
    in.buffer.resize(kBlockSize);
    return in;
}

TextReader openTextReader(FileSystem& files, const std::string& path) {
    return textReaderFor(files.openRead(path));
}

bool atEndOfFile(TextReader& in) { return peekChar(in) < 0; }

int peekChar(TextReader& in) {
    if (in.pendingLf) return '\n';
    if (!fill(in, 1)) return -1;
    const char c = in.buffer[in.pos];
    if (c == kCtrlZ) return -1;
    if (c == '\n' && loneLfAt(in)) return '\r';
    return static_cast<unsigned char>(c);
}

char readChar(TextReader& in) {
    const int c = take(in);
    if (c < 0) failPastEnd();
    return static_cast<char>(c);
}

std::string readTextField(TextReader& in) {
    skipBlanks(in);
    if (atEndOfFile(in)) failPastEnd();
    return textFieldHere(in).text;
}

std::string readNumberFieldText(TextReader& in) {
    if (std::string_view text; plainNumberHere(in, text)) return std::string(text);
    skipBlanks(in);
    if (atEndOfFile(in)) failPastEnd();
    return numberTextHere(in);
}

void skipNumberField(TextReader& in) {
    if (std::string_view text; plainNumberHere(in, text)) return;
    readNumberFieldText(in);
}

double readNumberField(TextReader& in, Precision precision) {
    if (std::string_view text; plainNumberHere(in, text)) return convertNumber(text, precision);
    return convertNumber(readNumberFieldText(in), precision);
}

std::string readRestOfLine(TextReader& in) {
    if (atEndOfFile(in)) failPastEnd();
    std::string text;
    takeLine(in, &text);
    return text;
}

bool skipLine(TextReader& in) {
    if (atEndOfFile(in)) return false;
    takeLine(in, nullptr);
    return true;
}

namespace {

/// A byte that can stand anywhere in an unquoted keyword without a rule of its own.
constexpr bool isPlainKeywordByte(char c) { return static_cast<unsigned char>(c) > ' ' && c != '"' && c != ','; }

/// The common keyword read straight from the buffer: plain bytes up to a comma on
/// the same line. False (nothing taken) when the general rules are needed.
bool plainKeywordHere(TextReader& in, Keyword& keyword) {
    if (in.pendingLf) return false;
    const char* start = in.buffer.data() + in.pos;
    const char* stop = in.buffer.data() + in.end;
    const char* p = start;
    while (p < stop && isPlainKeywordByte(*p)) ++p;
    if (p == start || p == stop || *p != ',') return false;
    keyword.text.assign(start, p);
    keyword.kind.assign(start, std::min<std::size_t>(3, static_cast<std::size_t>(p - start)));
    for (char& c : keyword.kind) c = upperChar(c);
    keyword.line = in.line;
    ++p;
    if (in.capture) in.capture->append(start, p);
    in.pos += static_cast<std::size_t>(p - start);
    in.lastWasCr = false;
    return true;
}

/// A kind of up to three characters packed into one number (length in the top byte),
/// so that kinds compare in one instruction.
std::uint32_t packedKind(const char* text, std::size_t length) {
    std::uint32_t packed = static_cast<std::uint32_t>(length) << 24;
    for (std::size_t i = 0; i < length; ++i)
        packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(upperChar(text[i]))) << (16 - 8 * i);
    return packed;
}

/// The kinds a run of other lines stops at, packed.
struct KeptKinds {
    std::uint32_t kinds[4] = {};
    std::size_t count = 0;
};

/// For each byte: itself upper-cased when it can stand in a plain keyword, 0 when not.
constexpr std::array<unsigned char, 256> kPlainKeywordUpper = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        if (isPlainKeywordByte(byte)) table[c] = static_cast<unsigned char>(upperChar(byte));
    }
    return table;
}();

/// True when the line at line starts with a plain keyword (ordinary bytes up to a
/// comma, all in the buffer) whose kind is none of kept.
inline bool startsOtherLine(const char* line, const char* stop, const KeptKinds& kept) {
    std::uint32_t kind = 0;
    if (stop - line >= 4 && line[3] == ',') {
        // The usual three-letter keyword: its kind packed as packedKind does, by table.
        const std::uint32_t a = kPlainKeywordUpper[static_cast<unsigned char>(line[0])];
        const std::uint32_t b = kPlainKeywordUpper[static_cast<unsigned char>(line[1])];
        const std::uint32_t c = kPlainKeywordUpper[static_cast<unsigned char>(line[2])];
        if (a != 0 && b != 0 && c != 0) kind = (3u << 24) | (a << 16) | (b << 8) | c;
    }
    if (kind == 0) {
        const char* p = line;
        while (p < stop && isPlainKeywordByte(*p)) ++p;
        if (p == line || p == stop || *p != ',') return false;
        kind = packedKind(line, std::min<std::size_t>(3, static_cast<std::size_t>(p - line)));
    }
    for (std::size_t i = 0; i < kept.count; ++i)
        if (kept.kinds[i] == kind) return false;
    return true;
}

#if defined(__SSE2__)
/// The bytes not above 26 among the 64 from p, one bit each.
inline std::uint64_t lowBytesMask64(const char* p) {
    const __m128i limit = _mm_set1_epi8(26);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i notAbove = _mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes);
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(notAbove))) << (16 * i);
    }
    return mask;
}

/// Whole CR LF lines from line on, 64 bytes at a time: the low bytes of a block are
/// line ends, tabs and the like, and one search serves the two or three short lines a
/// block holds. Takes at most count lines; with kept, only while the next line starts
/// an other line (line itself is known to). Adds the lines to taken and returns the
/// start of the first line not taken; leaves the last 64 bytes before stop alone.
const char* wholeLinesByBlocks(const char* line, const char* stop, std::uint64_t count, const KeptKinds* kept,
                               std::uint64_t& taken) {
    if (count == 0) return line;
    const char* block = line;
    while (stop - block >= 64) {
        std::uint64_t bits = lowBytesMask64(block);
        while (bits != 0) {
            const char* q = block + std::countr_zero(bits);
            bits &= bits - 1;
            if (*q != '\r') {
                if (stopsFastRun(*q)) return line;
                continue;  // a tab or another control character: part of the line
            }
            if (stop - q < 2 || q[1] != '\n') return line;
            bits &= bits - 1;  // the LF's bit, the next one (none left when the LF is past the block)
            line = q + 2;
            if (++taken == count || (kept && !startsOtherLine(line, stop, *kept))) return line;
        }
        block = std::max(block + 64, line);
    }
    return line;
}
#endif

/// Whole CR LF lines taken straight from the buffer, at most count; returns how many.
std::uint64_t skipBufferedLines(TextReader& in, std::uint64_t count) {
    if (in.pendingLf) return 0;
    const char* const start = in.buffer.data() + in.pos;
    const char* const stop = in.buffer.data() + in.end;
    const char* p = start;
    std::uint64_t skipped = 0;
#if defined(__SSE2__)
    p = wholeLinesByBlocks(p, stop, count, nullptr, skipped);
#endif
    // The last lines of the buffer (or every line without SSE2), one by one.
    while (skipped < count) {
        const char* q = findFastRunStop(p, stop);
        if (stop - q < 2 || q[0] != '\r' || q[1] != '\n') break;
        p = q + 2;
        ++skipped;
    }
    if (p > start) {
        if (in.capture) in.capture->append(start, p);
        in.pos += static_cast<std::size_t>(p - start);
        in.line += skipped;
        in.lastWasCr = false;
    }
    return skipped;
}

}  // namespace

std::uint64_t skipLines(TextReader& in, std::uint64_t count) {
    std::uint64_t skipped = 0;
    while (skipped < count) {
        skipped += skipBufferedLines(in, count - skipped);
        if (skipped == count || !skipLine(in)) break;
        ++skipped;
    }
    return skipped;
}

std::uint64_t skipPlainLinesExcept(TextReader& in, std::initializer_list<std::string_view> keep) {
    if (in.pendingLf) return 0;
    KeptKinds kept;
    for (std::string_view k : keep)
        if (kept.count < 4) kept.kinds[kept.count++] = packedKind(k.data(), std::min<std::size_t>(3, k.size()));
    const char* const start = in.buffer.data() + in.pos;
    const char* const stop = in.buffer.data() + in.end;
    const char* line = start;  // the start of the line being looked at
    std::uint64_t taken = 0;
    if (startsOtherLine(line, stop, kept)) {
#if defined(__SSE2__)
        line = wholeLinesByBlocks(line, stop, UINT64_MAX, &kept, taken);
#endif
        // The last lines of the buffer (or every line without SSE2), one by one.
        while (startsOtherLine(line, stop, kept)) {
            const char* end = findFastRunStop(line, stop);
            if (stop - end < 2 || end[0] != '\r' || end[1] != '\n') break;
            line = end + 2;
            ++taken;
        }
    }
    if (taken > 0) {
        if (in.capture) in.capture->append(start, line);
        in.pos += static_cast<std::size_t>(line - start);
        in.line += taken;
        in.lastWasCr = false;
    }
    return taken;
}

Keyword readKeyword(TextReader& in) {
    Keyword keyword;
    if (plainKeywordHere(in, keyword)) return keyword;
    const bool hadBlanks = isBlank(peekChar(in));
    skipBlanks(in);
    keyword.line = in.line;
    if (atEndOfFile(in)) {
        // A last line of blanks with no line end is still a blank line.
        if (!hadBlanks) failPastEnd();
        keyword.blankLine = true;
        keyword.lineEnded = true;
        return keyword;
    }
    TextField field = textFieldHere(in);
    keyword.text = std::move(field.text);
    keyword.kind = recordKind(keyword.text);
    keyword.lineEnded = field.end == FieldEnd::LineEnd || field.end == FieldEnd::EndOfFile;
    keyword.blankLine = !field.quoted && keyword.text.empty() && keyword.lineEnded;
    return keyword;
}

namespace {

/// A degree text: from its first non-blank character up to and including the comma
/// after it (a first character that is a comma does not end it).
std::string readDegreeText(TextReader& in) {
    char c;
    do c = readChar(in);
    while (c == ' ');
    std::string text(1, c);
    do {
        c = readChar(in);
        text.push_back(c);
    } while (c != ',');
    return text;
}

/// Signed decimal degrees of a degree text with its minutes and seconds; a leading
/// "-" makes the value negative even when the degrees are 0.
double signedDegrees(const std::string& degreeText, double minutes, double seconds) {
    const double value = std::fabs(numericValue(degreeText)) + minutes / 60 + seconds / 3600;
    return degreeText[0] == '-' ? -value : value;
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

// Leading blanks, tabs and LFs need no skipping of their own: the conversion
// ignores them anywhere.
double numericValue(std::string_view text) { return convertNumber(text, Precision::Double); }

double numericValue(std::string_view text, Precision precision) { return convertNumber(text, precision); }

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperChar(c);
    return result;
}

std::string recordKind(std::string_view keyword) { return upperCase(keyword.substr(0, 3)); }

bool isBlockKind(std::string_view kind) {
    return kind == "BLO" || kind == "BPB" || kind == "CIL" || kind == "BPC";
}

}  // namespace vx
