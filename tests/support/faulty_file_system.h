// A FileSystem that passes every call on to another one and can make a chosen call
// fail, or give a reader other content than the disk holds: the seam through which
// the tests inject faults into any file operation of a run.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/file_system.h"

namespace vx::test {

/// The operations that can be counted and failed.
enum class FileOp {
    OpenRead, Read, OpenAppend, CreateNew, Write, Flush, Close,
    Rename, Remove, SyncDirectory, FileSize, Permissions, ResolveLinks,
};
inline constexpr int kFileOpCount = 13;

/// Every operation, in declaration order (for tables of cases).
std::vector<FileOp> allFileOps();
/// The operation's name as the test messages show it ("openRead", "write", ...).
const char* fileOpName(FileOp op);

/// How a failed call behaves. A failed write first writes half of its bytes (a short
/// write, as a full disk gives), a failed close still closes; every other failed call
/// changes nothing. All throw RunFailure(message).
class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& inner);
    ~FaultyFileSystem() override;

    /// The nth call (from 1) of op from now on throws RunFailure(message); path, when
    /// not empty, counts only the calls on that path (the file's path for read, write,
    /// flush and close; the target for rename).
    void failCall(FileOp op, int nth, std::string message = "Device I/O error",
                  std::string path = "");
    /// Every call of op on path from the nth on (from 1) fails: a lasting fault.
    void failFrom(FileOp op, int nth, std::string message, std::string path = "");
    /// From the nth openRead of path on (from 1), the reader gets bytes instead of the
    /// file's content; the disk is not touched.
    void changeContent(const std::string& path, int nth, std::string bytes);
    /// Forgets all faults and content changes; counts go on.
    void clearFaults();

    /// Calls of op since construction or resetCounts (failed ones included).
    int calls(FileOp op) const;
    /// Calls of op on path.
    int calls(FileOp op, const std::string& path) const;
    void resetCounts();
    /// How many calls have been made to fail.
    int faultsInjected() const { return faultsInjected_; }
    /// "op path" of every call, in order: what a failing test prints.
    const std::vector<std::string>& callLog() const { return log_; }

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

    /// Counts a call of op on path; returns the failure message when this call is to
    /// fail (the open files report their reads, writes, flushes and closes here).
    std::optional<std::string> count(FileOp op, const std::string& path);

private:
    struct Fault {
        FileOp op;
        int nth;
        bool lasting;
        std::string message;
        std::string path;
    };
    struct ContentChange {
        int nth;
        std::string bytes;
    };

    FileSystem& inner_;
    std::vector<Fault> faults_;
    std::map<std::string, ContentChange> changes_;
    std::array<int, kFileOpCount> counts_{};
    std::map<std::pair<int, std::string>, int> pathCounts_;
    std::vector<std::string> log_;
    int faultsInjected_ = 0;
};

}  // namespace vx::test
