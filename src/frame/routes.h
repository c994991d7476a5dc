// Every fast path of the program has a plain reference route beside it, which the
// tests set it against. One switch at build time, VORTANEX_REFERENCE_ROUTES, makes the
// whole program take the reference routes (the tests then run on them).
#pragma once

namespace vx {

/// The two ways of a computation that has a fast path.
enum class Route { Reference, Fast };

/// The route the program takes.
#if defined(VORTANEX_REFERENCE_ROUTES)
inline constexpr Route kProgramRoute = Route::Reference;
#else
inline constexpr Route kProgramRoute = Route::Fast;
#endif

}  // namespace vx
