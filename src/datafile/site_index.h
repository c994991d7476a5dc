// The site index: one entry per "SIT" record of the data file, built by one scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_entries.h"

namespace vx {

/// Reads the whole file from its first line, fills index (cleared first) and leaves
/// the last "SIT" record read in header. Throws "Input past end of file" for a
/// record cut short.
void scanSites(TextReader& in, SiteIndex& index, SiteHeader& header);

}  // namespace vx
