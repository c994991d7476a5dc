/*
 * Runs a child program to its end while timing it, and reads facts about the current process from
 * /proc. For a run, the child's redirections are queued first, then it is spawned, its captured
 * output is read to the end, and only then is it waited for and its wait status folded into one
 * number. The remaining functions stand alone and share no state.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace vx::bench {

namespace {

/// Releases a spawn's file actions however the function is left.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Follows the shell's convention: a child killed by signal 9 gives 137, one that exits with 3
// gives 3.
int exitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& cwd, bool captureOut,
                      bool showErrors) {
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which must stay unchanged until the spawn returns.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    // Close-on-exec keeps both original ends out of the child; the copy made by dup2 onto 1 does
    // not inherit the flag.
    if (captureOut && ::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOut)
        posix_spawn_file_actions_adddup2(&files.actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0);
    if (!showErrors) posix_spawn_file_actions_addopen(&files.actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&files.actions, cwd.c_str());

    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, args[0], &files.actions, nullptr, args.data(), environ);
    // The parent's write end must go, or the read loop below would never see end of file.
    if (captureOut) ::close(pipeEnds[1]);
    if (error != 0) {
        if (captureOut) ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    // Drained before waitpid: a child that fills the pipe would block and never exit.
    if (captureOut) {
        char block[4096];
        for (;;) {
            const ssize_t n = ::read(pipeEnds[0], block, sizeof block);
            if (n > 0) {
                run.out.append(block, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(pipeEnds[0]);
    }
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = exitStatusOf(waitStatus);
    return run;
}

long memoryStatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    std::string line;
    // The colon in the prefix demands the whole field name; stol skips the blanks and stops before
    // the unit.
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Sorts its own copy; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string selfPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) throw std::runtime_error("cannot find this program's own file");
    // readlink writes no terminating null, so the length comes from n.
    return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace vx::bench
