// Helpers of the results tests: a run in a temporary directory, a console that
// keeps what it reports, and a file system that fails where a test asks.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "datafile/site_index.h"
#include "frame/scripted_console.h"
#include "results/merge.h"
#include "support/test_support.h"

namespace vx::test {

/// A scripted console without keys that records failure reports and text mode.
class RecordingConsole : public ScriptedConsole {
public:
    RecordingConsole() : ScriptedConsole({}) {}
    void setTextMode() override { textMode = true; }
    void reportFailure(std::string_view message) override { failures.emplace_back(message); }

    bool textMode = false;
    std::vector<std::string> failures;
};

enum class Fault { None, Write, Flush, Close, Rename, SyncDirectory, Remove, CreateNew };

/// An output file that passes everything on, failing at the operation asked for.
class FaultyOutput : public OutputFile {
public:
    FaultyOutput(std::unique_ptr<OutputFile> real, Fault fault) : real_(std::move(real)), fault_(fault) {}
    void write(std::string_view bytes) override {
        if (fault_ == Fault::Write) {
            // Half of it reaches the file, as on a disk that fills up.
            real_->write(bytes.substr(0, bytes.size() / 2));
            throw RunFailure("Disk full");
        }
        real_->write(bytes);
    }
    void flush() override {
        if (fault_ == Fault::Flush) throw RunFailure("Device I/O error: flush");
        real_->flush();
    }
    void close() override {
        if (fault_ == Fault::Close) throw RunFailure("Device I/O error: close");
        real_->close();
    }

private:
    std::unique_ptr<OutputFile> real_;
    Fault fault_;
};

/// A file handed out a few bytes at a time, so the reader's buffer ends anywhere.
class ShortReads : public InputFile {
public:
    ShortReads(std::unique_ptr<InputFile> real, std::size_t limit) : real_(std::move(real)), limit_(limit) {}
    std::size_t read(char* data, std::size_t size) override { return real_->read(data, std::min(size, limit_)); }

private:
    std::unique_ptr<InputFile> real_;
    std::size_t limit_;
};

/// The real file system with one operation made to fail on request.
class FaultyFiles : public PosixFileSystem {
public:
    Fault fault = Fault::None;
    std::vector<std::string> created;  // paths given to createNew
    std::size_t readLimit = 0;         // when not 0, files are read at most this many bytes at a time

    std::unique_ptr<InputFile> openRead(const std::string& path) override {
        std::unique_ptr<InputFile> file = PosixFileSystem::openRead(path);
        if (readLimit == 0) return file;
        return std::make_unique<ShortReads>(std::move(file), readLimit);
    }

    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) override {
        created.push_back(path);
        if (fault == Fault::CreateNew) throw RunFailure("Permission denied: " + path);
        return std::make_unique<FaultyOutput>(PosixFileSystem::createNew(path, mode), fault);
    }
    void rename(const std::string& from, const std::string& to) override {
        if (fault == Fault::Rename) throw RunFailure("Device I/O error: " + to);
        PosixFileSystem::rename(from, to);
    }
    void syncDirectory(const std::string& path) override {
        if (fault == Fault::SyncDirectory) throw RunFailure("Device I/O error: " + path);
        PosixFileSystem::syncDirectory(path);
    }
    void remove(const std::string& path) override {
        // Only the deletion of the saved-means file fails: stale and temporary files go.
        if (fault == Fault::Remove && path == "VORTANEX.$$1") throw RunFailure("Permission denied: " + path);
        PosixFileSystem::remove(path);
    }
};

/// The parts of a run that its finish works on.
struct FinishRun {
    Console& console;
    FileSystem& files;
    std::string dataFileName;
    SiteIndex index;
};

inline int mergeResults(FinishRun& run) {
    return vx::mergeResults(run.console, run.files, run.dataFileName, run.index);
}

/// A run over a data file in a temporary directory, with the given index entries
/// (site key, selected).
struct RunFixture {
    explicit RunFixture(const std::string& dataFileName = "DADOS.TXT")
        : run{console, files, dataFileName, {}} {}
    void addSite(double siteKey, bool selected) {
        SiteEntry entry;
        entry.linePosition = static_cast<double>(run.index.entries.size() + 1);
        entry.selectionMark = selected ? 1 : 0;
        entry.siteKey = siteKey;
        run.index.entries.push_back(entry);
    }

    TempDir dir;
    InDirectory inDir{dir.path()};
    RecordingConsole console;
    FaultyFiles files;
    FinishRun run;
};

}  // namespace vx::test
