// libFuzzer target: arbitrary bytes as a data file, through the scan, the loading
// (and drawing) of every site and the merge with a small saved-means file.
//
// The input is the data file. When it holds the line kSavedMeansMark, what follows
// that line is the saved-means file instead of one made from the sites' own keys.
//
// A RunFailure is a clear refusal and is fine; a crash, a sanitizer report, a hang,
// a leak, another exception or a merge that changes the data file when it fails (or
// keeps the saved means when it succeeds) is a finding. With VORTANEX_FUZZ_ROUND_TRIP=1,
// so is a merged file that a second merge (adding no mean) changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/run.h"
#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/run_values.h"
#include "headless/scripted_console.h"
#include "results/merge.h"
#include "results/saved_means.h"
#include "screens/result_lines.h"
#include "screens/site_screen.h"
#include "stats/fisher.h"
#include "stats/pole.h"
#include "support/memory_file_system.h"

namespace {

constexpr std::string_view kSavedMeansMark = "\n@@VORTANEX.$$1@@\n";
constexpr const char* kDataFile = "DADOS.TXT";

/// The scripted console, silent: a refusal per input would flood the fuzzer's log.
class QuietConsole : public vx::ScriptedConsole {
public:
    QuietConsole() : vx::ScriptedConsole({}) {}
    void writeTextLine(std::string_view) override {}
    void reportFailure(std::string_view) override {}
};

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

/// A saved-means file whose keys match the first and the last site, and one key
/// that matches no site.
std::string savedMeansFor(const vx::SiteIndex& index) {
    vx::MeanResult mean;
    mean.declination = 14.8 * vx::kDegToRad;
    mean.inclination = -45.1 * vx::kDegToRad;
    mean.alpha95 = 9.3 * vx::kDegToRad;
    std::string saved;
    if (index.siteCount() > 0) {
        saved += vx::savedMeanLine(index.entries.front().siteKey, mean, "11-a(0-300),12-b(100-500)");
        saved += vx::savedMeanLine(index.entries.back().siteKey, mean, "21-a(0-20)");
    }
    saved += vx::savedMeanLine(123456789, mean, "99-z(0-1)");
    return saved;
}

/// Loads every site; draws the first one that has directions (a whole screen costs
/// more than all the loading) and computes the mean and pole of every site.
void visitSites(vx::Run& run) {
    bool drawn = false;
    for (std::size_t s = 1; s <= run.index.siteCount(); ++s) {
        try {
            vx::loadSite(run.files, run.dataFileName, run.index, s, run.header, run.samples,
                         run.loadNames);
        } catch (const vx::RunFailure&) {
            continue;
        }
        run.currentSite = s;
        if (!drawn && !run.samples.rows.empty()) {
            vx::showSite(run.console, run.glyph, run.header, run.samples);
            drawn = true;
        }
        for (vx::SampleRow& row : run.samples.rows) row.mark = 1;
        if (vx::computeMean(run.samples, run.mean)) {
            vx::showMean(run.console, run.mean);
            vx::computePole(run.header, run.mean);
            vx::showPole(run.console, run.mean);
        }
        vx::savedSampleList(run.samples);  // the list G would save
    }
}

/// What one finish did.
struct Finish {
    bool scanned = false;  // the scan took the file
    std::string scanFailure;  // why it did not
    bool merged = false;   // the merge ended with status 0
    std::string saved;     // the saved-means file it was given
};

/// The scan, optionally the visit of every site, every site selected, and the merge
/// of the saved means that savedFor gives for the index.
template <typename SavedFor>
Finish finish(vx::test::MemoryFileSystem& files, bool visit, const SavedFor& savedFor) {
    Finish result;
    QuietConsole console;
    vx::Run run(console, files, kDataFile);
    try {
        vx::TextReader in = vx::openTextReader(files, kDataFile);
        vx::scanSites(in, run.index, run.header);
    } catch (const vx::RunFailure& failure) {
        result.scanFailure = failure.what();
        return result;
    }
    result.scanned = true;
    if (visit) visitSites(run);
    for (vx::SiteEntry& entry : run.index.entries) entry.selectionMark = 1;
    result.saved = savedFor(run.index);
    files.put(vx::kSavedMeansFile, result.saved);
    try {
        (void)vx::mergeResults(run.files, run.dataFileName, run.index);
        result.merged = true;
    } catch (const vx::RunFailure&) {
    }
    return result;
}

/// Checks what a finish left: a failed merge changes nothing, a merge that succeeded
/// leaves no scratch file.
void checkFinish(const vx::test::MemoryFileSystem& files, const Finish& done, const std::string& before) {
    const std::string* after = files.content(kDataFile);
    const std::string* savedAfter = files.content(vx::kSavedMeansFile);
    if (after == nullptr) finding("the data file is gone after the merge");
    if (done.merged) {
        if (done.saved.empty() && *after != before) finding("an empty saved-means file changed the data file");
        // Means of keys that no selected site has wait in the saved-means file; the
        // data file's previous version stays beside it under its backup name.
        const std::string backup = vx::backupPath(kDataFile);
        const std::string backupName = backup.substr(backup.find_last_of('/') + 1);
        for (const std::string& path : files.paths())
            if (path != kDataFile && path != vx::kSavedMeansFile &&
                path.substr(path.find_last_of('/') + 1) != backupName)
                finding("a scratch file remains after a merge that succeeded");
    } else {
        if (*after != before) finding("a failed merge changed the data file");
        if (savedAfter == nullptr || *savedAfter != done.saved) finding("a failed merge lost the saved means");
    }
}

constexpr double kNoSiteKey = 123456789;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = input.find(kSavedMeansMark);
    const std::string dataFile = input.substr(0, mark);

    vx::test::MemoryFileSystem files;
    files.put(kDataFile, dataFile);
    const Finish first = finish(files, true, [&](const vx::SiteIndex& index) {
        return mark == std::string::npos ? savedMeansFor(index) : input.substr(mark + kSavedMeansMark.size());
    });
    if (!first.scanned) return 0;
    checkFinish(files, first, dataFile);

    // The merged file is in its written form already: a second merge that adds no
    // mean must give it back unchanged, or every run would wear the data away. Asked
    // for with VORTANEX_FUZZ_ROUND_TRIP=1.
    static const bool roundTrip = std::getenv("VORTANEX_FUZZ_ROUND_TRIP") != nullptr &&
                                  std::string(std::getenv("VORTANEX_FUZZ_ROUND_TRIP")) == "1";
    // Only a data file that the first finish rewrote is in the written form; one that it
    // left alone (no mean of a site in it) is rewritten for the first time by the second.
    if (roundTrip && first.merged && !first.saved.empty() && files.content(kDataFile) != nullptr &&
        *files.content(kDataFile) != dataFile) {
        const std::string once = *files.content(kDataFile);
        bool keyInUse = false;
        const Finish second = finish(files, false, [&](const vx::SiteIndex& index) {
            for (const vx::SiteEntry& entry : index.entries) keyInUse = keyInUse || entry.siteKey == kNoSiteKey;
            return vx::savedMeanLine(kNoSiteKey, vx::MeanResult{}, "x");
        });
        if (!second.scanned) {
            std::fprintf(stderr, "%s\nmerged once:\n%s\n", second.scanFailure.c_str(), once.c_str());
            if (const char* dump = std::getenv("VORTANEX_FUZZ_DUMP")) {
                if (std::FILE* f = std::fopen((std::string(dump) + ".once").c_str(), "wb")) {
                    std::fwrite(once.data(), 1, once.size(), f);
                    std::fclose(f);
                }
            }
            finding("the merged file cannot be read again");
        }
        checkFinish(files, second, once);
        const std::string& twice = *files.content(kDataFile);
        if (second.merged && !keyInUse && twice != once) {
            std::size_t at = 0;
            while (at < once.size() && at < twice.size() && once[at] == twice[at]) ++at;
            const std::size_t line = once.rfind('\n', at == 0 ? 0 : at - 1) + 1;
            std::fprintf(stderr, "merged once:  %s\nmerged twice: %s\n",
                         once.substr(line, once.find('\n', at) - line).c_str(),
                         twice.substr(line, twice.find('\n', at) - line).c_str());
            if (const char* dump = std::getenv("VORTANEX_FUZZ_DUMP")) {
                // Both merged files, to compare them whole.
                for (const auto& [name, text] : {std::pair{"once", &once}, std::pair{"twice", &twice}}) {
                    if (std::FILE* f = std::fopen((std::string(dump) + "." + name).c_str(), "wb")) {
                        std::fwrite(text->data(), 1, text->size(), f);
                        std::fclose(f);
                    }
                }
            }
            finding("merging the merged file again changed it");
        }
    }
    if (files.openHandles() != 0) finding("a file handle was left open");
    return 0;
}
