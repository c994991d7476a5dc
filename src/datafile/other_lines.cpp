#include "datafile/other_lines.h"

#include "datafile/text_search.h"

#if defined(VX_VECTOR_ROUTE) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Whole blocks on 64-byte vectors (AVX-512), where the processor has them.
#define VX_WIDE_BLOCKS 1
#include <immintrin.h>
#endif

namespace vx::other_lines {

namespace {

using text_search::kCtrlZ;

/// The bytes that can begin a keyword whose kind is told from its first three bytes:
/// above the blank, and no double quote or comma. Bytes, not bools: three of them are
/// combined with & (no branch).
constexpr std::array<std::uint8_t, 256> kPlainKindByte = [] {
    std::array<std::uint8_t, 256> plain{};
    for (int c = '!'; c < 256; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != ',';
    return plain;
}();

/// The first three bytes of a kind with the bit 0x20 set in each, packed in 24 bits:
/// for letters, the same for upper and lower case, and for no other byte the same as
/// for a letter.
constexpr std::uint32_t foldedKind(unsigned char a, unsigned char b, unsigned char c) {
    return (std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16) | 0x202020u;
}

/// A kind of three letters, folded as plainLineKind folds it.
constexpr std::uint32_t foldedKind(std::string_view kind) {
    return kind.size() != 3 ? 0
                            : foldedKind(static_cast<unsigned char>(kind[0]), static_cast<unsigned char>(kind[1]),
                                         static_cast<unsigned char>(kind[2]));
}

/// The kind of the line at p, folded, when its first three bytes tell it (an unquoted
/// keyword of at least three plain bytes, or a quoted one of exactly three up to its
/// closing quote); 0 when only the general rules can tell it. Needs 5 bytes at p.
inline std::uint32_t plainLineKind(const char* p) {
    const int quoted = p[0] == '"' ? 1 : 0;
    const auto a = static_cast<unsigned char>(p[quoted]), b = static_cast<unsigned char>(p[quoted + 1]),
               c = static_cast<unsigned char>(p[quoted + 2]);
    if (!(kPlainKindByte[a] & kPlainKindByte[b] & kPlainKindByte[c])) return 0;
    if (quoted && p[4] != '"') return 0;
    return foldedKind(a, b, c);
}

constexpr std::array<FirstByte, 256> kFirstBytes = [] {
    std::array<FirstByte, 256> first{};
    for (const char c : {' ', '\t', '\0', '\r', '\n', kCtrlZ}) first[static_cast<unsigned char>(c)] = FirstByte::Stop;
    first['"'] = FirstByte::Look;
    return first;
}();

}  // namespace

inline bool OtherLines::at(const char* p) const {
    const FirstByte first = first_[static_cast<unsigned char>(p[0])];
    if (first == FirstByte::Other) return true;
    if (first == FirstByte::Stop) return false;
    // Most quoted keywords: three plain bytes in quotes, the first of them beginning no
    // kind asked for, so that the kind is none of them.
    if (p[0] == '"' && p[4] == '"' &&
        (otherPlain_[static_cast<unsigned char>(p[1])] & kPlainKindByte[static_cast<unsigned char>(p[2])] &
         kPlainKindByte[static_cast<unsigned char>(p[3])]))
        return true;
    const std::uint32_t kind = plainLineKind(p);
    return kind != 0 && kind != stop1_ && kind != stop2_ && kind != stop3_;
}

namespace {

/// The length of the line end at p (CR or LF), with two bytes after it readable.
inline int lineEndAt(const char* p) {
    return p[0] == '\r' ? (p[1] == '\n' ? 2 : 1) : (p[1] == '\r' && p[2] != '\n' ? 2 : 1);
}

/// The lines taken one by one, each line end found by the search of the route.
const char* takeLinesOneByOne(const char* line, const char* stop, const OtherLines& other, Route route,
                              std::uint64_t& lines) {
    while (stop - line >= 8 && other.at(line)) {
        const char* const lineEnd = text_search::findStop(line + 1, stop, text_search::StopSet::Line, route);
        if (stop - lineEnd < 3 || *lineEnd == kCtrlZ) break;
        line = lineEnd + lineEndAt(lineEnd);
        ++lines;
    }
    return line;
}

#if defined(VX_VECTOR_ROUTE)
/// Takes the lines of a 64-byte block one line end at a time on its line-end candidates
/// (its bytes below 27, those before the cursor left out), from the line at `line`,
/// and counts them in taken: from each line end only the next few bytes are looked at,
/// and a tab or NUL among the candidates is passed over. False when a Ctrl-Z or a line
/// not to take ends the run (line is then where it begins).
[[gnu::always_inline]] inline bool takeCandidates(const char* block, std::uint64_t candidates, const OtherLines& other,
                                                  const char*& line, std::uint64_t& taken) {
    while (candidates != 0) {
        const char* const at = block + std::countr_zero(candidates);
        // The line end's bytes are taken off the candidates: its second one, when it
        // stands in this block, is the next candidate.
        candidates &= candidates - 1;
        bool pair;
        if (*at == '\r') {
            pair = at[1] == '\n';
        } else if (*at == '\n') {
            pair = at[1] == '\r' && at[2] != '\n';
        } else if (*at == kCtrlZ) {
            return false;
        } else {
            continue;
        }
        if (pair) candidates &= candidates - 1;
        line = at + 1 + pair;
        ++taken;
        if (!other.at(line)) return false;
    }
    return true;
}

/// The same on the line-end candidates of 64-byte blocks (found for a whole block at
/// once). Stops short of the last 72 bytes before stop, where the blocks and the looks
/// would run past it.
const char* takeLinesByBlocks(const char* line, const char* stop, const OtherLines& other, std::uint64_t& lines) {
    constexpr std::ptrdiff_t kMargin = 72;
    if (stop - line < kMargin || !other.at(line)) return line;
    std::uint64_t taken = 0;
    const char* block = line;
    std::uint64_t candidates = text_search::detail::lineCandidates64(block);
    while (takeCandidates(block, candidates, other, line, taken)) {
        block += 64;
        if (stop - block < kMargin) break;
        candidates = text_search::detail::lineCandidates64(block);
        if (line > block) candidates &= ~std::uint64_t{1};
    }
    lines += taken;
    return line;
}
#endif

#if defined(VX_WIDE_BLOCKS)
#define VX_WIDE_TARGET [[gnu::target("avx512f,avx512bw,bmi,bmi2,popcnt,lzcnt")]]

/// The same as takeLinesByBlocks on whole 64-byte blocks at once, where the processor
/// has 64-byte vectors. In a block whose line ends are all CR LF, LF or a CR alone
/// (no LF with a CR after it) and that holds no Ctrl-Z, the line ends are found on
/// masks, and so are the lines told from their first bytes (a first byte that begins
/// no kind asked for, or three plain bytes in quotes whose first begins none): only
/// the other lines are looked at. Another block is taken one line end at a time.
/// Stops short of the last 72 bytes before stop.
VX_WIDE_TARGET const char* takeLinesByWideBlocks(const char* line, const char* stop, const OtherLines& other,
                                                 std::uint64_t& lines) {
    constexpr std::ptrdiff_t kMargin = 72;
    if (stop - line < kMargin || !other.at(line)) return line;
    std::uint64_t taken = 0;
    const auto done = [&] {
        lines += taken;
        return line;
    };
    const std::array<std::uint8_t, 3>& folded = other.foldedFirstBytes();
    const __m512i blank = _mm512_set1_epi8(' '), quote = _mm512_set1_epi8('"'), comma = _mm512_set1_epi8(',');
    const __m512i bit20 = _mm512_set1_epi8(0x20);
    const __m512i folded1 = _mm512_set1_epi8(static_cast<char>(folded[0]));
    const __m512i folded2 = _mm512_set1_epi8(static_cast<char>(folded[1]));
    const __m512i folded3 = _mm512_set1_epi8(static_cast<char>(folded[2]));
    for (const char* block = line; stop - block >= kMargin; block += 64) {
        const __m512i bytes = _mm512_loadu_si512(block);
        // The byte after each byte of the block: what a line end is followed by.
        const __m512i after = _mm512_loadu_si512(block + 1);
        // Bytes before the cursor (the second of a line end taken) are not looked at.
        const std::uint64_t from = line > block ? ~std::uint64_t{0} << (line - block) : ~std::uint64_t{0};
        const std::uint64_t lf = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
        const std::uint64_t cr = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
        const std::uint64_t crAfter = _mm512_cmpeq_epi8_mask(after, _mm512_set1_epi8('\r'));
        const std::uint64_t ctrlZ = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kCtrlZ));
        if ((((lf & crAfter) | ctrlZ) & from) != 0) {
            // Line ends of two kinds of byte pair, or a Ctrl-Z: one line end at a time.
            const std::uint64_t below27 = _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(kCtrlZ + 1));
            if (!takeCandidates(block, below27 & from, other, line, taken)) return done();
            continue;
        }
        // The last byte of every line end: an LF, or a CR without an LF after it.
        const std::uint64_t lfAfter = _mm512_cmpeq_epi8_mask(after, _mm512_set1_epi8('\n'));
        std::uint64_t ends = (lf | (cr & ~lfAfter)) & from;
        // Line ends whose next line may be of a kind asked for, told by its first byte:
        // a blank or below, a quote, or the first letter of a kind in either case.
        const __m512i foldedAfter = _mm512_or_si512(after, bit20);
        const std::uint64_t blankOrBelow = _mm512_cmple_epu8_mask(after, blank);
        const std::uint64_t quoteAfter = _mm512_cmpeq_epi8_mask(after, quote);
        const std::uint64_t kindAfter = (_mm512_cmpeq_epi8_mask(foldedAfter, folded1) |
                                         _mm512_cmpeq_epi8_mask(foldedAfter, folded2)) |
                                        _mm512_cmpeq_epi8_mask(foldedAfter, folded3);
        const std::uint64_t notPlain = (blankOrBelow | quoteAfter) | _mm512_cmpeq_epi8_mask(after, comma);
        // The same three bytes on, for the bytes of the lines that begin in the block's
        // last places.
        const __m512i later = _mm512_loadu_si512(block + 4);
        const std::uint64_t quoteLater = _mm512_cmpeq_epi8_mask(later, quote);
        const std::uint64_t notPlainLater = (_mm512_cmple_epu8_mask(later, blank) | quoteLater) |
                                            _mm512_cmpeq_epi8_mask(later, comma);
        // Lines of three plain bytes in quotes, the first of them beginning no kind asked
        // for, told on the same masks (not one that begins at the block's end: its kind
        // and closing quote stand past them).
        const std::uint64_t closed = (quoteAfter >> 4) | (quoteLater >> 1);
        const std::uint64_t notPlainInside = (notPlain >> 1) | ((notPlain >> 2) | (notPlainLater << 1)) | notPlainLater;
        const std::uint64_t quotedOther = quoteAfter & closed & ~(notPlainInside | (kindAfter >> 1));
        std::uint64_t look = ends & ((blankOrBelow | quoteAfter) | kindAfter) & ~quotedOther;
        while (look != 0) {
            const int k = std::countr_zero(look);
            const std::uint64_t upTo = ~std::uint64_t{0} >> (63 - k);
            taken += static_cast<std::uint64_t>(std::popcount(ends & upTo));
            ends &= ~upTo;
            look &= look - 1;
            line = block + k + 1;
            if (!other.at(line)) return done();
        }
        if (ends != 0) {
            taken += static_cast<std::uint64_t>(std::popcount(ends));
            line = block + 64 - std::countl_zero(ends);
        }
    }
    return done();
}
#undef VX_WIDE_TARGET
#endif

}  // namespace

OtherLines::OtherLines(std::string_view kind1, std::string_view kind2, std::string_view kind3)
    : first_(kFirstBytes), stop1_(foldedKind(kind1)), stop2_(foldedKind(kind2)), stop3_(foldedKind(kind3)) {
    // A line whose first byte begins none of the kinds is told at that first byte.
    for (const std::string_view kind : {kind1, kind2, kind3}) {
        if (kind.empty()) continue;
        const char c = kind[0];
        first_[static_cast<unsigned char>(c)] = FirstByte::Look;
        if (c >= 'A' && c <= 'Z') first_[static_cast<unsigned char>(c - 'A' + 'a')] = FirstByte::Look;
        if (c >= 'a' && c <= 'z') first_[static_cast<unsigned char>(c - 'a' + 'A')] = FirstByte::Look;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view kind = i == 0 ? kind1 : i == 1 ? kind2 : kind3;
        if (!kind.empty()) foldedFirst_[i] = static_cast<std::uint8_t>(kind[0] | 0x20);
    }
    for (std::size_t c = 0; c < 256; ++c) otherPlain_[c] = kPlainKindByte[c] & (first_[c] == FirstByte::Other ? 1 : 0);
}

const char* passOtherLines(const char* line, const char* stop, const OtherLines& other, Route route,
                           std::uint64_t& lines) {
#if defined(VX_WIDE_BLOCKS)
    if (route == Route::Fast && __builtin_cpu_supports("avx512bw")) line = takeLinesByWideBlocks(line, stop, other, lines);
#endif
#if defined(VX_VECTOR_ROUTE)
    if (route == Route::Fast) line = takeLinesByBlocks(line, stop, other, lines);
#endif
    return takeLinesOneByOne(line, stop, other, route, lines);
}

namespace detail {

const char* passOtherLinesBy16(const char* line, const char* stop, const OtherLines& other, std::uint64_t& lines) {
#if defined(VX_VECTOR_ROUTE)
    line = takeLinesByBlocks(line, stop, other, lines);
#endif
    return takeLinesOneByOne(line, stop, other, Route::Fast, lines);
}

bool wideBlocksRun() {
#if defined(VX_WIDE_BLOCKS)
    return __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

}  // namespace detail

}  // namespace vx::other_lines
