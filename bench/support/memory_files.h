// A file system held in memory, for timing the program's own work on a data file
// without the kernel's copying or the disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "frame/file_system.h"

namespace vx::bench {

/// Files as strings by path; a rename moves the text.
class MemoryFileSystem : public FileSystem {
public:
    std::map<std::string, std::string> files;
    std::uint64_t written = 0;

    std::unique_ptr<InputFile> openRead(const std::string& path) override {
        const auto found = files.find(path);
        if (found == files.end()) throw std::runtime_error("no file " + path);
        return std::make_unique<Input>(found->second);
    }
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override {
        return std::make_unique<Output>(files[path]);
    }
    /// The merged file is counted, not kept: its bytes are the program's, not ours to copy.
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned) override {
        files[path].clear();
        return std::make_unique<Counted>(written);
    }
    std::uint64_t fileSize(const std::string& path) override { return files.at(path).size(); }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    unsigned permissions(const std::string&) override { return 0644; }
    std::string resolveLinks(const std::string& path) override { return path; }
    void rename(const std::string& from, const std::string& to) override {
        files[to] = std::move(files.at(from));
        files.erase(from);
    }
    void remove(const std::string& path) override { files.erase(path); }
    void syncDirectory(const std::string&) override {}

private:
    class Input : public InputFile {
    public:
        explicit Input(const std::string& text) : text_(text) {}
        std::size_t read(char* data, std::size_t size) override {
            const std::size_t n = text_.copy(data, size, at_);
            at_ += n;
            return n;
        }

    private:
        const std::string& text_;
        std::size_t at_ = 0;
    };
    class Output : public OutputFile {
    public:
        explicit Output(std::string& text) : text_(text) {}
        void write(std::string_view bytes) override { text_.append(bytes); }
        void flush() override {}
        void close() override {}

    private:
        std::string& text_;
    };
    class Counted : public OutputFile {
    public:
        explicit Counted(std::uint64_t& count) : count_(count) {}
        void write(std::string_view bytes) override { count_ += bytes.size(); }
        void flush() override {}
        void close() override {}

    private:
        std::uint64_t& count_;
    };
};

}  // namespace vx::bench
