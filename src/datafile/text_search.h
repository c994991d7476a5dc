// The search the text reader makes for the next byte that matters to a reading (a
// comma, a quote, a blank, a line end, NUL or Ctrl-Z): the one place where the reader
// seeks speed. Byte by byte (the reference route), or 64 bytes at a time on vector
// masks when built with VORTANEX_SIMD (without it the fast route is the byte loop too).
#pragma once

#include <bit>
#include <cstdint>

#include "frame/routes.h"

#if defined(VORTANEX_SIMD) && defined(__SSE2__)
#define VX_VECTOR_ROUTE 1
#include <emmintrin.h>
#endif

namespace vx::text_search {

inline constexpr char kCtrlZ = 26;

/// The stop sets the reader searches for.
enum class StopSet { Line, RestOfLine, Unquoted, Quoted, Number };

/// The first byte in [p, stop) of the set, or stop, by the route asked for.
const char* findStop(const char* p, const char* stop, StopSet set, Route route);
/// True when the vector route is built in.
bool vectorRouteBuilt();

namespace detail {

/// A set of stop bytes, as template arguments so that every test of a byte against them
/// is unrolled with the bytes as constants.
template <char... bytes>
struct Stops {
    static bool holds(char c) { return ((c == bytes) | ...); }
#if defined(VX_VECTOR_ROUTE)
    /// The bytes of the set among the 16 at p, one bit each.
    static unsigned mask16(const char* p) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i any = _mm_setzero_si128();
        ((any = _mm_or_si128(any, _mm_cmpeq_epi8(x, _mm_set1_epi8(bytes)))), ...);
        return static_cast<unsigned>(_mm_movemask_epi8(any));
    }
#endif
};

template <StopSet set>
struct StopBytes;
template <>
struct StopBytes<StopSet::Line> : Stops<'\r', '\n', kCtrlZ> {};
template <>
struct StopBytes<StopSet::RestOfLine> : Stops<'\r', '\n', kCtrlZ, '\0'> {};
template <>
struct StopBytes<StopSet::Unquoted> : Stops<'\r', '\n', kCtrlZ, '\0', ','> {};
template <>
struct StopBytes<StopSet::Quoted> : Stops<'\r', '\n', kCtrlZ, '"'> {};
template <>
struct StopBytes<StopSet::Number> : Stops<'\r', '\n', kCtrlZ, '\0', ',', ' '> {};

template <StopSet set>
inline const char* findScalar(const char* p, const char* stop) {
    while (p < stop && !StopBytes<set>::holds(*p)) ++p;
    return p;
}

#if defined(VX_VECTOR_ROUTE)
template <StopSet set>
inline const char* findVector(const char* p, const char* stop) {
    // Most fields are short: one look at 16 bytes first.
    if (stop - p >= 16) {
        if (const unsigned mask = StopBytes<set>::mask16(p); mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
    while (stop - p >= 64) {
        using Bytes = StopBytes<set>;
        const std::uint64_t mask = std::uint64_t{Bytes::mask16(p)} | std::uint64_t{Bytes::mask16(p + 16)} << 16 |
                                   std::uint64_t{Bytes::mask16(p + 32)} << 32 | std::uint64_t{Bytes::mask16(p + 48)} << 48;
        if (mask != 0) return p + std::countr_zero(mask);
        p += 64;
    }
    while (stop - p >= 16) {
        if (const unsigned mask = StopBytes<set>::mask16(p); mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
    return findScalar<set>(p, stop);
}

/// The bytes below 27 among the 64 at p (CR, LF and Ctrl-Z among them), one bit each.
inline std::uint64_t lineCandidates64(const char* p) {
    // A byte is below 27 exactly when taking 26 from it, stopping at 0, leaves 0.
    const __m128i limit = _mm_set1_epi8(kCtrlZ);
    const __m128i zero = _mm_setzero_si128();
    const auto below27 = [&](int at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(x, limit), zero)))};
    };
    return below27(0) | below27(16) << 16 | below27(32) << 32 | below27(48) << 48;
}
#endif

}  // namespace detail

/// The search of the program's route, inlined where the reader makes it.
template <StopSet set>
inline const char* find(const char* p, const char* stop) {
#if defined(VX_VECTOR_ROUTE)
    if constexpr (kProgramRoute == Route::Fast) return detail::findVector<set>(p, stop);
#endif
    return detail::findScalar<set>(p, stop);
}

}  // namespace vx::text_search
