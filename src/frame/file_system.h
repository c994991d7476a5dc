// File access behind one small interface, so tests can inject faults into any
// operation of the run. The real implementation is PosixFileSystem; every failure
// is a RunFailure carrying the message the user sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

/// An advisory lock on one file, held while the object lives (and dropped by the
/// system when the process ends, however it ends).
class FileLock {
public:
    /// Only a file system makes locks: a lock on nothing cannot be made.
    virtual ~FileLock() = 0;
};

inline FileLock::~FileLock() = default;

/// What a path names, links followed.
enum class FileKind { Missing, Regular, Directory, Fifo, Device, Socket, Other };

struct FileFacts {
    FileKind kind = FileKind::Missing;
    std::uint64_t links = 0;      // names the file has (hard links)
    bool symbolicLink = false;    // the path itself is a symbolic link
    // Of the file finally named (links followed):
    std::uint64_t size = 0;
    std::int64_t modified = 0, changed = 0;  // modification and change time, in nanoseconds
    std::uint64_t device = 0, inode = 0;     // which file it is (0 where not known)
    unsigned mode = 0644;                    // permission bits
    bool ownedByUser = true;                 // owned by the user this process runs as
    std::string owner;                       // the owner's name (its number when it has none)

    /// True when both facts show the same file with the same size and times: nothing
    /// was written to it, and no file was put in its place, between the two.
    bool sameState(const FileFacts& other) const {
        return kind == other.kind && size == other.size && modified == other.modified &&
               changed == other.changed && device == other.device && inode == other.inode;
    }
};

/// How a kind of file is named in messages ("a FIFO", "a directory", ...).
const char* fileKindText(FileKind kind);

/// A file open for reading, read in blocks (never a character at a time).
class InputFile {
public:
    virtual ~InputFile() = default;
    /// Fills up to size bytes; returns how many, 0 at the end of the file.
    virtual std::size_t read(char* data, std::size_t size) = 0;
    /// Passes over up to count bytes; returns how many there were (fewer only at the
    /// end of the file).
    virtual std::uint64_t skip(std::uint64_t count) = 0;
};

/// Skips by reading and dropping the bytes: for a file that cannot seek, or one whose
/// every byte must pass through read.
std::uint64_t skipByReading(InputFile& file, std::uint64_t count);

/// A file open for writing or appending.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual void write(std::string_view bytes) = 0;
    /// Forces what was written onto the disk (fsync).
    virtual void flush() = 0;
    /// Closes the file; a failure to close is reported like a failed write.
    virtual void close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    /// Throws "File not found: PATH", "Path/File access error: ...", ... when it cannot
    /// be opened; a path that names no regular file (a FIFO, a device, a directory) is
    /// refused without waiting on it.
    virtual std::unique_ptr<InputFile> openRead(const std::string& path) = 0;
    /// Opens for appending, creating the file when missing (never through a symbolic link).
    virtual std::unique_ptr<OutputFile> openAppend(const std::string& path) = 0;
    /// Creates a new file that must not exist yet (O_EXCL, no symbolic link followed),
    /// with the given permission bits.
    virtual std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) = 0;
    /// Length in bytes; throws when the file cannot be examined.
    virtual std::uint64_t fileSize(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    /// Permission bits of the file (after following links).
    virtual unsigned permissions(const std::string& path) = 0;
    /// The file a path finally names, symbolic links followed (the path itself when none).
    virtual std::string resolveLinks(const std::string& path) = 0;
    /// Atomically puts from in place of to (same directory).
    virtual void rename(const std::string& from, const std::string& to) = 0;
    /// Deletes a file; throws when it cannot.
    virtual void remove(const std::string& path) = 0;
    /// Forces a directory's entries (after a rename) onto the disk.
    virtual void syncDirectory(const std::string& path) = 0;
    /// True when both paths exist and name the same file (links followed).
    virtual bool sameFile(const std::string& a, const std::string& b) = 0;
    /// Takes an exclusive lock on the file path names, without waiting: nullptr when
    /// another holds it. With create, a missing file is first created empty (no
    /// symbolic link followed). The lock is on the file the path names once the lock
    /// is held: a file replaced under the path meanwhile is not the one locked.
    virtual std::unique_ptr<FileLock> tryLock(const std::string& path, bool create) = 0;
    /// Kind and link count of what path names.
    virtual FileFacts examine(const std::string& path) = 0;
    /// True when this process may write the file or directory (its write permission,
    /// the file system not read-only).
    virtual bool mayWrite(const std::string& path) = 0;
    /// Gives path the owner and group of model, as far as this process may (on Windows:
    /// its hidden and system attributes).
    virtual void keepOwner(const std::string& model, const std::string& path) = 0;
    /// The names in a directory (without "." and ".."); throws when it cannot be read.
    virtual std::vector<std::string> listDirectory(const std::string& path) = 0;
    /// True when path (no symbolic link followed) names the very file lock is on.
    virtual bool names(const std::string& path, const FileLock& lock) = 0;
    /// Opens path for appending only when it names the file lock is on (no symbolic
    /// link followed, nothing created): the bytes written go to that file and no
    /// other. nullptr when path names another file or none.
    virtual std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) = 0;
    /// Gives the file existing a second name, newName, which must not exist yet (a hard
    /// link, same directory; no symbolic link followed).
    virtual void link(const std::string& existing, const std::string& newName) = 0;
    /// Makes the directory path; a name already there (of any kind) is left as it is,
    /// for the caller to examine. Throws when it cannot be made.
    virtual void makeDirectory(const std::string& path) = 0;
};

/// The whole content of a file, read through the file system.
std::string readWholeFile(FileSystem& files, const std::string& path);

/// Creates a new file named prefix followed by 16 random hexadecimal digits, which no
/// other file has (created exclusively, a taken name tried again). Returns the file;
/// path receives its name.
std::unique_ptr<OutputFile> createUnique(FileSystem& files, const std::string& prefix, unsigned mode,
                                         std::string& path);

/// True when name is prefix followed by exactly the 16 hexadecimal digits of createUnique.
bool isUniqueName(const std::string& name, const std::string& prefix);

/// The real file system (POSIX).
class PosixFileSystem : public FileSystem {
public:
    std::unique_ptr<InputFile> openRead(const std::string& path) override;
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override;
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) override;
    std::uint64_t fileSize(const std::string& path) override;
    bool exists(const std::string& path) override;
    unsigned permissions(const std::string& path) override;
    std::string resolveLinks(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    void remove(const std::string& path) override;
    void syncDirectory(const std::string& path) override;
    bool sameFile(const std::string& a, const std::string& b) override;
    std::unique_ptr<FileLock> tryLock(const std::string& path, bool create) override;
    FileFacts examine(const std::string& path) override;
    bool mayWrite(const std::string& path) override;
    void keepOwner(const std::string& model, const std::string& path) override;
    std::vector<std::string> listDirectory(const std::string& path) override;
    bool names(const std::string& path, const FileLock& lock) override;
    std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) override;
    void link(const std::string& existing, const std::string& newName) override;
    void makeDirectory(const std::string& path) override;

private:
    // The owners' names by user number, each looked up once (a lookup reads the user
    // database: examine is called at every G).
    std::vector<std::pair<std::uint64_t, std::string>> owners_;
};

#ifdef _WIN32
/// The real file system (Windows): UTF-8 names, UTF-16 to the system, no text mode.
class WindowsFileSystem : public FileSystem {
public:
    std::unique_ptr<InputFile> openRead(const std::string& path) override;
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override;
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) override;
    std::uint64_t fileSize(const std::string& path) override;
    bool exists(const std::string& path) override;
    unsigned permissions(const std::string& path) override;
    std::string resolveLinks(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    void remove(const std::string& path) override;
    void syncDirectory(const std::string& path) override;
    bool sameFile(const std::string& a, const std::string& b) override;
    std::unique_ptr<FileLock> tryLock(const std::string& path, bool create) override;
    FileFacts examine(const std::string& path) override;
    bool mayWrite(const std::string& path) override;
    void keepOwner(const std::string& model, const std::string& path) override;
    std::vector<std::string> listDirectory(const std::string& path) override;
    bool names(const std::string& path, const FileLock& lock) override;
    std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) override;
    void link(const std::string& existing, const std::string& newName) override;
    void makeDirectory(const std::string& path) override;

    /// Stands, while it lives, for a run that replaces or deletes the file path names
    /// after letting go of its lock on it (where Windows renames nothing over an open
    /// file): tryLock on that name by another process gives nullptr meanwhile. It goes
    /// with the process, however that ends.
    static std::unique_ptr<FileLock> guardReplacing(const std::string& path);

private:
    // The locks this file system holds: Windows renames nothing over an open file, so
    // a rename or a deletion of a locked file lets go of it for that moment.
    // The list is shared with the locks, which may outlive this object.
    struct HeldLock;
    std::vector<HeldLock*> locksOn(const std::string& path);
    std::shared_ptr<std::vector<HeldLock*>> held_ = std::make_shared<std::vector<HeldLock*>>();
};
/// The file system of the machine the program runs on.
using NativeFileSystem = WindowsFileSystem;
#else
using NativeFileSystem = PosixFileSystem;
#endif

}  // namespace vx
