#include "datafile/site_index.h"

#include "datafile/records.h"

namespace vx {

namespace {

void scan(TextReader& in, SiteIndex& index, SiteHeader& header, std::vector<MeanLine>* means) {
    index.entries.clear();
    index.collectionCode.clear();
    index.collectionNumber = 0;
    index.collectionText.clear();
    // Most lines are other lines: runs of them are taken whole.
    const other_lines::OtherLines others("COL", "SIT", means != nullptr ? "MED" : "");
    while (!in.atEndOfFile()) {
        if (in.skipOtherLines(others) > 0) continue;
        const Keyword keyword = in.readKeyword();
        if (keyword.kind == "COL") {
            const CollectionRecord collection = readCollectionRecord(in);
            index.collectionCode = collection.code;
            index.collectionNumber = collection.number;
            index.collectionText = collection.text;
        } else if (keyword.kind == "SIT") {
            readSiteRecord(in, header);
            SiteEntry entry;
            entry.linePosition = static_cast<double>(keyword.line);
            entry.byteOffset = keyword.offset;
            entry.siteKey = header.siteKey;
            index.entries.push_back(entry);
        } else if (means != nullptr && keyword.kind == "MED") {
            MeanLine& mean = means->emplace_back();
            mean.line = keyword.line;
            mean.site = index.entries.size();
            mean.hasRest = !keyword.lineEnded && !in.atEndOfFile();
            if (mean.hasRest) mean.rest = in.readRestOfLine();
        } else {
            // An other line: the rest of it is dropped. A keyword that took its line's
            // end has no rest, and the next line is not taken for one.
            in.passRestOfOtherLine(keyword);
        }
    }
    in.close();
}

}  // namespace

void scanSites(TextReader& in, SiteIndex& index, SiteHeader& header) { scan(in, index, header, nullptr); }

void scanSites(TextReader& in, SiteIndex& index, SiteHeader& header, std::vector<MeanLine>& means) {
    means.clear();
    scan(in, index, header, &means);
}

}  // namespace vx
