// Pictures of the screen buffer: PNG and binary PBM of the pixels, or the text grid.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "frame/scripted_console.h"

namespace vx {
namespace {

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
        bytes.append(&screen.text[(row - 1) * kTextColumns], kTextColumns);
        bytes += '\n';
    }
    return bytes;
}

/// True when bytes are a picture a shot writes under a name with this ending.
bool isShotPicture(std::string_view bytes, std::string_view ending) {
    if (ending == ".png") {
        // The signature, then the IHDR chunk: 640 wide, 200 high.
        static constexpr unsigned char kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                                  'I', 'H', 'D', 'R', 0, 0, 2, 128, 0, 0, 0, 200};
        return bytes.size() > sizeof kHead && std::memcmp(bytes.data(), kHead, sizeof kHead) == 0;
    }
    if (ending == ".pbm") return bytes.size() == 11 + 80 * 200 && bytes.starts_with("P4\n640 200\n");
    if (bytes.size() != static_cast<std::size_t>(kTextRows) * (kTextColumns + 1)) return false;
    for (int row = 1; row <= kTextRows; ++row) {
        const std::string_view line = bytes.substr(static_cast<std::size_t>(row - 1) * (kTextColumns + 1), kTextColumns + 1);
        if (line.back() != '\n' || line.substr(0, kTextColumns).find_first_of("\r\n") != std::string_view::npos)
            return false;
    }
    return true;
}

std::string existingBytes(NativeFileSystem& files, const std::string& path) {
    // Only a file of a shot's size is read at all.
    if (files.fileSize(path) > 1 << 20) return {};
    return readWholeFile(files, path);
}

/// Puts bytes at path through a new file beside it and a rename.
void writeShot(const std::string& path, std::string_view ending, const std::string& bytes,
               const std::vector<std::string>& protectedFiles) {
    NativeFileSystem files;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.starts_with("VORTANEX.$$")) cannotWrite(path, "it is a scratch file of the program");
    const FileFacts facts = files.examine(path);
    if (facts.symbolicLink) cannotWrite(path, "it is a symbolic link");
    for (const std::string& kept : protectedFiles)
        if (files.sameFile(path, kept)) cannotWrite(path, "it is the data file");
    if (facts.kind != FileKind::Missing) {
        if (facts.kind != FileKind::Regular) cannotWrite(path, std::string("it is ") + fileKindText(facts.kind));
        try {
            if (!isShotPicture(existingBytes(files, path), ending))
                cannotWrite(path, "the file exists and is not a picture of an earlier shot");
        } catch (const RunFailure&) {
            cannotWrite(path, "the file exists and is not a picture of an earlier shot");
        }
    }
    std::string fresh;
    try {
        std::unique_ptr<OutputFile> out = createUnique(files, path + ".new-", 0644, fresh);
        out->write(bytes);
        out->close();
        files.rename(fresh, path);
    } catch (const RunFailure& failure) {
        try {
            if (!fresh.empty() && files.exists(fresh)) files.remove(fresh);
        } catch (const RunFailure&) {
            // The failure that brought us here is the one to report.
        }
        cannotWrite(path, failure.what());
    }
}

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

void writeScreenShot(const ScreenBuffer& screen, const std::string& path,
                     const std::vector<std::string>& protectedFiles) {
    if (endsWith(path, ".png"))
        writeShot(path, ".png", pngBytes(screen, path), protectedFiles);
    else if (endsWith(path, ".pbm"))
        writeShot(path, ".pbm", pbmBytes(screen), protectedFiles);
    else if (endsWith(path, ".txt"))
        writeShot(path, ".txt", textGridBytes(screen), protectedFiles);
    else
        throw RunFailure("screen shot " + path + ": the name must end in .png, .pbm or .txt");
}

void writeDisplayPicture(const ScreenBuffer& screen, const std::string& path) {
    const std::string bytes = pngBytes(screen, path, kScreenWidth * 3 / 4);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) cannotWrite(path, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) cannotWrite(path, std::strerror(errno));
}

}  // namespace vx
