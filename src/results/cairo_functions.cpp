/*
 * Fills the table of cairo pointers from the header's single list of names, by lookup in the
 * opened library or from the linked functions.
 */
#include "results/cairo_functions.h"

#if VORTANEX_LAZY_LIBRARIES
#include "frame/system_library.h"
#endif

namespace vx {

CairoFunctions loadCairoFunctions(const char* soname) {
    CairoFunctions cairo;
#if VORTANEX_LAZY_LIBRARIES
    const SystemLibrary library = openSystemLibrary(soname);
#define VORTANEX_CAIRO_LOAD(name) cairo.name = libraryFunction<decltype(cairo.name)>(library, #name);
#else
    (void)soname;
#define VORTANEX_CAIRO_LOAD(name) cairo.name = &::name;
#endif
    // With lazy loading, X(cairo_arc) becomes a lookup of "cairo_arc" stored in cairo.cairo_arc.
    VORTANEX_CAIRO_FUNCTIONS(VORTANEX_CAIRO_LOAD)
#undef VORTANEX_CAIRO_LOAD
    return cairo;
}

}  // namespace vx
