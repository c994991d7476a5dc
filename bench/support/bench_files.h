// A file system for measuring: every operation goes to the real one, the bytes read
// are counted, and the flushes to the disk can be left out.
#pragma once

#include <cstdint>

#include "frame/file_system.h"

namespace vx::bench {

class BenchFileSystem : public FileSystem {
public:
    /// sync false: flush() and syncDirectory() do nothing, so a merge can be timed
    /// without the wait for the disk.
    BenchFileSystem(FileSystem& real, bool sync) : real_(real), sync_(sync) {}

    /// Bytes handed out by the files opened for reading since the last reset.
    std::uint64_t bytesRead() const { return bytesRead_; }
    void resetBytesRead() { bytesRead_ = 0; }

    std::unique_ptr<InputFile> openRead(const std::string& path) override;
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override;
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) override;
    std::uint64_t fileSize(const std::string& path) override { return real_.fileSize(path); }
    bool exists(const std::string& path) override { return real_.exists(path); }
    unsigned permissions(const std::string& path) override { return real_.permissions(path); }
    std::string resolveLinks(const std::string& path) override { return real_.resolveLinks(path); }
    void rename(const std::string& from, const std::string& to) override { real_.rename(from, to); }
    void remove(const std::string& path) override { real_.remove(path); }
    void syncDirectory(const std::string& path) override {
        if (sync_) real_.syncDirectory(path);
    }

private:
    FileSystem& real_;
    bool sync_;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace vx::bench
