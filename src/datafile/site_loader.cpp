#include "datafile/site_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "datafile/records.h"
#include "datafile/step_order.h"
#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/routes.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vx {

namespace {

/// A whole number of any size in its decimal digits (no leading blank).
std::string wholeNumberText(double x) { return decimalText(x, Precision::Double).substr(1); }

[[noreturn]] void failChangedFile(const SiteEntry& entry) {
    throw RunFailure("Data file changed during the run: line " + wholeNumberText(entry.linePosition) +
                     " no longer holds site " + numberText(entry.siteKey));
}

/// The keyword after a complete record; the end of the file is taken for the next "SIT".
Keyword nextKeyword(TextReader& in) {
    if (in.atEndOfFile()) {
        Keyword end;
        end.kind = "SIT";
        return end;
    }
    return in.readKeyword();
}

/// Asks for the cache line at p to be read, where the compiler offers a way to ask.
void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

/// Asks the system to back the pages of a large array with large pages where it offers
/// them (on Linux, transparent huge pages on request): the first touch of each 2 MiB
/// then costs one page fault in place of 512. Only advice: nothing changes when it is
/// not taken.
void adviseLargePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if constexpr (kProgramRoute == Route::Reference) return;
    constexpr std::uintptr_t kLarge = std::uintptr_t{1} << 21;
    if (bytes < 2 * kLarge) return;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + kLarge - 1) & ~(kLarge - 1), end = (at + bytes) & ~(kLarge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

/// The directions of a site as they are read, in blocks: a small first one, then
/// large ones asked for large pages. The list grows without moving or copying what it
/// holds, and the room it has not filled yet is never touched (a site of many
/// directions would otherwise be moved at every doubling).
class DirectionList {
public:
    void push_back(DirectionRecord direction) {
        if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
            blocks_.emplace_back();
            blocks_.back().reserve(blocks_.size() == 1 ? kFirstBlock : kLargeBlock);
            adviseLargePages(blocks_.back().data(), blocks_.back().capacity() * sizeof(DirectionRecord));
        }
        blocks_.back().push_back(std::move(direction));
        ++size_;
    }
    DirectionRecord& operator[](std::size_t i) {
        if (i < kFirstBlock) return blocks_[0][i];
        return blocks_[1 + (i - kFirstBlock) / kLargeBlock][(i - kFirstBlock) % kLargeBlock];
    }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kFirstBlock = 4096, kLargeBlock = std::size_t{1} << 17;
    std::vector<std::vector<DirectionRecord>> blocks_;
    std::size_t size_ = 0;
};

/// The line of the site's "SIT" record, which the scan kept with its byte offset: the
/// loading goes straight there.
std::uint64_t siteLine(const SiteEntry& entry) {
    return entry.linePosition > 1 ? static_cast<std::uint64_t>(entry.linePosition) : 1;
}

/// Loads the site of entry from a reader that stands at the start of its line.
void loadFrom(TextReader& in, const SiteEntry& entry, const SiteIndex& index, SiteHeader& header,
              SampleTable& table, LoadNames& names) {
    if (in.atEndOfFile()) failChangedFile(entry);
    if (in.readKeyword().kind != "SIT") failChangedFile(entry);
    readSiteRecord(in, header);
    if (header.siteKey != entry.siteKey) failChangedFile(entry);

    table.rows.clear();
    // The directions are read into a compact list first, with the names in runs (a
    // name changes only with a block or "AMO" record); the rows are then made once,
    // in their final order, each in its final place.
    struct NameRun {
        std::string name;
        std::size_t end;  // one past the run's last direction
    };
    std::vector<NameRun> runs;
    DirectionList directions;
    const auto sampleName = [&] {
        return index.collectionCode + numberText(numericValue(names.blockName)) + "-" + names.amoName;
    };
    std::string name = sampleName();
    const auto endRun = [&] {
        if (directions.size() > 0 && (runs.empty() || runs.back().end < directions.size()))
            runs.push_back({name, directions.size()});
    };
    Keyword keyword = nextKeyword(in);
    for (;;) {
        const std::string& kind = keyword.kind;
        if (kind == "SIT") break;
        if (isBlockKind(kind)) {
            names.blockName = readBlockRecord(in).name;
            endRun();
            name = sampleName();
        } else if (kind == "AMO") {
            names.amoName = readAmoRecord(in).name;
            endRun();
            name = sampleName();
        } else if (kind == "DIR") {
            directions.push_back(readDirectionRecord(in));
        } else {
            // Blank lines and other lines are passed over.
            if (in.atEndOfFile()) break;
            if (!keyword.blankLine && !keyword.lineEnded) in.skipLine();
            if (in.atEndOfFile()) break;
            keyword = in.readKeyword();
            if (in.atEndOfFile()) break;
            continue;
        }
        keyword = nextKeyword(in);
    }
    endRun();

    const std::size_t n = directions.size();
    if constexpr (kProgramRoute == Route::Reference) {
        // The reference: the rows made in file order, then the exchange sort itself.
        table.rows.reserve(n);
        for (std::size_t r = 0, i = 0; r < runs.size(); ++r)
            for (; i < runs[r].end; ++i) {
                DirectionRecord& direction = directions[i];
                table.rows.push_back({runs[r].name, direction.declination, direction.inclination, direction.mad,
                                      std::move(direction.steps), 0, {}});
            }
        orderSamplesByExchange(table);
        return;
    }
    // The value of each direction's steps text, in a list of its final size.
    std::vector<double> value(n);
    for (std::size_t i = 0; i < n; ++i) value[i] = numericValue(directions[i].steps);
    std::vector<std::string_view> runNames;
    for (const NameRun& run : runs) runNames.push_back(run.name);
    const std::vector<std::size_t> runGroup = nameGroups(runNames);
    const bool oneName = std::all_of(runGroup.begin(), runGroup.end(), [](std::size_t g) { return g == 0; });
    std::vector<std::size_t> source;
    if (oneName) {
        // All rows one sample (no list of groups to make).
        source = exchangeSortSources(value);
    } else {
        std::vector<std::size_t> group(n);
        for (std::size_t r = 0, i = 0; r < runs.size(); ++r)
            for (; i < runs[r].end; ++i) group[i] = runGroup[r];
        source = exchangeSortSources(group, value);
    }
    table.rows.reserve(n);
    adviseLargePages(table.rows.data(), n * sizeof(SampleRow));
    // The directions are taken in scattered order: asked for a few rows ahead, they
    // are in the cache when their rows are made.
    constexpr std::size_t kAhead = 16;
    for (std::size_t r = 0, i = 0; r < runs.size(); ++r)
        for (; i < runs[r].end; ++i) {
            if (i + kAhead < n) prefetch(&directions[source[i + kAhead]]);
            DirectionRecord& direction = directions[source[i]];
            // Made in its place from its parts: the name copied, the steps moved.
            table.rows.push_back(SampleRow{runs[r].name, direction.declination, direction.inclination, direction.mad,
                                           std::move(direction.steps), 0, {}});
        }
}

}  // namespace

void loadSite(FileSystem& files, const std::string& dataFile, const SiteIndex& index,
              std::size_t s, SiteHeader& header, SampleTable& table, LoadNames& names, FieldNotes* notes) {
    const SiteEntry& entry = index.entries.at(s - 1);
    TextReader in = openTextReaderAt(files, dataFile, entry.byteOffset, siteLine(entry));
    in.noteFieldsIn(notes);
    loadFrom(in, entry, index, header, table, names);
}

void loadSite(std::string_view heldFile, const SiteIndex& index, std::size_t s, SiteHeader& header,
              SampleTable& table, LoadNames& names) {
    const SiteEntry& entry = index.entries.at(s - 1);
    TextReader in = textReaderOverHeldAt(heldFile, entry.byteOffset, siteLine(entry));
    loadFrom(in, entry, index, header, table, names);
}

}  // namespace vx
