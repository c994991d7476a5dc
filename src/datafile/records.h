// The record kinds of the data file with their fields, and the written forms in
// which the merge puts them back. Every written line ends with CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_header.h"

namespace vx {

struct CollectionRecord {
    std::string code;
    double number = 0;
    std::string text;
};

/// A block record ("BLO", "BPB", "CIL" or "BPC"): its name and seven values. typed holds
/// the number fields as read (empty for a record not read from a file, or for an empty
/// field): the written form is told from them where it can be.
struct BlockRecord {
    std::string name;
    double value1 = 0, value2 = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0, value7 = 0;
    std::array<std::string, 7> typed;
};

/// An "AMO" record; typed as for a block record, for value1 to value6.
struct AmoRecord {
    std::string name;
    double value1 = 0, value2 = 0;
    std::string text1, text2;
    double value3 = 0, value4 = 0;
    std::string text3;
    double value5 = 0, value6 = 0;
    std::array<std::string, 6> typed;
};

struct DirectionRecord {
    double declination = 0;
    float inclination = 0;
    double mad = 0;
    std::string steps;
};

/// A "DIR" record as the merge carries it: its four fields as they stand after the
/// keyword, on one line (a line end that ended one of the first three made a comma),
/// with what stands after them on the last line.
struct DirectionLine {
    std::string text;
};

/// True for the four block record kinds BLO, BPB, CIL and BPC.
bool isBlockKind(std::string_view kind);
/// True for the kinds of the records of a data file: COL, SIT, the block kinds, AMO,
/// DIR and MED.
bool isRecordKind(std::string_view kind);
/// The guard's test of the record readers (TextReader::guardRecordLines): a line that
/// begins a record, or whose first field is quoted over a line end (the scan would take
/// the lines after it into that field).
bool isRecordLine(const Keyword& firstField);

/// Readers of the fields that follow each keyword.
CollectionRecord readCollectionRecord(TextReader& in);
/// Reads the twelve fields after a "SIT" keyword and derives latitude and longitude.
void readSiteRecord(TextReader& in, SiteHeader& header);
/// Whether the readers of block and "AMO" records convert the number fields whose text
/// they keep: the written forms are made from the texts, and convert only what they do
/// not copy.
enum class TypedValues { Converted, Skipped };
BlockRecord readBlockRecord(TextReader& in, TypedValues values = TypedValues::Converted);
AmoRecord readAmoRecord(TextReader& in, TypedValues values = TypedValues::Converted);
DirectionRecord readDirectionRecord(TextReader& in);
/// Needs the reader pinned at or before the fields (pinAt).
DirectionLine readDirectionLine(TextReader& in);
/// The same into line, whose text's room is used again.
void readDirectionLine(TextReader& in, DirectionLine& line);

/// The keyword as written: a double quote, the kind (three characters), a double quote.
std::string writtenKeyword(std::string_view kind);

/// Whole written lines, keyword and CR LF included.
std::string writtenCollection(const CollectionRecord& record);
std::string writtenSite(const SiteHeader& header);
std::string writtenBlock(std::string_view kind, const BlockRecord& record);
std::string writtenAmo(const AmoRecord& record);
/// The same lines appended to out.
void appendWrittenBlock(std::string& out, std::string_view kind, const BlockRecord& record);
void appendWrittenAmo(std::string& out, const AmoRecord& record);
/// An other line: keyword, one blank, the rest of the line as read.
std::string writtenOther(std::string_view kind, std::string_view restOfLine);
/// The same line appended to out.
void appendWrittenOther(std::string& out, std::string_view kind, std::string_view restOfLine);

/// A block or "AMO" record's texts and number fields as views of their text as read
/// (an empty number field is 0): what their written lines are made from where the
/// fields are read straight from the bytes of a line.
struct BlockFields {
    std::string_view name;
    std::array<std::string_view, 7> typed;
};
struct AmoFields {
    std::string_view name, text1, text2, text3;
    std::array<std::string_view, 6> typed;
};
/// The room the writers below need at most for a written record line whose texts and
/// number texts take textBytes together (or an other line whose rest takes them).
std::size_t writtenRecordRoom(std::size_t textBytes);
inline std::size_t writtenOtherRoom(std::string_view kind, std::string_view restOfLine) {
    return kind.size() + restOfLine.size() + 5;
}
/// The written lines of these fields put at `at` (room for them made), CR LF included;
/// each returns the end of its line. The block and "AMO" writers add to valuesChanged
/// the number fields whose written form changes their value (as valuesChangedInWrittenBlock
/// and valuesChangedInWrittenAmo count them).
char* writeWrittenBlock(char* at, std::string_view kind, const BlockFields& fields, std::size_t& valuesChanged);
char* writeWrittenAmo(char* at, const AmoFields& fields, std::size_t& valuesChanged);
char* writeWrittenOther(char* at, std::string_view kind, std::string_view restOfLine);
/// A blank line: CR LF alone.
std::string writtenBlank();
/// A "MED" line from a saved mean: declination, inclination (number text), alpha-95
/// (plain number form of a double) and the sample list in quotes.
std::string writtenMean(double declination, double inclination, double alpha95,
                        std::string_view sampleList);

/// How many number fields of a record its written form changes: the values rounded to
/// one decimal (site values A and B, block values 5 and 6), those number text keeps to
/// 7 significant digits, those the plain number form keeps to 16, and a block value 3
/// that is no whole number of minutes and goes to 7 digits too.
std::size_t valuesChangedInWrittenSite(const SiteHeader& header);
std::size_t valuesChangedInWrittenCollection(const CollectionRecord& record);
/// For records read with their typed texts (TypedValues::Skipped is enough).
std::size_t valuesChangedInWrittenBlock(const BlockRecord& record);
std::size_t valuesChangedInWrittenAmo(const AmoRecord& record);

/// x rounded to one decimal (ten times x to the nearest whole number, halves to even,
/// then divided by ten), without any 16-bit limit.
double roundToOneDecimal(double x);

}  // namespace vx
