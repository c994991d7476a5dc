// What every file system shares: skipping by reading, the names of file kinds,
// whole-file reading and the run-unique file names. The system's own file systems
// are in file_system.cpp (POSIX) and file_system_windows.cpp.
#include <algorithm>
#include <random>

#include "frame/failure.h"
#include "frame/file_system.h"

namespace vx {

std::uint64_t skipByReading(InputFile& file, std::uint64_t count) {
    char block[65536];
    std::uint64_t skipped = 0;
    while (skipped < count) {
        const std::size_t n = file.read(block, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, count - skipped)));
        if (n == 0) break;
        skipped += n;
    }
    return skipped;
}

const char* fileKindText(FileKind kind) {
    switch (kind) {
        case FileKind::Missing: return "missing";
        case FileKind::Regular: return "a regular file";
        case FileKind::Directory: return "a directory";
        case FileKind::Fifo: return "a FIFO (named pipe)";
        case FileKind::Device: return "a device";
        case FileKind::Socket: return "a socket";
        case FileKind::Other: return "not a file";
    }
    return "not a file";
}

namespace {

constexpr int kUniqueDigits = 16;

std::string randomDigits() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device device;
    std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    std::string digits;
    for (int i = 0; i < kUniqueDigits; ++i, bits >>= 4) digits += kHex[bits & 15];
    return digits;
}

}  // namespace

std::string readWholeFile(FileSystem& files, const std::string& path) {
    const std::unique_ptr<InputFile> in = files.openRead(path);
    std::string bytes;
    char block[65536];
    while (const std::size_t n = in->read(block, sizeof block)) bytes.append(block, n);
    return bytes;
}

std::unique_ptr<OutputFile> createUnique(FileSystem& files, const std::string& prefix, unsigned mode,
                                         std::string& path) {
    for (int attempt = 0;; ++attempt) {
        std::string candidate = prefix + randomDigits();
        // createNew is exclusive: a name taken between this test and the creation
        // makes it fail, never overwrite.
        if (files.exists(candidate) && attempt < 20) continue;
        std::unique_ptr<OutputFile> file = files.createNew(candidate, mode);
        path = std::move(candidate);
        return file;
    }
}

bool isUniqueName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kUniqueDigits || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace vx
