// The Windows file layer: what only Windows (or Wine) has. Where a rename over an open
// file is not possible, a run lets go of its lock for the moment it replaces a file and
// guards the name meanwhile; another run stands back while the guard's holder lives,
// and never because a killed holder left something behind.
#ifdef _WIN32
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "frame/file_system.h"
#include "frame/unicode_windows.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

constexpr const char* kHoldGuardVariable = "VORTANEX_TEST_HOLD_GUARD";

// Started again as a child process of this test program, with the variable naming a
// file: holds the guard of that name, says so in a file beside it, and waits to be killed.
const bool kHoldingChild = [] {
    const char* path = std::getenv(kHoldGuardVariable);
    if (path == nullptr) return false;
    const std::unique_ptr<FileLock> guard = WindowsFileSystem::guardReplacing(path);
    writeFile(std::string(path) + ".held", "held");
    Sleep(60000);
    ExitProcess(0);
}();

TEST(WindowsNameGuard, AGuardHeldByALivingRunRefusesTheLock) {
    TempDir dir;
    writeFile(dir.file("D.TXT"), "data");
    NativeFileSystem files;
    // Held by another thread of this process: as by another process, whose mutex this
    // thread cannot take.
    std::atomic<bool> held = false, done = false;
    std::thread holder([&] {
        const std::unique_ptr<FileLock> guard = WindowsFileSystem::guardReplacing(dir.file("D.TXT"));
        held = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(nullptr, files.tryLock(dir.file("D.TXT"), false));
    // The same name reached another way (another case, the folder's other path).
    EXPECT_EQ(nullptr, files.tryLock(dir.file("d.txt"), false));
    EXPECT_EQ(nullptr, files.tryLock(dir.path() + "/./D.TXT", false));
    // Another name in the folder is not guarded.
    writeFile(dir.file("E.TXT"), "other");
    EXPECT_NE(nullptr, files.tryLock(dir.file("E.TXT"), false));
    done = true;
    holder.join();
    EXPECT_NE(nullptr, files.tryLock(dir.file("D.TXT"), false));
}

TEST(WindowsNameGuard, AGuardWhoseThreadEndedBlocksNobody) {
    TempDir dir;
    writeFile(dir.file("D.TXT"), "data");
    // The thread ends holding the guard (its owner gone, as a killed run's).
    std::unique_ptr<FileLock> left;
    std::thread([&] { left = WindowsFileSystem::guardReplacing(dir.file("D.TXT")); }).join();
    NativeFileSystem files;
    EXPECT_NE(nullptr, files.tryLock(dir.file("D.TXT"), false));
    (void)left.release();  // never given back: the abandoned mutex stays as it was left
}

TEST(WindowsNameGuard, AKilledHolderBlocksNobody) {
    TempDir dir;
    writeFile(dir.file("D.TXT"), "data");
    wchar_t self[MAX_PATH * 4];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH * 4));
    std::wstring variable, value;
    ASSERT_TRUE(utf8ToWide(kHoldGuardVariable, variable));
    ASSERT_TRUE(utf8ToWide(dir.file("D.TXT"), value));
    SetEnvironmentVariableW(variable.c_str(), value.c_str());
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &child) != 0;
    SetEnvironmentVariableW(variable.c_str(), nullptr);
    ASSERT_TRUE(started);
    for (int i = 0; i < 3000 && !fileExists(dir.file("D.TXT.held")); ++i) Sleep(10);
    ASSERT_TRUE(fileExists(dir.file("D.TXT.held")));
    NativeFileSystem files;
    EXPECT_EQ(nullptr, files.tryLock(dir.file("D.TXT"), false)) << "the guard of a living run is respected";
    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    EXPECT_NE(nullptr, files.tryLock(dir.file("D.TXT"), false)) << "a killed run's guard blocks nobody";
}

}  // namespace
}  // namespace vx::test
#endif
