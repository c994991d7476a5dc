// The fields of one line read straight from the bytes that hold it, as views over them,
// by the field reader's rules: the fast reading of the lines the merge writes back,
// where the field reader (its reference) would make a string of every field. Each byte
// is looked at once, by a table of the bytes that end fields.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vx {

namespace line_fields_internal {

/// What a byte is to the field rules: it ends a number field (blank, comma), an
/// unquoted text (comma), a quoted one (double quote), or the line (CR, LF, and the
/// NUL and Ctrl-Z that the reader treats apart).
enum : std::uint8_t { kComma = 1, kBlank = 2, kQuote = 4, kEnd = 8 };
inline constexpr std::array<std::uint8_t, 256> kByteClass = [] {
    std::array<std::uint8_t, 256> classes{};
    classes[','] = kComma;
    classes[' '] = kBlank;
    classes['"'] = kQuote;
    for (const char c : {'\r', '\n', '\0', '\x1a'}) classes[static_cast<unsigned char>(c)] = kEnd;
    return classes;
}();

}  // namespace line_fields_internal

/// One line read field by field from its start, as readTextField and readNumberFieldText
/// read it, straight from the bytes at `line`: the bytes up to its line end, which must
/// be there. A field that would begin past the line end (the field before took it), a
/// quoted text that the line does not close, or a NUL or Ctrl-Z met on the way (which
/// the reader treats apart) is not read: the call gives false.
class LineFields {
public:
    explicit LineFields(const char* line) : at_(line) {}

    /// The next field as readTextField gives it; quoted tells whether it stood between
    /// double quotes.
    bool text(std::string_view& field, bool& quoted) {
        using namespace line_fields_internal;
        if (lineTaken_) return false;
        skipBlanks();
        quoted = *at_ == '"';
        if (quoted) {
            const char* const first = at_ + 1;
            const char* const close = scan(first, kQuote | kEnd);
            if (*close != '"') return false;  // the quote goes on over the line end
            field = std::string_view(first, static_cast<std::size_t>(close - first));
            at_ = close + 1;
            return finishField();
        }
        const char* const stop = scan(at_, kComma | kEnd);
        if (*stop != ',' && !takeLineEnd(stop)) return false;
        // Blanks and tabs before the text are left out, blanks after it.
        const char* first = at_;
        while (first < stop && (*first == ' ' || *first == '\t')) ++first;
        const char* last = stop;
        while (last > first && last[-1] == ' ') --last;
        field = std::string_view(first, static_cast<std::size_t>(last - first));
        at_ = lineTaken_ ? stop : stop + 1;
        return true;
    }
    bool text(std::string_view& field) {
        bool quoted = false;
        return text(field, quoted);
    }
    /// The text of the next number field as readNumberFieldText gives it.
    bool number(std::string_view& field) {
        using namespace line_fields_internal;
        if (lineTaken_) return false;
        skipBlanks();
        const char* const stop = scan(at_, kComma | kBlank | kEnd);
        field = std::string_view(at_, static_cast<std::size_t>(stop - at_));
        at_ = stop;
        if (*stop == ',') {
            ++at_;
            return true;
        }
        if (*stop == ' ') return finishField();
        return takeLineEnd(stop);
    }
    /// What readRestOfLine gives after the fields read, up to the line end (the line end
    /// must not have been taken); false at a NUL or Ctrl-Z.
    bool rest(std::string_view& text) {
        using namespace line_fields_internal;
        const char* const stop = scan(at_, kEnd);
        if (*stop != '\r' && *stop != '\n') return false;
        text = std::string_view(at_, static_cast<std::size_t>(stop - at_));
        lineEnd_ = stop;
        return true;
    }
    /// True when a field took the line end: a next field would begin on the next line.
    bool lineTaken() const { return lineTaken_; }
    /// The first byte of the line end, once a field took it or rest found it.
    const char* lineEnd() const { return lineEnd_; }
    /// Where the next field's reading begins.
    const char* at() const { return at_; }

private:
    /// The first byte from p that is one of stops (one is bound to come: the line end).
    static const char* scan(const char* p, std::uint8_t stops) {
        const auto stopsAt = [stops](const char* q) {
            return (line_fields_internal::kByteClass[static_cast<unsigned char>(*q)] & stops) != 0;
        };
        // Four bytes a turn, each looked at only after the one before it was no stop.
        for (;; p += 4) {
            if (stopsAt(p)) return p;
            if (stopsAt(p + 1)) return p + 1;
            if (stopsAt(p + 2)) return p + 2;
            if (stopsAt(p + 3)) return p + 3;
        }
    }
    void skipBlanks() {
        while (*at_ == ' ') ++at_;
    }
    /// A line end at p is taken; false for a NUL or Ctrl-Z there.
    bool takeLineEnd(const char* p) {
        if (*p != '\r' && *p != '\n') return false;
        lineTaken_ = true;
        lineEnd_ = p;
        return true;
    }
    /// After a closing quote or a number ended by a blank: blanks, then a comma or the
    /// line end taken; anything else is left for the next field.
    bool finishField() {
        skipBlanks();
        if (*at_ == ',') {
            ++at_;
            return true;
        }
        if (line_fields_internal::kByteClass[static_cast<unsigned char>(*at_)] & line_fields_internal::kEnd)
            return takeLineEnd(at_);
        return true;
    }

    const char* at_;
    const char* lineEnd_ = nullptr;
    bool lineTaken_ = false;
};

}  // namespace vx
