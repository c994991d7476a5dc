// What the screen tests share: an in-memory file system, scripted consoles, and
// comparisons of screen contents that name the pixels that differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/scripted_console.h"

namespace vx::test {

/// Files held in a map, so the screens' file traffic (loading a site, G) stays in the test.
class MemoryFileSystem : public FileSystem {
public:
    std::map<std::string, std::string> files;

    std::unique_ptr<InputFile> openRead(const std::string& path) override {
        const auto found = files.find(path);
        if (found == files.end()) throw RunFailure("File not found");
        return std::make_unique<Input>(found->second);
    }
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override {
        return std::make_unique<Output>(files[path]);
    }
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned) override {
        if (files.count(path) != 0) throw RunFailure("File already exists");
        return std::make_unique<Output>(files[path]);
    }
    std::uint64_t fileSize(const std::string& path) override {
        const auto found = files.find(path);
        if (found == files.end()) throw RunFailure("File not found");
        return found->second.size();
    }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    unsigned permissions(const std::string&) override { return 0644; }
    std::string resolveLinks(const std::string& path) override { return path; }
    void rename(const std::string& from, const std::string& to) override {
        files[to] = files.at(from);
        files.erase(from);
    }
    void remove(const std::string& path) override {
        if (files.erase(path) == 0) throw RunFailure("File not found");
    }
    void syncDirectory(const std::string&) override {}

private:
    struct Input : InputFile {
        explicit Input(std::string bytes) : bytes(std::move(bytes)) {}
        std::size_t read(char* data, std::size_t size) override {
            const std::size_t n = std::min(size, bytes.size() - pos);
            std::memcpy(data, bytes.data() + pos, n);
            pos += n;
            return n;
        }
        std::string bytes;
        std::size_t pos = 0;
    };
    struct Output : OutputFile {
        explicit Output(std::string& target) : target(target) {}
        void write(std::string_view bytes) override { target.append(bytes); }
        void flush() override {}
        void close() override {}
        std::string& target;
    };
};

/// A scripted console that replays the keys of a key script ("Down Enter C").
inline std::unique_ptr<ScriptedConsole> scriptedConsole(const std::string& keys) {
    return std::make_unique<ScriptedConsole>(parseKeyScript(keys));
}

/// The pixels at which two screens differ inside x0..x1, y0..y1 (inclusive), as
/// "(x,y)" items, at most 20: empty when they agree.
inline std::string pixelDifferences(const ScreenBuffer& actual, const ScreenBuffer& expected,
                                    int x0 = 0, int y0 = 0, int x1 = kScreenWidth - 1,
                                    int y1 = kScreenHeight - 1) {
    std::ostringstream out;
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y) && count++ < 20)
                out << "(" << x << "," << y << (actual.pixel(x, y) ? " set" : " clear") << ") ";
    if (count > 20) out << "... " << count << " in all";
    return out.str();
}

/// The characters of text row `row` from column `column` on, `length` of them.
inline std::string textRow(const ScreenBuffer& screen, int row, int column = 1,
                           int length = kTextColumns) {
    std::string text;
    for (int c = column; c < column + length && c <= kTextColumns; ++c) text += screen.textAt(row, c);
    return text;
}

/// Text without its trailing blanks.
inline std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

/// The lines of a .txt screen shot.
inline std::vector<std::string> shotLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace vx::test
