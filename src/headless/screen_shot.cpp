// Screen shots: PNG and binary PBM of the pixels, or the text grid.
#include "headless/screen_shot.h"

#include <string_view>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/screen_picture.h"

namespace vx {
namespace {

std::string pbmBytes(const ScreenBuffer& screen) {
    std::string bytes = "P4\n640 200\n";
    // Ties the size written in the header above to the screen's constants. A width divisible by 8
    // gives 640 / 8 = 80 whole bytes a row, so no row needs padding bits.
    static_assert(kScreenWidth == 640 && kScreenHeight == 200 && kScreenWidth % 8 == 0);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; x += 8) {
            unsigned char packed = 0;
            for (int bit = 0; bit < 8; ++bit)
                packed = static_cast<unsigned char>((packed << 1) | (screen.pixel(x + bit, y) ? 1 : 0));
            bytes += static_cast<char>(packed);
        }
    return bytes;
}

std::string textGridBytes(const ScreenBuffer& screen) {
    std::string bytes;
    for (int row = 1; row <= kTextRows; ++row) {
        // Rows count from 1 here, but the grid is one run of cells without line ends: row 2 starts
        // at index kTextColumns.
        bytes.append(&screen.text[(row - 1) * kTextColumns], kTextColumns);
        bytes += '\n';
    }
    return bytes;
}

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

void writeScreenShot(const ScreenBuffer& screen, const std::string& path, const OutputRule& rule) {
    NativeFileSystem files;
    // The ending alone picks the form, and case counts: "a.PNG" reaches the throw, before anything
    // is written.
    if (endsWith(path, ".png"))
        writeOutputFile(files, path, OutputKind::Shot, screenPng(screen, path), rule);
    else if (endsWith(path, ".pbm"))
        writeOutputFile(files, path, OutputKind::Shot, pbmBytes(screen), rule);
    else if (endsWith(path, ".txt"))
        writeOutputFile(files, path, OutputKind::Shot, textGridBytes(screen), rule);
    else
        throw RunFailure("screen shot " + path + ": the name must end in .png, .pbm or .txt");
}

}  // namespace vx
