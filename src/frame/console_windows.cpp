#include "frame/console_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "frame/unicode_windows.h"

namespace vx {

void startConsole(StartedConsole& console) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console shared with no other process and not redirected is one Windows opened
    // for this program: a cmd.exe or a shell would be on the list too.
    DWORD processes[2];
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleProcessList(processes, 2) != 1 || out == nullptr || out == INVALID_HANDLE_VALUE ||
        GetFileType(out) != FILE_TYPE_CHAR)
        return;
    console.ownConsole = true;
    std::cout.flush();
    std::cerr.flush();
    console.out = std::cout.rdbuf(console.kept.rdbuf());
    console.err = std::cerr.rdbuf(console.kept.rdbuf());
    FreeConsole();
}

void endConsole(StartedConsole& console, int exitStatus) {
    if (!console.ownConsole) return;
    std::cout.rdbuf(console.out);
    std::cerr.rdbuf(console.err);
    const std::string text = console.kept.str();
    if ((exitStatus != 1 && exitStatus != 2) || text.empty()) return;
    std::wstring wide;
    if (!utf8ToWide(text, wide)) wide.assign(text.begin(), text.end());
    MessageBoxW(nullptr, wide.c_str(), L"VORTANEX",
                MB_OK | (exitStatus == 1 ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace vx
