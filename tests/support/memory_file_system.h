// The file systems of the tests, the benchmarks and the fuzzer: files held in memory,
// and one set of faults that can be injected into it or into any other file system
// (the disk included): a chosen call failed, or the run stopped dead at it; reads
// handed out a few bytes at a time; a reader given other bytes than the file holds.
// Every call is counted, so a test can first count the calls of a clean run and
// then fail or stop each of them in turn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/file_system.h"

namespace vx::test {

/// The operations that can be counted, failed and stopped at.
enum class FileOp {
    OpenRead, Read, OpenAppend, CreateNew, Write, Flush, Close,
    Rename, Remove, SyncDirectory, FileSize, Permissions, ResolveLinks, Link,
};
inline constexpr int kFileOpCount = 14;

/// Every operation, in declaration order (for tables of cases).
std::vector<FileOp> allFileOps();
/// The operation's name as the test messages show it ("openRead", "write", ...).
const char* fileOpName(FileOp op);

/// Thrown where the run is stopped dead (as SIGKILL stops a process) and at every
/// call after it, so that nothing the run would still do reaches the files. Neither
/// a RunFailure nor a std::exception: no handler of the run takes it for a failure.
struct Killed {
    std::string where;  // "op path" of the call the run was stopped at
};

/// A file open for reading over bytes of its own, handed out at most block bytes a
/// read (so a reader's buffer can end between any two characters).
std::unique_ptr<InputFile> memoryInput(std::string bytes,
                                       std::size_t block = std::numeric_limits<std::size_t>::max());

/// Passes every call on to another file system and injects the faults asked for.
/// A failed write first writes half of its bytes (a short write, as a full disk
/// gives), a failed close still closes; every other failed call changes nothing.
/// Failures throw RunFailure(message).
class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner);
    ~FaultyFileSystem() override;

    /// The nth call (from 1) of op from now on throws RunFailure(message); path, when
    /// not empty, counts only the calls on that path (the file's path for read, write,
    /// flush and close; the target for rename).
    void failCall(FileOp op, int nth, std::string message = "Device I/O error",
                  std::string path = "");
    /// Every call of op (on path) from the nth on (from 1) fails: a lasting fault.
    void failFrom(FileOp op, int nth, std::string message, std::string path = "");
    /// The nth call of op (on path) from now on stops the run dead: it throws Killed
    /// without being carried out, and so does every call after it.
    void killAt(FileOp op, int nth, std::string path = "");
    /// From the nth openRead of path on (from 1), the reader gets bytes instead of the
    /// file's content; the file itself is not touched.
    void changeContent(const std::string& path, int nth, std::string bytes);
    /// Every read from now on hands out at most bytes bytes (0: as many as asked).
    void limitReads(std::size_t bytes) { readLimit_ = bytes; }
    /// Forgets all faults, content changes and read limits, and brings a stopped run's
    /// files back to use; counts go on.
    void clearFaults();

    /// Calls of op since construction or resetCounts (failed ones included).
    int calls(FileOp op) const;
    /// Calls of op on path.
    int calls(FileOp op, const std::string& path) const;
    void resetCounts();
    /// How many calls have been made to fail or stopped at.
    int faultsInjected() const { return faultsInjected_; }
    /// True once a killAt has stopped the run.
    bool killed() const { return killed_; }
    /// "op path" of every call, in order: what a failing test prints.
    const std::vector<std::string>& callLog() const { return log_; }
    /// The paths of the calls of op, in order.
    std::vector<std::string> callPaths(FileOp op) const;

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
    // Passed on uncounted, so that the inner file system's locks and checks hold.
    std::unique_ptr<FileLock> tryLock(const std::string& path, bool create) override;
    FileFacts examine(const std::string& path) override;
    bool mayWrite(const std::string& path) override;
    void keepOwner(const std::string& model, const std::string& path) override;
    std::vector<std::string> listDirectory(const std::string& path) override;
    bool names(const std::string& path, const FileLock& lock) override;
    /// Counted as an openAppend.
    std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) override;
    void link(const std::string& existing, const std::string& newName) override;
    void makeDirectory(const std::string& path) override;

    /// Counts a call of op on path; returns the failure message when this call is to
    /// fail, throws Killed when the run is to stop here (the open files report their
    /// reads, writes, flushes and closes here).
    std::optional<std::string> count(FileOp op, const std::string& path);
    /// The most bytes a read may hand out (0: no limit).
    std::size_t readLimit() const { return readLimit_; }

private:
    enum class Kind { Once, Lasting, Kill };
    struct Fault {
        FileOp op;
        int nth;
        Kind kind;
        std::string message;
        std::string path;
    };
    struct ContentChange {
        int nth;
        std::string bytes;
    };
    void addFault(FileOp op, int nth, Kind kind, std::string message, std::string path);
    /// Throws Killed when a kill has stopped the run.
    void refuseWhenKilled(const char* what, const std::string& path);

    FileSystem& inner_;
    std::vector<Fault> faults_;
    std::map<std::string, ContentChange> changes_;
    std::array<int, kFileOpCount> counts_{};
    std::map<std::pair<int, std::string>, int> pathCounts_;
    std::vector<std::pair<FileOp, std::string>> calls_;
    std::vector<std::string> log_;
    std::size_t readLimit_ = 0;
    int faultsInjected_ = 0;
    bool killed_ = false;
};

namespace detail {

/// One file held in memory: its bytes and permission bits, shared with the files open
/// on it so that a rename over it or its deletion leaves them reading it, as on a disk.
struct MemoryNode {
    std::string bytes;
    unsigned mode = 0644;
    std::uint64_t writes = 0;  // stands for its modification and change times
};

/// Files by path, with the disk's rules and messages and no faults of its own.
class MemoryStore : public FileSystem {
public:
    std::map<std::string, std::shared_ptr<MemoryNode>> files;
    int openHandles = 0;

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
    /// The names of the paths in the folder path: "." holds the paths without a "/".
    std::vector<std::string> listDirectory(const std::string& path) override;
    /// A lock knows its file, so that one put in its place is told apart; it keeps no
    /// other holder out (one process owns every file here).
    std::unique_ptr<FileLock> tryLock(const std::string& path, bool create) override;
    FileFacts examine(const std::string& path) override;
    bool names(const std::string& path, const FileLock& lock) override;
    std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) override;
    void link(const std::string& existing, const std::string& newName) override;

private:
    /// The file at path; throws "File not found: <named>" when there is none.
    std::shared_ptr<MemoryNode> node(const std::string& path, const std::string& named);
};

/// Holds the store ahead of the FaultyFileSystem base that uses it.
struct MemoryStoreHolder {
    MemoryStore store;
};

}  // namespace detail

/// Files held in memory, with every fault of FaultyFileSystem. A file open for
/// reading sees what is appended to it and keeps its bytes when it is renamed over or
/// deleted; writing to a closed file fails; paths name files as they are given (no
/// directories, no links). The failures carry the disk's messages.
class MemoryFileSystem : private detail::MemoryStoreHolder, public FaultyFileSystem {
public:
    MemoryFileSystem() : FaultyFileSystem(store) {}
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    /// Puts a file in place (replacing one of that path), outside the counted calls.
    void put(const std::string& path, std::string bytes, unsigned mode = 0644);
    /// The bytes of the file at path; nullptr when there is none.
    const std::string* content(const std::string& path) const;
    /// The bytes of the file at path; empty when there is none.
    std::string text(const std::string& path) const;
    /// The paths of all files, in order.
    std::vector<std::string> paths() const;
    /// Files opened and neither closed nor destroyed yet.
    int openHandles() const { return store.openHandles; }
};

}  // namespace vx::test
