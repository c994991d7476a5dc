// The saved-means file "VORTANEX.$$1": one line per mean saved with G.
#pragma once

#include <string>
#include <string_view>

#include "datafile/site_loader.h"
#include "stats/fisher.h"

namespace vx {

struct Run;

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
