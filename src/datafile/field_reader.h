// The field reader: the reading rules of the data file and the one cursor over its
// bytes. Every reading of the data file and of the saved-means file goes through a
// TextReader, and nothing else moves its cursor: the scan, the loading and the merge
// ask it for keywords, fields and lines.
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

#include "datafile/other_lines.h"
#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/number_text.h"
#include "frame/routes.h"

namespace vx {

namespace text_search {
enum class StopSet;
}

/// A number field whose text holds no number, so that it reads as 0 (the conversion's
/// rule), or a degree text without degrees: where it stood and what it held.
struct ZeroField {
    std::uint64_t line = 0;   // the physical line the field begins on
    std::uint64_t field = 0;  // its place after the keyword, from 1
    std::string kind;         // the record kind of the keyword before it
    std::string text;         // as read (a degree text with its comma)
};

/// What a reader notes while it reads, when a caller asks for it (noteFieldsIn).
struct FieldNotes {
    std::uint64_t field = 0;  // fields begun since the last keyword
    std::string kind;         // the record kind of the last keyword
    std::vector<ZeroField> zeroFields;
};

/// A place in the file to come back to or to take the bytes from.
struct TextMark {
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    bool lineStart = true;
};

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

/// Thrown by a read that begins on a line the guard's test refuses (guardRecordLines):
/// the record being read is short of fields. The cursor stands at the start of that line.
struct RecordRunsIntoRecord {};

/// The guard's test: true when a record being read may not run into a line whose
/// first field (read as a keyword) is this one.
using RecordLineTest = bool (*)(const Keyword& firstField);

/// The UTF-8 byte-order mark that Notepad and spreadsheet programs put at the start of
/// a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// An open file being read field by field. The buffer, the cursor, the marks and the
/// flags are its own: every reading goes through these member functions.
class TextReader {
public:
    /// The first block read from a file.
    static constexpr std::size_t kBlockSize = 1 << 16;

    /// A reader over file from a byte offset that starts line `line` (0 and 1: the
    /// file's start); its buffer begins with room for firstBlock bytes and grows as the
    /// reading asks.
    explicit TextReader(std::unique_ptr<InputFile> file, std::uint64_t offset = 0, std::uint64_t line = 1,
                        std::size_t firstBlock = kBlockSize);

    // The file and what the reading does with it.

    /// Closes the file (what the buffer holds can still be read).
    void close();
    /// At the start of the file: passes over a UTF-8 byte-order mark; true when there was one.
    bool passByteOrderMark();
    /// From now on, a last line without a line end (before the physical end or a Ctrl-Z)
    /// reads as if it ended with CR LF, so that a file reads the same before and after its
    /// last line is given one.
    void supplyLastLineEnd();
    /// From now on number fields read as 0 are noted in notes (null: none).
    void noteFieldsIn(FieldNotes* notes) { notes_ = notes; }
    FieldNotes* notes() const { return notes_; }
    /// From now until endGuard, a read that begins at the start of a line after `line`
    /// whose first field isRecordLine refuses throws RecordRunsIntoRecord.
    void guardRecordLines(std::uint64_t line, RecordLineTest isRecordLine);
    void endGuard() { guardLine_ = 0; }

    // Where the cursor stands.

    /// The physical line of the next character, from 1.
    std::uint64_t line() const { return line_; }
    /// True when the next character begins a line (or the file).
    bool atLineStart() const { return lineStart_; }
    /// The file offset of the next character.
    std::uint64_t byteOffset() const { return base_ + pos_; }
    TextMark markHere() const { return TextMark{base_ + pos_, line_, lineStart_}; }
    /// True when no further character can be read: the physical end, or a Ctrl-Z next.
    bool atEndOfFile();
    /// The next character as stored, without taking it; -1 at the end of the file.
    int peekChar();
    /// True when the next bytes, as stored, are these (false when the file ends first).
    bool nextBytesAre(std::string_view bytes);
    /// True when a quoted text was ended by the end of the file, not by its closing quote.
    bool endedInOpenQuote() const { return openQuoteAtEnd_; }

    // Fields and lines. A read that finds the end of the file before its field throws
    // InputPastEnd.

    /// The next field as text (quoted or unquoted, with the terminator rules). Fast: a
    /// quoted field that closes on its line in the buffer taken from the bytes at once;
    /// Reference: every field by the general reading.
    std::string readTextField(Route route = kProgramRoute);
    /// Takes the next text field as readTextField does, without its text.
    void passTextField();
    /// The next field as a number, rounded to single precision when asked. Fast: a field
    /// that ends in the buffer converted where it stands; Reference: its text made first.
    double readNumberField(Precision precision, Route route = kProgramRoute);
    /// The next number field as text (up to its blank, comma or line end), terminator taken.
    std::string readNumberFieldText();
    /// Takes the next number field as readNumberFieldText does, without its text.
    void passNumberField();
    /// A degree text: from its first non-blank character up to and including the comma
    /// after it, every byte as stored (a first character that is a comma does not end it).
    std::string readDegreeText();
    /// Every character up to the next line end (NUL left out); takes the line end.
    std::string readRestOfLine();
    /// Takes characters up to and including the next line end; false at the end.
    bool skipLine();
    /// At a line start: takes the following lines whole while others takes them (their
    /// keyword is told from their first bytes and is of no kind asked for; such a line
    /// reads as its keyword and the rest of it); returns how many. Lines it cannot tell
    /// are left to the general reading. Fast: on the line-end masks of whole 64-byte
    /// blocks (with the vector route); Reference: one line end searched at a time.
    std::uint64_t skipOtherLines(const other_lines::OtherLines& others, Route route = kProgramRoute);
    /// Skips blanks; true when a field follows on the current line before its end.
    bool fieldFollowsOnLine();
    /// A quoted text that may not run past its line: the text after the opening quote up
    /// to the closing quote, or up to the line end when the closing quote is missing
    /// (closed is then false). The next character must be a double quote.
    std::string readQuotedOnLine(bool& closed);
    /// Reads a keyword. A non-blank line whose first field is empty (it starts with a
    /// comma) is not blank: its kind is "" and blankLine is false. Fast: the short
    /// keywords of nearly every line taken from the buffer at once; Reference: every
    /// keyword by the general field reading.
    Keyword readKeyword(Route route = kProgramRoute);
    /// Takes what is left of a line after its keyword when the line is read as an other
    /// line: the rest of the line, unless the keyword took the line's end already.
    void passRestOfOtherLine(const Keyword& keyword);

    // Marks and the bytes as stored.

    /// Keeps the bytes from mark on in memory (for returnTo and bytesSince) until unpin.
    void pinAt(const TextMark& mark) { kept_ = static_cast<std::size_t>(mark.offset - base_); }
    void unpin() { kept_ = kNotKept; }
    /// Puts the cursor back at a mark at or after the pinned one.
    void returnTo(const TextMark& mark);
    /// The bytes as stored from a mark at or after the pinned one up to the cursor.
    std::string_view bytesSince(const TextMark& mark) const;
    /// Takes the rest of the current line unless the cursor is at a line start, then gives
    /// the lines from mark up to the cursor exactly as stored, each line end (and the end
    /// of the file, when the last line has none) made CR LF. afterRecord: the cursor stands
    /// after a record; when that ends inside a line, the rest of the line is left to read
    /// and no line end is put after the bytes.
    std::string storedLines(const TextMark& mark, bool afterRecord = false);
    /// Appends the bytes of a field read from mark to text as stored (a NUL too: before a
    /// quote it decides how the field reads), line ends inside it made CR LF; true when the
    /// field took a line end, which is then left out.
    bool appendFieldText(const TextMark& mark, std::string& text) const;
    /// Everything from a Ctrl-Z at the cursor to the physical end, when anything follows
    /// the Ctrl-Z; "" otherwise. Leaves the cursor at the end.
    std::string restAfterEndMark();
    /// At a line start: the bytes from the cursor that the buffer holds now, for a
    /// reading of whole lines straight from the bytes; empty elsewhere. The cursor does
    /// not move.
    std::string_view bytesAhead() const;
    /// Takes the first `bytes` of the bytes bytesAhead gave, which end right after the
    /// line end of the last of `lines` whole lines and hold no Ctrl-Z.
    void passLinesAhead(std::size_t bytes, std::uint64_t lines);

private:
    static constexpr std::size_t kNotKept = SIZE_MAX;
    /// How a field ended.
    enum class FieldEnd { Comma, LineEnd, EndOfFile, Other };
    struct TextField {
        std::string text;
        bool quoted = false;
        FieldEnd end = FieldEnd::Other;
    };
    /// A last line without its line end: read as stored, to be given one, or given one.
    enum class LastLineEnd { AsStored, ToSupply, Supplied };

    [[noreturn]] void failPastEnd() const;
    bool refill(std::size_t need);
    void reserve(std::size_t size);
    bool supplyBeforeEndMark();
    bool fill(std::size_t need) { return end_ - pos_ >= need || refill(need); }
    int byteAhead(std::size_t k);
    int lineEndLength();
    void takeLineEnd(int length);
    void takeBytes(std::size_t count);
    bool atEnd();
    void skipBlanks();
    template <text_search::StopSet set>
    bool takeUntil(std::string* text);
    FieldEnd finishField();
    void checkGuard();
    bool isGuardedLine();
    void beginField();
    TextField textFieldHere(bool keep);
    void numberFieldHere(std::string* text);
    bool readShortKeyword(Keyword& keyword);
    Keyword readKeywordByFields();
    void noteKeyword(const Keyword& keyword);
    void noteZeroField(std::uint64_t line, std::string_view text);

    std::unique_ptr<InputFile> file_;
    std::unique_ptr<char[]> buffer_;  // bytes [0, end_) are the file's from base_ on
    std::size_t size_ = 0;            // room in buffer_
    std::size_t pos_ = 0;             // next byte in buffer_
    std::size_t end_ = 0;             // bytes held in buffer_
    std::uint64_t base_ = 0;          // file offset of buffer_[0]
    std::uint64_t origin_ = 0;        // file offset the reading began at
    std::uint64_t line_ = 1;          // physical line of the next character, from 1
    std::size_t kept_ = kNotKept;     // buffer bytes from here on are kept for a mark
    bool drained_ = false;            // the file has given its last byte
    bool lineStart_ = true;           // pos_ is at the start of a line
    bool openQuoteAtEnd_ = false;     // a quoted text was ended by the end of the file
    LastLineEnd lastLineEnd_ = LastLineEnd::AsStored;
    char lastStored_ = '\n';          // the last byte read from the file
    std::uint64_t guardLine_ = 0;     // see guardRecordLines
    RecordLineTest isRecordLine_ = nullptr;
    FieldNotes* notes_ = nullptr;
};

/// Opens path for reading, a byte-order mark at its start passed over (the offsets
/// stay those of the file). Throws RunFailure ("File not found", ...).
TextReader openTextReader(FileSystem& files, const std::string& path);
/// Opens path for reading at a byte offset that starts line `line`.
TextReader openTextReaderAt(FileSystem& files, const std::string& path, std::uint64_t offset,
                            std::uint64_t line);
/// A reader over bytes held in memory (a written line read back, for one).
TextReader textReaderOver(std::string text);
/// Readers over the bytes of a file that the caller keeps in memory, which must outlive
/// them (a data file read once for several readings): from its start, a byte-order
/// mark passed over as openTextReader passes it, or from a byte offset that starts line
/// `line`, as openTextReaderAt.
TextReader textReaderOverHeld(std::string_view bytes);
TextReader textReaderOverHeldAt(std::string_view bytes, std::uint64_t offset, std::uint64_t line);

/// Letters a to z turned to upper case, nothing else changed.
std::string upperCase(std::string_view text);
/// The record kind of a keyword text: its first three characters upper-cased.
std::string recordKind(std::string_view keyword);

}  // namespace vx
