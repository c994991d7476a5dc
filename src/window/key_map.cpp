/*
 * Turns one SDL event into one WindowInput, choosing by event type: text becomes characters, key
 * presses become named keys or window requests, and window, render and quit events become redraws
 * or stops. Nothing is remembered between calls. A printable key gives nothing when pressed,
 * because SDL sends its character as a separate text event and taking both would enter it twice.
 */
#include "window/key_map.h"

#include "frame/console.h"

namespace vx {

namespace {

// The extended codes of keys the screens do not use: they still count as "any key".
constexpr char kKeyHome = 71, kKeyEnd = 79, kKeyInsert = 82, kKeyDelete = 83;

// An empty list becomes Kind::None, so text whose characters were all dropped counts as no input.
WindowInput keys(std::vector<std::string> texts) {
    return texts.empty() ? WindowInput{} : WindowInput{WindowInput::Kind::Keys, std::move(texts)};
}

WindowInput only(WindowInput::Kind kind) { return WindowInput{kind, {}}; }

// Single-byte text as the console has it: ASCII and Latin-1 pass, the rest is dropped.
std::vector<std::string> latin1Characters(const char* utf8) {
    std::vector<std::string> result;
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and pass the
    // ASCII test.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        if (*p < 0x80) {
            result.emplace_back(1, static_cast<char>(*p));
            ++p;
        } else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
            // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9, kept as one byte, while C4 80 gives
            // 0x100 and is dropped. A terminating zero in p[1] fails the continuation test, so the
            // step of two cannot pass the end.
            const unsigned code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            if (code < 0x100) result.emplace_back(1, static_cast<char>(code));
            p += 2;
        } else {
            // A longer sequence (or a broken one): skip it to the next lead byte.
            ++p;
            while ((*p & 0xC0) == 0x80) ++p;
        }
    }
    return result;
}

// The keypad with Num Lock off moves like the cursor block.
std::string keypadKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_KP_8: return extendedKey(kKeyUp);
        case SDLK_KP_2: return extendedKey(kKeyDown);
        case SDLK_KP_4: return extendedKey(kKeyLeft);
        case SDLK_KP_6: return extendedKey(kKeyRight);
        case SDLK_KP_9: return extendedKey(kKeyPageUp);
        case SDLK_KP_3: return extendedKey(kKeyPageDown);
        case SDLK_KP_7: return extendedKey(kKeyHome);
        case SDLK_KP_1: return extendedKey(kKeyEnd);
        case SDLK_KP_0: return extendedKey(kKeyInsert);
        case SDLK_KP_PERIOD: return extendedKey(kKeyDelete);
        // Empty tells keyDown that this is no keypad key to translate.
        default: return "";
    }
}

WindowInput keyDown(const SDL_KeyboardEvent& event) {
    const SDL_Keycode key = event.keysym.sym;
    const bool alt = (event.keysym.mod & KMOD_ALT) != 0;
    // Holding a key repeats its event. Window requests ignore repeats, or a held F11 would keep
    // flipping the mode; cursor and editing keys let them through.
    const bool repeat = event.repeat != 0;
    switch (key) {
        case SDLK_F11:
            return repeat ? WindowInput{} : only(WindowInput::Kind::ToggleFullscreen);
        case SDLK_F12:
        case SDLK_PRINTSCREEN:
            return repeat ? WindowInput{} : only(WindowInput::Kind::SaveScreenShot);
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Repeats return here too, so holding Alt+Enter does not fall through and enter a
            // stream of Enter keys.
            if (alt) return repeat ? WindowInput{} : only(WindowInput::Kind::ToggleFullscreen);
            return keys({std::string(1, kKeyEnter)});
        case SDLK_UP: return keys({extendedKey(kKeyUp)});
        case SDLK_DOWN: return keys({extendedKey(kKeyDown)});
        case SDLK_LEFT: return keys({extendedKey(kKeyLeft)});
        case SDLK_RIGHT: return keys({extendedKey(kKeyRight)});
        case SDLK_PAGEUP: return keys({extendedKey(kKeyPageUp)});
        case SDLK_PAGEDOWN: return keys({extendedKey(kKeyPageDown)});
        case SDLK_HOME: return keys({extendedKey(kKeyHome)});
        case SDLK_END: return keys({extendedKey(kKeyEnd)});
        case SDLK_INSERT: return keys({extendedKey(kKeyInsert)});
        case SDLK_DELETE: return keys({extendedKey(kKeyDelete)});
        // Control characters bring no text input of their own.
        case SDLK_ESCAPE: return keys({std::string(1, '\x1b')});
        case SDLK_TAB: return keys({std::string(1, '\t')});
        case SDLK_BACKSPACE: return keys({std::string(1, '\b')});
        default: break;
    }
    // With Num Lock on, the keypad's digits arrive as text input instead.
    if ((event.keysym.mod & KMOD_NUM) == 0) {
        std::string moved = keypadKey(key);
        if (!moved.empty()) return keys({std::move(moved)});
    }
    return {};
}

WindowInput windowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE: return only(WindowInput::Kind::WindowClosed);
        // WindowConsole::present skips an unchanged picture, so these must ask for a redraw
        // explicitly.
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: return only(WindowInput::Kind::Redraw);
        default: return {};
    }
}

}  // namespace

WindowInput interpretEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_TEXTINPUT: return keys(latin1Characters(event.text.text));
        case SDL_KEYDOWN: return keyDown(event.key);
        case SDL_WINDOWEVENT: return windowEvent(event.window);
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: return only(WindowInput::Kind::Redraw);
        // SDL also sends this after its last window's close event; WindowConsole::handle keeps the
        // first stop, so that case remains WindowClosed.
        case SDL_QUIT: return only(WindowInput::Kind::Interrupted);
        default: return {};
    }
}

}  // namespace vx
