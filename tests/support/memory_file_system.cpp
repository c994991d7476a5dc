#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "frame/failure.h"

namespace vx::test {

namespace {

constexpr std::array<const char*, kFileOpCount> kOpNames = {
    "openRead", "read", "openAppend", "createNew", "write", "flush", "close",
    "rename", "remove", "syncDirectory", "fileSize", "permissions", "resolveLinks", "link",
};

/// Reads a file held in memory; counts itself among the open handles when given them.
class NodeInput : public InputFile {
public:
    NodeInput(std::shared_ptr<detail::MemoryNode> node, int* handles, std::size_t block)
        : node_(std::move(node)), handles_(handles), block_(block) {
        if (handles_ != nullptr) ++*handles_;
    }
    ~NodeInput() override {
        if (handles_ != nullptr) --*handles_;
    }
    std::size_t read(char* data, std::size_t size) override {
        const std::string& bytes = node_->bytes;
        if (pos_ >= bytes.size()) return 0;
        const std::size_t n = std::min({size, block_, bytes.size() - pos_});
        std::memcpy(data, bytes.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::shared_ptr<detail::MemoryNode> node_;
    int* handles_;
    std::size_t block_;
    std::size_t pos_ = 0;
};

/// Appends to a file held in memory.
class NodeOutput : public OutputFile {
public:
    NodeOutput(std::shared_ptr<detail::MemoryNode> node, int& handles, std::string path)
        : node_(std::move(node)), handles_(handles), path_(std::move(path)) {
        ++handles_;
    }
    ~NodeOutput() override {
        if (!closed_) --handles_;
    }
    void write(std::string_view bytes) override {
        if (closed_) throw RunFailure("Device I/O error: " + path_);
        node_->bytes.append(bytes);
        ++node_->writes;
    }
    void flush() override {
        if (closed_) throw RunFailure("Device I/O error: " + path_);
    }
    void close() override {
        if (closed_) return;
        closed_ = true;
        --handles_;
    }

private:
    std::shared_ptr<detail::MemoryNode> node_;
    int& handles_;
    std::string path_;
    bool closed_ = false;
};

class FaultyInput : public InputFile {
public:
    FaultyInput(FaultyFileSystem& files, std::string path, std::unique_ptr<InputFile> inner)
        : files_(files), path_(std::move(path)), inner_(std::move(inner)) {}
    std::size_t read(char* data, std::size_t size) override {
        if (auto message = files_.count(FileOp::Read, path_)) throw RunFailure(*message);
        const std::size_t limit = files_.readLimit();
        return inner_->read(data, limit == 0 ? size : std::min(size, limit));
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
            throw RunFailure(*message);
        }
        inner_->write(bytes);
    }
    void flush() override {
        if (auto message = files_.count(FileOp::Flush, path_)) throw RunFailure(*message);
        inner_->flush();
    }
    void close() override {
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

std::unique_ptr<InputFile> memoryInput(std::string bytes, std::size_t block) {
    auto node = std::make_shared<detail::MemoryNode>();
    node->bytes = std::move(bytes);
    return std::make_unique<NodeInput>(std::move(node), nullptr, std::max<std::size_t>(block, 1));
}

// ---- FaultyFileSystem ----

FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::addFault(FileOp op, int nth, Kind kind, std::string message, std::string path) {
    const int from = calls(op, path);
    faults_.push_back({op, from + nth, kind, std::move(message), std::move(path)});
}

void FaultyFileSystem::failCall(FileOp op, int nth, std::string message, std::string path) {
    addFault(op, nth, Kind::Once, std::move(message), std::move(path));
}

void FaultyFileSystem::failFrom(FileOp op, int nth, std::string message, std::string path) {
    addFault(op, nth, Kind::Lasting, std::move(message), std::move(path));
}

void FaultyFileSystem::killAt(FileOp op, int nth, std::string path) {
    addFault(op, nth, Kind::Kill, "", std::move(path));
}

void FaultyFileSystem::changeContent(const std::string& path, int nth, std::string bytes) {
    changes_[path] = {calls(FileOp::OpenRead, path) + nth, std::move(bytes)};
}

void FaultyFileSystem::clearFaults() {
    faults_.clear();
    changes_.clear();
    readLimit_ = 0;
    killed_ = false;
}

int FaultyFileSystem::calls(FileOp op) const { return counts_[static_cast<int>(op)]; }

int FaultyFileSystem::calls(FileOp op, const std::string& path) const {
    if (path.empty()) return calls(op);
    const auto found = pathCounts_.find({static_cast<int>(op), path});
    return found == pathCounts_.end() ? 0 : found->second;
}

std::vector<std::string> FaultyFileSystem::callPaths(FileOp op) const {
    std::vector<std::string> paths;
    for (const auto& [called, path] : calls_)
        if (called == op) paths.push_back(path);
    return paths;
}

void FaultyFileSystem::resetCounts() {
    // Faults already set keep pointing at the same future call.
    for (Fault& fault : faults_) fault.nth -= calls(fault.op, fault.path);
    for (auto& [path, change] : changes_) change.nth -= calls(FileOp::OpenRead, path);
    counts_.fill(0);
    pathCounts_.clear();
}

void FaultyFileSystem::refuseWhenKilled(const char* what, const std::string& path) {
    if (killed_) throw Killed{std::string(what) + " " + path};
}

std::optional<std::string> FaultyFileSystem::count(FileOp op, const std::string& path) {
    refuseWhenKilled(fileOpName(op), path);
    const int all = ++counts_[static_cast<int>(op)];
    const int onPath = ++pathCounts_[{static_cast<int>(op), path}];
    calls_.emplace_back(op, path);
    log_.push_back(std::string(fileOpName(op)) + " " + path);
    for (const Fault& fault : faults_) {
        if (fault.op != op || (!fault.path.empty() && fault.path != path)) continue;
        const int n = fault.path.empty() ? all : onPath;
        if (n == fault.nth || (fault.kind == Kind::Lasting && n > fault.nth)) {
            ++faultsInjected_;
            if (fault.kind == Kind::Kill) {
                killed_ = true;
                log_.back() += " (killed)";
                throw Killed{std::string(fileOpName(op)) + " " + path};
            }
            log_.back() += " (failed)";
            return fault.message;
        }
    }
    return std::nullopt;
}

std::unique_ptr<InputFile> FaultyFileSystem::openRead(const std::string& path) {
    if (auto message = count(FileOp::OpenRead, path)) throw RunFailure(*message);
    const auto change = changes_.find(path);
    if (change != changes_.end() && calls(FileOp::OpenRead, path) >= change->second.nth)
        return std::make_unique<FaultyInput>(*this, path, memoryInput(change->second.bytes));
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

bool FaultyFileSystem::exists(const std::string& path) {
    refuseWhenKilled("exists", path);
    return inner_.exists(path);
}

bool FaultyFileSystem::sameFile(const std::string& a, const std::string& b) {
    refuseWhenKilled("sameFile", a);
    return inner_.sameFile(a, b);
}

unsigned FaultyFileSystem::permissions(const std::string& path) {
    if (auto message = count(FileOp::Permissions, path)) throw RunFailure(*message);
    return inner_.permissions(path);
}

std::string FaultyFileSystem::resolveLinks(const std::string& path) {
    if (auto message = count(FileOp::ResolveLinks, path)) throw RunFailure(*message);
    return inner_.resolveLinks(path);
}

void FaultyFileSystem::rename(const std::string& from, const std::string& to) {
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

std::unique_ptr<FileLock> FaultyFileSystem::tryLock(const std::string& path, bool create) {
    refuseWhenKilled("tryLock", path);
    return inner_.tryLock(path, create);
}

FileFacts FaultyFileSystem::examine(const std::string& path) {
    refuseWhenKilled("examine", path);
    return inner_.examine(path);
}

bool FaultyFileSystem::mayWrite(const std::string& path) {
    refuseWhenKilled("mayWrite", path);
    return inner_.mayWrite(path);
}

void FaultyFileSystem::keepOwner(const std::string& model, const std::string& path) {
    refuseWhenKilled("keepOwner", path);
    inner_.keepOwner(model, path);
}

std::vector<std::string> FaultyFileSystem::listDirectory(const std::string& path) {
    refuseWhenKilled("listDirectory", path);
    return inner_.listDirectory(path);
}

bool FaultyFileSystem::names(const std::string& path, const FileLock& lock) {
    refuseWhenKilled("names", path);
    return inner_.names(path, lock);
}

std::unique_ptr<OutputFile> FaultyFileSystem::openAppendLocked(const std::string& path, const FileLock& lock) {
    if (auto message = count(FileOp::OpenAppend, path)) throw RunFailure(*message);
    std::unique_ptr<OutputFile> inner = inner_.openAppendLocked(path, lock);
    if (!inner) return nullptr;
    return std::make_unique<FaultyOutput>(*this, path, std::move(inner));
}

void FaultyFileSystem::link(const std::string& existing, const std::string& newName) {
    if (auto message = count(FileOp::Link, newName)) throw RunFailure(*message);
    inner_.link(existing, newName);
}

void FaultyFileSystem::makeDirectory(const std::string& path) {
    refuseWhenKilled("makeDirectory", path);
    inner_.makeDirectory(path);
}

// ---- MemoryStore ----

namespace detail {

std::shared_ptr<MemoryNode> MemoryStore::node(const std::string& path, const std::string& named) {
    const auto found = files.find(path);
    if (found == files.end()) throw RunFailure("File not found: " + named);
    return found->second;
}

std::unique_ptr<InputFile> MemoryStore::openRead(const std::string& path) {
    return std::make_unique<NodeInput>(node(path, path), &openHandles, std::numeric_limits<std::size_t>::max());
}

std::unique_ptr<OutputFile> MemoryStore::openAppend(const std::string& path) {
    std::shared_ptr<MemoryNode>& slot = files[path];
    if (!slot) slot = std::make_shared<MemoryNode>();
    return std::make_unique<NodeOutput>(slot, openHandles, path);
}

std::unique_ptr<OutputFile> MemoryStore::createNew(const std::string& path, unsigned mode) {
    if (files.count(path) != 0) throw RunFailure("File already exists: " + path);
    auto created = std::make_shared<MemoryNode>();
    created->mode = mode;
    files[path] = created;
    return std::make_unique<NodeOutput>(std::move(created), openHandles, path);
}

std::uint64_t MemoryStore::fileSize(const std::string& path) { return node(path, path)->bytes.size(); }

bool MemoryStore::exists(const std::string& path) { return files.count(path) != 0; }

unsigned MemoryStore::permissions(const std::string& path) { return node(path, path)->mode; }

std::string MemoryStore::resolveLinks(const std::string& path) {
    node(path, path);
    return path;
}

void MemoryStore::rename(const std::string& from, const std::string& to) {
    std::shared_ptr<MemoryNode> moved = node(from, to);
    files.erase(from);
    files[to] = std::move(moved);
}

void MemoryStore::remove(const std::string& path) {
    node(path, path);
    files.erase(path);
}

void MemoryStore::syncDirectory(const std::string&) {}

std::vector<std::string> MemoryStore::listDirectory(const std::string& path) {
    const std::string prefix = path == "." ? "" : path + "/";
    std::vector<std::string> names;
    for (const auto& file : files)
        if (file.first.starts_with(prefix) && file.first.find('/', prefix.size()) == std::string::npos)
            names.push_back(file.first.substr(prefix.size()));
    return names;
}

namespace {

struct MemoryLock : FileLock {
    explicit MemoryLock(std::shared_ptr<MemoryNode> node) : node(std::move(node)) {}
    std::shared_ptr<MemoryNode> node;
};

}  // namespace

std::unique_ptr<FileLock> MemoryStore::tryLock(const std::string& path, bool create) {
    if (create && !exists(path)) files[path] = std::make_shared<MemoryNode>();
    return std::make_unique<MemoryLock>(node(path, path));
}

FileFacts MemoryStore::examine(const std::string& path) {
    FileFacts facts;
    const auto found = files.find(path);
    if (found == files.end()) return facts;
    const MemoryNode& file = *found->second;
    facts.kind = FileKind::Regular;
    facts.links = static_cast<std::uint64_t>(
        std::count_if(files.begin(), files.end(), [&](const auto& entry) { return entry.second == found->second; }));
    facts.size = file.bytes.size();
    facts.modified = facts.changed = static_cast<std::int64_t>(file.writes);
    facts.inode = reinterpret_cast<std::uintptr_t>(found->second.get());
    facts.mode = file.mode;
    facts.owner = "me";
    return facts;
}

bool MemoryStore::names(const std::string& path, const FileLock& lock) {
    const auto* held = dynamic_cast<const MemoryLock*>(&lock);
    const auto found = files.find(path);
    return held != nullptr && found != files.end() && found->second == held->node;
}

std::unique_ptr<OutputFile> MemoryStore::openAppendLocked(const std::string& path, const FileLock& lock) {
    if (!names(path, lock)) return nullptr;
    return std::make_unique<NodeOutput>(files[path], openHandles, path);
}

void MemoryStore::link(const std::string& existing, const std::string& newName) {
    std::shared_ptr<MemoryNode> file = node(existing, existing);
    if (files.count(newName) != 0) throw RunFailure("File already exists: " + newName);
    files[newName] = std::move(file);
}

bool MemoryStore::sameFile(const std::string& a, const std::string& b) {
    const auto first = files.find(a);
    const auto second = files.find(b);
    return first != files.end() && second != files.end() && first->second == second->second;
}

}  // namespace detail

// ---- MemoryFileSystem ----

void MemoryFileSystem::put(const std::string& path, std::string bytes, unsigned mode) {
    auto node = std::make_shared<detail::MemoryNode>();
    node->bytes = std::move(bytes);
    node->mode = mode;
    store.files[path] = std::move(node);
}

const std::string* MemoryFileSystem::content(const std::string& path) const {
    const auto found = store.files.find(path);
    return found == store.files.end() ? nullptr : &found->second->bytes;
}

std::string MemoryFileSystem::text(const std::string& path) const {
    const std::string* bytes = content(path);
    return bytes == nullptr ? std::string() : *bytes;
}

std::vector<std::string> MemoryFileSystem::paths() const {
    std::vector<std::string> result;
    for (const auto& entry : store.files) result.push_back(entry.first);
    return result;
}

}  // namespace vx::test
