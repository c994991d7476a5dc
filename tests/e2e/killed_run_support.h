// A run of the real program in a child process ended as a kill ends it (no handler,
// no clean-up; its locks go with it) before its nth file operation, for the tests that
// kill the finish or the saved-means file's changes at every step in turn.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/run.h"
#include "frame/file_system.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {

inline constexpr int kKilledStatus = 99;

/// Runs keys on DADOS.TXT in dir in a child process killed at its killAt-th file
/// operation; true when it was killed (false: the run ended before).
inline bool runKilledAt(const std::string& dir, const std::string& keys, int killAt,
                 const std::string& dataFile = "DADOS.TXT") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::alarm(60);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int status = 125;
        {
            // The real file system, the process ended as a kill ends it at the
            // killAt-th step (every call, and every read, write, flush and close).
            NativeFileSystem disk;
            FaultyFileSystem files(disk);
            files.killAtStep(killAt);
            files.endProcessOnKill(kKilledStatus);
            FailureKeepingConsole console(keys);
            Run run(console, files, dataFile);
            status = runVortanex(run);
        }
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    if (!WIFEXITED(status)) throw std::runtime_error("the run ended by a signal");
    return WEXITSTATUS(status) == kKilledStatus;
}

}  // namespace vx::test
#endif
