#include "results/saved_means.h"

#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/run.h"
#include "frame/run_values.h"

namespace vx {

StepRange stepRange(std::string_view steps) {
    const std::size_t firstComma = steps.find(',');
    if (firstComma == std::string_view::npos) return {std::string(steps), std::string(steps)};
    return {std::string(steps.substr(0, firstComma)), std::string(steps.substr(steps.rfind(',') + 1))};
}

std::string stepRangeLabel(std::string_view steps) {
    const StepRange range = stepRange(steps);
    return "(" + range.first + "-" + range.last + ")";
}

std::string savedSampleEntry(const SampleRow& row) {
    // The collection code (two characters) is the same for every sample of the file.
    return (row.name.size() > 2 ? row.name.substr(2) : std::string()) + row.stepRangeLabel;
}

std::string savedSampleList(const SampleTable& table) {
    std::string list;
    for (const SampleRow& row : table.rows) {
        if (row.mark != 1) continue;
        if (!list.empty()) list += ',';
        list += savedSampleEntry(row);
    }
    return list;
}

std::string savedMeanLine(double siteKey, const MeanResult& mean, std::string_view sampleList) {
    std::string line = plainNumber(siteKey, Precision::Double);
    line += formatNumber(mean.declination * kRadToDeg, kFixedFormat, Precision::Double);
    line += formatNumber(mean.inclination * kRadToDeg, kFixedFormat, Precision::Double);
    line += formatNumber(mean.alpha95 * kRadToDeg, kFixedFormat, Precision::Double);
    line += "  \"";
    line += sampleList;
    line += "\"\r\n";
    return line;
}

void appendSavedMean(Run& run) {
    if (run.currentSite == 0 || run.currentSite > run.index.siteCount())
        throw RunFailure("no current site to save a mean for");
    const double siteKey = run.index.entries[run.currentSite - 1].siteKey;
    const std::string line = savedMeanLine(siteKey, run.mean, run.meanSampleList);
    // One write of the whole line: a run stopped in the middle leaves whole records.
    std::unique_ptr<OutputFile> file = run.files.openAppend(kSavedMeansFile);
    file->write(line);
    file->close();
}

}  // namespace vx
