// vortanex.exe as Windows shows it: the icon, the version information that Explorer's
// properties show, and the manifest that asks for long paths, per-monitor DPI and
// UTF-8 as the code page.
#ifdef _WIN32
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vx::test {
namespace {

// Both tests pass this path to the W functions, which take wide strings, so it is converted once
// at start-up and shared.
const std::wstring kProgram = systemPath(VORTANEX_BINARY).wstring();

TEST(WindowsProgram, CarriesItsVersionInformation) {
    DWORD ignored = 0;
    // A size of 0 means there is no version resource; the test stops here rather than query an
    // empty buffer.
    const DWORD size = GetFileVersionInfoSizeW(kProgram.c_str(), &ignored);
    ASSERT_NE(0u, size) << "no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(kProgram.c_str(), 0, size, info.data()));
    // Looks up one string in the block for language 0409 and code page 04B0 (US English, Unicode).
    // VerQueryValueW points value into info, so the text is copied out. A name that is absent
    // gives an empty string, and the check that asked for it fails instead of reading through a
    // null pointer.
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0)
            return std::wstring();
        return std::wstring(value);
    };
    const std::string version = VORTANEX_VERSION;
    EXPECT_EQ(std::wstring(version.begin(), version.end()), text(L"ProductVersion"));
    EXPECT_EQ(std::wstring(version.begin(), version.end()), text(L"FileVersion"));
    EXPECT_EQ(L"vortanex.exe", text(L"OriginalFilename"));
    EXPECT_NE(std::wstring::npos, text(L"FileDescription").find(L"Fisher means"));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(VFT_APP, fixed->dwFileType);
}

TEST(WindowsProgram, CarriesItsIconAndManifest) {
    // Mapped as data, the program is not run, yet FindResourceW and LoadImageW can still read its
    // resources.
    const HMODULE program = LoadLibraryExW(kProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, program);
    // The icon, at the sizes Explorer asks for.
    EXPECT_NE(nullptr, FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)));  // RT_GROUP_ICON
    for (const int size : {16, 32, 48, 256}) {
        // Loaded without LR_SHARED, so an icon that is returned belongs to the test and has to be
        // destroyed here.
        const HANDLE icon = LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
        EXPECT_NE(nullptr, icon) << size;
        if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    }
    const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(nullptr, found);
    const HGLOBAL loaded = LoadResource(program, found);
    // Resource data carries no closing null, so SizeofResource sets the length of the string. The
    // bytes are copied while the module is still loaded.
    const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(program, found));
    // The fragments reach into the value or close around it, so a setting that is present with
    // another value counts as missing.
    for (const char* setting : {"<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
                                ">PerMonitorV2, PerMonitor<", ">true/pm<",
                                "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
                                "level=\"asInvoker\""})
        EXPECT_NE(std::string::npos, manifest.find(setting)) << setting;
    FreeLibrary(program);
}

}  // namespace
}  // namespace vx::test
#endif
