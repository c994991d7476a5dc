/*
 * Wraps the files opened through a real file system. Reads add to a byte count shared by the input
 * files of one BenchFileSystem, and flushes of output files are passed on or dropped by its sync
 * setting.
 */
#include "support/bench_files.h"

namespace vx::bench {

namespace {

class CountedInput : public InputFile {
public:
    CountedInput(std::unique_ptr<InputFile> file, std::uint64_t& count)
        : file_(std::move(file)), count_(count) {}
    std::size_t read(char* data, std::size_t size) override {
        const std::size_t n = file_->read(data, size);
        // Counts the bytes delivered, not those asked for, so a short read or the end of the file
        // adds no excess.
        count_ += n;
        return n;
    }

private:
    std::unique_ptr<InputFile> file_;
    // Refers to the counter inside the BenchFileSystem, which must therefore outlive the files it
    // opened.
    std::uint64_t& count_;
};

class MaybeSyncedOutput : public OutputFile {
public:
    MaybeSyncedOutput(std::unique_ptr<OutputFile> file, bool sync) : file_(std::move(file)), sync_(sync) {}
    void write(std::string_view bytes) override { file_->write(bytes); }
    void flush() override {
        if (sync_) file_->flush();
    }
    void close() override { file_->close(); }

private:
    std::unique_ptr<OutputFile> file_;
    bool sync_;
};

}  // namespace

std::unique_ptr<InputFile> BenchFileSystem::openRead(const std::string& path) {
    return std::make_unique<CountedInput>(real_.openRead(path), bytesRead_);
}

std::unique_ptr<OutputFile> BenchFileSystem::openAppend(const std::string& path) {
    return std::make_unique<MaybeSyncedOutput>(real_.openAppend(path), sync_);
}

std::unique_ptr<OutputFile> BenchFileSystem::createNew(const std::string& path, unsigned mode) {
    return std::make_unique<MaybeSyncedOutput>(real_.createNew(path, mode), sync_);
}

}  // namespace vx::bench
