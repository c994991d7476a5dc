/*
 * Turns the finish's and the recovery's reports into English sentences, and paints the one notice
 * shown while the merge runs. The text functions read nothing but their arguments and print
 * nothing: the caller in run.cpp writes finish lines to the console in text mode and recovery
 * lines to standard error. Small helpers each build one sentence and return an empty string when
 * there is nothing to say. finishLines leaves those empty ones out, then adds the events in the
 * order they were recorded. Singular and plural wording is chosen at each place from the count at
 * hand.
 */
#include "app/run_messages.h"

#include "frame/number_text.h"
#include "frame/run_values.h"

namespace vx {

namespace {

constexpr const char* kCopyingNotice = "Copiando os resultados...";

// A path with no slash comes back whole, because npos + 1 wraps to 0. With "/data/a.bak" the last
// slash is at 5, so the name starts at 6: "a.bak".
std::string baseNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string countText(std::size_t n) { return shortestText(static_cast<double>(n)); }

// Starts the written and the waiting notices, so both name their means alike. Callers pass a list
// that is not empty.
std::string describedMeans(const std::vector<SavedMean>& means) {
    const std::string keys = siteKeysText(means);
    // "mean" follows the number of means, but "site" follows the key list: without a comma in it
    // the singular is used, even if the list holds several means.
    return countText(means.size()) + (means.size() == 1 ? " mean" : " means") + " (site" +
           (keys.find(',') == std::string::npos ? " " : "s ") + keys + ")";
}

/// The means that were not merged.
std::string waitingNotice(const std::vector<SavedMean>& waiting, const std::string& dataFileName) {
    if (waiting.empty()) return "";
    const bool one = waiting.size() == 1;
    return describedMeans(waiting) + " kept for " + dataFileName + (one ? " still waits in " : " still wait in ") +
           kSavedMeansFile + " of this folder: " +
           (one ? "its site was not selected or is not in the file" : "their sites were not selected or are not in the file") +
           ". Start vortanex on " + dataFileName + " in this folder and select " + (one ? "that site" : "those sites") +
           " to have " + (one ? "it" : "them") + " merged.";
}

/// The means that went into the data file.
std::string writtenNotice(const std::vector<SavedMean>& written, const std::string& dataFileName) {
    if (written.empty()) return "";
    return describedMeans(written) + (written.size() == 1 ? " was" : " were") + " written into " + dataFileName +
           " as \"MED\" records.";
}

/// The rest of the data file: the lines its written form changed and the values it
/// rounded.
std::string rewrittenNotice(const MergeSummary& summary, const std::string& dataFileName) {
    const auto count = [](std::uint64_t n) { return numberText(static_cast<double>(n)); };
    std::string notice = "The finish rewrote " + dataFileName + ": ";
    // With no line changed the value count is not looked at, so this sentence ends the notice.
    if (summary.linesChanged == 0) return notice + "its other lines stand as they stood (line ends made CR LF).";
    // From here the sentence has no full stop yet; each return below closes it. For 3 changed
    // lines of 120 it reads "3 of its 120 records and lines were written".
    notice += count(summary.linesChanged) + " of its " + count(summary.lines) + " records and lines " +
              (summary.linesChanged == 1 ? "was" : "were") +
              " written in the written form (keywords in double quotes, the fields in its spacing)";
    if (summary.valuesChanged == 0) return notice + ", with no value changed.";
    return notice + ", and " + count(summary.valuesChanged) + (summary.valuesChanged == 1 ? " value" : " values") +
           " changed: site values A and B and block values 5 and 6 rounded to one decimal, other numbers kept to " +
           "7 significant digits (vortanex --check lists them before a finish).";
}

/// Where the previous version of the data file is kept.
std::string previousVersionNotice(const MergeReport& report, const std::string& dataFileName) {
    if (!report.backedUp) return "";
    return "The previous version of " + dataFileName + " is kept beside it as " + baseNameOf(report.backup) +
           " (until the next finish).";
}

/// What stands under the backup's name, when it is no backup of the finish.
std::string foundText(const FileFacts& found) {
    // The order matters: each test assumes the ones before it failed, and the last return is
    // reached only by a regular file of the user's own that is no link.
    if (found.symbolicLink) return "a symbolic link";
    if (found.kind != FileKind::Regular) return fileKindText(found.kind);
    if (!found.ownedByUser) return "a file of the user " + found.owner;
    return "a file with other names too";
}

// event.found is read only for BackupNotOurs and event.failure only for BackupFailed; the other
// kinds need nothing but the names.
std::string eventNotice(const FinishEvent& event, const MergeReport& report, const std::string& dataFileName) {
    const std::string without = "; the finish kept no backup of the previous version of " + report.target + ".";
    switch (event.kind) {
    case FinishEvent::Kind::MergedAgain:
        return dataFileName + " was changed by another program while it was merged: it was merged again from " +
               "what it holds now.";
    case FinishEvent::Kind::BackupNotOurs:
        return report.backup + " is not a backup made by vortanex (" + foundText(event.found) +
               "): it was left alone" + without;
    case FinishEvent::Kind::BackupFailed:
        return event.failure + without;
    case FinishEvent::Kind::WrittenDuringFinish:
        return dataFileName + " was written to by another program during the finish, after it was merged: " +
               "what it wrote is in " + report.backup + " (the previous version, kept beside it), not in " +
               dataFileName + ".";
    }
    // Reached only by a kind with no case above. A new kind needs its own case, since finishLines
    // adds event texts without testing for empty ones.
    return "";
}

}  // namespace

// Both rows are blanked before the text is printed, or the notice would be wiped out; the cursor
// then has to go back to row 23, as the blanking left it on row 24.
void showCopyingNotice(Console& console) {
    console.locateText(23, 1);
    console.printText(std::string(56, ' '), false);
    console.locateText(24, 1);
    console.printText(std::string(71, ' '), false);
    console.locateText(23, 1);
    console.printText(kCopyingNotice, true);
    console.showNow();  // on screen while the merge runs
}

std::vector<std::string> finishLines(const MergeReport& report, const std::string& dataFileName) {
    std::vector<std::string> lines;
    // Without a rewrite nothing is said at all, the waiting means and the events included.
    if (!report.rewritten) return lines;
    // The loop variable is a copy on purpose: elements of a braced list are const and could not be
    // moved from.
    for (std::string line : {writtenNotice(report.written, dataFileName), rewrittenNotice(report.summary, dataFileName),
                             previousVersionNotice(report, dataFileName), waitingNotice(report.waiting, dataFileName)})
        if (!line.empty()) lines.push_back(std::move(line));
    for (const FinishEvent& event : report.events) lines.push_back(eventNotice(event, report, dataFileName));
    return lines;
}

// An empty report gives no lines. The caller clears its report after each call, so calling again
// before a later failure repeats nothing.
std::vector<std::string> recoveryLines(const RecoveryReport& report, const std::string& dataFilePath) {
    std::vector<std::string> lines;
    for (const std::string& name : report.droppedNames)
        lines.push_back(name + " was a second name of " + dataFilePath + " left by a finish that was interrupted " +
                        "before it replaced the file: that name was taken away, the file is as it was.");
    // Shared start of two sentences that exclude each other; a finish state other than Completed
    // or LeftUndone adds neither.
    const std::string interrupted = "The finish of the last run on " + dataFilePath + " was interrupted ";
    if (report.finish == RecoveryReport::Finish::Completed)
        lines.push_back(interrupted + "after the file was rewritten: its " + countText(report.meansMerged) +
                        " merged means are in it and were taken out of " + kSavedMeansFile + ".");
    else if (report.finish == RecoveryReport::Finish::LeftUndone)
        lines.push_back(interrupted + "before the file was rewritten: its means stay in " + kSavedMeansFile + ".");
    // The dropped text is quoted as it stood in the file, so the user can see which mean has to be
    // kept again.
    if (!report.interruptedSave.empty())
        lines.push_back(std::string(kSavedMeansFile) + ": the last save was interrupted and is left out: " +
                        report.interruptedSave);
    return lines;
}

}  // namespace vx
