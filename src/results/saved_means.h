// The saved-means file "VORTANEX.$$1": one line per mean saved with G.
#pragma once

#include <string>
#include <string_view>

#include "datafile/site_loader.h"
#include "stats/fisher.h"

namespace vx {

struct Run;

/// The first and last step of a steps text: the parts before its first comma and after
/// its last one; a text without a comma is its own first and last step.
struct StepRange {
    std::string first;
    std::string last;
};
StepRange stepRange(std::string_view steps);

/// The step-range label of a steps text: "(" first "-" last ")".
std::string stepRangeLabel(std::string_view steps);

/// A row's entry in a sample list: its name less its first two characters, followed by
/// its step-range label.
std::string savedSampleEntry(const SampleRow& row);

/// The sample list of the marked rows: each name less its first two characters,
/// followed by its step-range label, separated by ",".
std::string savedSampleList(const SampleTable& table);

/// One record line: key (plain number form), D, I and alpha-95 in degrees in
/// "####.#", two blanks, the quoted list, CR LF.
std::string savedMeanLine(double siteKey, const MeanResult& mean, std::string_view sampleList);

/// Appends the record of the run's last mean (run.mean with run.meanSampleList) for
/// the current site to the saved-means file.
void appendSavedMean(Run& run);

}  // namespace vx
