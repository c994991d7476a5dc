// Windows only: standard output and error as the program's console.
#pragma once

#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

namespace vx {

/// Writes UTF-8 text into a Windows console as UTF-16, whatever code page the console
/// has: a character whose bytes arrive in two writes is written whole with the second.
class ConsoleTextBuffer : public std::streambuf {
public:
    explicit ConsoleTextBuffer(void* console) : console_(console) {}
    ~ConsoleTextBuffer() override = default;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
    /// Writes whole characters into the console; false when it cannot.
    virtual bool put(std::wstring_view text);

private:
    void* console_;
    std::string pending_;
};

/// How the program's output reaches the person who started it.
struct StartedConsole {
    /// Started by double-click: the console Windows opened for this program alone
    /// is let go, and the output is kept here instead.
    bool ownConsole = false;
    std::ostringstream kept;
    std::streambuf* out = nullptr;
    std::streambuf* err = nullptr;
    /// Output that goes to a console window, written there as UTF-16.
    std::unique_ptr<ConsoleTextBuffer> consoleOut, consoleErr;
};

/// Standard output and error carry the bytes as written (no CR put before each LF);
/// into a console window they go as text, non-ASCII letters intact. A program with a
/// console of its own (started from Explorer, which closes that console when the
/// program ends) gives it up and keeps its output.
void startConsole(StartedConsole& console);

/// Shows the kept output in a message box when the run ended with a failure or the
/// usage line (exit status 1 or 2); failures in the window were already shown there.
void endConsole(StartedConsole& console, int exitStatus);

/// What the message box says for the kept output: the output without the line that
/// asks for a key, since the box has its OK button.
std::wstring messageBoxText(std::string_view kept);

}  // namespace vx
