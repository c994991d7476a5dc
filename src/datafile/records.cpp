#include "datafile/records.h"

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

/// Minutes as two digits when they are a whole number from 0 to 59; any other value
/// is written in number text so that it is not lost.
std::string twoDigitMinutes(double x) {
    if (x >= 0 && x <= 59 && x == std::floor(x)) {
        const std::string text = T(x + 100);
        return text.substr(text.size() - 2);
    }
    return T(x);
}

/// The plain number form, with one blank more in front of a negative value so that
/// it cannot join the number written before it.
std::string separatedNumber(double x) { return (x < 0 ? " " : "") + P(x); }

}  // namespace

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
    return writtenKeyword("SIT") + P(h.siteKey) + T(h.day) + "," + T(h.month) + "," + T(h.year) + " " +
           h.latitudeDegreeText + T(h.latitudeMinutes) + "," + T(h.latitudeSeconds) + " " +
           h.longitudeDegreeText + T(h.longitudeMinutes) + "," + T(h.longitudeSeconds) + " " +
           T(roundToOneDecimal(h.siteValueA)) + "," + T(valueB) + kLineEnd;
}

std::string writtenBlock(std::string_view kind, const BlockRecord& r) {
    return writtenKeyword(kind) + " " + quoted(r.name) + " " + T(r.value1) + " " + T(r.value2) + "," +
           twoDigitMinutes(r.value3) + separatedNumber(r.value4) + T(roundToOneDecimal(r.value5)) + "," +
           T(roundToOneDecimal(r.value6)) + separatedNumber(r.value7) + kLineEnd;
}

std::string writtenAmo(const AmoRecord& r) {
    return writtenKeyword("AMO") + " " + quoted(r.name) + P(r.value1) + T(r.value2) + " " + quoted(r.text1) +
           " " + quoted(r.text2) + "," + T(r.value3) + "," + T(r.value4) + " " + quoted(r.text3) + "," +
           T(r.value5) + "," + T(r.value6) + kLineEnd;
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
