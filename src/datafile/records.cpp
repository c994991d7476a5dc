#include "datafile/records.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

const std::string kQuote = "\"";
const std::string kLineEnd = "\r\n";

double number(TextReader& in) { return readNumberField(in, Precision::Double); }

std::string quoted(std::string_view text) { return kQuote + std::string(text) + kQuote; }

/// Number text: the value as single precision, no leading blank when not negative.
std::string T(double x) { return numberText(x); }

/// Plain number form of a double: sign position, digits, one blank.
std::string P(double x) { return plainNumber(x, Precision::Double); }

// The same forms appended, for a number as typed or as a value.

void appendT(std::string& out, const WrittenNumber& x) {
    if (!x.typed.empty() && appendNumberTextOfDecimal(out, x.typed)) return;
    appendNumberText(out, x.resolved());
}

void appendP(std::string& out, const WrittenNumber& x) {
    const bool kept = x.memo != nullptr && !x.typed.empty();
    if (kept && x.memo->append(out, x.typed)) return;
    const std::size_t start = out.size();
    if (x.typed.empty() || !appendPlainNumberOfDecimal(out, x.typed))
        appendPlainNumber(out, x.resolved(), Precision::Double);
    if (kept) x.memo->keep(x.typed, std::string_view(out).substr(start));
}

/// The bytes of a text of 1 to 8 bytes in one word, the first lowest; only the text's
/// own bytes are read.
std::uint64_t packedBytes(std::string_view text) {
    std::uint64_t word = 0;
    const std::size_t last = text.size() - 1;
    for (std::size_t i = 0; i < 8; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(text[std::min(i, last)])} << (8 * i);
    return text.size() == 8 ? word : word & ((std::uint64_t{1} << (8 * text.size())) - 1);
}

std::size_t memoPlace(std::uint64_t key, std::size_t length, std::size_t entries) {
    const std::uint64_t mixed = (key ^ (std::uint64_t{length} << 56)) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(mixed >> 40) & (entries - 1);
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += '"';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// True for an optional sign, digits and at most one point, with at least one digit:
/// a text the number conversion takes as it stands.
bool isPlainDecimal(std::string_view text) {
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

/// A typed plain decimal with at most one digit after the point.
bool hasOneDecimalAtMost(std::string_view typed) {
    if (!isPlainDecimal(typed)) return false;
    const std::size_t point = typed.find('.');
    return point == std::string_view::npos || typed.size() - point - 1 <= 1;
}

/// A short plain decimal is negative exactly when it has a minus and a digit other than
/// 0; for any other text (a very long one could read as -0 after underflow) the value
/// decides.
bool isNegative(const WrittenNumber& x) {
    if (x.typed.empty() || x.typed.size() > 40 || !isPlainDecimal(x.typed)) return x.resolved() < 0;
    return x.typed[0] == '-' && x.typed.find_first_of("123456789") != std::string_view::npos;
}

/// Minutes as two digits when they are a whole number from 0 to 59; any other value
/// is written in number text so that it is not lost.
void appendTwoDigitMinutes(std::string& out, const WrittenNumber& x) {
    const std::string_view t = x.typed;
    if (!t.empty() && t.size() <= 2 && isDigit(t[0]) && isDigit(t.back())) {
        const int whole = t.size() == 1 ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
        if (whole <= 59) {
            out += static_cast<char>('0' + whole / 10);
            out += static_cast<char>('0' + whole % 10);
            return;
        }
    }
    const double value = x.resolved();
    if (value >= 0 && value <= 59 && value == std::floor(value)) {
        const int whole = static_cast<int>(value);
        out += static_cast<char>('0' + whole / 10);
        out += static_cast<char>('0' + whole % 10);
        return;
    }
    appendT(out, x);
}

/// The plain number form, with one blank more in front of a negative value so that
/// it cannot join the number written before it.
void appendSeparatedNumber(std::string& out, const WrittenNumber& x) {
    if (isNegative(x)) out += ' ';
    appendP(out, x);
}

/// Number text of the value rounded to one decimal; a value typed with one decimal at
/// most is its own rounding (ten times it rounds to the whole number typed), and keeps
/// its typed text.
void appendOneDecimal(std::string& out, const WrittenNumber& x) {
    if (!x.typed.empty() && hasOneDecimalAtMost(x.typed)) {
        appendT(out, x);
        return;
    }
    const double value = x.resolved();
    const double rounded = roundToOneDecimal(value);
    appendT(out, rounded == value ? x : WrittenNumber{rounded, {}});
}

WrittenNumber valueOf(double x) { return WrittenNumber{x, {}}; }

}  // namespace

bool PlainNumberMemo::append(std::string& out, std::string_view typed) const {
    if (typed.empty() || typed.size() > 8) return false;
    const std::uint64_t key = packedBytes(typed);
    const Entry& entry = entries_[memoPlace(key, typed.size(), kEntries)];
    if (entry.key != key || entry.typedLength != typed.size()) return false;
    const std::size_t at = out.size();
    if (entry.length <= 16 && out.capacity() - at >= 16) {
        // A copy of a fixed size, cut back: a few moves instead of a call.
        out.append(entry.text, 16);
        out.resize(at + entry.length);
    } else {
        out.append(entry.text, entry.length);
    }
    return true;
}

void PlainNumberMemo::keep(std::string_view typed, std::string_view written) {
    if (typed.empty() || typed.size() > 8 || written.size() > sizeof(Entry::text)) return;
    const std::uint64_t key = packedBytes(typed);
    Entry& entry = entries_[memoPlace(key, typed.size(), kEntries)];
    entry.key = key;
    entry.typedLength = static_cast<std::uint8_t>(typed.size());
    entry.length = static_cast<std::uint8_t>(written.size());
    std::copy(written.begin(), written.end(), entry.text);
}

double WrittenNumber::resolved() const {
    return typed.empty() ? value : numericValue(typed, Precision::Double);
}

CollectionRecord readCollectionRecord(TextReader& in) {
    CollectionRecord record;
    record.code = readTextField(in);
    record.number = number(in);
    record.text = readTextField(in);
    return record;
}

BlockRecord readBlockRecord(TextReader& in) {
    BlockRecord record;
    record.name = readTextField(in);
    record.value1 = number(in);
    record.value2 = number(in);
    record.value3 = number(in);
    record.value4 = number(in);
    record.value5 = number(in);
    record.value6 = number(in);
    record.value7 = number(in);
    return record;
}

AmoRecord readAmoRecord(TextReader& in) {
    AmoRecord record;
    record.name = readTextField(in);
    record.value1 = number(in);
    record.value2 = number(in);
    record.text1 = readTextField(in);
    record.text2 = readTextField(in);
    record.value3 = number(in);
    record.value4 = number(in);
    record.text3 = readTextField(in);
    record.value5 = number(in);
    record.value6 = number(in);
    return record;
}

DirectionRecord readDirectionRecord(TextReader& in) {
    DirectionRecord record;
    record.declination = number(in);
    record.inclination = static_cast<float>(readNumberField(in, Precision::Single));
    record.mad = number(in);
    record.steps = readTextField(in);
    return record;
}

std::string writtenKeyword(std::string_view kind) { return quoted(kind); }

std::string writtenCollection(const CollectionRecord& record) {
    return writtenKeyword("COL") + " " + quoted(record.code) + " " + T(record.number) + " " +
           quoted(record.text) + kLineEnd;
}

std::string writtenSite(const SiteHeader& h) {
    const float valueB = static_cast<float>(roundToOneDecimal(h.siteValueB));
    std::string out = "\"SIT\"";
    out.reserve(96);
    appendPlainNumber(out, h.siteKey, Precision::Double);
    for (const double part : {h.day, h.month}) {
        appendNumberText(out, part);
        out += ',';
    }
    appendNumberText(out, h.year);
    for (const auto* degrees : {&h.latitudeDegreeText, &h.longitudeDegreeText}) {
        out += ' ';
        out += *degrees;
        appendNumberText(out, degrees == &h.latitudeDegreeText ? h.latitudeMinutes : h.longitudeMinutes);
        out += ',';
        appendNumberText(out, degrees == &h.latitudeDegreeText ? h.latitudeSeconds : h.longitudeSeconds);
    }
    out += ' ';
    appendNumberText(out, roundToOneDecimal(h.siteValueA));
    out += ',';
    appendNumberText(out, valueB);
    out += kLineEnd;
    return out;
}

void appendWrittenBlock(std::string& out, std::string_view kind, const BlockFields& r) {
    appendQuoted(out, kind);
    out += ' ';
    appendQuoted(out, r.name);
    out += ' ';
    appendT(out, r.value1);
    out += ' ';
    appendT(out, r.value2);
    out += ',';
    appendTwoDigitMinutes(out, r.value3);
    appendSeparatedNumber(out, r.value4);
    appendOneDecimal(out, r.value5);
    out += ',';
    appendOneDecimal(out, r.value6);
    appendSeparatedNumber(out, r.value7);
    out += kLineEnd;
}

void appendWrittenAmo(std::string& out, const AmoFields& r) {
    out += "\"AMO\" ";
    appendQuoted(out, r.name);
    appendP(out, r.value1);
    appendT(out, r.value2);
    out += ' ';
    appendQuoted(out, r.text1);
    out += ' ';
    appendQuoted(out, r.text2);
    out += ',';
    appendT(out, r.value3);
    out += ',';
    appendT(out, r.value4);
    out += ' ';
    appendQuoted(out, r.text3);
    out += ',';
    appendT(out, r.value5);
    out += ',';
    appendT(out, r.value6);
    out += kLineEnd;
}

std::string writtenBlock(std::string_view kind, const BlockRecord& r) {
    std::string out;
    appendWrittenBlock(out, kind,
                       BlockFields{r.name, valueOf(r.value1), valueOf(r.value2), valueOf(r.value3), valueOf(r.value4),
                                   valueOf(r.value5), valueOf(r.value6), valueOf(r.value7)});
    return out;
}

std::string writtenAmo(const AmoRecord& r) {
    std::string out;
    appendWrittenAmo(out, AmoFields{r.name, r.text1, r.text2, r.text3, valueOf(r.value1), valueOf(r.value2),
                                    valueOf(r.value3), valueOf(r.value4), valueOf(r.value5), valueOf(r.value6)});
    return out;
}

std::string writtenOther(std::string_view kind, std::string_view restOfLine) {
    // After a quoted keyword the reader skips blanks and takes one comma: a rest that
    // begins with a comma (an empty first field) keeps it only behind a comma of its own.
    const std::size_t first = restOfLine.find_first_not_of(' ');
    const bool leadingComma = first != std::string_view::npos && restOfLine[first] == ',';
    return writtenKeyword(kind) + (leadingComma ? "," : " ") + std::string(restOfLine) + kLineEnd;
}

std::string writtenBlank() { return kLineEnd; }

std::string writtenMean(double declination, double inclination, double alpha95,
                        std::string_view sampleList) {
    return writtenKeyword("MED") + " " + T(declination) + "," + T(inclination) + P(alpha95) +
           quoted(sampleList) + kLineEnd;
}

double roundToOneDecimal(double x) {
    const double tenfold = 10 * x;
    // Beyond 2^52 every double is a whole number already; this also keeps inf and NaN out.
    if (!(std::fabs(tenfold) < 4503599627370496.0)) return x;
    double whole = std::floor(tenfold);
    const double fraction = tenfold - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2) != 0)) whole += 1;
    return whole / 10;
}

}  // namespace vx
