// The two ways a run stops early. Both travel as exceptions to the one place in
// the run that reports them (runVortanex), never exit() from inside.
#pragma once

#include <stdexcept>
#include <string>

namespace vx {

/// A failure that ends the run with its exact message ("File not found",
/// "Input past end of file", ...) and exit status 1.
struct RunFailure : std::runtime_error {
    explicit RunFailure(const std::string& message) : std::runtime_error(message) {}
};

/// A field, a rest of line or a character read at the end of a file.
struct InputPastEnd : RunFailure {
    InputPastEnd() : RunFailure("Input past end of file") {}
};

/// The run was stopped from outside (end of a key script, window closed, Ctrl-C):
/// nothing is merged and the scratch files stay for the next run.
struct ForcedStop : std::runtime_error {
    ForcedStop(const std::string& message, int exitStatus)
        : std::runtime_error(message), exitStatus(exitStatus) {}
    int exitStatus;
};

}  // namespace vx
