#include "datafile/site_loader.h"

#include <utility>

#include "datafile/records.h"
#include "datafile/step_order.h"
#include "frame/failure.h"
#include "frame/number_text.h"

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
    if (atEndOfFile(in)) {
        Keyword end;
        end.kind = "SIT";
        return end;
    }
    return readKeyword(in);
}

}  // namespace

void loadSite(FileSystem& files, const std::string& dataFile, const SiteIndex& index,
              std::size_t s, SiteHeader& header, SampleTable& table, LoadNames& names) {
    const SiteEntry& entry = index.entries.at(s - 1);
    // The scan kept where the site's line begins: the loading goes straight there.
    const std::uint64_t line = entry.linePosition > 1 ? static_cast<std::uint64_t>(entry.linePosition) : 1;
    TextReader in = openTextReaderAt(files, dataFile, entry.byteOffset, line);
    if (atEndOfFile(in)) failChangedFile(entry);
    if (readKeyword(in).kind != "SIT") failChangedFile(entry);
    readSiteRecord(in, header);
    if (header.siteKey != entry.siteKey) failChangedFile(entry);

    table.rows.clear();
    // The sample name changes only with a block or "AMO" record: it is made then.
    const auto sampleName = [&] {
        return index.collectionCode + numberText(numericValue(names.blockName)) + "-" + names.amoName;
    };
    std::string name = sampleName();
    Keyword keyword = nextKeyword(in);
    for (;;) {
        const std::string& kind = keyword.kind;
        if (kind == "SIT") break;
        if (isBlockKind(kind)) {
            names.blockName = readBlockRecord(in).name;
            name = sampleName();
        } else if (kind == "AMO") {
            names.amoName = readAmoRecord(in).name;
            name = sampleName();
        } else if (kind == "DIR") {
            SampleRow row;
            row.name = name;
            DirectionRecord direction = readDirectionRecord(in);
            row.declination = direction.declination;
            row.inclination = direction.inclination;
            row.mad = direction.mad;
            row.steps = std::move(direction.steps);
            table.rows.push_back(std::move(row));
        } else {
            // Blank lines and other lines are passed over.
            if (atEndOfFile(in)) break;
            if (!keyword.blankLine && !keyword.lineEnded) skipLine(in);
            if (atEndOfFile(in)) break;
            keyword = readKeyword(in);
            if (atEndOfFile(in)) break;
            continue;
        }
        keyword = nextKeyword(in);
    }
    orderSamples(table);
}

}  // namespace vx
