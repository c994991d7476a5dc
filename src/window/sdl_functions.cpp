/*
 * Fills the table by expanding the header's list once per function, taking each pointer from the
 * library opened at run time or from the linked SDL2.
 */
#include "window/sdl_functions.h"

#if VORTANEX_LAZY_LIBRARIES
#include "frame/system_library.h"
#endif

namespace vx {

SdlFunctions loadSdlFunctions(const char* soname) {
    SdlFunctions sdl;
#if VORTANEX_LAZY_LIBRARIES
    const SystemLibrary library = openSystemLibrary(soname);
#define VORTANEX_SDL_LOAD(name) sdl.name = libraryFunction<decltype(sdl.name)>(library, #name);
#else
    (void)soname;
#define VORTANEX_SDL_LOAD(name) sdl.name = &::name;
#endif
    VORTANEX_SDL_FUNCTIONS(VORTANEX_SDL_LOAD)
#undef VORTANEX_SDL_LOAD
    return sdl;
}

}  // namespace vx
