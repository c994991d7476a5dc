/*
 * Passes file calls on to another FileSystem and turns chosen ones into RunFailure, so that a test
 * can see how a run copes with a failing disk. An open returns a stream that reports its own
 * reads, writes, flushes and closes back to the same FaultyFileSystem, which therefore must
 * outlive it. Counted calls go through count, which raises the counters, writes the log and looks
 * for a fault that is due. Faults are stored as absolute call numbers, so they and the counters
 * have to be shifted together. exists and sameFile are passed on uncounted.
 */
#include "support/faulty_file_system.h"

#include <algorithm>
#include <cstring>

#include "frame/failure.h"

namespace vx::test {

namespace {

// Indexed by the FileOp value, so the names must stand in the enum's order; a missing name at the
// end would still compile and leave a null pointer.
constexpr std::array<const char*, kFileOpCount> kOpNames = {
    "openRead", "read", "openAppend", "createNew", "write", "flush", "close",
    "rename", "remove", "syncDirectory", "fileSize", "permissions", "resolveLinks",
};

/// Content handed out in place of a file's.
class MemoryInput : public InputFile {
public:
    MemoryInput(FaultyFileSystem& files, std::string path, std::string bytes)
        : files_(files), path_(std::move(path)), bytes_(std::move(bytes)) {}
    std::size_t read(char* data, std::size_t size) override {
        // Replaced content counts as a read of path_ too, so a Read fault strikes it as it would
        // the real file.
        if (auto message = files_.count(FileOp::Read, path_)) throw RunFailure(*message);
        // pos_ never passes the size, so the subtraction cannot wrap. Ten bytes read in blocks of
        // 4 give 4, 4, 2 and then 0 for the end.
        const std::size_t n = std::min(size, bytes_.size() - pos_);
        std::memcpy(data, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    FaultyFileSystem& files_;
    std::string path_;
    std::string bytes_;
    std::size_t pos_ = 0;
};

class FaultyInput : public InputFile {
public:
    FaultyInput(FaultyFileSystem& files, std::string path, std::unique_ptr<InputFile> inner)
        : files_(files), path_(std::move(path)), inner_(std::move(inner)) {}
    std::size_t read(char* data, std::size_t size) override {
        // Counted before the inner read, so a failed read leaves the inner file's position where
        // it was.
        if (auto message = files_.count(FileOp::Read, path_)) throw RunFailure(*message);
        return inner_->read(data, size);
    }

private:
    FaultyFileSystem& files_;
    std::string path_;
    std::unique_ptr<InputFile> inner_;
};

class FaultyOutput : public OutputFile {
public:
    FaultyOutput(FaultyFileSystem& files, std::string path, std::unique_ptr<OutputFile> inner)
        : files_(files), path_(std::move(path)), inner_(std::move(inner)) {}
    void write(std::string_view bytes) override {
        if (auto message = files_.count(FileOp::Write, path_)) {
            // A full disk takes part of a write before it refuses the rest.
            inner_->write(bytes.substr(0, bytes.size() / 2));
            // Thrown after the half is written: of 9 bytes the inner file has taken the first 4.
            throw RunFailure(*message);
        }
        inner_->write(bytes);
    }
    void flush() override {
        if (auto message = files_.count(FileOp::Flush, path_)) throw RunFailure(*message);
        inner_->flush();
    }
    void close() override {
        // The fault is only noted here and thrown after the inner close. If the inner close throws
        // itself, the caller sees that error instead.
        auto message = files_.count(FileOp::Close, path_);
        inner_->close();
        if (message) throw RunFailure(*message);
    }

private:
    FaultyFileSystem& files_;
    std::string path_;
    std::unique_ptr<OutputFile> inner_;
};

}  // namespace

std::vector<FileOp> allFileOps() {
    std::vector<FileOp> ops;
    for (int i = 0; i < kFileOpCount; ++i) ops.push_back(static_cast<FileOp>(i));
    return ops;
}

const char* fileOpName(FileOp op) { return kOpNames[static_cast<int>(op)]; }

FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::failCall(FileOp op, int nth, std::string message, std::string path) {
    // The calls already made are added: with 5 writes done, nth 2 is stored as 7. Braces evaluate
    // from left to right, so calls reads path before it is moved.
    faults_.push_back({op, calls(op, path) + nth, false, std::move(message), std::move(path)});
}

void FaultyFileSystem::failFrom(FileOp op, int nth, std::string message, std::string path) {
    faults_.push_back({op, calls(op, path) + nth, true, std::move(message), std::move(path)});
}

void FaultyFileSystem::changeContent(const std::string& path, int nth, std::string bytes) {
    // There is one change per path: a second one replaces the first.
    changes_[path] = {calls(FileOp::OpenRead, path) + nth, std::move(bytes)};
}

void FaultyFileSystem::clearFaults() {
    faults_.clear();
    changes_.clear();
}

int FaultyFileSystem::calls(FileOp op) const { return counts_[static_cast<int>(op)]; }

int FaultyFileSystem::calls(FileOp op, const std::string& path) const {
    if (path.empty()) return calls(op);
    // find is used because the map's [] would add an entry for an unseen path, which a const
    // method cannot do.
    const auto found = pathCounts_.find({static_cast<int>(op), path});
    return found == pathCounts_.end() ? 0 : found->second;
}

void FaultyFileSystem::resetCounts() {
    // Faults already set keep pointing at the same future call.
    for (Fault& fault : faults_) fault.nth -= calls(fault.op, fault.path);
    // Must run while the old counts are still there. A change due at open 5 after 3 opens becomes
    // due at open 2, still the second one from here.
    for (auto& [path, change] : changes_) change.nth -= calls(FileOp::OpenRead, path);
    counts_.fill(0);
    pathCounts_.clear();
}

std::optional<std::string> FaultyFileSystem::count(FileOp op, const std::string& path) {
    // Raised before the faults are checked, so a fault is compared with this call's own number,
    // and failed calls use up a number too.
    const int all = ++counts_[static_cast<int>(op)];
    const int onPath = ++pathCounts_[{static_cast<int>(op), path}];
    log_.push_back(std::string(fileOpName(op)) + " " + path);
    for (const Fault& fault : faults_) {
        if (fault.op != op || (!fault.path.empty() && fault.path != path)) continue;
        const int n = fault.path.empty() ? all : onPath;
        // A one-time fault stays in the list but cannot match again: the counts only rise, and
        // resetCounts brings its nth to 0 or below while counting restarts at 1.
        if (n == fault.nth || (fault.lasting && n > fault.nth)) {
            ++faultsInjected_;
            log_.back() += " (failed)";
            // The first due fault in the order they were set wins. An empty message still means
            // failure, as callers test the optional and not the text.
            return fault.message;
        }
    }
    return std::nullopt;
}

std::unique_ptr<InputFile> FaultyFileSystem::openRead(const std::string& path) {
    if (auto message = count(FileOp::OpenRead, path)) throw RunFailure(*message);
    const auto change = changes_.find(path);
    // count has already included this open, hence >=. The inner file is not opened, so it need not
    // exist.
    if (change != changes_.end() && calls(FileOp::OpenRead, path) >= change->second.nth)
        return std::make_unique<MemoryInput>(*this, path, change->second.bytes);
    return std::make_unique<FaultyInput>(*this, path, inner_.openRead(path));
}

std::unique_ptr<OutputFile> FaultyFileSystem::openAppend(const std::string& path) {
    if (auto message = count(FileOp::OpenAppend, path)) throw RunFailure(*message);
    return std::make_unique<FaultyOutput>(*this, path, inner_.openAppend(path));
}

std::unique_ptr<OutputFile> FaultyFileSystem::createNew(const std::string& path, unsigned mode) {
    if (auto message = count(FileOp::CreateNew, path)) throw RunFailure(*message);
    return std::make_unique<FaultyOutput>(*this, path, inner_.createNew(path, mode));
}

std::uint64_t FaultyFileSystem::fileSize(const std::string& path) {
    if (auto message = count(FileOp::FileSize, path)) throw RunFailure(*message);
    return inner_.fileSize(path);
}

bool FaultyFileSystem::exists(const std::string& path) { return inner_.exists(path); }

bool FaultyFileSystem::sameFile(const std::string& a, const std::string& b) { return inner_.sameFile(a, b); }

unsigned FaultyFileSystem::permissions(const std::string& path) {
    if (auto message = count(FileOp::Permissions, path)) throw RunFailure(*message);
    return inner_.permissions(path);
}

std::string FaultyFileSystem::resolveLinks(const std::string& path) {
    if (auto message = count(FileOp::ResolveLinks, path)) throw RunFailure(*message);
    return inner_.resolveLinks(path);
}

void FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    // A rename is counted under its target; a fault on the source path would not match.
    if (auto message = count(FileOp::Rename, to)) throw RunFailure(*message);
    inner_.rename(from, to);
}

void FaultyFileSystem::remove(const std::string& path) {
    if (auto message = count(FileOp::Remove, path)) throw RunFailure(*message);
    inner_.remove(path);
}

void FaultyFileSystem::syncDirectory(const std::string& path) {
    if (auto message = count(FileOp::SyncDirectory, path)) throw RunFailure(*message);
    inner_.syncDirectory(path);
}

}  // namespace vx::test
