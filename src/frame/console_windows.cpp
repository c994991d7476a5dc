#include "frame/console_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "frame/unicode_windows.h"

namespace vx {

namespace {

/// The line a failure report ends with on a console; a message box answers it with
/// its button.
constexpr std::string_view kKeyLine = "Hit any key to return to system";

/// The length of text's longest beginning that does not end inside a UTF-8 sequence.
std::size_t wholeCharacters(std::string_view text) {
    // Back over at most three continuation bytes to the lead byte of the last sequence.
    std::size_t back = 0;
    while (back < 3 && back < text.size() && (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back == text.size()) return text.size();  // no lead byte to wait behind
    const auto lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
    const std::size_t length = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > back + 1 ? text.size() - 1 - back : text.size();
}

/// A console handle of standard output or error, or nullptr when it goes elsewhere (a
/// file, a pipe), where the bytes are written as they are.
HANDLE consoleOf(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR ||
        !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

}  // namespace

ConsoleTextBuffer::int_type ConsoleTextBuffer::overflow(int_type c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (c == '\n') sync();
    return c;
}

std::streamsize ConsoleTextBuffer::xsputn(const char* data, std::streamsize count) {
    pending_.append(data, static_cast<std::size_t>(count));
    if (pending_.find('\n') != std::string::npos || pending_.size() > 4096) sync();
    return count;
}

int ConsoleTextBuffer::sync() {
    const std::size_t whole = wholeCharacters(pending_);
    if (whole == 0) return 0;
    // Bytes that are no UTF-8 become U+FFFD.
    const int length = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), wide.data(), length);
    pending_.erase(0, whole);
    return put(wide) ? 0 : -1;
}

bool ConsoleTextBuffer::put(std::wstring_view text) {
    while (!text.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
        DWORD written = 0;
        if (!WriteConsoleW(static_cast<HANDLE>(console_), text.data(), chunk, &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

void startConsole(StartedConsole& console) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console shared with no other process and not redirected is one Windows opened
    // for this program: a cmd.exe or a shell would be on the list too.
    DWORD processes[2];
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleProcessList(processes, 2) != 1 || out == nullptr || out == INVALID_HANDLE_VALUE ||
        GetFileType(out) != FILE_TYPE_CHAR) {
        std::cout.flush();
        std::cerr.flush();
        if (const HANDLE text = consoleOf(STD_OUTPUT_HANDLE)) {
            console.consoleOut = std::make_unique<ConsoleTextBuffer>(text);
            console.out = std::cout.rdbuf(console.consoleOut.get());
        }
        if (const HANDLE text = consoleOf(STD_ERROR_HANDLE)) {
            console.consoleErr = std::make_unique<ConsoleTextBuffer>(text);
            console.err = std::cerr.rdbuf(console.consoleErr.get());
        }
        return;
    }
    console.ownConsole = true;
    std::cout.flush();
    std::cerr.flush();
    console.out = std::cout.rdbuf(console.kept.rdbuf());
    console.err = std::cerr.rdbuf(console.kept.rdbuf());
    FreeConsole();
}

std::wstring messageBoxText(std::string_view kept) {
    std::string text;
    while (!kept.empty()) {
        const std::size_t end = kept.find('\n');
        std::string_view line = kept.substr(0, end);
        kept = end == std::string_view::npos ? std::string_view() : kept.substr(end + 1);
        const std::string_view bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
        if (bare == kKeyLine) continue;
        text.append(bare);
        text += '\n';
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::wstring wide;
    if (!utf8ToWide(text, wide)) {
        // Not UTF-8 throughout: each byte that is not shown as U+FFFD.
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        wide.assign(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    return wide;
}

void endConsole(StartedConsole& console, int exitStatus) {
    std::cout.flush();
    std::cerr.flush();
    if (!console.ownConsole) {
        if (console.consoleOut) std::cout.rdbuf(console.out);
        if (console.consoleErr) std::cerr.rdbuf(console.err);
        return;
    }
    std::cout.rdbuf(console.out);
    std::cerr.rdbuf(console.err);
    const std::string text = console.kept.str();
    if ((exitStatus != 1 && exitStatus != 2) || text.empty()) return;
    MessageBoxW(nullptr, messageBoxText(text).c_str(), L"VORTANEX",
                MB_OK | (exitStatus == 1 ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace vx
