// Helpers of the data file tests: readers over text held in memory, handed out in
// blocks of a chosen size (so the buffer's refills fall between any two characters),
// and lines rewritten in their written forms.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "datafile/field_reader.h"
#include "datafile/records.h"

namespace vx::test {

class StringInput : public InputFile {
public:
    StringInput(std::string data, std::size_t block) : data_(std::move(data)), block_(block) {}
    std::size_t read(char* out, std::size_t size) override {
        const std::size_t n = std::min({size, block_, data_.size() - pos_});
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t block_;
    std::size_t pos_ = 0;
};

inline TextReader readerOver(std::string text, std::size_t block = std::numeric_limits<std::size_t>::max()) {
    return textReaderFor(std::make_unique<StringInput>(std::move(text), block));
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
    const Keyword keyword = readKeyword(in);
    if (keyword.kind == "COL") return writtenCollection(readCollectionRecord(in));
    if (keyword.kind == "SIT") {
        SiteHeader header;
        readSiteRecord(in, header);
        return writtenSite(header);
    }
    if (isBlockKind(keyword.kind)) return writtenBlock(keyword.kind, readBlockRecord(in));
    if (keyword.kind == "AMO") return writtenAmo(readAmoRecord(in));
    if (keyword.blankLine) return writtenBlank();
    const bool hasRest = !keyword.lineEnded && !atEndOfFile(in);
    return writtenOther(keyword.kind, hasRest ? readRestOfLine(in) : "");
}

}  // namespace vx::test
