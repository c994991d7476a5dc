// Readers over text held in memory, handed out in blocks of a chosen size, so the
// buffer's refills fall between any two characters.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "datafile/field_reader.h"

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

}  // namespace vx::test
