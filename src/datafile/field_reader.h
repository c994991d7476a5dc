// The field reader: every reading of the data file and of the saved-means file
// goes through it. One buffered sequential pass; each operation starts exactly
// where the previous one stopped.
//
// Line ends: CR LF, a lone CR, and a lone LF (one with no CR on either side, as a
// Unix editor writes them) all end a line; a lone LF is read as if it were CR LF,
// so an LF file reads exactly like the same file with CR LF. A byte 26 (Ctrl-Z)
// ends the file for reading.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/file_system.h"
#include "frame/number_text.h"

namespace vx {

/// The fields of the last "SIT" record read, with the derived position.
struct SiteHeader {
    double siteKey = 0, day = 0, month = 0, year = 0;
    std::string latitudeDegreeText;  // as read, from its first non-blank up to its comma
    double latitudeMinutes = 0, latitudeSeconds = 0;
    std::string longitudeDegreeText;
    double longitudeMinutes = 0, longitudeSeconds = 0;
    double siteValueA = 0;
    float siteValueB = 0;
    double latitude = 0, longitude = 0;  // signed decimal degrees, north and east positive
};

/// An open file being read field by field.
struct TextReader {
    std::unique_ptr<InputFile> file;
    std::vector<char> buffer;
    std::size_t pos = 0;          // next byte in buffer
    std::size_t end = 0;          // bytes held in buffer
    bool drained = false;         // the file has given its last byte
    bool pendingLf = false;       // a lone LF is being given as CR, its LF comes next
    bool lastWasCr = false;       // the previous byte stored in the file was a CR
    std::uint64_t line = 1;       // physical line of the next character, from 1
    /// When not null, every character taken (as the reader gives it) is appended here.
    std::string* capture = nullptr;
};

/// Opens path for reading. Throws RunFailure ("File not found", ...).
TextReader openTextReader(FileSystem& files, const std::string& path);
/// A reader over an already open file (its buffer allocated).
TextReader textReaderFor(std::unique_ptr<InputFile> file);

/// True when no further character can be read: the physical end, or a Ctrl-Z next.
bool atEndOfFile(TextReader& in);
/// The next character without taking it; -1 at the end of the file.
int peekChar(TextReader& in);
/// The next character as stored (CR and LF included). Throws "Input past end of file".
char readChar(TextReader& in);
/// The next field as text (quoted or unquoted, with the terminator rules).
std::string readTextField(TextReader& in);
/// The next field as a number, rounded to single precision when asked.
double readNumberField(TextReader& in, Precision precision);
/// The next number field as text (up to its blank, comma or CR), terminator taken.
std::string readNumberFieldText(TextReader& in);
/// Takes the next number field and its terminator as readNumberFieldText does, for a
/// caller that needs only where the field ends.
void skipNumberField(TextReader& in);
/// Every character up to the next line end (NUL left out); takes the line end.
std::string readRestOfLine(TextReader& in);
/// Takes characters up to and including the next line end, fast; false at the end.
bool skipLine(TextReader& in);
/// Takes count lines as skipLine does, fast; returns how many there were.
std::uint64_t skipLines(TextReader& in, std::uint64_t count);
/// Takes the next lines whole while they are plain ones (an unquoted keyword of
/// ordinary characters and its comma, the line ended by CR LF, all in the buffer)
/// whose kind is none of keep (at most four kinds); returns how many it took.
std::uint64_t skipPlainLinesExcept(TextReader& in, std::initializer_list<std::string_view> keep);

/// The first field of a line and what its reading left behind.
struct Keyword {
    std::string text;      // the field as read
    std::string kind;      // its first three characters, a to z upper-cased
    bool blankLine = false;  // the line held nothing but blanks/tabs before its end
    bool lineEnded = false;  // the field took its line's end (or the file ended): nothing
                             // more of this line is left to read
    std::uint64_t line = 0;  // the physical line the keyword stands on
};
/// Reads a keyword. A non-blank line whose first field is empty (it starts with a
/// comma) is not blank: its kind is "" and blankLine is false.
Keyword readKeyword(TextReader& in);

/// Reads the twelve fields after a "SIT" keyword and derives latitude and longitude.
void readSiteRecord(TextReader& in, SiteHeader& header);

/// The numeric value of a text: leading blanks, tabs and LFs skipped, then the
/// number conversion (sign, digits, point, E/D exponent, &H/&O); 0 when none.
double numericValue(std::string_view text);
/// The same conversion, rounded once to the given precision.
double numericValue(std::string_view text, Precision precision);
/// Letters a to z turned to upper case, nothing else changed.
std::string upperCase(std::string_view text);
/// The record kind of a keyword text: its first three characters upper-cased.
std::string recordKind(std::string_view keyword);
/// True for the four block record kinds BLO, BPB, CIL and BPC.
bool isBlockKind(std::string_view kind);

}  // namespace vx
