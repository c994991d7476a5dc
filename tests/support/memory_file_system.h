// The file systems of the tests, the benchmarks and the fuzzer: files held in memory,
// and one set of faults that can be injected into it or into any other file system
// (the disk included): a chosen call failed, or the run stopped dead at it (in the
// process, or by ending the process); reads handed out a few bytes at a time; a
// reader given other bytes than the file holds; a disk that fills up; memory that
// runs out; syncs that are acknowledged and not done. Every call is counted, so a
// test can first count the calls of a clean run and then fail or stop each of them
// in turn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    /// The nth call of op (on path) from now on throws std::bad_alloc, as when memory
    /// runs out in it; it changes nothing.
    void exhaustMemoryAt(FileOp op, int nth, std::string path = "");
    /// The nth call of op (on path) from now on stops the run dead: it throws Killed
    /// without being carried out, and so does every call after it.
    void killAt(FileOp op, int nth, std::string path = "");
    /// The nth step from now on stops the run dead, a step being any call of the file
    /// system (the uncounted ones included) or of a file open through it (a read, a
    /// skip, a write, a flush, a close).
    void killAtStep(int nth);
    /// From now on a kill ends the process at once with status (no handler, no
    /// clean-up, no buffered output written; the system lets go of its locks), as
    /// SIGKILL would: for a run in a child process of the test.
    void endProcessOnKill(int status) { exitStatus_ = status; }
    /// From now on the disk has room for bytes more bytes in all: a write that does
    /// not fit writes the part that does and fails as a full disk fails.
    void limitRoom(std::uint64_t bytes) { room_ = bytes; }
    /// syncs false: flush and syncDirectory are counted but not passed on, as by a disk
    /// that acknowledges a sync it does not do (a merge timed without the wait for
    /// the disk).
    void passSyncs(bool syncs) { syncs_ = syncs; }
    /// Before every call of op from now on, act runs with the path the call is counted
    /// on (the target for rename): what another program does at that moment.
    void actBefore(FileOp op, std::function<void(const std::string& path)> act);
    /// From the nth openRead of path on (from 1), the reader gets bytes instead of the
    /// file's content; the file itself is not touched.
    void changeContent(const std::string& path, int nth, std::string bytes);
    /// Every read from now on hands out at most bytes bytes (0: as many as asked).
    void limitReads(std::size_t bytes) { readLimit_ = bytes; }
    /// Forgets all faults, content changes, read and room limits, and brings a stopped
    /// run's files back to use; counts go on.
    void clearFaults();

    /// Calls of op since construction or resetCounts (failed ones included).
    int calls(FileOp op) const;
    /// Bytes handed out by reads since construction or resetCounts (skipped ones not).
    std::uint64_t bytesRead() const { return bytesRead_; }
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
    /// Takes bytes handed out by a read into the count.
    void countRead(std::size_t bytes) { bytesRead_ += bytes; }
    /// How many of size bytes the disk has room for; takes them from the room left.
    std::size_t takeRoom(std::size_t size);
    /// True when syncs are passed on.
    bool passesSyncs() const { return syncs_; }

private:
    enum class Kind { Once, Lasting, Kill, OutOfMemory };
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
    /// One step of the run: throws Killed when a kill has stopped the run or stops it
    /// here.
    void step(const char* what, const std::string& path);
    /// Stops the run at the call where.
    [[noreturn]] void kill(std::string where);

    FileSystem& inner_;
    std::vector<Fault> faults_;
    std::map<std::string, ContentChange> changes_;
    std::map<FileOp, std::function<void(const std::string&)>> acts_;
    std::array<int, kFileOpCount> counts_{};
    std::map<std::pair<int, std::string>, int> pathCounts_;
    std::vector<std::pair<FileOp, std::string>> calls_;
    std::vector<std::string> log_;
    std::size_t readLimit_ = 0;
    std::optional<std::uint64_t> room_;
    std::uint64_t bytesRead_ = 0;
    std::int64_t steps_ = 0, killStep_ = 0;
    std::optional<int> exitStatus_;
    int faultsInjected_ = 0;
    bool syncs_ = true;
    bool killed_ = false;
};

namespace detail {

/// The user the files held in memory belong to unless a test says otherwise.
inline constexpr const char* kMemoryUser = "me";

/// One file or folder held in memory: its bytes and permission bits, shared with the
/// files open on it so that a rename over it or its deletion leaves them reading it,
/// as on a disk.
struct MemoryNode {
    std::string bytes;
    unsigned mode = 0644;
    bool folder = false;
    std::string owner = kMemoryUser;
    std::uint64_t writes = 0;  // stands for its modification and change times
    bool locked = false;       // a FileLock is held on it
};

/// Files and folders by path, with the disk's rules and messages and no faults of its
/// own. The files and folders belong to kMemoryUser unless given another owner, and
/// the permission bits hold as for an ordinary user: the owner's bits for the owner,
/// the others' bits for everyone else.
class MemoryStore : public FileSystem {
public:
    MemoryStore();
    std::map<std::string, std::shared_ptr<MemoryNode>> files;
    std::map<std::string, std::shared_ptr<MemoryNode>> folders;  // "." is always one
    int openHandles = 0;

    /// The folder path (and the folders above it) made when missing, outside the
    /// file-system calls.
    void putFolders(const std::string& path, unsigned mode = 0755);

    std::unique_ptr<InputFile> openRead(const std::string& path) override;
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override;
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) override;
    std::uint64_t fileSize(const std::string& path) override;
    bool exists(const std::string& path) override;
    unsigned permissions(const std::string& path) override;
    /// Paths name files as they are given (there are no symbolic links here).
    std::string resolveLinks(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    void remove(const std::string& path) override;
    void syncDirectory(const std::string& path) override;
    bool sameFile(const std::string& a, const std::string& b) override;
    /// A lock is on its file, not its name: it keeps every other lock on that file out
    /// until it goes, and a file put in its place is not locked by it.
    std::unique_ptr<FileLock> tryLock(const std::string& path, bool create) override;
    FileFacts examine(const std::string& path) override;
    bool mayWrite(const std::string& path) override;
    void keepOwner(const std::string& model, const std::string& path) override;
    /// The names of the files and folders right in the folder path.
    std::vector<std::string> listDirectory(const std::string& path) override;
    bool names(const std::string& path, const FileLock& lock) override;
    std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) override;
    void link(const std::string& existing, const std::string& newName) override;
    void makeDirectory(const std::string& path) override;

private:
    /// True when a file or folder lies right in folder.
    bool holdsAnything(const std::string& folder) const;
    /// The file or folder at path; nullptr when there is none.
    std::shared_ptr<MemoryNode> find(const std::string& path) const;
    /// The file at path; throws "File not found: <named>" when there is none, and
    /// refuses a folder as the disk does for the operation (what its message says).
    std::shared_ptr<MemoryNode> file(const std::string& path, const std::string& named, const char* asFolder);
    /// Throws unless this user may make and take away names in the folder of path.
    void changeableFolderOf(const std::string& path, const std::string& named);
    /// A new empty file at path, in a folder that must be there and be writable.
    std::shared_ptr<MemoryNode> makeFile(const std::string& path, unsigned mode);
};

/// Holds the store ahead of the FaultyFileSystem base that uses it.
struct MemoryStoreHolder {
    MemoryStore store;
};

}  // namespace detail

/// Files and folders held in memory, with every fault of FaultyFileSystem. A file
/// open for reading sees what is appended to it and keeps its bytes when it is
/// renamed over or deleted; writing to a closed file fails; locks exclude each other;
/// paths name files as they are given (no symbolic links). The failures carry the
/// disk's messages.
class MemoryFileSystem : private detail::MemoryStoreHolder, public FaultyFileSystem {
public:
    MemoryFileSystem() : FaultyFileSystem(store) {}
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    /// Puts a file in place (replacing one of that path, its folders made when
    /// missing), outside the counted calls.
    void put(const std::string& path, std::string bytes, unsigned mode = 0644);
    /// Puts a folder in place (and the folders above it), outside the counted calls.
    void putFolder(const std::string& path, unsigned mode = 0755) { store.putFolders(path, mode); }
    /// Gives the file or folder at path another owner (kMemoryUser is the user's own).
    void setOwner(const std::string& path, const std::string& owner);
    /// The bytes of the file at path; nullptr when there is none.
    const std::string* content(const std::string& path) const;
    /// The bytes of the file at path; empty when there is none.
    std::string text(const std::string& path) const;
    /// The paths of all files, in order (folders not among them).
    std::vector<std::string> paths() const;
    /// True when a lock is held on the file at path.
    bool locked(const std::string& path) const;
    /// Files opened and neither closed nor destroyed yet.
    int openHandles() const { return store.openHandles; }
};

}  // namespace vx::test
