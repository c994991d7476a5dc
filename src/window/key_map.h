// What the window's events mean to the console: keys in the codes pollKey returns,
// and the few requests that belong to the window itself (full screen, picture, close).
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace vx {

/// One SDL event, interpreted.
struct WindowInput {
    enum class Kind {
        None,              // nothing for the console
        Keys,              // keys for pollKey, in order
        ToggleFullscreen,  // F11, Alt+Enter
        SaveScreenShot,    // F12, Print Screen
        Redraw,            // the window's content must be shown again
        WindowClosed,      // the window's close button
        Interrupted,       // quit without a closed window: Ctrl-C or SIGTERM in the terminal
    };
    Kind kind = Kind::None;
    std::vector<std::string> keys;  // Kind::Keys: each one as pollKey returns it
};

/// Printable characters come from SDL_TEXTINPUT (so shift, caps lock and the keyboard
/// layout are respected; characters beyond Latin-1 are dropped), named keys from
/// SDL_KEYDOWN including repeats: arrows and Page Up/Down as extended keys, ENTER and
/// keypad Enter as 13, the keypad's arrows when Num Lock is off.
WindowInput interpretEvent(const SDL_Event& event);

}  // namespace vx
