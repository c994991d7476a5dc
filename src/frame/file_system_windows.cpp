// The file layer on Windows: Win32 handles only, never the C runtime's text mode.
// Paths are UTF-8 inside the program and UTF-16 for the system. Paths the layer
// hands back (resolveLinks) use "/" between folders, as on other systems, and the
// drive ("C:/...") or server ("//server/share/...") in front.
#include "frame/file_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
        case ERROR_HANDLE_DISK_FULL: {
            const std::size_t slash = path.find_last_of("/\\");
            return "Disk full: " + path + " (no room left in the folder " +
                   (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + ")";
        }
        case ERROR_WRITE_PROTECT: return "Permission denied: " + path + " is on a read-only disk";
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME: return "Path/File access error: " + path + " is a symbolic link";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return "File already exists: " + path;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return "Bad file name: " + path;
        case ERROR_FILENAME_EXCED_RANGE: return "File name too long: " + path;
        default: return "Device I/O error: " + path;
    }
}

[[noreturn]] void fail(DWORD error, const std::string& path) { throw RunFailure(errorMessage(error, path)); }
[[noreturn]] void fail(const std::string& path) { fail(GetLastError(), path); }

bool isDirectory(const std::wstring& path);

/// Windows says "access denied" when a file cannot be replaced or deleted because
/// another program holds it open without letting others delete it (an editor, a
/// spreadsheet): such a failure is reported as the file being in use.
[[noreturn]] void failReplacing(DWORD error, const std::wstring& wide, const std::string& path) {
    if (error == ERROR_ACCESS_DENIED && !isDirectory(wide)) {
        const HANDLE probe = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (probe != INVALID_HANDLE_VALUE)
            CloseHandle(probe);
        else if (GetLastError() == ERROR_SHARING_VIOLATION)
            error = ERROR_SHARING_VIOLATION;
    }
    fail(error, path);
}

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
    std::uint64_t skip(std::uint64_t count) override {
        // A disk file (openRead takes no other): the position moves, up to the end.
        LARGE_INTEGER size{}, here{}, none{};
        if (!GetFileSizeEx(handle_, &size) || !SetFilePointerEx(handle_, none, &here, FILE_CURRENT))
            return skipByReading(*this, count);
        const std::uint64_t left =
            size.QuadPart > here.QuadPart ? static_cast<std::uint64_t>(size.QuadPart - here.QuadPart) : 0;
        const std::uint64_t skipped = std::min(count, left);
        LARGE_INTEGER step{};
        step.QuadPart = static_cast<LONGLONG>(skipped);
        if (!SetFilePointerEx(handle_, step, nullptr, FILE_CURRENT)) fail(path_);
        return skipped;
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
    // A device ("CON", "COM1") or a pipe would be read for ever.
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(handle);
        throw RunFailure("Path/File access error: " + path + " is " +
                         fileKindText(type == FILE_TYPE_PIPE ? FileKind::Fifo : FileKind::Device) +
                         ", not a regular file");
    }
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

namespace {

/// One file on one volume: what two handles or paths share when they name one file.
struct FileIdentity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool identityOf(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool identityOf(const std::string& path, FileIdentity& identity) {
    std::wstring wide;
    if (!utf8ToWide(path, wide)) return false;
    const Handle file(openForAttributes(wide));
    return file.valid() && identityOf(file.value, identity);
}

// The locked byte lies far beyond the end of any data file: a Windows lock forbids
// reading and writing the bytes it covers, even through the run's own other handles.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

/// Takes the lock on an open handle without waiting; false when another holds it.
bool lockHandle(HANDLE handle) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

/// The name of the mutex that stands for one file name: the volume and file index of
/// its folder (the same however the folder is reached) and the name in capitals (as
/// Windows compares names). Empty when the folder cannot be examined.
std::wstring guardName(const std::string& path) {
    std::wstring wide;
    if (!utf8ToWide(path, wide)) return {};
    const std::size_t slash = wide.find_last_of(L"/\\");
    std::wstring folder = slash == std::wstring::npos ? L"." : wide.substr(0, slash + 1);
    std::wstring leaf = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    if (leaf.empty()) return {};
    const Handle directory(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!directory.valid() || !GetFileInformationByHandle(directory.value, &info)) return {};
    CharUpperBuffW(leaf.data(), static_cast<DWORD>(leaf.size()));
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the name's UTF-16 units
    for (const wchar_t unit : leaf) {
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
    }
    std::wstring name = L"Global\\VORTANEX-name";
    for (const std::uint64_t part : {std::uint64_t{info.dwVolumeSerialNumber},
                                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, hash}) {
        name += L'-';
        for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789ABCDEF"[(part >> shift) & 0xF];
    }
    return name;
}

/// Where Windows renames no file over an open one (before Windows 10, on FAT and exFAT
/// disks, under Wine), a run lets go of its lock on a file for the moment it replaces or
/// deletes it. For that moment it holds a named mutex that stands for the file's name;
/// another run that takes the lock meanwhile finds the mutex held and stands back. The
/// mutex goes with the process that holds it: a run killed in that moment blocks
/// nobody afterwards.
class NameGuard : public FileLock {
public:
    explicit NameGuard(const std::string& path) {
        const std::wstring name = guardName(path);
        if (name.empty()) return;
        mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex_ == nullptr) return;
        // Two runs never replace one name at once (each holds the lock on it before); a
        // guard still held is given its moment.
        const DWORD waited = WaitForSingleObject(mutex_, 5000);
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~NameGuard() override {
        if (owned_) ReleaseMutex(mutex_);
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

/// True when a living process holds the guard of path's name: another run is replacing
/// or deleting the file under it. A guard left by a process that ended is no evidence.
bool guardedByAnotherRun(const std::string& path) {
    const std::wstring name = guardName(path);
    if (name.empty()) return false;
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    // The mutex exists only while a process holds it open; one this user may not open
    // belongs to a run of another user.
    if (mutex == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return waited == WAIT_TIMEOUT;
}

}  // namespace

/// A lock on a handle of its own, which goes with the handle (and with the process).
/// The file system knows its live locks: Windows renames nothing over an open file and
/// keeps the name of a deleted one while it is open, so a lock lets go of its file
/// while the run itself replaces or deletes it.
struct WindowsFileSystem::HeldLock : FileLock {
    HeldLock(std::shared_ptr<std::vector<HeldLock*>> held, HANDLE handle, std::string path, FileIdentity identity)
        : held(std::move(held)), handle(handle), path(std::move(path)), identity(identity) {
        this->held->push_back(this);
    }
    ~HeldLock() override {
        std::erase(*held, this);
        release();
    }
    void release() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    /// Locks the file now under the path (after a rename over it), as far as it can.
    void retake() {
        std::wstring wide;
        if (!utf8ToWide(path, wide)) return;
        const HANDLE again = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (again == INVALID_HANDLE_VALUE) return;
        FileIdentity now;
        if (!lockHandle(again) || !identityOf(again, now)) {
            CloseHandle(again);
            return;
        }
        handle = again;
        identity = now;
    }

    std::shared_ptr<std::vector<HeldLock*>> held;
    HANDLE handle;
    std::string path;
    FileIdentity identity;
};

std::unique_ptr<FileLock> WindowsFileSystem::guardReplacing(const std::string& path) {
    return std::make_unique<NameGuard>(path);
}

std::vector<WindowsFileSystem::HeldLock*> WindowsFileSystem::locksOn(const std::string& path) {
    std::vector<HeldLock*> found;
    FileIdentity identity;
    if (held_->empty() || !identityOf(path, identity)) return found;
    for (HeldLock* lock : *held_)
        if (lock->handle != INVALID_HANDLE_VALUE && lock->identity == identity) found.push_back(lock);
    return found;
}

std::unique_ptr<FileLock> WindowsFileSystem::tryLock(const std::string& path, bool create) {
    const std::wstring wide = widePath(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A link is opened as itself when the file may be made, never followed.
        const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                                          create ? OPEN_ALWAYS : OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL | (create ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
        if (handle == INVALID_HANDLE_VALUE) failOpen(wide, path);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handle, &info)) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            fail(error, path);
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            CloseHandle(handle);
            fail(ERROR_CANT_ACCESS_FILE, path);
        }
        if (!lockHandle(handle)) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
            fail(error, path);
        }
        // Locked, but another run may have let go of its lock only to replace this file.
        if (guardedByAnotherRun(path)) {
            CloseHandle(handle);
            return nullptr;
        }
        // Another run may have put a new file in the path's place (its rename) between
        // the open and the lock: then the lock is on a file nobody will use again.
        const FileIdentity held{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
        FileIdentity named;
        if (identityOf(path, named) && named == held)
            return std::make_unique<HeldLock>(held_, handle, path, held);
        CloseHandle(handle);
    }
    throw RunFailure("Path/File access error: " + path + " keeps being replaced by another program");
}

FileFacts WindowsFileSystem::examine(const std::string& path) {
    FileFacts facts;
    std::wstring wide;
    if (!utf8ToWide(path, wide)) fail(ERROR_INVALID_NAME, path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return facts;
        fail(error, path);
    }
    facts.symbolicLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const Handle file(openForAttributes(wide));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (facts.symbolicLink && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
            return facts;  // a link to nothing
        fail(error, path);
    }
    // A device ("NUL", "CON") or a pipe has no file information to give.
    switch (GetFileType(file.value)) {
        case FILE_TYPE_DISK: break;
        case FILE_TYPE_CHAR: facts.kind = FileKind::Device; facts.links = 1; return facts;
        case FILE_TYPE_PIPE: facts.kind = FileKind::Fifo; facts.links = 1; return facts;
        default: facts.kind = FileKind::Other; facts.links = 1; return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.value, &info)) fail(path);
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory : FileKind::Regular;
    facts.links = info.nNumberOfLinks;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Windows keeps no change time in this record: the last write time stands for both.
    facts.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime) * 100;
    facts.changed = facts.modified;
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return facts;
}

bool WindowsFileSystem::mayWrite(const std::string& path) {
    std::wstring wide;
    if (!utf8ToWide(path, wide)) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder's read-only attribute says nothing about new files in it; a file's does.
    if (!directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    // Opening for the access a write needs asks the folder's or file's access list.
    const HANDLE handle = CreateFileW(wide.c_str(), directory ? FILE_ADD_FILE | DELETE : FILE_WRITE_DATA,
                                      kShareAll, nullptr, OPEN_EXISTING,
                                      directory ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return true;
}

void WindowsFileSystem::keepOwner(const std::string& model, const std::string& path) {
    // A new file takes its access list from its folder, as the data file beside it did;
    // Windows gives a file away only to an administrator's request. What it keeps of
    // who sees the file are its hidden and system attributes.
    std::wstring wideModel, widePath;
    if (!utf8ToWide(model, wideModel) || !utf8ToWide(path, widePath)) return;
    const DWORD kept = GetFileAttributesW(wideModel.c_str());
    const DWORD now = GetFileAttributesW(widePath.c_str());
    if (kept == INVALID_FILE_ATTRIBUTES || now == INVALID_FILE_ATTRIBUTES) return;
    constexpr DWORD kSeen = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((kept & kSeen) == (now & kSeen)) return;
    DWORD attributes = (now & ~kSeen & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE)) | (kept & kSeen);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    SetFileAttributesW(widePath.c_str(), attributes);
}

std::vector<std::string> WindowsFileSystem::listDirectory(const std::string& path) {
    const std::wstring pattern = widePath(path) + L"\\*";
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};
        fail(error, path);
    }
    std::vector<std::string> names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(wideToUtf8(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

void WindowsFileSystem::makeDirectory(const std::string& path) {
    const std::wstring wide = widePath(path);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) fail(path);
}

namespace {

/// Renames from over to as POSIX does: a target that is open (with FILE_SHARE_DELETE,
/// as a lock of another run holds it) is replaced all the same, and its handles keep
/// the old file. Windows 10 and later; false, with the error set, where the system
/// cannot, and the caller falls back on MoveFileExW.
bool renameAsPosix(const std::wstring& from, const std::wstring& to) {
    // FILE_RENAME_INFO with its Flags, spelled out: the headers offer it only for some
    // target versions.
    struct RenameInfo {
        DWORD flags;
        HANDLE root;
        DWORD length;
        WCHAR name[1];
    };
    constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
    constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    std::vector<wchar_t> full(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFullPathNameW(to.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return false;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length + 1);
    }
    std::wstring target(full.begin(), full.end());
    if (target.rfind(L"\\\\", 0) == 0)
        target = L"\\\\?\\UNC\\" + target.substr(2);
    else
        target = L"\\\\?\\" + target;
    std::vector<char> buffer(sizeof(RenameInfo) + target.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->flags = kReplaceIfExists | kPosixSemantics;
    info->root = nullptr;
    info->length = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::memcpy(info->name, target.data(), target.size() * sizeof(WCHAR));
    const HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool renamed =
        SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return renamed;
}

}  // namespace

void WindowsFileSystem::rename(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = widePath(from), wideTo = widePath(to);
    // Windows refuses a rename while a program has the target open in a way that forbids
    // it, as another run or a virus scanner does for a moment when it looks at the file:
    // the rename is tried again for a second before that counts as a failure (a file
    // held open for longer stays as it is).
    const auto inUse = [](DWORD error) {
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    };
    DWORD error = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The entry reaches the disk with the folder's next flush; the renamed file's own
        // bytes were flushed before.
        if (renameAsPosix(wideFrom, wideTo)) return;
        error = GetLastError();
        if (!inUse(error)) break;
        Sleep(20);
    }
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
        error != ERROR_CALL_NOT_IMPLEMENTED)
        failReplacing(error, wideTo, to);
    // No POSIX rename here (Windows before 10, FAT, Wine): this run's locks on the target
    // let go of it for the rename, under the guard of its name, and then lock the file
    // that the name holds afterwards.
    const std::vector<HeldLock*> locks = locksOn(to);
    const std::unique_ptr<FileLock> guard = locks.empty() ? nullptr : guardReplacing(to);
    for (HeldLock* lock : locks) lock->release();
    // One step that replaces the target, flushed to the disk before it returns.
    bool moved = false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        moved = MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        error = GetLastError();
        if (moved || !inUse(error)) break;
        Sleep(20);
    }
    for (HeldLock* lock : locks) lock->retake();
    if (!moved) failReplacing(error, wideTo, to);
}

void WindowsFileSystem::remove(const std::string& path) {
    const std::wstring wide = widePath(path);
    // A file deleted while open keeps its name until closed: this run's locks on it go,
    // under the guard of its name.
    const std::vector<HeldLock*> locks = locksOn(path);
    const std::unique_ptr<FileLock> guard = locks.empty() ? nullptr : guardReplacing(path);
    for (HeldLock* lock : locks) lock->release();
    if (!DeleteFileW(wide.c_str())) failReplacing(GetLastError(), wide, path);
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

bool WindowsFileSystem::names(const std::string& path, const FileLock& lock) {
    const auto* held = dynamic_cast<const HeldLock*>(&lock);
    FileIdentity named;
    return held != nullptr && held->handle != INVALID_HANDLE_VALUE && identityOf(path, named) &&
           named == held->identity;
}

std::unique_ptr<OutputFile> WindowsFileSystem::openAppendLocked(const std::string& path, const FileLock& lock) {
    const auto* held = dynamic_cast<const HeldLock*>(&lock);
    if (held == nullptr) return nullptr;
    const std::wstring wide = widePath(path);
    // Nothing is created and no link followed; the handle itself is compared.
    const HANDLE handle = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return nullptr;
        fail(error, path);
    }
    FileIdentity opened;
    if (!identityOf(handle, opened) || !(opened == held->identity)) {
        CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<WindowsOutput>(handle, path);
}

void WindowsFileSystem::link(const std::string& existing, const std::string& newName) {
    if (!CreateHardLinkW(widePath(newName).c_str(), widePath(existing).c_str(), nullptr)) fail(newName);
}

}  // namespace vx
