// Saved-means files as runs leave them, for tests that start from one, and the small
// collection and folder listings the tests of kept means share.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "results/saved_means.h"
#include "support/test_support.h"

namespace vx::test {

/// The content of a saved-means file kept for the data file at dataPath (which must
/// exist): its binding line, then the records.
inline std::string savedMeansFor(const std::string& dataPath, const std::string& records) {
    return bindingLine(std::filesystem::canonical(dataPath).generic_string()) + records;
}

/// A collection of two sites (three directions, site 1 with a sample record).
inline const std::string kTwoSites = crlf({
    "COL,PA,1,\"Bacia do Parana\"",
    "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,11,1,10,5,3,45.56,12.34,7",
    "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,348.0,-36.9,3.2,\"0,100,200,300\"",
    "DIR,358.9,-36.7,2.2,\"300,400,500\"",
    "SIT,2,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
    "BLO,21,1,10,5,3,45.56,12.34,7",
    "DIR,12.5,-32.6,1.9,\"0,100,200,300\"",
});

/// The names in a folder.
inline std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

/// The names less the backups of the previous versions ("VORTANEX.$$0." and the data
/// file's name) that finishes keep beside their data files.
inline std::set<std::string> withoutBackups(std::set<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return name.starts_with("VORTANEX.$$0."); });
    return names;
}

/// How many times part stands in text.
inline int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace vx::test
