// A small reproducible generator for generated test data (a 64-bit LCG): the same
// numbers on every platform and standard library.
#pragma once

#include <cstdint>

namespace vx::test {

struct Random {
    std::uint64_t state;
    double uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    double between(double a, double b) { return a + (b - a) * uniform(); }
};

}  // namespace vx::test
