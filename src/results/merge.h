// The finish of a run: the saved means written into the data file as "MED" records.
#pragma once

#include <string>

#include "datafile/site_index.h"
#include "frame/console.h"
#include "frame/file_system.h"

namespace vx {

/// Merges the saved means of the selected sites of index into the data file (when
/// there are any), deletes the scratch files and returns the console to text mode.
/// Returns the run's exit
/// status: 0 when done, 1 when the merge failed (the data file is then unchanged
/// and the saved means stay for the next run).
int mergeResults(Console& console, FileSystem& files, const std::string& dataFileName,
                 const SiteIndex& index);

}  // namespace vx
