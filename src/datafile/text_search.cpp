/*
 * Turns a stop set and route chosen at run time into calls of the search templates, which need the
 * set at compile time.
 */
#include "datafile/text_search.h"

namespace vx::text_search {

namespace {

template <StopSet set>
const char* findBy(const char* p, const char* stop, Route route) {
#if defined(VX_VECTOR_ROUTE)
    // Reads no byte at or past stop: of 20 bytes, 16 are tested together and the last 4 singly.
    if (route == Route::Fast) return detail::findVector<set>(p, stop);
#else
    (void)route;
#endif
    return detail::findScalar<set>(p, stop);
}

}  // namespace

const char* findStop(const char* p, const char* stop, StopSet set, Route route) {
    switch (set) {
        case StopSet::Line: return findBy<StopSet::Line>(p, stop, route);
        case StopSet::RestOfLine: return findBy<StopSet::RestOfLine>(p, stop, route);
        case StopSet::Unquoted: return findBy<StopSet::Unquoted>(p, stop, route);
        case StopSet::Quoted: return findBy<StopSet::Quoted>(p, stop, route);
        case StopSet::Number: return findBy<StopSet::Number>(p, stop, route);
    }
    // Reached only by a value outside the enumerators, and reads as nothing found.
    return stop;
}

bool vectorRouteBuilt() {
#if defined(VX_VECTOR_ROUTE)
    return true;
#else
    return false;
#endif
}

}  // namespace vx::text_search
