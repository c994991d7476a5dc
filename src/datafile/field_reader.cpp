// The field reader. Bytes come out of a buffer that is refilled from the file in large
// blocks; every reading operation looks for the next byte that matters to it (the
// search of text_search) and takes the bytes before it at once. Runs of lines the scan
// does not stop at are taken by other_lines.
#include "datafile/field_reader.h"

#include <algorithm>
#include <cstring>

#include "datafile/text_search.h"

namespace vx {

namespace {

using text_search::find;
using text_search::kCtrlZ;
using text_search::StopSet;

/// The block of a reading through a large file: a quarter of a MiB, so that the bytes
/// the system copies in are still in the second-level cache when they are read (a
/// block of a whole MiB is slower to scan).
constexpr std::size_t kLargeBlockSize = 1 << 18;
/// The first buffer of a reader over bytes in memory: a reading of a few kilobytes (a
/// line, a site loaded from its offset) takes no whole block.
constexpr std::size_t kMemoryBlockSize = 1 << 14;

constexpr char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// The length of the line end at text[i] within text (1 or 2), 0 when none begins there.
int lineEndIn(std::string_view text, std::size_t i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\r') return next == '\n' ? 2 : 1;
    if (c == '\n') return next == '\r' && !(i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
    return 0;
}

/// Appends bytes to out with each line end in them made CR LF; true when the bytes end
/// with a line end.
bool appendWithCrLf(std::string_view bytes, std::string& out) {
    bool ended = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const char* const from = bytes.data() + i;
        const char* const stop = find<StopSet::Line>(from, bytes.data() + bytes.size());
        out.append(from, stop);
        i = static_cast<std::size_t>(stop - bytes.data());
        if (i == bytes.size()) return false;
        if (const int n = lineEndIn(bytes, i); n > 0) {
            out += "\r\n";
            i += static_cast<std::size_t>(n);
            ended = true;
        } else {
            out += bytes[i++];
            ended = false;
        }
    }
    return ended;
}

}  // namespace

// --- The buffer and the file.

TextReader::TextReader(std::unique_ptr<InputFile> file, std::uint64_t offset, std::uint64_t line,
                       std::size_t firstBlock)
    : file_(std::move(file)), buffer_(std::make_unique_for_overwrite<char[]>(firstBlock)), size_(firstBlock),
      line_(line) {
    if (offset == 0) return;
    base_ = origin_ = file_->skip(offset);
    drained_ = base_ < offset;
}

void TextReader::close() { file_.reset(); }

/// The read ran into the end of the file: the failure names the file's last line,
/// the one whose record was cut short.
void TextReader::failPastEnd() const {
    const bool endedLine = lastStored_ == '\r' || lastStored_ == '\n';
    throw InputPastEnd(endedLine && line_ > 1 ? line_ - 1 : line_);
}

/// Room for size bytes, those held kept. The room is not cleared: only the bytes held
/// are ever read.
void TextReader::reserve(std::size_t size) {
    if (size <= size_) return;
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    if (end_ > 0) std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    size_ = size;
}

/// Moves the bytes still needed to the front and reads more, until need bytes stand
/// from pos_ or the file has no more. True when they do.
[[gnu::noinline]] bool TextReader::refill(std::size_t need) {
    if (drained_ || !file_) return false;
    const std::size_t from = std::min(pos_, kept_);
    if (from > 0) {
        std::memmove(buffer_.get(), buffer_.get() + from, end_ - from);
        end_ -= from;
        pos_ -= from;
        if (kept_ != kNotKept) kept_ -= from;
        base_ += from;
    }
    if (end_ > 0) lastStored_ = buffer_[end_ - 1];
    // A reader that goes on through a large file reads it in larger blocks; one that
    // begins far into the file (a site visited by its offset) starts small all the same.
    if (size_ < kLargeBlockSize && base_ - origin_ > 4 * kBlockSize) reserve(kLargeBlockSize);
    while (end_ - pos_ < need && !drained_) {
        // The buffer grows only for what a mark keeps or a lookahead needs.
        if (size_ - end_ < std::max<std::size_t>(need, 4096)) reserve(std::max(size_ * 2, end_ + need));
        const std::size_t n = file_->read(buffer_.get() + end_, size_ - end_);
        if (n == 0) {
            drained_ = true;
        } else {
            end_ += n;
            lastStored_ = buffer_[end_ - 1];
        }
    }
    // A last line without its line end is given one; at a line start (after a line end,
    // or after a byte-order mark alone) there is no such line.
    if (drained_ && pos_ == end_ && lastLineEnd_ == LastLineEnd::ToSupply && !lineStart_ && lastStored_ != '\r' &&
        lastStored_ != '\n') {
        lastLineEnd_ = LastLineEnd::Supplied;
        reserve(end_ + 2);
        buffer_[end_++] = '\r';
        buffer_[end_++] = '\n';
    }
    return end_ - pos_ >= need;
}

/// A Ctrl-Z at pos_ after a line without its line end: with supplyLastLineEnd, a CR LF
/// is put before it. True when it was.
bool TextReader::supplyBeforeEndMark() {
    if (lastLineEnd_ != LastLineEnd::ToSupply || lineStart_) return false;
    lastLineEnd_ = LastLineEnd::Supplied;
    reserve(end_ + 2);
    std::memmove(buffer_.get() + pos_ + 2, buffer_.get() + pos_, end_ - pos_);
    buffer_[pos_] = '\r';
    buffer_[pos_ + 1] = '\n';
    end_ += 2;
    return true;
}

void TextReader::supplyLastLineEnd() {
    if (lastLineEnd_ == LastLineEnd::AsStored) lastLineEnd_ = LastLineEnd::ToSupply;
}

bool TextReader::passByteOrderMark() {
    if (byteOffset() != 0 || !nextBytesAre(kByteOrderMark)) return false;
    pos_ += kByteOrderMark.size();
    return true;
}

// --- Bytes, line ends and the end of the file.

/// The byte k places after pos_, or -1 past the physical end.
inline int TextReader::byteAhead(std::size_t k) {
    if (!fill(k + 1)) return -1;
    return static_cast<unsigned char>(buffer_[pos_ + k]);
}

/// The length of the line end at pos_ (1 or 2), 0 when none begins there.
inline int TextReader::lineEndLength() {
    const char c = buffer_[pos_];
    if (c == '\r') return byteAhead(1) == '\n' ? 2 : 1;
    if (c == '\n') return byteAhead(1) == '\r' && byteAhead(2) != '\n' ? 2 : 1;
    return 0;
}

inline void TextReader::takeLineEnd(int length) {
    pos_ += static_cast<std::size_t>(length);
    ++line_;
    lineStart_ = true;
}

inline void TextReader::takeBytes(std::size_t count) {
    if (count == 0) return;
    pos_ += count;
    lineStart_ = false;
}

/// True at the physical end or a Ctrl-Z.
inline bool TextReader::atEnd() {
    if (!fill(1)) return true;
    return buffer_[pos_] == kCtrlZ && !supplyBeforeEndMark();
}

bool TextReader::atEndOfFile() { return atEnd(); }

int TextReader::peekChar() {
    if (atEnd()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
}

bool TextReader::nextBytesAre(std::string_view bytes) {
    return fill(bytes.size()) && std::string_view(buffer_.get() + pos_, bytes.size()) == bytes;
}

inline void TextReader::skipBlanks() {
    // The usual case, a field with no blank before it, without the end test.
    if (pos_ < end_ && buffer_[pos_] != ' ') return;
    while (!atEnd() && buffer_[pos_] == ' ') takeBytes(1);
}

/// Searches from pos_ for the next byte of the set, appending the bytes before it to
/// text (when not null); leaves pos_ at that byte. False when the file ends first.
template <StopSet set>
bool TextReader::takeUntil(std::string* text) {
    for (;;) {
        const char* const start = buffer_.get() + pos_;
        const char* const stop = buffer_.get() + end_;
        const char* const p = find<set>(start, stop);
        if (text) text->append(start, p);
        takeBytes(static_cast<std::size_t>(p - start));
        if (p < stop && *p == kCtrlZ && supplyBeforeEndMark()) continue;
        if (p < stop) return true;
        if (!fill(1)) return false;
    }
}

// --- The guard.

void TextReader::guardRecordLines(std::uint64_t line, RecordLineTest isRecordLine) {
    guardLine_ = line;
    isRecordLine_ = isRecordLine;
}

/// With the guard on, a read that begins a line after the guarded one checks that
/// line's first field first.
inline void TextReader::checkGuard() {
    if (guardLine_ != 0 && lineStart_ && line_ > guardLine_ && isGuardedLine()) throw RecordRunsIntoRecord{};
}

/// The guard's test on the line at the cursor, which is left where it was.
bool TextReader::isGuardedLine() {
    const TextMark mark = markHere();
    const std::uint64_t guard = guardLine_;
    // The bytes of the look ahead are kept, and so are those of a pin (held as a file
    // offset: a refill moves the buffer under it).
    const bool pinned = kept_ != kNotKept;
    const std::uint64_t keptOffset = base_ + (pinned ? kept_ : pos_);
    FieldNotes* const notes = notes_;  // the look ahead is no reading of a record
    notes_ = nullptr;
    guardLine_ = 0;
    kept_ = std::min(kept_, pos_);
    bool refused = false;
    try {
        refused = isRecordLine_(readKeyword());
    } catch (const InputPastEnd&) {
    }
    returnTo(mark);
    kept_ = pinned ? static_cast<std::size_t>(keptOffset - base_) : kNotKept;
    guardLine_ = guard;
    notes_ = notes;
    return refused;
}

// --- Fields.

/// After a closing quote, or a number that ended at a blank: blanks skipped, then a
/// comma or a line end taken; anything else is left for the next read.
TextReader::FieldEnd TextReader::finishField() {
    skipBlanks();
    if (atEnd()) return FieldEnd::EndOfFile;
    if (buffer_[pos_] == ',') {
        takeBytes(1);
        return FieldEnd::Comma;
    }
    if (const int n = lineEndLength(); n > 0) {
        takeLineEnd(n);
        return FieldEnd::LineEnd;
    }
    return FieldEnd::Other;
}

/// What every field read does first: the guard's test, the blanks before the field,
/// and the failure when the file ends before it.
inline void TextReader::beginField() {
    if (notes_ != nullptr) ++notes_->field;
    checkGuard();
    skipBlanks();
    if (atEnd()) failPastEnd();
}

/// A text field from the current character (leading blanks skipped, not at the end);
/// with keep false its text is not made.
TextReader::TextField TextReader::textFieldHere(bool keep) {
    TextField field;
    std::string* const text = keep ? &field.text : nullptr;
    if (buffer_[pos_] == '"') {
        field.quoted = true;
        takeBytes(1);
        for (;;) {
            if (!takeUntil<StopSet::Quoted>(text) || buffer_[pos_] == kCtrlZ) {
                field.end = FieldEnd::EndOfFile;
                openQuoteAtEnd_ = true;
                return field;
            }
            if (buffer_[pos_] == '"') break;
            const int n = lineEndLength();
            if (keep) field.text.append(buffer_.get() + pos_, static_cast<std::size_t>(n));
            takeLineEnd(n);
            // A quoted text that runs into a line is checked like a field that begins it:
            // the scan reads that line on its own.
            checkGuard();
        }
        takeBytes(1);
        field.end = finishField();
        return field;
    }
    for (;;) {
        if (!takeUntil<StopSet::Unquoted>(text)) {
            field.end = FieldEnd::EndOfFile;
            break;
        }
        const char c = buffer_[pos_];
        if (c == ',') {
            takeBytes(1);
            field.end = FieldEnd::Comma;
            break;
        }
        if (c == kCtrlZ) {
            field.end = FieldEnd::EndOfFile;
            break;
        }
        if (c == '\0') {
            takeBytes(1);
            continue;
        }
        takeLineEnd(lineEndLength());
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
void TextReader::numberFieldHere(std::string* text) {
    for (;;) {
        if (!takeUntil<StopSet::Number>(text)) break;
        const char c = buffer_[pos_];
        if (c == ' ') {
            finishField();
            break;
        }
        if (c == ',') {
            takeBytes(1);
            break;
        }
        if (c == kCtrlZ) break;
        if (c == '\0') {
            takeBytes(1);
            continue;
        }
        takeLineEnd(lineEndLength());
        break;
    }
}

std::string TextReader::readTextField(Route route) {
    beginField();
    // Mostly the field is quoted and closes on its line within the buffer: its text is
    // made at once from the bytes between the quotes, and the field ends as usual.
    if (route == Route::Fast && buffer_[pos_] == '"') {
        const char* const start = buffer_.get() + pos_ + 1;
        const char* const stop = buffer_.get() + end_;
        const char* const close = find<StopSet::Quoted>(start, stop);
        if (close < stop && *close == '"') {
            std::string text(start, close);
            takeBytes(static_cast<std::size_t>(close - start) + 2);
            finishField();
            return text;
        }
    }
    return textFieldHere(true).text;
}

void TextReader::passTextField() {
    beginField();
    textFieldHere(false);
}

/// The fields after a keyword are counted from it, for the notes.
void TextReader::noteKeyword(const Keyword& keyword) {
    notes_->field = 0;
    notes_->kind = keyword.kind;
}

/// A number field read as 0 for want of a number, noted when the caller asks.
void TextReader::noteZeroField(std::uint64_t line, std::string_view text) {
    if (!holdsNumber(text)) notes_->zeroFields.push_back({line, notes_->field, notes_->kind, std::string(text)});
}

std::string TextReader::readNumberFieldText() {
    beginField();
    const std::uint64_t line = line_;
    std::string text;
    numberFieldHere(&text);
    if (notes_ != nullptr) noteZeroField(line, text);
    return text;
}

void TextReader::passNumberField() {
    beginField();
    numberFieldHere(nullptr);
}

double TextReader::readNumberField(Precision precision, Route route) {
    beginField();
    // Mostly the field ends in the buffer at a blank, comma, line end or Ctrl-Z, with no
    // NUL to leave out: it is converted where it stands, and then taken as usual.
    const char* const start = buffer_.get() + pos_;
    const char* const stop = buffer_.get() + end_;
    const char* const end = route == Route::Fast ? find<StopSet::Number>(start, stop) : stop;
    if (end < stop && *end != '\0') {
        const std::string_view text(start, static_cast<std::size_t>(end - start));
        const double value = numericValue(text, precision);
        if (value == 0 && notes_ != nullptr) noteZeroField(line_, text);
        // A comma is taken at once; any other end of the field as numberFieldHere takes it.
        if (*end == ',') {
            takeBytes(text.size() + 1);
        } else {
            takeBytes(text.size());
            numberFieldHere(nullptr);
        }
        return value;
    }
    const std::uint64_t line = line_;
    std::string text;
    numberFieldHere(&text);
    const double value = numericValue(text, precision);
    if (value == 0 && notes_ != nullptr) noteZeroField(line, text);
    return value;
}

std::string TextReader::readDegreeText() {
    skipBlanks();
    if (atEnd()) failPastEnd();
    const std::uint64_t first = line_;
    std::string text;
    // Every byte as stored; the first one, even a comma, begins the text.
    for (bool begun = false;; begun = true) {
        if (begun && !takeUntil<StopSet::Unquoted>(&text)) failPastEnd();
        const char c = buffer_[pos_];
        if (c == kCtrlZ) failPastEnd();
        if (const int n = lineEndLength(); n > 0) {
            text.append(buffer_.get() + pos_, static_cast<std::size_t>(n));
            takeLineEnd(n);
            continue;
        }
        text += c;
        takeBytes(1);
        if (c == ',' && begun) break;
    }
    // A first character that is a line end counts the text on the line after it.
    const std::uint64_t line = text[0] == '\r' || text[0] == '\n' ? first + 1 : first;
    // Degrees are a number too: a text without one is read as 0 degrees.
    if (notes_ != nullptr && !holdsNumber(std::string_view(text).substr(0, text.size() - 1)))
        notes_->zeroFields.push_back({line, ++notes_->field, notes_->kind, text});
    else if (notes_ != nullptr)
        ++notes_->field;
    return text;
}

std::string TextReader::readRestOfLine() {
    if (atEnd()) failPastEnd();
    std::string text;
    while (takeUntil<StopSet::RestOfLine>(&text)) {
        const char c = buffer_[pos_];
        if (c == kCtrlZ) break;
        if (c == '\0') {
            takeBytes(1);
            continue;
        }
        takeLineEnd(lineEndLength());
        break;
    }
    return text;
}

bool TextReader::skipLine() {
    if (atEnd()) return false;
    if (takeUntil<StopSet::Line>(nullptr) && buffer_[pos_] != kCtrlZ) takeLineEnd(lineEndLength());
    return true;
}

std::uint64_t TextReader::skipOtherLines(const other_lines::OtherLines& others, Route route) {
    if (!lineStart_) return 0;
    fill(4096);
    const char* const start = buffer_.get() + pos_;
    std::uint64_t lines = 0;
    const char* const line = other_lines::passOtherLines(start, buffer_.get() + end_, others, route, lines);
    pos_ += static_cast<std::size_t>(line - start);
    line_ += lines;
    return lines;
}

bool TextReader::fieldFollowsOnLine() {
    skipBlanks();
    return !atEnd() && lineEndLength() == 0;
}

std::string TextReader::readQuotedOnLine(bool& closed) {
    std::string text;
    takeBytes(1);  // the opening quote
    closed = false;
    if (takeUntil<StopSet::Quoted>(&text) && buffer_[pos_] == '"') {
        takeBytes(1);
        closed = true;
    }
    // NUL is left out, as from a rest of line: the text goes into a line of the data file.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// --- Keywords.

namespace {

/// A byte that ends no unquoted field and is not trimmed from it: no blank, tab, comma,
/// double quote, line end, Ctrl-Z or NUL.
constexpr bool isInnerFieldByte(char c) {
    return c != ' ' && c != '\t' && c != ',' && c != '"' && c != '\r' && c != '\n' && c != kCtrlZ && c != '\0';
}

}  // namespace

/// The keywords of nearly every line, read from the buffer at once: three bytes and a
/// comma, or three bytes in double quotes followed by a comma or a blank and a field.
/// The same keyword as the general reading gives; false (nothing taken) for any other.
bool TextReader::readShortKeyword(Keyword& keyword) {
    if (end_ - pos_ < 8) return false;
    const char* const p = buffer_.get() + pos_;
    std::size_t taken = 0;
    if (p[0] != '"') {
        if (!isInnerFieldByte(p[0]) || !isInnerFieldByte(p[1]) || !isInnerFieldByte(p[2]) || p[3] != ',') return false;
        taken = 4;
    } else {
        if (!isInnerFieldByte(p[1]) || !isInnerFieldByte(p[2]) || !isInnerFieldByte(p[3]) || p[4] != '"') return false;
        // A comma after it is taken; so is one blank before a field (which begins at p[6]).
        if (p[5] != ',' && !(p[5] == ' ' && isInnerFieldByte(p[6]))) return false;
        taken = 6;
        keyword.quoted = true;
    }
    // The two texts are made whole and moved in (both fit a string's own room).
    const char* const text = keyword.quoted ? p + 1 : p;
    const char kind[3] = {upperChar(text[0]), upperChar(text[1]), upperChar(text[2])};
    keyword.text = std::string(text, 3);
    keyword.kind = std::string(kind, 3);
    keyword.offset = base_ + pos_;
    keyword.line = line_;
    takeBytes(taken);
    return true;
}

Keyword TextReader::readKeyword(Route route) {
    Keyword keyword;
    if (route != Route::Fast || !readShortKeyword(keyword)) keyword = readKeywordByFields();
    if (notes_ != nullptr) noteKeyword(keyword);
    return keyword;
}

Keyword TextReader::readKeywordByFields() {
    Keyword keyword;
    keyword.offset = base_ + pos_;
    const bool hadBlanks = !atEnd() && buffer_[pos_] == ' ';
    skipBlanks();
    keyword.line = line_;
    if (atEnd()) {
        // A last line of blanks with no line end is still a blank line.
        if (!hadBlanks) failPastEnd();
        keyword.blankLine = true;
        keyword.lineEnded = true;
        return keyword;
    }
    TextField field = textFieldHere(true);
    keyword.text = std::move(field.text);
    keyword.kind = recordKind(keyword.text);
    keyword.quoted = field.quoted;
    keyword.lineEnded = field.end == FieldEnd::LineEnd || field.end == FieldEnd::EndOfFile;
    keyword.blankLine = !field.quoted && keyword.text.empty() && keyword.lineEnded;
    return keyword;
}

void TextReader::passRestOfOtherLine(const Keyword& keyword) {
    if (!keyword.blankLine && !keyword.lineEnded) skipLine();
}

// --- Marks and the bytes as stored.

void TextReader::returnTo(const TextMark& mark) {
    pos_ = static_cast<std::size_t>(mark.offset - base_);
    line_ = mark.line;
    lineStart_ = mark.lineStart;
}

std::string_view TextReader::bytesAhead() const {
    // No refill here: a refill that met the end of the file early would miss the line
    // end supplied to a last line without one. The next reading refills as it needs.
    if (!lineStart_) return {};
    return std::string_view(buffer_.get() + pos_, end_ - pos_);
}

void TextReader::passLinesAhead(std::size_t bytes, std::uint64_t lines) {
    if (bytes == 0) return;
    pos_ += bytes;
    line_ += lines;
    lineStart_ = true;
}

std::string_view TextReader::bytesSince(const TextMark& mark) const {
    const std::size_t from = static_cast<std::size_t>(mark.offset - base_);
    return std::string_view(buffer_.get() + from, pos_ - from);
}

std::string TextReader::storedLines(const TextMark& mark, bool afterRecord) {
    // An other line goes with the rest of its line. A record that ends inside its line
    // leaves the rest to be read from there, as every reader does: its bytes go out as
    // they stand, with no line end put after them.
    if (!lineStart_ && !afterRecord) skipLine();
    const bool openEnd = afterRecord && !lineStart_ && !atEnd();
    const std::string_view bytes = bytesSince(mark);
    std::string lines;
    lines.reserve(bytes.size() + 2);
    const bool ended = appendWithCrLf(bytes, lines) || bytes.empty();
    if (!ended && !openEnd) lines += "\r\n";
    return lines;
}

bool TextReader::appendFieldText(const TextMark& mark, std::string& text) const {
    const std::string_view bytes = bytesSince(mark);
    const bool endedLine = lineStart_ && line_ > mark.line && !bytes.empty();
    std::size_t size = bytes.size();
    if (endedLine) {
        const char last = bytes[size - 1];
        const bool pair = size >= 2 && ((last == '\n' && bytes[size - 2] == '\r') || (last == '\r' && bytes[size - 2] == '\n'));
        size -= pair ? 2 : 1;
    }
    // Line ends inside a quoted text are kept, made CR LF like every other. The lines the
    // field took tell whether it holds any.
    const std::string_view field = bytes.substr(0, size);
    if (line_ - mark.line == (endedLine ? 1u : 0u))
        text.append(field);
    else
        appendWithCrLf(field, text);
    return endedLine;
}

std::string TextReader::restAfterEndMark() {
    std::string rest(buffer_.get() + pos_, end_ - pos_);
    pos_ = end_;
    if (file_ && !drained_) {
        char block[65536];
        while (const std::size_t n = file_->read(block, sizeof block)) rest.append(block, n);
        drained_ = true;
    }
    return rest.size() > 1 ? rest : std::string();
}

// --- Opening.

namespace {

/// Bytes in memory, read as a file that can seek: the reader's own, or bytes the
/// caller keeps.
class MemoryInput : public InputFile {
public:
    explicit MemoryInput(std::string text) : owned_(std::move(text)), bytes_(owned_) {}
    static std::unique_ptr<MemoryInput> over(std::string_view bytes) {
        auto input = std::make_unique<MemoryInput>(std::string());
        input->bytes_ = bytes;
        return input;
    }
    std::size_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        if (n > 0) std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::uint64_t skip(std::uint64_t count) override {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - at_));
        at_ += n;
        return n;
    }

private:
    std::string owned_;
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

TextReader openTextReader(FileSystem& files, const std::string& path) {
    TextReader in(files.openRead(path));
    in.passByteOrderMark();
    return in;
}

TextReader openTextReaderAt(FileSystem& files, const std::string& path, std::uint64_t offset, std::uint64_t line) {
    return TextReader(files.openRead(path), offset, line);
}

TextReader textReaderOver(std::string text) {
    const std::size_t size = std::min(std::max(text.size() + 1, std::size_t{4096}), kMemoryBlockSize);
    return TextReader(std::make_unique<MemoryInput>(std::move(text)), 0, 1, size);
}

TextReader textReaderOverHeld(std::string_view bytes) {
    TextReader in(MemoryInput::over(bytes));
    in.passByteOrderMark();
    return in;
}

TextReader textReaderOverHeldAt(std::string_view bytes, std::uint64_t offset, std::uint64_t line) {
    return TextReader(MemoryInput::over(bytes), offset, line, kMemoryBlockSize);
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperChar(c);
    return result;
}

std::string recordKind(std::string_view keyword) { return upperCase(keyword.substr(0, 3)); }

}  // namespace vx
