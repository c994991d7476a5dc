// The site index: one entry per "SIT" record of the data file, built by one scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_entries.h"
#include "datafile/site_header.h"

namespace vx {

/// Reads the whole file from its first line, fills index (cleared first) and leaves
/// the last "SIT" record read in header. Throws "Input past end of file" for a
/// record cut short.
void scanSites(TextReader& in, SiteIndex& index, SiteHeader& header);

/// A "MED" record's line as the scan meets it.
struct MeanLine {
    std::uint64_t line = 0;  // physical line of its keyword
    std::size_t site = 0;    // index position (from 1) of the last "SIT" record before it; 0: none
    bool hasRest = false;    // something of the line was left after the keyword
    std::string rest;        // the line after its keyword, as readRestOfLine gives it
};

/// The same scan, the "MED" lines noted too, in file order (means cleared first): they
/// are told from the other lines exactly as the scan tells them.
void scanSites(TextReader& in, SiteIndex& index, SiteHeader& header, std::vector<MeanLine>& means);

}  // namespace vx
