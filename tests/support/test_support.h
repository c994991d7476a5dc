// Helpers shared by the tests: temporary directories, whole-file reading and
// writing, and running the real program as a user would.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/scripted_console.h"

namespace vx::test {

/// A fresh directory under the system's temporary directory, removed with its
/// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// A UTF-8 path as the system's (on Windows UTF-16, not the local code page).
std::filesystem::path systemPath(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
/// Makes link a symbolic link to target; false when the system refuses.
bool symbolicLink(const std::string& target, const std::string& link);
/// False where symbolic links cannot be made (Windows without the privilege, Wine):
/// tests about them are then not applicable.
bool symbolicLinksWork();
inline constexpr const char* kNoSymbolicLinks =
    "not applicable here: this system makes no symbolic links (Windows needs a privilege for them)";

/// Makes a directory the current one, where a run in this process keeps its scratch
/// files, and goes back when the object goes.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    explicit InDirectory(const TempDir& dir) : InDirectory(dir.path()) {}
    ~InDirectory() { std::filesystem::current_path(previous_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

/// The scripted console on a key script, keeping the failure it reports.
class FailureKeepingConsole : public ScriptedConsole {
public:
    explicit FailureKeepingConsole(const std::string& keys) : ScriptedConsole(parseKeyScript(keys)) {}
    void reportFailure(std::string_view message) override { failure = message; }
    std::string failure;
};

/// Permission checks do not hold for root: tests that need them run the part that
/// checks as this unprivileged user (nobody) when the suite runs as root.
inline constexpr unsigned kUnprivilegedId = 65534;
bool runningAsRoot();
/// Gives dir and everything in it to the unprivileged user (when running as root).
void handToUnprivilegedUser(const std::string& dir);
/// In a forked child: drops root for the unprivileged user (groups, group, user);
/// false when that fails. Does nothing for a process that is not root.
bool dropToUnprivilegedUser();
/// The program as the unprivileged user runs it. Running as root, a copy in a folder of
/// its own under the temporary directory: the build's own program may lie where that
/// user cannot reach it (a clone in root's home, mode 0700). The copy is made once a
/// test process, before any fork, and goes when the process ends. Otherwise the
/// build's own program.
const std::string& programForUnprivilegedUser();
/// Runs body as the unprivileged user when running as root: dir is handed to that user,
/// body runs in a forked child without root (its failures are reported there and fail
/// the calling test). Otherwise body runs as it is. body must not own resources that
/// outlive it (the child ends without running destructors).
void asUnprivilegedUser(const std::string& dir, const std::function<void()>& body);

/// Lines joined with CR LF, each line ended by one.
std::string crlf(const std::vector<std::string>& lines);

struct ProgramResult {
    int exitStatus = -1;  // the exit status, or 128 + signal
    std::string out;      // standard output
    std::string err;      // standard error
};

/// Runs the vortanex program with args in directory cwd, no standard input.
ProgramResult runVortanexProgram(const std::vector<std::string>& args, const std::string& cwd);

#ifdef _WIN32
/// Windows: starts "vortanex args" in cwd with no standard input and the output into
/// the two files; returns the process handle.
void* startVortanexProcess(const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& outPath, const std::string& errPath);
/// Windows: the exit code of a started process, which is ended with timedOutStatus
/// when it runs longer than the timeout; the handle is closed.
int waitForProcess(void* process, unsigned timeoutMilliseconds, int timedOutStatus);
#endif

/// Writes a key script to dir/keys.txt and runs "vortanex --keys keys.txt dataFile" there.
ProgramResult runWithKeys(const TempDir& dir, const std::string& keys, const std::string& dataFile);

}  // namespace vx::test
