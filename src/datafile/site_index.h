// The site index: one entry per "SIT" record of the data file, built by one scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/field_reader.h"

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

/// Reads the whole file from its first line, fills index (cleared first) and leaves
/// the last "SIT" record read in header. Throws "Input past end of file" for a
/// record cut short.
void scanSites(TextReader& in, SiteIndex& index, SiteHeader& header);

}  // namespace vx
