// The window's connection to an X server. Xlib's defaults end the process (exit status
// 1) on an error about a window that another program destroyed and on a connection
// the server dropped (the client killed, the server ended); here both end the run as
// a closed window does, so the means kept so far wait for the next run as after the
// close button.
#pragma once

#include "window/sdl_functions.h"

namespace vx {

class X11Connection {
public:
    X11Connection() = default;
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    /// Before SDL connects to an X server: from then on, errors about windows and
    /// drawables that are gone are taken quietly, others as before. SDL keeps this
    /// handler below its own and puts it back when it ends, when its last requests are
    /// answered. Does nothing where there is no X11.
    void takeErrorsOfGoneWindows();
    /// Watches the connection of window when SDL shows it through X11 (else does
    /// nothing): a lost connection is noted instead of ending the process, and the
    /// window's destruction comes as an event. Stays in place: Xlib keeps its address.
    void watch(const SdlFunctions& sdl, SDL_Window* window);
    /// True when event says that the watched window was destroyed by another program.
    bool destroys(const SDL_Event& event) const;
    /// True once the server dropped the connection: nothing reaches it any more, and a
    /// call that waits for its answer (as SDL's closing of a window does) waits for ever.
    bool lost() const { return lost_; }
    /// The window was destroyed: waits until the server has answered every request sent,
    /// so that the errors of those about it come now, and watches it no more.
    void release();

private:
    const SdlFunctions* sdl_ = nullptr;
    SDL_Window* window_ = nullptr;  // while one is watched
    void* display_ = nullptr;       // its Display
    void* xlib_ = nullptr;          // libX11, once loaded
    bool lost_ = false;
};

}  // namespace vx
