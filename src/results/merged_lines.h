// The rewriting of the data file: every record in its written form, the "MED" lines
// of the saved means after the "SIT" line of their site.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "frame/file_system.h"
#include "frame/routes.h"
#include "results/saved_means.h"

namespace vx {

/// The "MED" lines that follow a "SIT" line, by site key.
using MeanLines = std::map<double, std::string>;

/// The saved means of each key in the order saved, once for every selected index
/// entry with that key.
MeanLines meanLinesByKey(const SiteIndex& index, const std::vector<SavedMean>& means);

/// What a rewriting changed in the data file's own lines (the mean lines aside).
struct MergeSummary {
    std::uint64_t lines = 0;          // lines of the data file read
    std::uint64_t linesChanged = 0;   // of them, written otherwise than they stood (line ends aside)
    std::uint64_t valuesChanged = 0;  // number fields whose written form changes their value
};

/// Rewrites the whole data file read by in into out, with the mean lines of each key
/// after its "SIT" line; counts what it changes into summary when one is given.
void writeMergedLines(TextReader& in, OutputFile& out, const MeanLines& meanLines, MergeSummary* summary = nullptr);
/// The same by the route asked for: whole lines whose fields their own bytes hold read
/// and written straight from the reader's buffer (Fast), or every line read field by
/// field through the reader (Reference).
void writeMergedLinesBy(TextReader& in, OutputFile& out, const MeanLines& meanLines, MergeSummary* summary,
                        Route route);

}  // namespace vx
