// The field reader: the reading rules of the data file and the one cursor over its
// bytes. Every reading of the data file and of the saved-means file goes through it,
// and no other code moves the cursor: the scan, the loading and the merge ask it for
// keywords, fields and lines.
//
// Line ends: CR LF; a CR alone; an LF alone (also one right before a CR LF, which
// makes two line ends); and an LF with a lone CR right after it, as one line end. A
// line end separates fields like a comma. A byte 26 (Ctrl-Z) ends the file for
// reading; NUL bytes are left out of unquoted fields and of the rest of a line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/number_text.h"
#include "frame/routes.h"
#include "datafile/site_header.h"

namespace vx {

/// A number field whose text holds no number, so that it reads as 0 (the conversion's
/// rule), or a degree text without degrees: where it stood and what it held.
struct ZeroField {
    std::uint64_t line = 0;   // the physical line the field begins on
    std::uint64_t field = 0;  // its place after the keyword, from 1
    std::string kind;         // the record kind of the keyword before it
    std::string text;         // as read (a degree text with its comma)
};

/// What a reader notes while it reads, when a caller asks for it (TextReader::notes).
struct FieldNotes {
    std::uint64_t field = 0;  // fields begun since the last keyword
    std::string kind;         // the record kind of the last keyword
    std::vector<ZeroField> zeroFields;
};

/// An open file being read field by field. Only the field reader changes these
/// members; others may look at line (the physical line of the next character).
struct TextReader {
    std::unique_ptr<InputFile> file;
    std::vector<char> buffer;
    std::size_t pos = 0;               // next byte in buffer
    std::size_t end = 0;               // bytes held in buffer
    std::uint64_t base = 0;            // file offset of buffer[0]
    std::uint64_t origin = 0;          // file offset the reading began at
    std::uint64_t line = 1;            // physical line of the next character, from 1
    std::size_t kept = SIZE_MAX;       // buffer bytes from here on are kept for a mark
    std::uint64_t guardLine = 0;       // see guardRecordLines
    bool drained = false;              // the file has given its last byte
    bool lineStart = true;             // pos is at the start of a line
    bool lineEndTail = false;          // readChar gave the first byte of a two-byte line end
    bool supplyLineEnd = false;        // see supplyLastLineEnd
    bool lineEndSupplied = false;
    char lastStored = '\n';            // the last byte read from the file
    bool openQuoteAtEnd = false;       // a quoted text was ended by the end of the file
    FieldNotes* notes = nullptr;       // set by a caller: number fields read as 0 are noted there
};

/// A place in the file to come back to or to take the bytes from.
struct TextMark {
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    bool lineStart = true;
};

/// Thrown by a read that begins on a line whose first field is a record keyword while
/// guardRecordLines is on: the record being read is short of fields. The cursor stands
/// at the start of that line.
struct RecordRunsIntoRecord {};

/// The UTF-8 byte-order mark that Notepad and spreadsheet programs put at the start of
/// a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
/// Opens path for reading, a byte-order mark at its start passed over (the offsets
/// stay those of the file). Throws RunFailure ("File not found", ...).
TextReader openTextReader(FileSystem& files, const std::string& path);
/// Opens path for reading at a byte offset that starts line `line`.
TextReader openTextReaderAt(FileSystem& files, const std::string& path, std::uint64_t offset,
                            std::uint64_t line);
/// A reader over an already open file.
TextReader textReaderFor(std::unique_ptr<InputFile> file);
/// Closes the reader's file (what the buffer holds can still be read).
void closeTextReader(TextReader& in);
/// A reader over bytes held in memory (a written line read back, for one).
TextReader textReaderOver(std::string text);
/// Readers over the bytes of a file that the caller keeps in memory, which must outlive
/// them (a data file read once for several readings): from its start, a byte-order
/// mark passed over as openTextReader passes it, or from a byte offset that starts line
/// `line`, as openTextReaderAt.
TextReader textReaderOverHeld(std::string_view bytes);
TextReader textReaderOverHeldAt(std::string_view bytes, std::uint64_t offset, std::uint64_t line);
/// At the start of the file: passes over a UTF-8 byte-order mark; true when there was one.
bool passByteOrderMark(TextReader& in);

/// True when no further character can be read: the physical end, or a Ctrl-Z next.
bool atEndOfFile(TextReader& in);
/// The next character as stored, without taking it; -1 at the end of the file.
int peekChar(TextReader& in);
/// True when the next bytes, as stored, are these (false when the file ends first).
bool nextBytesAre(TextReader& in, std::string_view bytes);
/// The next character as stored (CR and LF included). Throws InputPastEnd.
char readChar(TextReader& in);
/// The next field as text (quoted or unquoted, with the terminator rules).
std::string readTextField(TextReader& in);
/// The next field as a number, rounded to single precision when asked.
double readNumberField(TextReader& in, Precision precision);
/// The next number field as text (up to its blank, comma or line end), terminator taken.
std::string readNumberFieldText(TextReader& in);
/// Takes the next text field as readTextField does, without its text.
void passTextField(TextReader& in);
/// Takes the next number field as readNumberFieldText does, without its text.
void passNumberField(TextReader& in);
/// Every character up to the next line end (NUL left out); takes the line end.
std::string readRestOfLine(TextReader& in);
/// Takes characters up to and including the next line end; false at the end.
bool skipLine(TextReader& in);
/// At a line start: takes the following lines whole while their keyword is told from
/// their first bytes and its kind is none of kind1, kind2 and kind3 (such a line reads
/// as its keyword and the rest of it); returns how many. Lines it cannot tell are left
/// to the general reading.
std::uint64_t skipLinesExcept(TextReader& in, std::string_view kind1, std::string_view kind2,
                              std::string_view kind3 = {});
/// Skips blanks; true when a field follows on the current line before its end.
bool fieldFollowsOnLine(TextReader& in);
/// A quoted text that may not run past its line: the text after the opening quote up to
/// the closing quote, or up to the line end when the closing quote is missing (closed
/// is then false). The next character must be a double quote.
std::string readQuotedOnLine(TextReader& in, bool& closed);

/// The first field of a line and what its reading left behind.
struct Keyword {
    std::string text;        // the field as read
    std::string kind;        // its first three characters, a to z upper-cased
    bool quoted = false;     // it was written between double quotes
    bool blankLine = false;  // the line held nothing but blanks/tabs before its end
    bool lineEnded = false;  // the field took its line's end (or the file ended): nothing
                             // more of this line is left to read
    std::uint64_t line = 0;    // the physical line the keyword stands on
    std::uint64_t offset = 0;  // the file offset where its reading began
};
/// Reads a keyword. A non-blank line whose first field is empty (it starts with a
/// comma) is not blank: its kind is "" and blankLine is false.
Keyword readKeyword(TextReader& in);
/// The same by the general field reading alone: the reference for the short keywords
/// that readKeyword takes from the buffer at once.
Keyword readKeywordByFields(TextReader& in);
/// Takes what is left of a line after its keyword when the line is read as an other
/// line: the rest of the line, unless the keyword took the line's end already.
void passRestOfOtherLine(TextReader& in, const Keyword& keyword);

/// Reads the twelve fields after a "SIT" keyword and derives latitude and longitude.
void readSiteRecord(TextReader& in, SiteHeader& header);

/// Where the cursor stands.
TextMark markHere(TextReader& in);
/// True when the next character begins a line (or the file).
bool atLineStart(TextReader& in);
/// The file offset of the next character.
std::uint64_t byteOffset(TextReader& in);
/// Keeps the bytes from mark on in memory (for returnTo and bytesSince) until unpin.
void pinAt(TextReader& in, const TextMark& mark);
void unpin(TextReader& in);
/// Puts the cursor back at a mark at or after the pinned one.
void returnTo(TextReader& in, const TextMark& mark);
/// The bytes as stored from a mark at or after the pinned one up to the cursor.
std::string_view bytesSince(TextReader& in, const TextMark& mark);
/// Takes the rest of the current line unless the cursor is at a line start, then gives
/// the lines from mark up to the cursor exactly as stored, each line end (and the end
/// of the file, when the last line has none) made CR LF. afterRecord: the cursor stands
/// after a record; when that ends inside a line, the rest of the line is left to read
/// and no line end is put after the bytes.
std::string storedLines(TextReader& in, const TextMark& mark, bool afterRecord = false);
/// Appends the bytes of a field read from mark to text as stored (a NUL too: before a
/// quote it decides how the field reads), line ends inside it made CR LF; true when the
/// field took a line end, which is then left out.
bool appendFieldText(TextReader& in, const TextMark& mark, std::string& text);
/// Everything from a Ctrl-Z at the cursor to the physical end, when anything follows
/// the Ctrl-Z; "" otherwise. Leaves the cursor at the end.
std::string restAfterEndMark(TextReader& in);
/// From now on, a last line without a line end (before the physical end or a Ctrl-Z)
/// reads as if it ended with CR LF, so that a file reads the same before and after its
/// last line is given one.
void supplyLastLineEnd(TextReader& in);
/// True when a quoted text was ended by the end of the file, not by its closing quote.
bool endedInOpenQuote(const TextReader& in);
/// While on, a read that begins at the start of a line after `line` whose first field
/// is a record keyword, or is quoted over a line end, throws RecordRunsIntoRecord; 0
/// turns it off.
void guardRecordLines(TextReader& in, std::uint64_t line);

/// Letters a to z turned to upper case, nothing else changed.
std::string upperCase(std::string_view text);
/// The record kind of a keyword text: its first three characters upper-cased.
std::string recordKind(std::string_view keyword);
/// True for the four block record kinds BLO, BPB, CIL and BPC.
bool isBlockKind(std::string_view kind);
/// True for the kinds of the records of a data file: COL, SIT, the block kinds, AMO,
/// DIR and MED.
bool isRecordKind(std::string_view kind);

namespace text_cursor_internal {

/// The two ways of finding the next byte that matters: byte by byte (the reference)
/// and 64 bytes at a time on vector masks (when built with VORTANEX_SIMD; without it
/// the fast route is the byte loop too).
using vx::Route;
/// The stop sets the reader searches for.
enum class StopSet { Line, RestOfLine, Unquoted, Quoted, Number };
/// The first byte in [p, stop) of the set, or stop.
const char* findStop(const char* p, const char* stop, StopSet set, Route route);
/// True when the vector route is built in.
bool vectorRouteBuilt();
/// skipLinesExcept by the route asked for: the lines told from their first bytes on the
/// line-end masks of whole 64-byte blocks (Fast, with the vector route), or one line end
/// searched at a time (Reference).
std::uint64_t skipLinesExceptBy(TextReader& in, std::string_view kind1, std::string_view kind2, Route route,
                                std::string_view kind3 = {});
/// readNumberField by the route asked for: a field that ends in the buffer converted
/// where it stands (Fast), or its text made first and converted (Reference).
double readNumberFieldBy(TextReader& in, Precision precision, Route route);
/// readKeyword by the route asked for: the short keywords of nearly every line taken
/// from the buffer at once (Fast), or every keyword by the general field reading.
Keyword readKeywordBy(TextReader& in, Route route);
/// The bytes below 27 among the 64 at p (CR, LF and Ctrl-Z among them), one bit each
/// (vector route only).
std::uint64_t lineCandidates64(const char* p);

}  // namespace text_cursor_internal

}  // namespace vx
