// The finish of a run: the saved means written into the data file as "MED" records.
#pragma once

#include <string>

#include "datafile/site_index.h"
#include "frame/console.h"
#include "frame/file_system.h"
#include "results/saved_means.h"

namespace vx {

/// Merges the saved means of the selected sites of index into the data file (when
/// there are any), takes the merged records out of the saved-means file (deleting it
/// when none is left), and returns the console to text mode. Means of sites that were
/// not merged stay, and the terminal is told which. Returns the run's exit status: 0
/// when done, 1 when the merge failed (the data file is then unchanged and the saved
/// means stay for the next run). locks are the run's locks, kept across the renames.
int mergeResults(Console& console, FileSystem& files, const std::string& dataFileName,
                 const SiteIndex& index, RunLocks& locks);

/// The same, for a caller that holds no locks.
int mergeResults(Console& console, FileSystem& files, const std::string& dataFileName,
                 const SiteIndex& index);

/// The name a merged file of the data file at dataFilePath (links resolved) begins
/// with: in the data file's folder, "VORTANEX.$$2.", the data file's name and ".",
/// followed by the digits that make it the run's own. A name too long to make a file
/// name of is cut, and a hash of the whole name added, so that the merged file's name
/// stays within the 255 bytes every file system takes.
std::string mergedFilePrefix(const std::string& dataFilePath);

/// The name the finish keeps the data file's previous version under (links
/// resolved): beside it, "VORTANEX.$$0." and the data file's name (cut as the merged
/// file's is when it is too long).
std::string backupPath(const std::string& dataFilePath);

/// Start-up, with the run's locks held: an earlier finish in this folder that was
/// stopped after its journal was written is completed (the merged records taken out
/// of the saved-means file when the data file is the merged one) or left undone (the
/// records stay), and the journal is deleted; scratch files of killed runs (merged
/// files of this data file, new saved-means and journal files) are deleted. Throws
/// RunFailure when the journal is that of another data file, unless adoptMoved and
/// that file no longer exists (the data file was moved or renamed since): the journal
/// is then taken as this data file's.
void recoverEarlierFinish(FileSystem& files, const std::string& dataFilePath, RunLocks& locks,
                          bool adoptMoved = false);

}  // namespace vx
