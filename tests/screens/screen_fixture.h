// What the screen tests share: the in-memory file system, scripted consoles, and
// comparisons of screen contents that name the pixels that differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/failure.h"
#include "frame/file_system.h"
#include "headless/scripted_console.h"
#include "support/memory_file_system.h"

namespace vx::test {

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
