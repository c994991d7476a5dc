// The finish of a run: the saved means written into the data file as "MED" records,
// and the start-up that completes a finish that was interrupted. Both say nothing
// themselves: they return what they did, and the run tells it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "datafile/site_index.h"
#include "frame/file_system.h"
#include "results/merged_lines.h"
#include "results/saved_means.h"

namespace vx {

/// Something the finish met on its way, told after the means merged and waiting.
struct FinishEvent {
    enum class Kind {
        MergedAgain,          // the data file changed while it was merged: merged again
        BackupNotOurs,        // the backup's name is taken by a file that is no backup: left alone
        BackupFailed,         // the backup could not be made (failure says why)
        WrittenDuringFinish,  // another program wrote through the old file after the check
    };
    Kind kind = Kind::MergedAgain;
    FileFacts found;      // BackupNotOurs: what stands under the backup's name
    std::string failure;  // BackupFailed: the message of the failure
};

/// What a finish did, for the run to tell the user. A finish that found nothing to
/// merge (no saved means) did not rewrite the data file.
struct MergeReport {
    bool rewritten = false;          // the merged file took the data file's place
    std::vector<SavedMean> written;  // merged as "MED" records
    std::vector<SavedMean> waiting;  // left in the saved-means file: their sites not selected
    MergeSummary summary;            // what the rewriting changed in the data file's own lines
    std::string target;              // the data file, links resolved
    std::string backup;              // the backup's name beside it
    bool backedUp = false;           // the previous version is kept under backup
    std::vector<FinishEvent> events;  // in the order they happened
};

/// Merges the saved means of the selected sites of index into the data file (when
/// there are any) and takes the merged records out of the saved-means file (deleting
/// it when none is left); means of sites that were not merged stay. merging is called
/// once there are means to merge, before the data file is read (the run shows its
/// notice then). Returns what was done. Throws RunFailure with the message for the
/// user when the merge failed: the data file is then unchanged and the saved means
/// stay for the next run, unless the message says otherwise. locks are the run's
/// locks, kept across the renames.
[[nodiscard]] MergeReport mergeResults(FileSystem& files, const std::string& dataFileName, const SiteIndex& index,
                                       RunLocks& locks, const std::function<void()>& merging = {});

/// The same, for a caller that holds no locks.
[[nodiscard]] MergeReport mergeResults(FileSystem& files, const std::string& dataFileName, const SiteIndex& index);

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

/// What the start-up recovery did, for the run to tell the user.
struct RecoveryReport {
    /// Second names of the data file (backups of finishes interrupted before their
    /// rename) that were taken away, in that order.
    std::vector<std::string> droppedNames;
    enum class Finish {
        None,        // no journal of an interrupted finish
        Completed,   // the data file was rewritten: the merged means were taken out
        LeftUndone,  // it was not: the means stay in the saved-means file
    };
    Finish finish = Finish::None;
    std::size_t meansMerged = 0;  // Completed: the means the journal lists as merged
    /// The last line of the saved-means file, left out because its save was
    /// interrupted (empty when none was); the run's own check of that file fills it.
    std::string interruptedSave;
};

/// Start-up, with the run's locks held: an earlier finish in this folder that was
/// stopped after its journal was written is completed (the merged records taken out
/// of the saved-means file when the data file is the merged one) or left undone (the
/// records stay), and the journal is deleted; scratch files of killed runs (merged
/// files of this data file, new saved-means and journal files) are deleted. done is
/// filled in as each step is done, so that it holds what was done when a later step
/// throws. Throws RunFailure when the journal is that of another data file, unless
/// adoptMoved and that file no longer exists (the data file was moved or renamed
/// since): the journal is then taken as this data file's.
void recoverEarlierFinish(FileSystem& files, const std::string& dataFilePath, RunLocks& locks, RecoveryReport& done,
                          bool adoptMoved = false);

}  // namespace vx
