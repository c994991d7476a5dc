// The cairo functions the figures call, in one table. On ELF systems the program is not
// linked with cairo: the figures load it by its soname when they are drawn, so runs
// that draw none start without it. Where cairo is linked in (the Windows build) the
// table holds the functions themselves. cairo's headers give the types and constants
// either way.
#pragma once

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

// Every cairo function the figures use: the table is declared and filled from this list.
#define VORTANEX_CAIRO_FUNCTIONS(X)                                                                       \
    X(cairo_arc) X(cairo_close_path) X(cairo_create) X(cairo_debug_reset_static_data) X(cairo_destroy) X(cairo_fill_preserve)  \
    X(cairo_line_to) X(cairo_move_to) X(cairo_new_path) X(cairo_paint) X(cairo_pdf_surface_create_for_stream) \
    X(cairo_pdf_surface_set_metadata) \
    X(cairo_rectangle) X(cairo_select_font_face) X(cairo_set_dash) X(cairo_set_font_size)                  \
    X(cairo_set_line_cap) X(cairo_set_line_join) X(cairo_set_line_width) X(cairo_set_source_rgb)           \
    X(cairo_show_text) X(cairo_status) X(cairo_status_to_string) X(cairo_stroke) X(cairo_surface_destroy)  \
    X(cairo_surface_finish) X(cairo_surface_status) X(cairo_svg_surface_create_for_stream)                 \
    X(cairo_text_extents)

namespace vx {

/// The soname cairo is loaded by.
inline constexpr const char* kCairoSoname = "libcairo.so.2";

/// One pointer per function, named as the function: cairo.cairo_stroke(cr).
struct CairoFunctions {
#define VORTANEX_CAIRO_MEMBER(name) decltype(&::name) name = nullptr;
    VORTANEX_CAIRO_FUNCTIONS(VORTANEX_CAIRO_MEMBER)
#undef VORTANEX_CAIRO_MEMBER
};

/// The table, cairo loaded by soname when it is not loaded yet (another soname only in
/// the tests of a missing library). Throws RunFailure naming the library when it or
/// one of the functions cannot be loaded.
CairoFunctions loadCairoFunctions(const char* soname = kCairoSoname);

}  // namespace vx
