// Loading one site's directions into the SampleTable (their ordering is step_order's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/sample_table.h"
#include "datafile/site_index.h"

namespace vx {

/// The names of the last block and "AMO" records read: they carry over from one
/// loading to the next until new ones are read.
struct LoadNames {
    std::string blockName;
    std::string amoName;
};

/// Loads site s (numbered from 1) of index from the data file: header, rows (all marks
/// 0) in the order of the steps within each sample name (step_order). Throws RunFailure when the line reached does not hold that
/// site's "SIT" record (the file changed during the run) or a record is cut short.
/// notes, when given, receives the number fields of the site's records read as 0.
void loadSite(FileSystem& files, const std::string& dataFile, const SiteIndex& index,
              std::size_t s, SiteHeader& header, SampleTable& table, LoadNames& names,
              FieldNotes* notes = nullptr);

/// The same from the bytes of the data file held in memory (the file the index was
/// scanned from, read once for several loadings).
void loadSite(std::string_view heldFile, const SiteIndex& index, std::size_t s, SiteHeader& header,
              SampleTable& table, LoadNames& names);

}  // namespace vx
