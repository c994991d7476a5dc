// What a run tells the user of its start-up recovery and its finish: the texts, made
// from what the recovery and the merge report having done.
#pragma once

#include <string>
#include <vector>

#include "frame/console.h"
#include "results/merge.h"

namespace vx {

/// The notice on the screen while the finish merges ("Copiando os resultados..."),
/// over the two bottom rows blanked where the site screen writes.
void showCopyingNotice(Console& console);

/// What the terminal is told at the end of a finish: the means written, the data
/// file's changes and where its previous version is kept, the means still waiting,
/// then what else the finish met, in order. None for a finish with nothing to merge.
std::vector<std::string> finishLines(const MergeReport& report, const std::string& dataFileName);

/// What standard error is told of the start-up recovery of the data file at
/// dataFilePath: the second names taken away, the interrupted finish, then the
/// interrupted save.
std::vector<std::string> recoveryLines(const RecoveryReport& report, const std::string& dataFilePath);

}  // namespace vx
