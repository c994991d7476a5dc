/*
 * Gives tests scratch folders, whole-file access and runs of the real program in a child process,
 * once for Windows and once for POSIX. A run sends the child's standard output and error to files
 * in a TempDir, waits for it to end, then reads both back beside the exit status. On POSIX,
 * asUnprivilegedUser hands over a folder, forks, drops root in the child and turns a bad exit
 * status into a failure of the calling test. Windows adds calls that work on a process handle;
 * waitForProcess closes that handle, so it must come last.
 */
#include "support/test_support.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <random>

#include "frame/file_system.h"
#include "frame/unicode_windows.h"
#include "support/bounded_run.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vx::test {

#ifdef _WIN32
TempDir::TempDir() {
    // A new name under the temporary folder, taken by creating it.
    static std::mt19937_64 random(std::random_device{}() ^ GetCurrentProcessId());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = base / ("vortanex-test-" + std::to_string(random() % 1000000000));
        std::error_code error;
        // False means the name is taken or the folder could not be made. Only a real creation
        // counts, so two processes that draw the same number never share a folder.
        if (std::filesystem::create_directory(dir, error)) {
            // Forward slashes here match the one that file() puts before a name.
            path_ = dir.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortanex-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable string, and pattern then holds
    // the real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Give back write permission a test may have taken away, so everything can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        // On POSIX, removing a file needs write permission on its folder, not on the file, so
        // folders are enough. The iterator enters a folder only when it advances, after this step
        // has opened it up.
        if (entry.is_directory(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path systemPath(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return path;
#endif
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the bytes as given; in text mode Windows would write each LF as CR LF.
    std::ofstream out(systemPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(systemPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // An empty file sets the fail bit on text, which does no harm: str() still gives an empty
    // string.
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    // The link itself is looked at, so a link whose target is gone still exists. A status that
    // cannot be found out has the type none and counts as existing too.
    return std::filesystem::symlink_status(systemPath(path), ignored).type() != std::filesystem::file_type::not_found;
}

bool symbolicLink(const std::string& target, const std::string& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

bool symbolicLinksWork() {
    // Tried once per process and remembered. The target need not exist, as a link only stores its
    // text.
    static const bool work = [] {
        TempDir dir;
        return symbolicLink("target", dir.file("link"));
    }();
    return work;
}

#ifdef _WIN32
// Windows has no root whose rights go past permissions: the checks hold as they are.
bool runningAsRoot() { return false; }
void handToUnprivilegedUser(const std::string&) {}
bool dropToUnprivilegedUser() { return true; }
void asUnprivilegedUser(const std::string&, const std::function<void()>& body) { body(); }
const std::string& programForUnprivilegedUser() {
    static const std::string program = VORTANEX_BINARY;
    return program;
}
#else
bool runningAsRoot() { return ::geteuid() == 0; }

void handToUnprivilegedUser(const std::string& dir) {
    if (!runningAsRoot()) return;
    const auto give = [](const std::filesystem::path& path) {
        // lchown changes a link itself, so a link that points out of the folder does not give away
        // the file behind it.
        if (::lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
            throw std::runtime_error("cannot hand " + path.string() + " to the unprivileged user");
    };
    give(dir);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) give(entry.path());
}

bool dropToUnprivilegedUser() {
    if (!runningAsRoot()) return true;
    // The order matters: setgroups and setgid need root, so setuid comes last. Clearing the groups
    // first keeps root's extra groups from still opening files to the child.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0 &&
           ::geteuid() == kUnprivilegedId;
}

namespace {

/// A copy of the program that every user can run, removed by the process that made it.
class ReachableCopy {
public:
    ReachableCopy() : maker_(::getpid()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vortanex-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        path_ = folder_ + "/vortanex";
        std::filesystem::copy_file(VORTANEX_BINARY, path_);
        using std::filesystem::perms;
        const perms open = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                           perms::others_exec;
        // mkdtemp makes the folder with mode 0700, which would keep other users from reaching the
        // program inside. Both get 0755 instead.
        std::filesystem::permissions(folder_, open);
        std::filesystem::permissions(path_, open);
    }
    ~ReachableCopy() {
        // A forked child inherits this object. If it ended through exit(), it would otherwise
        // delete the copy its parent still uses.
        if (::getpid() != maker_) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;
    const std::string& path() const { return path_; }

private:
    pid_t maker_;
    std::string folder_, path_;
};

}  // namespace

const std::string& programForUnprivilegedUser() {
    static const std::string own = VORTANEX_BINARY;
    // A child that has dropped root gets the build's own path here, so take the path before the
    // fork.
    if (!runningAsRoot()) return own;
    static const ReachableCopy copy;
    return copy.path();
}

void asUnprivilegedUser(const std::string& dir, const std::function<void()>& body) {
    if (!runningAsRoot()) {
        body();
        return;
    }
    handToUnprivilegedUser(dir);
    // Text still in the buffer would be copied by fork and printed by both processes.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!dropToUnprivilegedUser()) ::_exit(3);
        // Failures in body are recorded in the child's memory only; the exit status carries them
        // to the parent.
        body();
        // _exit does not flush stdio, so the failure messages would be lost without this.
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as the unprivileged user failed (status " << status << ", 3: it could not drop root)";
}
#endif

std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

#ifdef _WIN32
namespace {

// The program's path made absolute at start-up, before any test changes the current
// folder (and with it, under Wine, perhaps the current drive).
const std::string kProgram = std::filesystem::absolute(VORTANEX_BINARY).string();

std::wstring wide(const std::string& text) {
    std::wstring result;
    if (!utf8ToWide(text, result)) throw std::runtime_error("not UTF-8: " + text);
    return result;
}

/// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
    // An empty argument needs quotes or it would vanish. Without blanks or quotes, backslashes
    // stand for themselves and need no change.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: each is doubled, and one more escapes the
        // quote. One backslash and a quote become 2 * 1 + 1 = 3 backslashes and the quote.
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled; a single one
    // would escape that quote.
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    const HANDLE handle = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return handle;
}

}  // namespace

void* startVortanexProcess(const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& outPath, const std::string& errPath) {
    // The child takes its argv[0] from the command line, so the program's name goes first.
    std::wstring commandLine = quoted(wide(kProgram));
    for (const auto& arg : args) commandLine += L" " + quoted(wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    const BOOL started = CreateProcessW(wide(kProgram).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, wide(cwd).c_str(), &startup, &process);
    // The child has its own inherited handles. Left open here, these would keep the output files
    // from being deleted with their folder.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) throw std::runtime_error("cannot start " + kProgram);
    CloseHandle(process.hThread);
    return process.hProcess;
}

int waitForProcess(void* process, unsigned timeoutMilliseconds, int timedOutStatus) {
    if (WaitForSingleObject(process, timeoutMilliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process, static_cast<UINT>(timedOutStatus));
        // TerminateProcess returns before the process is gone; this wait makes the exit code
        // final. A process that ended by itself just before keeps its own code.
        WaitForSingleObject(process, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

// A timeout of 0 only asks and never waits.
bool programEnded(const StartedProgram& started) { return WaitForSingleObject(started.process, 0) == WAIT_OBJECT_0; }

void killProgram(const StartedProgram& started) { TerminateProcess(started.process, kKilled); }

namespace {

/// Suspends or resumes every thread of a process.
bool eachThread(const StartedProgram& started, bool suspend) {
    const DWORD id = GetProcessId(started.process);
    // A thread snapshot covers the whole system whatever id is given, hence the check of the owner
    // below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool any = false;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != id) continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        // The thread may have ended since the snapshot was taken.
        if (thread == nullptr) continue;
        // The call stands before "|| any" so that it is made for each thread; the other way round,
        // the first success would skip the rest. -1 is the failure value.
        any = (suspend ? SuspendThread(thread) : ResumeThread(thread)) != static_cast<DWORD>(-1) || any;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return any;
}

}  // namespace

// Windows counts suspensions per thread, so two pauses need two resumes.
bool pauseProgram(const StartedProgram& started) { return eachThread(started, true); }

void resumeProgram(const StartedProgram& started) { eachThread(started, false); }

ProgramResult runVortanexProgram(const std::vector<std::string>& args, const std::string& cwd) {
    TempDir capture;
    const std::string outPath = capture.file("out"), errPath = capture.file("err");
    ProgramResult result;
    // INFINITE never times out, so the 0 is not used as a status.
    result.exitStatus = waitForProcess(startVortanexProcess(args, cwd, outPath, errPath), INFINITE, 0);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}
#else
ProgramResult runVortanexProgram(const std::vector<std::string>& args, const std::string& cwd) {
    // Output goes to files, so a chatty run cannot fill a pipe and stall.
    TempDir capture;
    const std::string outPath = capture.file("out"), errPath = capture.file("err");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // 126 means the folder could not be entered, 127 below that the program could not be
        // started. Both reach the caller as ordinary exit statuses.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        std::string program = VORTANEX_BINARY;
        argv.push_back(program.data());
        // execv wants pointers to writable text. All copies exist before the first pointer is
        // taken, so none of them moves.
        std::vector<std::string> copies(args);
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramResult result;
    // A run ended by SIGTERM, signal 15, gives 128 + 15 = 143.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}
#endif

ProgramResult runWithKeys(const TempDir& dir, const std::string& keys, const std::string& dataFile) {
    // The run's current folder is dir, so the bare name finds this file. A second call in the same
    // folder replaces the script.
    writeFile(dir.file("keys.txt"), keys);
    return runVortanexProgram({"--keys", "keys.txt", dataFile}, dir.path());
}

}  // namespace vx::test
