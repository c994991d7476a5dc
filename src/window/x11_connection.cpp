#include "window/x11_connection.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <SDL_syswm.h>

namespace vx {

#ifdef SDL_VIDEO_DRIVER_X11

namespace {

// Xlib's error handler is one for the whole process and takes no argument of ours:
// the handler it replaced is kept here, to pass on the errors that are not ours to take.
XErrorHandler previousErrorHandler = nullptr;

/// A request about a window or drawable that no longer exists: what the requests about
/// the program's window get once another program has destroyed it.
int takeGoneWindowErrors(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

/// Xlib calls this on a lost connection before its exit handler; Xlib's own prints a
/// line about the broken connection, which the run's stop message replaces.
int quietOnLostConnection(Display*) { return 0; }

/// Instead of exit(1): the connection is marked lost, and Xlib turns every later
/// request on it into nothing.
void markLost(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

template <class Function>
Function xlibFunction(void* xlib, const char* name) {
    return reinterpret_cast<Function>(::dlsym(xlib, name));
}

}  // namespace

void X11Connection::takeErrorsOfGoneWindows() {
    // Loaded now, before SDL loads it for its X11 driver: the same library.
    if (xlib_ == nullptr) xlib_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib_ == nullptr) return;
    const auto setErrorHandler = xlibFunction<decltype(&XSetErrorHandler)>(xlib_, "XSetErrorHandler");
    if (setErrorHandler == nullptr) return;
    const XErrorHandler previous = setErrorHandler(takeGoneWindowErrors);
    if (previous != takeGoneWindowErrors) previousErrorHandler = previous;
}

void X11Connection::watch(const SdlFunctions& sdl, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (xlib_ == nullptr || sdl.SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return;
    sdl_ = &sdl;
    window_ = window;
    display_ = info.info.x11.display;
    // An Xlib older than 1.7 has no exit handler: a lost connection still ends the
    // process there.
    const auto setIOErrorExitHandler =
        xlibFunction<decltype(&XSetIOErrorExitHandler)>(xlib_, "XSetIOErrorExitHandler");
    const auto setIOErrorHandler = xlibFunction<decltype(&XSetIOErrorHandler)>(xlib_, "XSetIOErrorHandler");
    if (setIOErrorExitHandler != nullptr && setIOErrorHandler != nullptr) {
        setIOErrorExitHandler(info.info.x11.display, markLost, &lost_);
        setIOErrorHandler(quietOnLostConnection);
    }
    sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool X11Connection::destroys(const SDL_Event& event) const {
    if (window_ == nullptr || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify) return false;
    // The X window is asked for now: SDL makes a new one for the renderer it is given.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return sdl_->SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
           x.xdestroywindow.window == info.info.x11.window;
}

void X11Connection::release() {
    if (display_ != nullptr && !lost_) {
        const auto sync = xlibFunction<decltype(&XSync)>(xlib_, "XSync");
        if (sync != nullptr) sync(static_cast<Display*>(display_), False);
    }
    display_ = nullptr;
    window_ = nullptr;
}

#else

void X11Connection::takeErrorsOfGoneWindows() {}
void X11Connection::watch(const SdlFunctions&, SDL_Window*) {}
bool X11Connection::destroys(const SDL_Event&) const { return false; }
void X11Connection::release() {}

#endif

}  // namespace vx
