// The record kinds of the data file with their fields, and the written forms in
// which the merge puts them back. Every written line ends with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/field_reader.h"

namespace vx {

struct CollectionRecord {
    std::string code;
    double number = 0;
    std::string text;
};

/// A block record ("BLO", "BPB", "CIL" or "BPC"): its name and seven values.
struct BlockRecord {
    std::string name;
    double value1 = 0, value2 = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0, value7 = 0;
};

struct AmoRecord {
    std::string name;
    double value1 = 0, value2 = 0;
    std::string text1, text2;
    double value3 = 0, value4 = 0;
    std::string text3;
    double value5 = 0, value6 = 0;
};

struct DirectionRecord {
    double declination = 0;
    float inclination = 0;
    double mad = 0;
    std::string steps;
};

/// The plain number forms (16 digits) of short typed number fields met before, kept for
/// a whole merge: a data file repeats most of its numbers, and that form takes an exact
/// comparison in 128 bits to tell from the typed text, so a text met before is copied
/// instead. One place per hash of the typed text; a newer text takes the place of an
/// older one.
class PlainNumberMemo {
public:
    /// Writes the kept plain number form of typed at out (room for 24 bytes); returns its
    /// length, 0 when it is not kept.
    int write(std::string_view typed, char* out) const;
    /// Keeps written as the plain number form of typed (typed of up to 8 bytes, written of
    /// up to 24; others are not kept).
    void keep(std::string_view typed, std::string_view written);

private:
    struct Entry {
        std::uint64_t key = 0;
        std::uint8_t typedLength = 0, length = 0;
        char text[24] = {};
    };
    static constexpr std::size_t kEntries = 1024;
    std::vector<Entry> entries_ = std::vector<Entry>(kEntries);
};

/// A number field as it is written back: its value, or the text of the field as read,
/// whose value is what the number conversion gives for it; from a plain decimal text
/// (an optional sign, digits, at most one point) the written text can mostly be told
/// without converting the value.
struct WrittenNumber {
    double value = 0;
    std::string_view typed;  // empty: the value counts (an empty field's value is 0 too)
    PlainNumberMemo* memo = nullptr;  // where the plain forms of typed fields are kept, if anywhere

    /// The value: as read from the typed text when there is one.
    double resolved() const;
};

/// The fields of an "AMO" record or of a block record as they are written back.
struct AmoFields {
    std::string_view name, text1, text2, text3;
    WrittenNumber value1, value2, value3, value4, value5, value6;
};
struct BlockFields {
    std::string_view name;
    WrittenNumber value1, value2, value3, value4, value5, value6, value7;
};

/// Readers of the fields that follow each keyword.
CollectionRecord readCollectionRecord(TextReader& in);
BlockRecord readBlockRecord(TextReader& in);
AmoRecord readAmoRecord(TextReader& in);
DirectionRecord readDirectionRecord(TextReader& in);

/// The keyword as written: a double quote, the kind (three characters), a double quote.
std::string writtenKeyword(std::string_view kind);

/// Whole written lines, keyword and CR LF included.
std::string writtenCollection(const CollectionRecord& record);
std::string writtenSite(const SiteHeader& header);
std::string writtenBlock(std::string_view kind, const BlockRecord& record);
std::string writtenAmo(const AmoRecord& record);
/// The same lines appended to out.
void appendWrittenBlock(std::string& out, std::string_view kind, const BlockFields& fields);
void appendWrittenAmo(std::string& out, const AmoFields& fields);
/// An other line: keyword, one blank, the rest of the line as read.
std::string writtenOther(std::string_view kind, std::string_view restOfLine);
/// A blank line: CR LF alone.
std::string writtenBlank();
/// A "MED" line from a saved mean: declination, inclination (number text), alpha-95
/// (plain number form of a double) and the sample list in quotes.
std::string writtenMean(double declination, double inclination, double alpha95,
                        std::string_view sampleList);

/// x rounded to one decimal (ten times x to the nearest whole number, halves to even,
/// then divided by ten), without any 16-bit limit.
double roundToOneDecimal(double x);

}  // namespace vx
