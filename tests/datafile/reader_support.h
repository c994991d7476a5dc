// Helpers of the data file tests: readers over text held in memory, handed out in
// blocks of a chosen size (so the buffer's refills fall between any two characters),
// and lines rewritten in their written forms.
#pragma once

#include <limits>
#include <string>

#include "datafile/field_reader.h"
#include "datafile/records.h"
#include "support/memory_file_system.h"

namespace vx::test {

inline TextReader readerOver(std::string text, std::size_t block = std::numeric_limits<std::size_t>::max()) {
    return TextReader(memoryInput(std::move(text), block));
}

/// The same text with every CR LF turned into a lone LF, as a Unix editor saves it.
inline std::string unixLineEnds(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result.push_back(text[i]);
    return result;
}

/// One line of a data file rewritten in its written form.
inline std::string rewriteLine(TextReader& in) {
    const Keyword keyword = in.readKeyword();
    if (keyword.kind == "COL") return writtenCollection(readCollectionRecord(in));
    if (keyword.kind == "SIT") {
        SiteHeader header;
        readSiteRecord(in, header);
        return writtenSite(header);
    }
    if (isBlockKind(keyword.kind)) return writtenBlock(keyword.kind, readBlockRecord(in));
    if (keyword.kind == "AMO") return writtenAmo(readAmoRecord(in));
    if (keyword.blankLine) return writtenBlank();
    const bool hasRest = !keyword.lineEnded && !in.atEndOfFile();
    return writtenOther(keyword.kind, hasRest ? in.readRestOfLine() : "");
}

}  // namespace vx::test
