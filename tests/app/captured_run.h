// A whole run in the test's process, with what it writes on standard output and
// standard error kept.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/run.h"

namespace vx::test {

struct Outcome {
    int status = 0;
    std::string out, err;
};

inline Outcome runCaptured(Run& run) {
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.status = runVortanex(run);
    outcome.err = testing::internal::GetCapturedStderr();
    outcome.out = testing::internal::GetCapturedStdout();
    return outcome;
}

}  // namespace vx::test
