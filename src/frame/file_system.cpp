#include "frame/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/failure.h"

namespace vx {

namespace {

/// The message the user sees for a failed file operation.
std::string errorMessage(int error, const std::string& path) {
    switch (error) {
        case ENOENT: return "File not found: " + path;
        case EACCES:
        case EPERM: return "Permission denied: " + path;
        case EISDIR: return "Path/File access error: " + path + " is a directory";
        case ENOSPC: return "Disk full: " + path;
        case EROFS: return "Permission denied: " + path + " is on a read-only file system";
        case ELOOP: return "Path/File access error: " + path + " is a symbolic link";
        case EEXIST: return "File already exists: " + path;
        default: return "Device I/O error: " + path;
    }
}

[[noreturn]] void fail(const std::string& path) { throw RunFailure(errorMessage(errno, path)); }

class PosixInput : public InputFile {
public:
    PosixInput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixInput() override { ::close(fd_); }
    std::size_t read(char* data, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, data, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) fail(path_);
        }
    }
    std::uint64_t skip(std::uint64_t count) override {
        const off_t here = ::lseek(fd_, 0, SEEK_CUR);
        struct stat info {};
        if (here < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return InputFile::skip(count);
        const std::uint64_t left = info.st_size > here ? static_cast<std::uint64_t>(info.st_size - here) : 0;
        const std::uint64_t skipped = std::min(count, left);
        if (::lseek(fd_, static_cast<off_t>(skipped), SEEK_CUR) < 0) fail(path_);
        return skipped;
    }

private:
    int fd_;
    std::string path_;
};

class PosixOutput : public OutputFile {
public:
    PosixOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixOutput() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(path_);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void flush() override {
        if (::fsync(fd_) != 0) fail(path_);
    }
    void close() override {
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0) fail(path_);
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace

std::unique_ptr<InputFile> PosixFileSystem::openRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        fail(path);
    }
    return std::make_unique<PosixInput>(fd, path);
}

std::unique_ptr<OutputFile> PosixFileSystem::openAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fail(path);
    return std::make_unique<PosixOutput>(fd, path);
}

std::unique_ptr<OutputFile> PosixFileSystem::createNew(const std::string& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) fail(path);
    // The umask may have taken bits away; the caller asked for these.
    ::fchmod(fd, static_cast<mode_t>(mode));
    return std::make_unique<PosixOutput>(fd, path);
}

std::uint64_t PosixFileSystem::fileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail(path);
    return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFileSystem::exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

unsigned PosixFileSystem::permissions(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail(path);
    return static_cast<unsigned>(info.st_mode & 07777);
}

std::string PosixFileSystem::resolveLinks(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) fail(path);
    return resolved;
}

void PosixFileSystem::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail(to);
}

void PosixFileSystem::remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0) fail(path);
}

bool PosixFileSystem::sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void PosixFileSystem::syncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(path);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        errno = error;
        fail(path);
    }
}

}  // namespace vx
