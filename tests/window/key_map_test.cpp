// The window's events as the console sees them: no display needed, the events are
// built by hand.
#include "window/key_map.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/console.h"

namespace vx {
namespace {

using Kind = WindowInput::Kind;

SDL_Event textInput(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is left alone, so the text stays terminated even
    // when a long one is cut.
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

// Only the key code, modifiers and repeat flag are set from the arguments; the scan code stays
// zero, so the expectations rest on the key code.
SDL_Event keyDown(SDL_Keycode key, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    return event;
}

SDL_Event windowEvent(SDL_WindowEventID id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    return event;
}

// An ignored event gives an empty list, so comparing with Keys{} checks that nothing reaches the
// screens. A window action such as Redraw fails the expectation here.
std::vector<std::string> keysOf(const SDL_Event& event) {
    const WindowInput input = interpretEvent(event);
    if (input.kind == Kind::None) return {};
    EXPECT_EQ(Kind::Keys, input.kind);
    return input.keys;
}

using Keys = std::vector<std::string>;

TEST(KeyMap, PrintableCharactersComeFromTextInputAsTyped) {
    EXPECT_EQ(Keys{"a"}, keysOf(textInput("a")));
    EXPECT_EQ(Keys{"A"}, keysOf(textInput("A")));  // shift or caps lock: already in the text
    EXPECT_EQ(Keys{"+"}, keysOf(textInput("+")));  // main keyboard or keypad alike
    EXPECT_EQ(Keys{"-"}, keysOf(textInput("-")));
    EXPECT_EQ((Keys{"g", "f"}), keysOf(textInput("gf")));  // one event, several characters: all kept, in order
    // C3 A7 holds the bits 3 and 0x27: 3 * 64 + 39 = 231, which is E7 and fits in one byte.
    EXPECT_EQ(Keys{"\xE7"}, keysOf(textInput("\xC3\xA7")));  // c cedilla as its single byte
    // These three bytes are U+20AC, above FF, so the character is dropped.
    EXPECT_EQ(Keys{}, keysOf(textInput("\xE2\x82\xAC")));   // the euro sign has no single byte
    // The dropped character takes neither neighbour with it. The literal is split because b is a
    // hex digit and would be read as part of the escape.
    EXPECT_EQ((Keys{"a", "b"}), keysOf(textInput("a\xE2\x82\xAC" "b")));
}

// SDL reports a printable key both as a key press and as text. The text gives the key, so the
// press must give none.
TEST(KeyMap, KeyDownOfPrintableKeysBringsNothingSoNoKeyArrivesTwice) {
    EXPECT_EQ(Keys{}, keysOf(keyDown(SDLK_a)));
    EXPECT_EQ(Keys{}, keysOf(keyDown(SDLK_c, KMOD_LSHIFT)));
    EXPECT_EQ(Keys{}, keysOf(keyDown(SDLK_KP_PLUS)));
    EXPECT_EQ(Keys{}, keysOf(keyDown(SDLK_KP_MINUS)));
    // The same key without KMOD_NUM is the up arrow in the next test; the modifier alone decides.
    EXPECT_EQ(Keys{}, keysOf(keyDown(SDLK_KP_8, KMOD_NUM)));  // Num Lock on: the digit is text
}

TEST(KeyMap, NamedKeysInTheConsoleCodes) {
    // Shift leaves Return as it is, while Alt turns it into the full-screen switch tested further
    // down.
    const struct {
        SDL_Keycode key;
        Uint16 mod;
        std::string text;
    } cases[] = {
        {SDLK_UP, KMOD_NONE, extendedKey(kKeyUp)},
        {SDLK_DOWN, KMOD_NONE, extendedKey(kKeyDown)},
        {SDLK_LEFT, KMOD_NONE, extendedKey(kKeyLeft)},
        {SDLK_RIGHT, KMOD_NONE, extendedKey(kKeyRight)},
        {SDLK_PAGEUP, KMOD_NONE, extendedKey(kKeyPageUp)},
        {SDLK_PAGEDOWN, KMOD_NONE, extendedKey(kKeyPageDown)},
        {SDLK_RETURN, KMOD_NONE, "\r"},
        {SDLK_KP_ENTER, KMOD_NONE, "\r"},
        {SDLK_RETURN, KMOD_LSHIFT, "\r"},
        {SDLK_ESCAPE, KMOD_NONE, "\x1b"},
        {SDLK_TAB, KMOD_NONE, "\t"},
        {SDLK_BACKSPACE, KMOD_NONE, "\b"},
        {SDLK_HOME, KMOD_NONE, extendedKey(71)},
        {SDLK_DELETE, KMOD_NONE, extendedKey(83)},
        // The keypad with Num Lock off moves like the cursor keys.
        {SDLK_KP_8, KMOD_NONE, extendedKey(kKeyUp)},
        {SDLK_KP_2, KMOD_NONE, extendedKey(kKeyDown)},
        {SDLK_KP_4, KMOD_NONE, extendedKey(kKeyLeft)},
        {SDLK_KP_6, KMOD_NONE, extendedKey(kKeyRight)},
        {SDLK_KP_9, KMOD_NONE, extendedKey(kKeyPageUp)},
        {SDLK_KP_3, KMOD_NONE, extendedKey(kKeyPageDown)},
    };
    for (const auto& c : cases) {
        // Names the key in a failure message, as all rows share one expectation.
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        EXPECT_EQ(Keys{c.text}, keysOf(keyDown(c.key, c.mod)));
    }
    // With Num Lock off the middle keypad key has no direction, and a modifier pressed alone types
    // nothing.
    EXPECT_EQ(Keys{}, keysOf(keyDown(SDLK_KP_5)));
    EXPECT_EQ(Keys{}, keysOf(keyDown(SDLK_LSHIFT)));
}

TEST(KeyMap, HeldKeysRepeat) {
    // The repeat flag is ignored for screen keys, so holding an arrow keeps moving; the window's
    // own keys below do the opposite.
    EXPECT_EQ(Keys{extendedKey(kKeyDown)}, keysOf(keyDown(SDLK_DOWN, KMOD_NONE, true)));
    EXPECT_EQ(Keys{"\r"}, keysOf(keyDown(SDLK_RETURN, KMOD_NONE, true)));
}

TEST(KeyMap, WindowKeysAreNotKeysForTheScreens) {
    EXPECT_EQ(Kind::ToggleFullscreen, interpretEvent(keyDown(SDLK_F11)).kind);
    // Either Alt key works, with either Enter key.
    EXPECT_EQ(Kind::ToggleFullscreen, interpretEvent(keyDown(SDLK_RETURN, KMOD_LALT)).kind);
    EXPECT_EQ(Kind::ToggleFullscreen, interpretEvent(keyDown(SDLK_KP_ENTER, KMOD_RALT)).kind);
    EXPECT_EQ(Kind::SaveScreenShot, interpretEvent(keyDown(SDLK_F12)).kind);
    EXPECT_EQ(Kind::SaveScreenShot, interpretEvent(keyDown(SDLK_PRINTSCREEN)).kind);
    // Held down they act once: one picture, one switch.
    EXPECT_EQ(Kind::None, interpretEvent(keyDown(SDLK_F12, KMOD_NONE, true)).kind);
    EXPECT_EQ(Kind::None, interpretEvent(keyDown(SDLK_F11, KMOD_NONE, true)).kind);
    // A repeat of Alt and Return must not fall through to a plain Return, or holding it would also
    // press Enter on the screen.
    EXPECT_EQ(Kind::None, interpretEvent(keyDown(SDLK_RETURN, KMOD_LALT, true)).kind);
}

TEST(KeyMap, WindowAndQuitEvents) {
    EXPECT_EQ(Kind::WindowClosed, interpretEvent(windowEvent(SDL_WINDOWEVENT_CLOSE)).kind);
    EXPECT_EQ(Kind::Redraw, interpretEvent(windowEvent(SDL_WINDOWEVENT_EXPOSED)).kind);
    // A new size needs the picture drawn again, but a move alone does not.
    EXPECT_EQ(Kind::Redraw, interpretEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED)).kind);
    EXPECT_EQ(Kind::None, interpretEvent(windowEvent(SDL_WINDOWEVENT_MOVED)).kind);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Quitting is told apart from closing the window, which gives WindowClosed above.
    EXPECT_EQ(Kind::Interrupted, interpretEvent(quit).kind);
    // Only the type differs from a press that gives a key, so a release must be refused by its
    // type or each press would count twice.
    SDL_Event keyUp = keyDown(SDLK_DOWN);
    keyUp.type = SDL_KEYUP;
    EXPECT_EQ(Kind::None, interpretEvent(keyUp).kind);
}

}  // namespace
}  // namespace vx
