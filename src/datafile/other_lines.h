// The lines the scan takes whole: runs of lines whose keyword is told from their first
// bytes and is of no kind the scan stops at. Such a line reads as its keyword and the
// rest of it, that is the line up to its end, so only its line end has to be found.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/routes.h"

namespace vx::other_lines {

/// What the first byte of a line tells of it.
enum class FirstByte : std::uint8_t {
    Other,  // a line of no kind asked for, whatever follows: it begins an unquoted keyword
            // whose kind begins with another letter, or an empty one (a comma)
    Look,   // the kind is told from the first few bytes (a quote, or a kind's first letter)
    Stop,   // only the general rules tell the line: a blank or a tab before the keyword,
            // a NUL left out of it, a line end, Ctrl-Z
};

/// The lines to take: those told from their first bytes to be of none of up to three
/// kinds (each of three characters, or empty for none).
class OtherLines {
public:
    OtherLines(std::string_view kind1, std::string_view kind2, std::string_view kind3);
    /// True when the line at p (5 bytes readable) is one to take.
    bool at(const char* p) const;
    /// The first bytes of the kinds asked for with the bit 0x20 set (0: no kind): a byte
    /// that, so set, is none of them begins no kind asked for.
    const std::array<std::uint8_t, 3>& foldedFirstBytes() const { return foldedFirst_; }

private:
    std::array<FirstByte, 256> first_;
    std::array<std::uint8_t, 256> otherPlain_;  // 1: a plain kind byte that begins no kind asked for
    std::uint32_t stop1_, stop2_, stop3_;  // 0 for no kind: a kind told is never 0
    std::array<std::uint8_t, 3> foldedFirst_{};
};

/// From the start of a line at `line`, takes the lines that other takes, up to stop (the
/// last line end taken has two readable bytes after it): returns where the first line
/// not taken begins, and adds the lines taken to lines. Fast: on the line-end masks of
/// whole 64-byte blocks where the vector route is built (with 64-byte vectors, runs of
/// lines whose first bytes tell them taken a block at a time, where the processor has
/// them); Reference: one line end searched at a time.
const char* passOtherLines(const char* line, const char* stop, const OtherLines& other, Route route,
                           std::uint64_t& lines);

namespace detail {
/// The fast route on 16-byte vectors only, whatever the processor has (for the tests:
/// the fast route takes 64-byte vectors where the processor has them).
const char* passOtherLinesBy16(const char* line, const char* stop, const OtherLines& other, std::uint64_t& lines);
/// True when the fast route takes 64-byte vectors on this processor.
bool wideBlocksRun();
}  // namespace detail

}  // namespace vx::other_lines
