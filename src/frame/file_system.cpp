/*
 * Turns POSIX calls into the file operations the run uses, with failures thrown as RunFailure
 * under a message picked from errno. Paths are opened into descriptors, and a small object owns
 * each one: an input, an output or a lock, whose destructor closes it. A file's identity is its
 * device and inode pair, compared on open descriptors where a path could be replaced between two
 * calls. Locking follows from that: tryLock ties a lock to the file the path still names, and
 * names and openAppendLocked later test a path against that same lock.
 */
#include "frame/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/failure.h"

namespace vx {

namespace {

/// The folder a path lies in, as the system names it (the path's own text when it
/// cannot be resolved).
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "data/a.txt" gives "data", "/a.txt" gives "/" (cutting at the slash would leave nothing),
    // and "a.txt" gives ".", the current folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    return ::realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

/// The message the user sees for a failed file operation: the system's own reason
/// for the ones without a message of the program's.
std::string errorMessage(int error, const std::string& path) {
    // error comes in by value because folderOf calls realpath, which may set errno itself.
    switch (error) {
        case ENOENT: return "File not found: " + path;
        case EACCES:
        case EPERM: return "Permission denied: " + path;
        case EISDIR: return "Path/File access error: " + path + " is a directory";
        case ENOSPC:
        case EDQUOT: return "Disk full: " + path + " (no room left in the folder " + folderOf(path) + ")";
        case EROFS: return "Permission denied: " + path + " is on a read-only file system";
        case ELOOP: return "Path/File access error: " + path + " is a symbolic link";
        case EEXIST: return "File already exists: " + path;
        case EIO:
        case EBADF: return "Device I/O error: " + path;
        default: return std::string(std::strerror(error)) + ": " + path;
    }
}

// Reads errno, so it must come straight after the failed call; where a close lies between, the
// caller saves errno first and puts it back.
[[noreturn]] void fail(const std::string& path) { throw RunFailure(errorMessage(errno, path)); }

// Never gives Missing, since a mode exists only for a file that was found. A symbolic link's own
// mode would come out as Other, so examine passes the mode of the link's target.
FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

// Works from the mode alone, not from errno, so callers may close the descriptor first.
[[noreturn]] void notRegular(const std::string& path, mode_t mode) {
    throw RunFailure("Path/File access error: " + path + " is " + fileKindText(kindOf(mode)) +
                     ", not a regular file");
}

/// Opens path without waiting (a FIFO would block an ordinary open until a writer
/// comes) and makes sure it is a regular file; the descriptor then blocks as usual.
int openRegular(const std::string& path, int flags, mode_t mode = 0) {
    // mode counts only when flags hold O_CREAT, and the umask still cuts it. O_NOCTTY keeps a
    // terminal named by mistake from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) fail(path);
    // The open descriptor is examined, not the path, so the file checked is the file returned even
    // if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, and fail needs the reason fstat gave.
        const int error = errno;
        ::close(fd);
        errno = error;
        fail(path);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        notRegular(path, info.st_mode);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Owns the descriptor that carries the flock. Closing it is what releases the lock, so no explicit
// unlock is needed.
class PosixLock : public FileLock {
public:
    explicit PosixLock(int fd) : fd_(fd) {}
    ~PosixLock() override { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

/// True when the descriptor and the lock are on the same file.
bool sameFileAsLock(int fd, const FileLock& lock) {
    // A lock of another FileLock type gives nullptr here and so counts as a different file. Both
    // device and inode are compared because inode numbers are unique only within one file system.
    const auto* held = dynamic_cast<const PosixLock*>(&lock);
    struct stat mine {}, locked {};
    return held != nullptr && ::fstat(fd, &mine) == 0 && ::fstat(held->fd(), &locked) == 0 &&
           mine.st_dev == locked.st_dev && mine.st_ino == locked.st_ino;
}

std::string ownerName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A user number without an entry, or a lookup that fails, still gets a name: 1000 becomes
    // "user 1000".
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return "user " + std::to_string(uid);
}

class PosixInput : public InputFile {
public:
    PosixInput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixInput() override { ::close(fd_); }
    std::size_t read(char* data, std::size_t size) override {
        // Loops only when a signal interrupted the call before any byte was read. A count smaller
        // than size is passed on as it is; only 0 means the end.
        for (;;) {
            const ssize_t n = ::read(fd_, data, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) fail(path_);
        }
    }
    std::uint64_t skip(std::uint64_t count) override {
        // Asks for the current position without moving; failure means the descriptor cannot seek,
        // and the bytes are then read and dropped instead.
        const off_t here = ::lseek(fd_, 0, SEEK_CUR);
        struct stat info {};
        if (here < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return skipByReading(*this, count);
        // lseek would move past the end without complaint, so the count is capped by what is left:
        // at position 90 of 100 bytes, skip(25) moves 10 and returns 10. A file cut shorter than
        // the position leaves 0, not a wrapped unsigned number.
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
        // A failed close goes unreported here, as a destructor must not throw; a caller that needs
        // to know calls close() first.
        if (fd_ >= 0) ::close(fd_);
    }
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            // The system may take fewer bytes than offered, so the rest is offered again until
            // nothing remains.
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
        // Cleared before the close, so that neither a second close() nor the destructor, which
        // also runs after fail throws, closes a number the system may have given to another file
        // by then.
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0) fail(path_);
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace

std::unique_ptr<InputFile> PosixFileSystem::openRead(const std::string& path) {
    return std::make_unique<PosixInput>(openRegular(path, O_RDONLY), path);
}

std::unique_ptr<OutputFile> PosixFileSystem::openAppend(const std::string& path) {
    // With O_NOFOLLOW a symbolic link at the path's last part fails with ELOOP, and O_APPEND puts
    // each write at the file's current end.
    return std::make_unique<PosixOutput>(openRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644),
                                         path);
}

std::unique_ptr<OutputFile> PosixFileSystem::createNew(const std::string& path, unsigned mode) {
    // O_EXCL makes the check and the creation one step: a name already taken, even by a link to
    // nothing, fails with EEXIST.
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
    // lstat looks at the name itself, so a link to nothing exists here although fileSize would
    // throw for it.
    return ::lstat(path.c_str(), &info) == 0;
}

unsigned PosixFileSystem::permissions(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail(path);
    // The mask drops the file type and keeps the set-user-ID, set-group-ID and sticky bits besides
    // the nine read, write and execute bits.
    return static_cast<unsigned>(info.st_mode & 07777);
}

std::string PosixFileSystem::resolveLinks(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath needs the whole path to exist, so a missing file throws here and is not returned
    // unchanged.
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
    // A path that cannot be examined makes the answer false, not an exception.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void PosixFileSystem::syncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(path);
    const int result = ::fsync(fd);
    // Saved before the close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        errno = error;
        fail(path);
    }
}

std::unique_ptr<FileLock> PosixFileSystem::tryLock(const std::string& path, bool create) {
    // flock belongs to the open file, not to the process: the data file is opened and
    // closed many times during a run, and a process lock (fcntl) would go with the
    // first of those closes.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt opens the path afresh, because a lock stays with the file that was opened,
        // not with the name.
        const int fd = openRegular(path, O_RDONLY | (create ? O_CREAT | O_NOFOLLOW : 0), 0644);
        auto lock = std::make_unique<PosixLock>(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // The lock object closes its descriptor on the way out of each attempt, so nothing
            // piles up over the retries.
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return nullptr;
            fail(path);
        }
        // Another run may have put a new file in the path's place (its rename) between
        // the open and the lock: then the lock is on a file nobody will use again.
        struct stat held {}, named {};
        // Must look at the path the way the open did: with create no link was followed, so lstat;
        // without it links were followed, so stat.
        const int namedResult = create ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named);
        if (::fstat(fd, &held) == 0 && namedResult == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return lock;
        // A name that has just vanished is worth another attempt: with create the open makes the
        // file anew, without it the open throws "File not found".
        if (namedResult != 0 && errno != ENOENT) fail(path);
    }
    throw RunFailure("Path/File access error: " + path + " keeps being replaced by another program");
}

FileFacts PosixFileSystem::examine(const std::string& path) {
    FileFacts facts;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // ENOTDIR means a folder in the path is really a file, so nothing can lie there. Both
        // cases return the defaults, with kind Missing.
        if (errno == ENOENT || errno == ENOTDIR) return facts;
        fail(path);
    }
    facts.symbolicLink = S_ISLNK(info.st_mode);
    // This stat overwrites info, so all facts below describe the link's target. For a link to
    // nothing, kind stays Missing while symbolicLink is true, which tells it from a name that is
    // absent.
    if (facts.symbolicLink && ::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return facts;  // a link to nothing
        fail(path);
    }
    facts.kind = kindOf(info.st_mode);
    facts.links = static_cast<std::uint64_t>(info.st_nlink);
    facts.size = static_cast<std::uint64_t>(info.st_size);
    // Widened to 64 bits before multiplying: 5 s and 20 ns give 5000000020.
    facts.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    facts.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    facts.device = static_cast<std::uint64_t>(info.st_dev);
    facts.inode = static_cast<std::uint64_t>(info.st_ino);
    facts.mode = static_cast<unsigned>(info.st_mode & 07777);
    // The effective user id, the one mayWrite also goes by.
    facts.ownedByUser = info.st_uid == ::geteuid();
    const auto known = std::find_if(owners_.begin(), owners_.end(),
                                    [&](const auto& owner) { return owner.first == info.st_uid; });
    if (known != owners_.end()) {
        facts.owner = known->second;
    } else {
        facts.owner = ownerName(info.st_uid);
        owners_.emplace_back(info.st_uid, facts.owner);
    }
    return facts;
}

bool PosixFileSystem::mayWrite(const std::string& path) {
    // The effective ids decide, as for the rename and the write themselves.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

void PosixFileSystem::keepOwner(const std::string& model, const std::string& path) {
    struct stat info {};
    // Without a model there is nothing to copy; this step never throws, so a file whose owner
    // cannot be kept is still usable.
    if (::stat(model.c_str(), &info) != 0) return;
    // Only root may give a file away; a user may still set a group of their own.
    if (::lchown(path.c_str(), info.st_uid, info.st_gid) != 0 &&
        ::lchown(path.c_str(), static_cast<uid_t>(-1), info.st_gid) != 0) {
        // Neither: the file keeps the ids this user gives it.
    }
}

void PosixFileSystem::makeDirectory(const std::string& path) {
    // The umask takes bits away from 0777.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) fail(path);
}

std::vector<std::string> PosixFileSystem::listDirectory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) fail(path);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Names come in the order the system gives them, unsorted.
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool PosixFileSystem::names(const std::string& path, const FileLock& lock) {
    const auto* held = dynamic_cast<const PosixLock*>(&lock);
    struct stat named {}, locked {};
    // lstat gives a symbolic link its own inode, so a link to the locked file does not count as
    // naming it.
    return held != nullptr && ::lstat(path.c_str(), &named) == 0 && ::fstat(held->fd(), &locked) == 0 &&
           named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
}

std::unique_ptr<OutputFile> PosixFileSystem::openAppendLocked(const std::string& path, const FileLock& lock) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // No file, a symbolic link, or a FIFO nobody reads: none can be the locked file, so these
        // are an answer and not a failure.
        if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return nullptr;
        fail(path);
    }
    // The descriptor itself is compared: what is written goes to the file checked.
    if (!sameFileAsLock(fd, lock)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixOutput>(fd, path);
}

void PosixFileSystem::link(const std::string& existing, const std::string& newName) {
    // An existing newName is not replaced, unlike with rename: it fails with EEXIST, reported
    // under newName.
    if (::link(existing.c_str(), newName.c_str()) != 0) fail(newName);
}

}  // namespace vx
