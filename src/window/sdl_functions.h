// The SDL2 functions the window calls, in one table. On ELF systems the program is not
// linked with SDL2: the window loads it by its soname when it opens, so runs without a
// window start without it. Where SDL2 is linked in (the Windows build) the table holds
// the functions themselves. SDL's headers give the types and constants either way.
#pragma once

#include <SDL.h>

// SDL_syswm.h brings Xlib's macros (None, Status, ...) along: only its one function the
// window calls is declared here.
struct SDL_SysWMinfo;
extern "C" DECLSPEC SDL_bool SDLCALL SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info);

// Every SDL function the window uses: the table is declared and filled from this list.
#define VORTANEX_SDL_FUNCTIONS(X)                                                                         \
    X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateWindow) X(SDL_DestroyRenderer)                  \
    X(SDL_DestroyTexture) X(SDL_DestroyWindow) X(SDL_GetCurrentDisplayMode) X(SDL_GetCurrentVideoDriver)   \
    X(SDL_GetDisplayUsableBounds) X(SDL_GetError) X(SDL_GetRendererOutputSize) X(SDL_GetWindowDisplayIndex) \
    X(SDL_GetWindowWMInfo) X(SDL_EventState)                                                               \
    X(SDL_Init) X(SDL_PollEvent) X(SDL_Quit) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent)     \
    X(SDL_SetHint) X(SDL_SetMainReady) X(SDL_SetRenderDrawColor) X(SDL_SetWindowFullscreen)               \
    X(SDL_SetWindowMinimumSize) X(SDL_SetWindowTitle) X(SDL_StartTextInput) X(SDL_StopTextInput)          \
    X(SDL_UpdateTexture) X(SDL_WaitEventTimeout)

namespace vx {

/// The soname SDL2 is loaded by.
inline constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

/// One pointer per function, named as the function: sdl.SDL_Init(SDL_INIT_VIDEO).
struct SdlFunctions {
#define VORTANEX_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    VORTANEX_SDL_FUNCTIONS(VORTANEX_SDL_MEMBER)
#undef VORTANEX_SDL_MEMBER
};

/// The table, SDL2 loaded by soname when it is not loaded yet (another soname only in
/// the tests of a missing library). Throws RunFailure naming the library when it or
/// one of the functions cannot be loaded.
SdlFunctions loadSdlFunctions(const char* soname = kSdlSoname);

}  // namespace vx
