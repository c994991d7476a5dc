// Saved-means files as runs leave them, for tests that start from one.
#pragma once

#include <filesystem>
#include <string>

#include "results/saved_means.h"

namespace vx::test {

/// The content of a saved-means file kept for the data file at dataPath (which must
/// exist): its binding line, then the records.
inline std::string savedMeansFor(const std::string& dataPath, const std::string& records) {
    return bindingLine(std::filesystem::canonical(dataPath).string()) + records;
}

}  // namespace vx::test
