// The file layer on Windows: Win32 handles only, never the C runtime's text mode.
// Paths are UTF-8 inside the program and UTF-16 for the system. Paths the layer
// hands back (resolveLinks) use "/" between folders, as on other systems, and the
// drive ("C:/...") or server ("//server/share/...") in front.
#include "frame/file_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

#include "frame/failure.h"
#include "frame/unicode_windows.h"

namespace vx {

namespace {

/// The message the user sees for a failed file operation; the same texts as on other
/// systems wherever Windows has the same cause.
std::string errorMessage(DWORD error, const std::string& path) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return "File not found: " + path;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return "Permission denied: " + path;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "Path/File access error: " + path + " is in use by another program";
        case ERROR_DIRECTORY: return "Path/File access error: " + path + " is a directory";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "Disk full: " + path;
        case ERROR_WRITE_PROTECT: return "Permission denied: " + path + " is on a read-only disk";
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME: return "Path/File access error: " + path + " is a symbolic link";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return "File already exists: " + path;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return "Bad file name: " + path;
        default: return "Device I/O error: " + path;
    }
}

[[noreturn]] void fail(DWORD error, const std::string& path) { throw RunFailure(errorMessage(error, path)); }
[[noreturn]] void fail(const std::string& path) { fail(GetLastError(), path); }

std::wstring widePath(const std::string& path) {
    std::wstring wide;
    if (!utf8ToWide(path, wide)) fail(ERROR_INVALID_NAME, path);
    return wide;
}

/// Other programs (and this one) may read, write, rename and delete a file while it is
/// open here, as on other systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// A handle that is closed when it goes.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return value != INVALID_HANDLE_VALUE; }
};

/// A handle on the file a path finally names (links followed), for its attributes only.
HANDLE openForAttributes(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

/// The reason an open of path failed: Windows says "access denied" for a directory.
[[noreturn]] void failOpen(const std::wstring& wide, const std::string& path) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && isDirectory(wide)) fail(ERROR_DIRECTORY, path);
    fail(error, path);
}

class WindowsInput : public InputFile {
public:
    WindowsInput(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~WindowsInput() override { CloseHandle(handle_); }
    std::size_t read(char* data, std::size_t size) override {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD got = 0;
        if (!ReadFile(handle_, data, chunk, &got, nullptr)) {
            // A pipe whose writer is gone has simply ended.
            if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
            fail(path_);
        }
        return got;
    }

private:
    HANDLE handle_;
    std::string path_;
};

class WindowsOutput : public OutputFile {
public:
    WindowsOutput(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~WindowsOutput() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) fail(path_);
            if (written == 0) fail(ERROR_DISK_FULL, path_);
            bytes.remove_prefix(written);
        }
    }
    void flush() override {
        if (!FlushFileBuffers(handle_)) fail(path_);
    }
    void close() override {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) fail(path_);
    }

private:
    HANDLE handle_;
    std::string path_;
};

/// "\\?\C:\dir\file" or "\\?\UNC\server\share\file" as "C:/dir/file" or
/// "//server/share/file".
std::string plainPath(std::wstring wide) {
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        wide = L"\\\\" + wide.substr(8);
    } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
        wide = wide.substr(4);
    }
    for (wchar_t& c : wide)
        if (c == L'\\') c = L'/';
    return wideToUtf8(wide);
}

}  // namespace

std::unique_ptr<InputFile> WindowsFileSystem::openRead(const std::string& path) {
    const std::wstring wide = widePath(path);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) failOpen(wide, path);
    return std::make_unique<WindowsInput>(handle, path);
}

std::unique_ptr<OutputFile> WindowsFileSystem::openAppend(const std::string& path) {
    const std::wstring wide = widePath(path);
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end. A link is
    // opened as itself and refused, never followed.
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) failOpen(wide, path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        fail(ERROR_CANT_ACCESS_FILE, path);
    }
    return std::make_unique<WindowsOutput>(handle, path);
}

std::unique_ptr<OutputFile> WindowsFileSystem::createNew(const std::string& path, unsigned mode) {
    const std::wstring wide = widePath(path);
    // CREATE_NEW fails on any existing name, a link included. Windows keeps one
    // permission bit of the ones asked for: without the owner's write bit the file is
    // read-only (this handle may still write it).
    const DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) failOpen(wide, path);
    return std::make_unique<WindowsOutput>(handle, path);
}

std::uint64_t WindowsFileSystem::fileSize(const std::string& path) {
    const std::wstring wide = widePath(path);
    const Handle file(openForAttributes(wide));
    if (!file.valid()) fail(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.value, &info)) fail(path);
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool WindowsFileSystem::exists(const std::string& path) {
    std::wstring wide;
    // The name itself, a link not followed (as lstat).
    return utf8ToWide(path, wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

unsigned WindowsFileSystem::permissions(const std::string& path) {
    const std::wstring wide = widePath(path);
    const Handle file(openForAttributes(wide));
    if (!file.valid()) fail(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.value, &info)) fail(path);
    // Windows has the read-only attribute only; everyone may read.
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

std::string WindowsFileSystem::resolveLinks(const std::string& path) {
    const std::wstring wide = widePath(path);
    const Handle file(openForAttributes(wide));
    if (!file.valid()) fail(path);
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file.value, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) fail(path);
        if (length < buffer.size()) return plainPath(std::wstring(buffer.data(), length));
        buffer.resize(length + 1);
    }
}

void WindowsFileSystem::rename(const std::string& from, const std::string& to) {
    // One step that replaces the target, flushed to the disk before it returns.
    if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(to);
}

void WindowsFileSystem::remove(const std::string& path) {
    if (!DeleteFileW(widePath(path).c_str())) fail(path);
}

bool WindowsFileSystem::sameFile(const std::string& a, const std::string& b) {
    // One file: the same volume and the same file index on it.
    std::wstring wideA, wideB;
    if (!utf8ToWide(a, wideA) || !utf8ToWide(b, wideB)) return false;
    const Handle first(openForAttributes(wideA));
    const Handle second(openForAttributes(wideB));
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return first.valid() && second.valid() && GetFileInformationByHandle(first.value, &infoA) &&
           GetFileInformationByHandle(second.value, &infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

void WindowsFileSystem::syncDirectory(const std::string& path) {
    // The folder's entries reach the disk with the rename itself (MOVEFILE_WRITE_THROUGH);
    // the folder only has to be there.
    const std::wstring wide = widePath(path.size() == 2 && path[1] == ':' ? path + "/" : path);
    if (!isDirectory(wide)) fail(ERROR_PATH_NOT_FOUND, path);
}

}  // namespace vx
