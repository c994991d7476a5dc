// Pictures of the screen buffer: PNG and binary PBM of the pixels, or the text grid.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/output_rule.h"
#include "frame/scripted_console.h"

namespace vx {
namespace {

// Encodes the screen in memory as PNG, PBM or text and stores the result. writeScreenShot picks
// the form by the path's ending and hands the finished bytes to writeOutputFile, which applies the
// rule and renames a new file into place. writeDisplayPicture instead writes a 480-row PNG
// straight to the path. The sizes and headers made for writeScreenShot have to agree with
// isShotPicture, or an earlier shot is no longer recognised and is refused unless rule.replace is
// set.
[[noreturn]] void cannotWrite(const std::string& path, const std::string& reason) {
    throw RunFailure("cannot write the screen shot " + path + ": " + reason);
}

/// A grey PNG of the screen with `height` rows, each taken from the nearest screen row.
std::string pngBytes(const ScreenBuffer& screen, const std::string& path, int height = kScreenHeight) {
    std::vector<png_byte> grey(static_cast<std::size_t>(kScreenWidth) * height);
    for (int y = 0; y < height; ++y) {
        const int row = y * kScreenHeight / height;
        for (int x = 0; x < kScreenWidth; ++x) grey[y * kScreenWidth + x] = screen.pixel(x, row) ? 255 : 0;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kScreenWidth;
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    bool written = png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), kScreenWidth, nullptr) != 0;
    // size comes from the first call, made without a buffer; if that call failed, the string stays
    // empty and the second is skipped.
    std::string bytes(written ? size : 0, '\0');
    if (written)
        written = png_image_write_to_memory(&image, bytes.data(), &size, 0, grey.data(), kScreenWidth, nullptr) != 0;
    const std::string message = image.message;
    png_image_free(&image);
    if (!written) cannotWrite(path, message);
    bytes.resize(size);
    return bytes;
}

std::string pbmBytes(const ScreenBuffer& screen) {
    std::string bytes = "P4\n640 200\n";
    // The literal header and the packing of eight pixels to a byte both rest on these values; the
    // result is 11 + 80 * 200 = 16011 bytes.
    static_assert(kScreenWidth == 640 && kScreenHeight == 200 && kScreenWidth % 8 == 0);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; x += 8) {
            unsigned char packed = 0;
            // The leftmost pixel ends up in the high bit: with only x and x + 7 lit, packed is
            // 0x81.
            for (int bit = 0; bit < 8; ++bit)
                packed = static_cast<unsigned char>((packed << 1) | (screen.pixel(x + bit, y) ? 1 : 0));
            bytes += static_cast<char>(packed);
        }
    return bytes;
}

std::string textGridBytes(const ScreenBuffer& screen) {
    std::string bytes;
    // Rows count from 1, hence row - 1; trailing blanks are kept, so each line takes kTextColumns
    // + 1 bytes.
    for (int row = 1; row <= kTextRows; ++row) {
        bytes.append(&screen.text[(row - 1) * kTextColumns], kTextColumns);
        bytes += '\n';
    }
    return bytes;
}

// Case counts here: a name ending in ".PNG" does not match ".png".
bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

void writeScreenShot(const ScreenBuffer& screen, const std::string& path, const OutputRule& rule) {
    NativeFileSystem files;
    if (endsWith(path, ".png"))
        writeOutputFile(files, path, OutputKind::Shot, pngBytes(screen, path), rule);
    else if (endsWith(path, ".pbm"))
        writeOutputFile(files, path, OutputKind::Shot, pbmBytes(screen), rule);
    else if (endsWith(path, ".txt"))
        writeOutputFile(files, path, OutputKind::Shot, textGridBytes(screen), rule);
    else
        throw RunFailure("screen shot " + path + ": the name must end in .png, .pbm or .txt");
}

void writeDisplayPicture(const ScreenBuffer& screen, const std::string& path) {
    const std::string bytes = pngBytes(screen, path, kScreenWidth * 3 / 4);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) cannotWrite(path, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed after a short write too; bytes still buffered
    // may fail only here.
    if (std::fclose(file) != 0 || !written) cannotWrite(path, std::strerror(errno));
}

}  // namespace vx
