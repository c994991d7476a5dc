// The Windows console: text with non-ASCII letters reaches a console window as UTF-16,
// the letters themselves whatever its code page (bin/test-windows sees them on a
// terminal through Wine's console), and the message box of a program
// started without a console shows a failure without the line that asks for a key.
#ifdef _WIN32
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <ostream>
#include <string_view>
#include <string>
#include <vector>

#include "frame/console_windows.h"

namespace vx::test {
namespace {

TEST(WindowsMessageBox, ShowsTheOutputWithoutTheLineThatAsksForAKey) {
    struct Case {
        const char* kept;
        const wchar_t* shown;
    };
    for (const Case& c : std::vector<Case>{
             {"File not found: s\xC3\xA3o.txt\nHit any key to return to system\n", L"File not found: s\u00E3o.txt"},
             {"Disk full: C:/dados/\xE2\x82\xAC.txt\r\nHit any key to return to system\r\n", L"Disk full: C:/dados/\u20AC.txt"},
             {"Uso:  VORTANEX  arquivo-dos-dados\nvortanex --help\n", L"Uso:  VORTANEX  arquivo-dos-dados\nvortanex --help"},
             // A byte that is no UTF-8 shows as the replacement character, the rest as it is.
             {"File not found: \xE3o.txt\n", L"File not found: \uFFFDo.txt"},
         }) {
        EXPECT_EQ(std::wstring(c.shown), messageBoxText(c.kept)) << c.kept;
    }
}

/// A console that keeps what it is given, write by write.
class KeptConsole : public ConsoleTextBuffer {
public:
    KeptConsole() : ConsoleTextBuffer(nullptr) {}
    std::vector<std::wstring> writes;

protected:
    bool put(std::wstring_view text) override {
        writes.emplace_back(text);
        return true;
    }
};

TEST(WindowsConsoleText, LettersReachTheConsoleWholeHoweverTheirBytesArrive) {
    KeptConsole console;
    std::ostream out(&console);
    // One letter's two bytes in two writes: the first part waits for the rest.
    out << "File not found: s\xC3" << std::flush;
    out << "\xA3o.txt" << '\n';
    // Letters outside any Western code page, a four-byte one, a byte that is no UTF-8.
    out << "\xE2\x82\xAC \xCE\xB1 \xF0\x9F\x99\x82 \xFF" << std::flush;
    EXPECT_EQ((std::vector<std::wstring>{L"File not found: s", L"\u00E3o.txt\n", L"\u20AC \u03B1 \U0001F642 \uFFFD"}),
              console.writes);
}

}  // namespace
}  // namespace vx::test
#endif
