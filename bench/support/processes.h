// Running other programs and reading this process's own memory, for the benchmarks.
#pragma once

#include <string>
#include <vector>

namespace vx::bench {

struct ProgramRun {
    int status = -1;     // exit status, or 128 + signal
    double seconds = 0;  // from just before the spawn to the return of waitpid
    std::string out;     // standard output, when asked for
};

/// Runs argv[0] (looked up in PATH) with the arguments in directory cwd (empty: this
/// one), standard input from /dev/null, standard output captured when captureOut is
/// set and dropped otherwise, standard error shared with this process when
/// showErrors is set and dropped otherwise. Throws std::runtime_error when it cannot
/// be started.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& cwd, bool captureOut,
                      bool showErrors = false);

/// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when absent.
long memoryStatusKb(const char* field);

/// The middle value (the mean of the two middle ones for an even count).
double median(std::vector<double> values);

/// This program's own file (/proc/self/exe resolved).
std::string selfPath();

}  // namespace vx::bench
