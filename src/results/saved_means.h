// The saved-means file "VORTANEX.$$1": one line per mean saved with G.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datafile/site_loader.h"
#include "frame/file_system.h"
#include "stats/fisher.h"

namespace vx {

/// One record of the saved-means file; angles in degrees as saved.
struct SavedMean {
    double key = 0;
    double declination = 0, inclination = 0, alpha95 = 0;
    std::string list;
};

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

/// Appends the record of a mean (with the list of the samples that entered it) kept
/// for the site of key siteKey to the saved-means file.
void appendSavedMean(FileSystem& files, double siteKey, const MeanResult& mean, std::string_view sampleList);

/// The records of the saved-means file in the order they were saved. A line without
/// its four numbers is no record and is passed over; a record without its list keeps
/// its values with an empty list.
std::vector<SavedMean> readSavedMeans(FileSystem& files);

}  // namespace vx
