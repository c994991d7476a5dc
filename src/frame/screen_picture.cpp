// Pictures of the screen buffer as PNG.
#include "frame/screen_picture.h"

#include <png.h>

#include <memory>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"

namespace vx {
namespace {

// Turns the screen's pixels into a PNG in memory and can append that PNG to a file. screenPng does
// the encoding, and writeDisplayPicture calls it with a height of 480 before it opens the file, so
// a failed encoding leaves the file untouched. A failure in either step leaves as a RunFailure
// that names the path.
[[noreturn]] void cannotWrite(const std::string& path, const std::string& reason) {
    throw RunFailure("cannot write the screen shot " + path + ": " + reason);
}

}  // namespace

std::string screenPng(const ScreenBuffer& screen, const std::string& path, int height) {
    std::vector<png_byte> grey(static_cast<std::size_t>(kScreenWidth) * height);
    for (int y = 0; y < height; ++y) {
        // Integer division keeps row below kScreenHeight: at height 480, y 0 to 2 give row 0, y 3
        // and 4 give row 1, and y 479 gives row 199.
        const int row = y * kScreenHeight / height;
        for (int x = 0; x < kScreenWidth; ++x) grey[y * kScreenWidth + x] = screen.pixel(x, row) ? 255 : 0;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kScreenWidth;
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // Without a buffer libpng only reports the size needed; the second call fills the string.
    bool written = png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), kScreenWidth, nullptr) != 0;
    std::string bytes(written ? size : 0, '\0');
    if (written)
        written = png_image_write_to_memory(&image, bytes.data(), &size, 0, grey.data(), kScreenWidth, nullptr) != 0;
    const std::string message = image.message;
    png_image_free(&image);
    if (!written) cannotWrite(path, message);
    bytes.resize(size);
    return bytes;
}

void writeDisplayPicture(const ScreenBuffer& screen, const std::string& path) {
    const std::string bytes = screenPng(screen, path, kScreenWidth * 3 / 4);
    // The name was taken by creating the file empty: the picture is appended to it.
    NativeFileSystem files;
    try {
        std::unique_ptr<OutputFile> out = files.openAppend(path);
        out->write(bytes);
        out->close();
    } catch (const RunFailure& failure) {
        cannotWrite(path, failure.what());
    }
}

}  // namespace vx
