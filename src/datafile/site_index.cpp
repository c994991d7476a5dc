#include "datafile/site_index.h"

#include "datafile/records.h"

namespace vx {

namespace {

/// A kind of three characters compared without a call.
bool isKind(const Keyword& keyword, const char (&kind)[4]) {
    const std::string& k = keyword.kind;
    return k.size() == 3 && k[0] == kind[0] && k[1] == kind[1] && k[2] == kind[2];
}

}  // namespace

void scanSites(TextReader& in, SiteIndex& index, SiteHeader& header) {
    index.entries.clear();
    index.collectionCode.clear();
    index.collectionNumber = 0;
    index.collectionText.clear();
    while (!atEndOfFile(in)) {
        // Most lines are other lines: runs of them are taken whole, straight from the buffer.
        if (skipPlainLinesExcept(in, {"COL", "SIT"}) > 0) continue;
        const Keyword keyword = readKeyword(in);
        if (isKind(keyword, "COL")) {
            const CollectionRecord collection = readCollectionRecord(in);
            index.collectionCode = collection.code;
            index.collectionNumber = collection.number;
            index.collectionText = collection.text;
        } else if (isKind(keyword, "SIT")) {
            readSiteRecord(in, header);
            SiteEntry entry;
            entry.linePosition = static_cast<double>(keyword.line);
            entry.siteKey = header.siteKey;
            index.entries.push_back(entry);
        } else if (!keyword.blankLine && !keyword.lineEnded && !atEndOfFile(in)) {
            // An other line: the rest of it is dropped. A keyword that took its line's
            // end has no rest, and the next line is not taken for one.
            skipLine(in);
        }
    }
    in.file.reset();
}

}  // namespace vx
