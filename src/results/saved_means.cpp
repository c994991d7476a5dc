#include "results/saved_means.h"

#include <cstdint>
#include <memory>

#include "datafile/field_reader.h"

#include "frame/failure.h"
#include "frame/number_text.h"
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

namespace {

/// Skips blanks; true when a field follows on the same line.
bool fieldFollows(TextReader& in, std::uint64_t line) { return in.line == line && fieldFollowsOnLine(in); }

/// Takes what is left of the line, its line end included.
void finishLine(TextReader& in, std::uint64_t line) {
    if (!atEndOfFile(in) && in.line == line) readRestOfLine(in);
}

/// The sample list: a quoted list never runs past its own line, so a record whose
/// closing quote was lost cannot swallow the records after it.
/// closed tells whether the list had its closing quote (an unquoted list counts as closed).
std::string readSampleList(TextReader& in, bool& closed) {
    closed = true;
    if (peekChar(in) != '"') return readTextField(in);
    return readQuotedOnLine(in, closed);
}

}  // namespace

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

void appendSavedMean(FileSystem& files, double siteKey, const MeanResult& mean, std::string_view sampleList) {
    const std::string line = savedMeanLine(siteKey, mean, sampleList);
    // One write of the whole line: a run stopped in the middle leaves whole records.
    std::unique_ptr<OutputFile> file = files.openAppend(kSavedMeansFile);
    file->write(line);
    file->close();
}

std::vector<SavedMean> readSavedMeans(FileSystem& files) {
    TextReader in = openTextReader(files, kSavedMeansFile);
    std::vector<SavedMean> means;
    while (!atEndOfFile(in)) {
        const std::uint64_t line = in.line;
        SavedMean mean;
        double* const values[] = {&mean.key, &mean.declination, &mean.inclination, &mean.alpha95};
        int count = 0;
        for (double* value : values) {
            if (!fieldFollows(in, line)) break;
            *value = readNumberField(in, Precision::Double);
            ++count;
        }
        bool closed = false;
        if (count == 4 && fieldFollows(in, line)) mean.list = readSampleList(in, closed);
        finishLine(in, line);
        // A last line that stops before its list is closed and its line end is a save
        // that was interrupted: its values may be cut short, so it is no record.
        const bool interrupted = atEndOfFile(in) && in.line == line && !closed;
        if (count == 4 && !interrupted) means.push_back(std::move(mean));
    }
    return means;
}

}  // namespace vx
