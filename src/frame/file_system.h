// File access behind one small interface, so tests can inject faults into any
// operation of the run. The real implementation is PosixFileSystem; every failure
// is a RunFailure carrying the message the user sees.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vx {

/// A file open for reading, read in blocks (never a character at a time).
class InputFile {
public:
    virtual ~InputFile() = default;
    /// Fills up to size bytes; returns how many, 0 at the end of the file.
    virtual std::size_t read(char* data, std::size_t size) = 0;
    /// Passes over up to count bytes; returns how many there were. Reads and drops
    /// them unless the file can seek.
    virtual std::uint64_t skip(std::uint64_t count) {
        char block[65536];
        std::uint64_t skipped = 0;
        while (skipped < count) {
            const std::size_t n = read(block, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, count - skipped)));
            if (n == 0) break;
            skipped += n;
        }
        return skipped;
    }
};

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
    /// Throws "File not found: PATH", "Path/File access error: ...", ... when it cannot be opened.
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
    virtual bool sameFile(const std::string& a, const std::string& b) {
        return exists(a) && exists(b) && resolveLinks(a) == resolveLinks(b);
    }
};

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
};

}  // namespace vx
