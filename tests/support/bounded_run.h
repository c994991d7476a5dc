// Running the real program with a bound on its time, and stopping it from outside:
// a run that hangs is ended by an alarm instead of stalling the test suite.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vx::test {

#ifdef _WIN32
/// A started program: its process and where its output goes.
struct StartedProgram {
    void* process = nullptr;
    std::string outPath, errPath;
    unsigned timeoutSeconds = 0;
};

// The exit codes a killed or timed-out program ends with here: the ones a shell on
// other systems shows for SIGKILL and SIGALRM.
inline constexpr int kKilled = 128 + 9;
inline constexpr int kTimedOut = 128 + 14;

/// Starts "vortanex args" in cwd with no standard input and output into outDir/out and
/// outDir/err; finishProgram ends it after timeoutSeconds. There is no root to give up
/// on Windows: unprivileged changes nothing.
inline StartedProgram startProgram(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& outDir, unsigned timeoutSeconds,
                                   bool unprivileged = false) {
    (void)unprivileged;
    StartedProgram started{nullptr, outDir + "/out", outDir + "/err", timeoutSeconds};
    started.process = startVortanexProcess(args, cwd, started.outPath, started.errPath);
    return started;
}

/// Waits for a started program: its exit status, kTimedOut when it ran too long.
inline ProgramResult finishProgram(const StartedProgram& started) {
    ProgramResult result;
    result.exitStatus = waitForProcess(started.process, started.timeoutSeconds * 1000u, kTimedOut);
    result.out = readFile(started.outPath);
    result.err = readFile(started.errPath);
    return result;
}

/// True once a started program has ended (it is left to finishProgram to collect).
bool programEnded(const StartedProgram& started);
/// Ends a started program at once (TerminateProcess, exit code kKilled).
void killProgram(const StartedProgram& started);
/// Holds a started program where it is (every thread suspended), and lets it go on.
bool pauseProgram(const StartedProgram& started);
void resumeProgram(const StartedProgram& started);

#else
/// A started program: its process and where its output goes.
struct StartedProgram {
    pid_t pid = -1;
    std::string outPath, errPath;
};

/// Starts "vortanex args" in cwd with no standard input and output into outDir/out and
/// outDir/err. An alarm, kept across exec, ends it after timeoutSeconds.
inline StartedProgram startProgram(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& outDir, unsigned timeoutSeconds,
                                   bool unprivileged = false) {
    StartedProgram started{-1, outDir + "/out", outDir + "/err"};
    // There before the fork: a program killed before it opens them still has output.
    writeFile(started.outPath, "");
    writeFile(started.errPath, "");
    std::vector<std::string> copies(args);
    std::string program = unprivileged ? programForUnprivilegedUser() : VORTANEX_BINARY;
    std::vector<char*> argv{program.data()};
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    started.pid = ::fork();
    if (started.pid < 0) throw std::runtime_error("fork failed");
    if (started.pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (unprivileged && !dropToUnprivilegedUser()) ::_exit(125);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::alarm(timeoutSeconds);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return started;
}

/// Waits for a started program; exit status, or 128 + signal (128 + SIGALRM: timed out).
inline ProgramResult finishProgram(const StartedProgram& started) {
    int status = 0;
    while (::waitpid(started.pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    ProgramResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(started.outPath);
    result.err = readFile(started.errPath);
    return result;
}

inline constexpr int kTimedOut = 128 + SIGALRM;
inline constexpr int kKilled = 128 + SIGKILL;

/// True once a started program has ended (it is left to finishProgram to collect).
inline bool programEnded(const StartedProgram& started) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == started.pid;
}

/// Kills a started program at once (SIGKILL).
inline void killProgram(const StartedProgram& started) { ::kill(started.pid, SIGKILL); }

/// Holds a started program where it is (SIGSTOP), and lets it go on (SIGCONT).
inline bool pauseProgram(const StartedProgram& started) { return ::kill(started.pid, SIGSTOP) == 0; }
inline void resumeProgram(const StartedProgram& started) { ::kill(started.pid, SIGCONT); }

#endif

/// Runs "vortanex --keys keys.txt dataFile" in dir with the key script, ended after
/// timeoutSeconds at the latest.
inline ProgramResult runKeysBounded(const TempDir& dir, const std::string& keys,
                                    const std::string& dataFile, unsigned timeoutSeconds = 60) {
    writeFile(dir.file("keys.txt"), keys);
    TempDir capture;
    return finishProgram(
        startProgram({"--keys", "keys.txt", dataFile}, dir.path(), capture.path(), timeoutSeconds));
}

/// The same run as the unprivileged user when the tests run as root (dir is handed to
/// that user first), so that permissions hold for it.
inline ProgramResult runKeysUnprivileged(const TempDir& dir, const std::string& keys, const std::string& dataFile,
                                         unsigned timeoutSeconds = 60) {
    writeFile(dir.file("keys.txt"), keys);
    handToUnprivilegedUser(dir.path());
    TempDir capture;
    return finishProgram(
        startProgram({"--keys", "keys.txt", dataFile}, dir.path(), capture.path(), timeoutSeconds, true));
}

/// For a failing comparison of two large files: the line where they first differ in
/// each, or "" when they are equal.
inline std::string firstDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    const auto lineAround = [at](const std::string& text) {
        const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t begin = start == std::string::npos ? 0 : start + 1;
        return text.substr(begin, std::min<std::size_t>(text.find('\n', at) - begin, 300));
    };
    return "first difference at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + "/" +
           std::to_string(actual.size()) + "\n  expected: " + lineAround(expected) + "\n  actual:   " +
           lineAround(actual);
}

}  // namespace vx::test
