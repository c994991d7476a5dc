#include "datafile/records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace vx {

namespace {

const std::string kQuote = "\"";
const std::string kLineEnd = "\r\n";

double number(TextReader& in) { return in.readNumberField(Precision::Double); }

std::string quoted(std::string_view text) { return kQuote + std::string(text) + kQuote; }

/// Number text: the value as single precision, no leading blank when not negative.
std::string T(double x) { return numberText(x); }

/// Plain number form of a double: sign position, digits, one blank.
std::string P(double x) { return plainNumber(x, Precision::Double); }

/// A number field as it is written back: its value, and the text of the field as read
/// when there is one (its value is what the number conversion gives for it); from a
/// plain decimal text the written text can mostly be told without making its digits.
struct WrittenNumber {
    double stored = 0;
    std::string_view typed;  // empty: the stored value alone counts (an empty field's value is 0 too)
    /// The value: what the number conversion gives for the typed text, or the stored
    /// value when there is no text. Converted only where the text is not copied.
    double value() const { return typed.empty() ? stored : numericValue(typed); }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
    if (x.typed.empty() || x.typed.size() > 40 || !isPlainDecimal(x.typed)) return x.value() < 0;
    return x.typed[0] == '-' && x.typed.find_first_of("123456789") != std::string_view::npos;
}

/// How a number rounded to one decimal was written: told from its typed text (which
/// keeps its value), or from its value with the change still to be found, or rounded,
/// the text written read back to find whether it keeps the value.
enum class OneDecimalWritten { Typed, FromValue, RoundedSame, RoundedChanged };

/// A written line put together at a cursor, in room made beforehand (enough for the
/// fixed-size copies the numbers end with): one check of the room for the whole line
/// instead of one for every piece. Each number writer says whether it told the text
/// from the typed one, which then keeps its value.
class LineWriter {
public:
    explicit LineWriter(char* at) : at_(at) {}
    char* end() const { return at_; }

    void put(char c) { *at_++ = c; }
    void put(std::string_view text) {
        if (text.empty()) return;  // an empty view may have no bytes at all to copy from
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void putQuoted(std::string_view text) {
        put('"');
        put(text);
        put('"');
    }
    /// Number text: the value as single precision, no leading blank when not negative;
    /// told from the typed text where it can be (its reference: the text of the value).
    bool putT(const WrittenNumber& x) {
        const int typed = x.typed.empty() || kProgramRoute == Route::Reference ? 0 : writeNumberTextOfDecimal(x.typed, at_);
        at_ += typed > 0 ? typed : writeNumberText(x.value(), at_);
        return typed > 0;
    }
    /// Plain number form of a double: sign position, digits, one blank.
    bool putP(const WrittenNumber& x) {
        const int typed = x.typed.empty() || kProgramRoute == Route::Reference ? 0 : writePlainNumberOfDecimal(x.typed, at_);
        at_ += typed > 0 ? typed : writePlainNumber(x.value(), Precision::Double, at_);
        return typed > 0;
    }
    /// Minutes as two digits when they are a whole number from 0 to 59; any other value
    /// is written in number text so that it is not lost.
    bool putTwoDigitMinutes(const WrittenNumber& x) {
        const std::string_view t = x.typed;
        int whole = -1;
        bool typed = false;
        if (!t.empty() && t.size() <= 2 && isDigit(t[0]) && isDigit(t.back())) {
            whole = t.size() == 1 ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
            typed = true;
        } else if (const double value = x.value(); value > -1 && value < 60) {
            // Told from the value as number text would write it (in single precision), so
            // that what is written reads back as the same minutes: 1E-50 is 00, not 0.
            const float single = static_cast<float>(value);
            if (single >= 0 && single <= 59 && single == std::floor(single)) whole = static_cast<int>(single);
        }
        if (whole < 0 || whole > 59) return putT(x);
        put(static_cast<char>('0' + whole / 10));
        put(static_cast<char>('0' + whole % 10));
        return typed;
    }
    /// The plain number form, with one blank more in front of a negative value so that
    /// it cannot join the number written before it.
    bool putSeparatedNumber(const WrittenNumber& x) {
        if (isNegative(x)) put(' ');
        return putP(x);
    }
    /// Number text of the value rounded to one decimal; a value typed with one decimal
    /// at most is its own rounding (ten times it rounds to the whole number typed), and
    /// keeps its typed text. A rounded value is read back from the text written, so
    /// that whether the value changed needs no second conversion.
    OneDecimalWritten putOneDecimal(const WrittenNumber& x) {
        if (!x.typed.empty() && hasOneDecimalAtMost(x.typed))
            return putT(x) ? OneDecimalWritten::Typed : OneDecimalWritten::FromValue;
        const double value = x.value();
        const double rounded = roundToOneDecimal(value);
        if (rounded == value) return putT(x) ? OneDecimalWritten::Typed : OneDecimalWritten::FromValue;
        const char* const from = at_;
        putT(WrittenNumber{rounded, {}});
        const bool same = numericValue(std::string_view(from, static_cast<std::size_t>(at_ - from))) == value;
        return same ? OneDecimalWritten::RoundedSame : OneDecimalWritten::RoundedChanged;
    }

private:
    char* at_;
};

/// A written line put together in room made at the end of out, which is cut to the
/// line's end when it is done.
class LineInPlace : public LineWriter {
public:
    LineInPlace(std::string& out, std::size_t room) : LineWriter(roomAtEnd(out, room)), out_(out) {}
    ~LineInPlace() { out_.resize(static_cast<std::size_t>(end() - out_.data())); }
    LineInPlace(const LineInPlace&) = delete;
    LineInPlace& operator=(const LineInPlace&) = delete;

private:
    static char* roomAtEnd(std::string& out, std::size_t room) {
        const std::size_t start = out.size();
        out.resize(start + room);
        return out.data() + start;
    }
    std::string& out_;
};

/// The room a line of these texts and numbers needs in place.
std::size_t lineRoom(std::initializer_list<std::string_view> texts, int numbers) {
    std::size_t room = 48 + static_cast<std::size_t>(numbers) * (kNumberRoom + 2);
    for (const std::string_view text : texts) room += text.size();
    return room;
}

WrittenNumber written(double value, const std::string& typed) { return WrittenNumber{value, typed}; }

/// A number field: its value (0 when values are skipped), with its text as read kept
/// in typed.
double typedNumber(TextReader& in, std::string& typed, TypedValues values) {
    typed = in.readNumberFieldText();
    return values == TypedValues::Converted ? numericValue(typed) : 0;
}

/// Signed decimal degrees of a degree text with its minutes and seconds; a leading
/// "-" makes the value negative even when the degrees are 0.
double signedDegrees(const std::string& degreeText, double minutes, double seconds) {
    const double value = std::fabs(numericValue(degreeText)) + minutes / 60 + seconds / 3600;
    return degreeText[0] == '-' ? -value : value;
}

}  // namespace

bool isBlockKind(std::string_view kind) {
    return kind == "BLO" || kind == "BPB" || kind == "CIL" || kind == "BPC";
}

bool isRecordKind(std::string_view kind) {
    return kind == "COL" || kind == "SIT" || isBlockKind(kind) || kind == "AMO" || kind == "DIR" || kind == "MED";
}

bool isRecordLine(const Keyword& firstField) {
    return (!firstField.blankLine && isRecordKind(firstField.kind)) ||
           firstField.text.find_first_of("\r\n") != std::string::npos;
}

void readSiteRecord(TextReader& in, SiteHeader& header) {
    header.siteKey = number(in);
    header.day = number(in);
    header.month = number(in);
    header.year = number(in);
    header.latitudeDegreeText = in.readDegreeText();
    header.latitudeMinutes = number(in);
    header.latitudeSeconds = number(in);
    header.latitude = signedDegrees(header.latitudeDegreeText, header.latitudeMinutes, header.latitudeSeconds);
    header.longitudeDegreeText = in.readDegreeText();
    header.longitudeMinutes = number(in);
    header.longitudeSeconds = number(in);
    header.longitude =
        signedDegrees(header.longitudeDegreeText, header.longitudeMinutes, header.longitudeSeconds);
    header.siteValueA = number(in);
    header.siteValueB = static_cast<float>(in.readNumberField(Precision::Single));
}

CollectionRecord readCollectionRecord(TextReader& in) {
    CollectionRecord record;
    record.code = in.readTextField();
    record.number = number(in);
    record.text = in.readTextField();
    return record;
}

BlockRecord readBlockRecord(TextReader& in, TypedValues values) {
    BlockRecord r;
    r.name = in.readTextField();
    r.value1 = typedNumber(in, r.typed[0], values);
    r.value2 = typedNumber(in, r.typed[1], values);
    r.value3 = typedNumber(in, r.typed[2], values);
    r.value4 = typedNumber(in, r.typed[3], values);
    r.value5 = typedNumber(in, r.typed[4], values);
    r.value6 = typedNumber(in, r.typed[5], values);
    r.value7 = typedNumber(in, r.typed[6], values);
    return r;
}

AmoRecord readAmoRecord(TextReader& in, TypedValues values) {
    AmoRecord r;
    r.name = in.readTextField();
    r.value1 = typedNumber(in, r.typed[0], values);
    r.value2 = typedNumber(in, r.typed[1], values);
    r.text1 = in.readTextField();
    r.text2 = in.readTextField();
    r.value3 = typedNumber(in, r.typed[2], values);
    r.value4 = typedNumber(in, r.typed[3], values);
    r.text3 = in.readTextField();
    r.value5 = typedNumber(in, r.typed[4], values);
    r.value6 = typedNumber(in, r.typed[5], values);
    return r;
}

DirectionRecord readDirectionRecord(TextReader& in) {
    DirectionRecord record;
    record.declination = number(in);
    record.inclination = static_cast<float>(in.readNumberField(Precision::Single));
    record.mad = number(in);
    record.steps = in.readTextField();
    return record;
}

void readDirectionLine(TextReader& in, DirectionLine& line) {
    line.text.clear();
    const TextMark first = in.markHere();
    // Mostly the four fields stand on one line: read them, and their text is that line.
    in.passNumberField();
    in.passNumberField();
    in.passNumberField();
    in.passTextField();
    const std::uint64_t linesTaken = in.line() - first.line;
    if (linesTaken == 0 || (linesTaken == 1 && in.atLineStart())) {
        const bool endedLine = in.appendFieldText(first, line.text);
        if (!endedLine && !in.atEndOfFile()) line.text += in.readRestOfLine();
        return;
    }
    in.returnTo(first);
    bool endedLine = false;
    for (int i = 0; i < 4; ++i) {
        const TextMark start = in.markHere();
        if (i < 3)
            in.passNumberField();
        else
            in.passTextField();
        endedLine = in.appendFieldText(start, line.text);
        if (endedLine && i < 3) line.text += ',';
    }
    if (!endedLine && !in.atEndOfFile()) line.text += in.readRestOfLine();
}

DirectionLine readDirectionLine(TextReader& in) {
    DirectionLine line;
    readDirectionLine(in, line);
    return line;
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

char* writeWrittenOther(char* at, std::string_view kind, std::string_view restOfLine) {
    // After a quoted keyword the reader skips blanks and takes one comma: a rest that
    // begins with a comma (an empty first field) keeps it only behind a comma of its own.
    std::size_t first = 0;
    while (first < restOfLine.size() && restOfLine[first] == ' ') ++first;
    const bool leadingComma = first < restOfLine.size() && restOfLine[first] == ',';
    // Otherwise the reader skips the blanks after the quoted keyword: the rest is written
    // without them, so that it reads back as it is written.
    const std::string_view rest = leadingComma ? restOfLine : restOfLine.substr(first);
    *at++ = '"';
    at = std::copy(kind.begin(), kind.end(), at);
    *at++ = '"';
    *at++ = leadingComma ? ',' : ' ';
    if (!rest.empty()) std::memcpy(at, rest.data(), rest.size());
    at += rest.size();
    *at++ = '\r';
    *at++ = '\n';
    return at;
}

void appendWrittenOther(std::string& out, std::string_view kind, std::string_view restOfLine) {
    const std::size_t at = out.size();
    out.resize(at + writtenOtherRoom(kind, restOfLine));
    out.resize(static_cast<std::size_t>(writeWrittenOther(out.data() + at, kind, restOfLine) - out.data()));
}

std::string writtenOther(std::string_view kind, std::string_view restOfLine) {
    std::string line;
    appendWrittenOther(line, kind, restOfLine);
    return line;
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

namespace {

/// The significant digits of a plain decimal (leading and trailing zeros left out).
std::size_t significantDigits(std::string_view typed) {
    std::string digits;
    for (const char c : typed)
        if (isDigit(c)) digits += c;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    // Zeros at the end of the whole part count as places, not as digits to keep: only
    // those after the point can be left out.
    const std::size_t point = typed.find('.');
    std::size_t last = digits.size();
    if (point != std::string_view::npos)
        while (last > first + 1 && digits[last - 1] == '0' && last > digits.size() - (typed.size() - point - 1)) --last;
    return last - first;
}

enum class Form { NumberText, PlainNumber, OneDecimal };

/// True when the written form changes the value x, typed as typed (empty: no text).
bool changedBy(Form form, double x, std::string_view typed) {
    if (typed.empty() && x == 0) return false;
    // Short plain decimals keep their value in number text (7 significant digits) and
    // in the plain number form (16); with one decimal at most, also rounded to one.
    if (!typed.empty() && isPlainDecimal(typed) && typed.size() <= 40) {
        const std::size_t digits = significantDigits(typed);
        if (form == Form::PlainNumber && digits <= 15) return false;
        if (form == Form::NumberText && digits <= 7) return false;
        if (form == Form::OneDecimal && digits <= 7 && hasOneDecimalAtMost(typed)) return false;
    }
    const double value = typed.empty() ? x : numericValue(typed);
    switch (form) {
    case Form::PlainNumber: return numericValue(plainNumber(value, Precision::Double)) != value;
    case Form::NumberText: return numericValue(numberText(value)) != value;
    case Form::OneDecimal: return numericValue(numberText(roundToOneDecimal(value))) != value;
    }
    return false;
}

std::size_t countChanged(std::initializer_list<bool> changes) {
    std::size_t n = 0;
    for (const bool changed : changes) n += changed ? 1 : 0;
    return n;
}

/// Block value 3: two digits when it is a whole number of minutes, else number text.
bool minutesChanged(double x, std::string_view typed) {
    const double value = typed.empty() ? x : numericValue(typed);
    if (value >= 0 && value <= 59 && value == std::floor(value)) return false;
    return changedBy(Form::NumberText, x, typed);
}

}  // namespace

std::size_t valuesChangedInWrittenSite(const SiteHeader& h) {
    const float b = h.siteValueB;
    return countChanged({changedBy(Form::PlainNumber, h.siteKey, {}), changedBy(Form::NumberText, h.day, {}),
                         changedBy(Form::NumberText, h.month, {}), changedBy(Form::NumberText, h.year, {}),
                         changedBy(Form::NumberText, h.latitudeMinutes, {}),
                         changedBy(Form::NumberText, h.latitudeSeconds, {}),
                         changedBy(Form::NumberText, h.longitudeMinutes, {}),
                         changedBy(Form::NumberText, h.longitudeSeconds, {}),
                         changedBy(Form::OneDecimal, h.siteValueA, {}),
                         static_cast<float>(roundToOneDecimal(b)) != b});
}

std::size_t valuesChangedInWrittenCollection(const CollectionRecord& r) {
    return countChanged({changedBy(Form::NumberText, r.number, {})});
}

std::size_t valuesChangedInWrittenBlock(const BlockRecord& r) {
    return countChanged({changedBy(Form::NumberText, r.value1, r.typed[0]),
                         changedBy(Form::NumberText, r.value2, r.typed[1]), minutesChanged(r.value3, r.typed[2]),
                         changedBy(Form::PlainNumber, r.value4, r.typed[3]),
                         changedBy(Form::OneDecimal, r.value5, r.typed[4]),
                         changedBy(Form::OneDecimal, r.value6, r.typed[5]),
                         changedBy(Form::PlainNumber, r.value7, r.typed[6])});
}

std::size_t valuesChangedInWrittenAmo(const AmoRecord& r) {
    return countChanged({changedBy(Form::PlainNumber, r.value1, r.typed[0]),
                         changedBy(Form::NumberText, r.value2, r.typed[1]),
                         changedBy(Form::NumberText, r.value3, r.typed[2]),
                         changedBy(Form::NumberText, r.value4, r.typed[3]),
                         changedBy(Form::NumberText, r.value5, r.typed[4]),
                         changedBy(Form::NumberText, r.value6, r.typed[5])});
}

namespace {

/// Counts into changed (when given) a number field whose written form was not told
/// from its typed text and changes its value; told from the typed text, it keeps it.
void countChange(std::size_t* changed, bool told, Form form, const WrittenNumber& x) {
    if (changed != nullptr && !told) *changed += changedBy(form, x.stored, x.typed) ? 1 : 0;
}

/// The same for a number rounded to one decimal, whose change may be known already.
void countChange(std::size_t* changed, OneDecimalWritten written, const WrittenNumber& x) {
    if (changed == nullptr) return;
    if (written == OneDecimalWritten::FromValue) countChange(changed, false, Form::OneDecimal, x);
    if (written == OneDecimalWritten::RoundedChanged) ++*changed;
}

void writeBlockLine(LineWriter& line, std::string_view kind, std::string_view name,
                    const std::array<WrittenNumber, 7>& n, std::size_t* changed) {
    line.putQuoted(kind);
    line.put(' ');
    line.putQuoted(name);
    line.put(' ');
    countChange(changed, line.putT(n[0]), Form::NumberText, n[0]);
    line.put(' ');
    countChange(changed, line.putT(n[1]), Form::NumberText, n[1]);
    line.put(',');
    if (!line.putTwoDigitMinutes(n[2]) && changed != nullptr) *changed += minutesChanged(n[2].stored, n[2].typed) ? 1 : 0;
    countChange(changed, line.putSeparatedNumber(n[3]), Form::PlainNumber, n[3]);
    countChange(changed, line.putOneDecimal(n[4]), n[4]);
    line.put(',');
    countChange(changed, line.putOneDecimal(n[5]), n[5]);
    countChange(changed, line.putSeparatedNumber(n[6]), Form::PlainNumber, n[6]);
    line.put(kLineEnd);
}

void writeAmoLine(LineWriter& line, std::string_view name, std::string_view text1, std::string_view text2,
                  std::string_view text3, const std::array<WrittenNumber, 6>& n, std::size_t* changed) {
    line.put("\"AMO\" ");
    line.putQuoted(name);
    countChange(changed, line.putP(n[0]), Form::PlainNumber, n[0]);
    countChange(changed, line.putT(n[1]), Form::NumberText, n[1]);
    line.put(' ');
    line.putQuoted(text1);
    line.put(' ');
    line.putQuoted(text2);
    line.put(',');
    countChange(changed, line.putT(n[2]), Form::NumberText, n[2]);
    line.put(',');
    countChange(changed, line.putT(n[3]), Form::NumberText, n[3]);
    line.put(' ');
    line.putQuoted(text3);
    line.put(',');
    countChange(changed, line.putT(n[4]), Form::NumberText, n[4]);
    line.put(',');
    countChange(changed, line.putT(n[5]), Form::NumberText, n[5]);
    line.put(kLineEnd);
}

}  // namespace

void appendWrittenBlock(std::string& out, std::string_view kind, const BlockRecord& r) {
    LineInPlace line(out, lineRoom({kind, r.name}, 7));
    writeBlockLine(line, kind, r.name,
                   {written(r.value1, r.typed[0]), written(r.value2, r.typed[1]), written(r.value3, r.typed[2]),
                    written(r.value4, r.typed[3]), written(r.value5, r.typed[4]), written(r.value6, r.typed[5]),
                    written(r.value7, r.typed[6])},
                   nullptr);
}

std::string writtenBlock(std::string_view kind, const BlockRecord& r) {
    std::string out;
    appendWrittenBlock(out, kind, r);
    return out;
}

void appendWrittenAmo(std::string& out, const AmoRecord& r) {
    LineInPlace line(out, lineRoom({r.name, r.text1, r.text2, r.text3}, 6));
    writeAmoLine(line, r.name, r.text1, r.text2, r.text3,
                 {written(r.value1, r.typed[0]), written(r.value2, r.typed[1]), written(r.value3, r.typed[2]),
                  written(r.value4, r.typed[3]), written(r.value5, r.typed[4]), written(r.value6, r.typed[5])},
                 nullptr);
}

std::string writtenAmo(const AmoRecord& r) {
    std::string out;
    appendWrittenAmo(out, r);
    return out;
}

std::size_t writtenRecordRoom(std::size_t textBytes) { return lineRoom({}, 7) + textBytes; }

char* writeWrittenBlock(char* at, std::string_view kind, const BlockFields& f, std::size_t& valuesChanged) {
    LineWriter line(at);
    std::array<WrittenNumber, 7> n;
    for (std::size_t i = 0; i < n.size(); ++i) n[i].typed = f.typed[i];
    writeBlockLine(line, kind, f.name, n, &valuesChanged);
    return line.end();
}

char* writeWrittenAmo(char* at, const AmoFields& f, std::size_t& valuesChanged) {
    LineWriter line(at);
    std::array<WrittenNumber, 6> n;
    for (std::size_t i = 0; i < n.size(); ++i) n[i].typed = f.typed[i];
    writeAmoLine(line, f.name, f.text1, f.text2, f.text3, n, &valuesChanged);
    return line.end();
}

}  // namespace vx
