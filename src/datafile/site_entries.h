// The site index: one entry per "SIT" record of the data file, as the scan leaves it;
// plain data, with no reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct SiteEntry {
    double linePosition = 0;   // physical line of the site's "SIT" record, from 1
    double selectionMark = 0;  // 0 = not selected
    double siteKey = 0;
    std::uint64_t byteOffset = 0;  // where the reading of its "SIT" keyword begins
};

/// Entries in file order; entry i (numbered from 1 as the user sees them) is entries[i - 1].
struct SiteIndex {
    std::vector<SiteEntry> entries;
    // The fields of the last "COL" record of the file (empty and 0 before any).
    std::string collectionCode;
    double collectionNumber = 0;
    std::string collectionText;

    std::size_t siteCount() const { return entries.size(); }
};

}  // namespace vx
