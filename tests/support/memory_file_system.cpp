/*
 * Provides a disk for tests in two halves. FaultyFileSystem wraps an inner FileSystem and can make
 * calls fail, run out of memory or end the run as if killed; its calls pass through step, and
 * those that have a FileOp through count as well, before they reach the inner system. The store
 * keeps files and folders in memory with modes, owners, hard links and locks. There a path is only
 * a key to a shared node, and open streams and locks hold the node itself, so they go on working
 * after the name is renamed, replaced or removed.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/failure.h"

namespace vx::test {

namespace {

// fileOpName indexes this with the enum value, so a new FileOp needs its name at the same place;
// too few names would leave null pointers at the end.
constexpr std::array<const char*, kFileOpCount> kOpNames = {
    "openRead", "read", "openAppend", "createNew", "write", "flush", "close",
    "rename", "remove", "syncDirectory", "fileSize", "permissions", "resolveLinks", "link",
};

/// Reads a file held in memory; counts itself among the open handles when given them.
class NodeInput : public InputFile {
public:
    // handles is null for content that belongs to no store. When given, the counter must outlive
    // this object, because the destructor lowers it.
    NodeInput(std::shared_ptr<detail::MemoryNode> node, int* handles, std::size_t block)
        : node_(std::move(node)), handles_(handles), block_(block) {
        if (handles_ != nullptr) ++*handles_;
    }
    ~NodeInput() override {
        if (handles_ != nullptr) --*handles_;
    }
    std::size_t read(char* data, std::size_t size) override {
        const std::string& bytes = node_->bytes;
        // Tested first so that the subtraction below cannot wrap. The node's bytes are looked at
        // afresh in each call, so data appended after the open is seen.
        if (pos_ >= bytes.size()) return 0;
        // A read may return less than was asked for although more follows: with block 3 and 8
        // bytes, reads of 5 give 3, 3, 2 and then 0.
        const std::size_t n = std::min({size, block_, bytes.size() - pos_});
        std::memcpy(data, bytes.data() + pos_, n);
        pos_ += n;
        return n;
    }
    std::uint64_t skip(std::uint64_t count) override {
        // block_ does not limit a skip. The result falls short of count only at the end: with 8
        // bytes and pos_ at 6, a skip of 5 moves on by 2.
        const std::size_t left = node_->bytes.size() > pos_ ? node_->bytes.size() - pos_ : 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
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
    // The counter is held by reference, so whatever owns it must outlive the stream.
    NodeOutput(std::shared_ptr<detail::MemoryNode> node, int& handles, std::string path)
        : node_(std::move(node)), handles_(handles), path_(std::move(path)) {
        ++handles_;
    }
    ~NodeOutput() override {
        // A stream dropped without close still gives back its handle; after a close that has been
        // done already.
        if (!closed_) --handles_;
    }
    void write(std::string_view bytes) override {
        if (closed_) throw RunFailure("Device I/O error: " + path_);
        node_->bytes.append(bytes);
        // examine reports this number as the modification time, so even a write of no bytes makes
        // the file look changed.
        ++node_->writes;
    }
    void flush() override {
        if (closed_) throw RunFailure("Device I/O error: " + path_);
    }
    void close() override {
        // A second close does nothing, so the handle count falls only once per stream.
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
        // A limit of 0 means none. Any other value forces short reads, which a caller must not
        // take for the end of the file.
        const std::size_t limit = files_.readLimit();
        const std::size_t n = inner_->read(data, limit == 0 ? size : std::min(size, limit));
        // Reports the bytes really delivered, not the size asked for.
        files_.countRead(n);
        return n;
    }
    // A skip reads the file too: its faults are those of a read.
    std::uint64_t skip(std::uint64_t count) override {
        if (auto message = files_.count(FileOp::Read, path_)) throw RunFailure(*message);
        // The read limit is not applied here, and skipped bytes are not reported to countRead.
        return inner_->skip(count);
    }

private:
    FaultyFileSystem& files_;
    std::string path_;
    std::unique_ptr<InputFile> inner_;
};

/// The folder a path lies in, as the messages name it.
std::string folderOf(const std::string& path) {
    // "a/b" gives "a", "b" gives "." and "/b" gives "/". The paths "." and "/" give themselves,
    // which code that climbs or lists folders has to allow for.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string diskFull(const std::string& path) {
    return "Disk full: " + path + " (no room left in the folder " + folderOf(path) + ")";
}

class FaultyOutput : public OutputFile {
public:
    FaultyOutput(FaultyFileSystem& files, std::string path, std::unique_ptr<OutputFile> inner)
        : files_(files), path_(std::move(path)), inner_(std::move(inner)) {}
    void write(std::string_view bytes) override {
        if (auto message = files_.count(FileOp::Write, path_)) {
            // A full disk takes part of a write before it refuses the rest.
            inner_->write(bytes.substr(0, files_.takeRoom(bytes.size() / 2)));
            // The half must also fit the room left: of 10 bytes with room for 3, only 3 are
            // written. Faults that kill or exhaust memory throw inside count, so with them nothing
            // is written.
            throw RunFailure(*message);
        }
        // Room is taken before the write: 10 bytes with room for 4 put 4 into the file and then
        // fail, and no room is left for the next write.
        const std::size_t room = files_.takeRoom(bytes.size());
        inner_->write(bytes.substr(0, room));
        if (room < bytes.size()) throw RunFailure(diskFull(path_));
    }
    void flush() override {
        if (auto message = files_.count(FileOp::Flush, path_)) throw RunFailure(*message);
        // The flush is counted and can fail even when syncs are not passed on; only the inner call
        // is left out.
        if (files_.passesSyncs()) inner_->flush();
    }
    void close() override {
        // An ordinary fault waits until the inner file is closed. A kill throws from count at
        // once, and the inner close is not reached.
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
    // A block of 0 is raised to 1, since a read that returns 0 bytes would look like the end of
    // the file. With no counter passed, this input is not among a store's open handles.
    return std::make_unique<NodeInput>(std::move(node), nullptr, std::max<std::size_t>(block, 1));
}

// ---- FaultyFileSystem ----

FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::addFault(FileOp op, int nth, Kind kind, std::string message, std::string path) {
    // Faults are set relative to the calls made so far: after 4 calls, nth 1 is stored as 5. An
    // empty path takes the count over all paths.
    const int from = calls(op, path);
    faults_.push_back({op, from + nth, kind, std::move(message), std::move(path)});
}

void FaultyFileSystem::failCall(FileOp op, int nth, std::string message, std::string path) {
    addFault(op, nth, Kind::Once, std::move(message), std::move(path));
}

void FaultyFileSystem::failFrom(FileOp op, int nth, std::string message, std::string path) {
    addFault(op, nth, Kind::Lasting, std::move(message), std::move(path));
}

void FaultyFileSystem::exhaustMemoryAt(FileOp op, int nth, std::string path) {
    // The message stays empty because count throws std::bad_alloc for this kind and does not use
    // it.
    addFault(op, nth, Kind::OutOfMemory, "", std::move(path));
}

void FaultyFileSystem::killAt(FileOp op, int nth, std::string path) {
    addFault(op, nth, Kind::Kill, "", std::move(path));
}

// Steps also include calls without a FileOp, such as exists. After 7 steps, nth 1 ends the run at
// step 8.
void FaultyFileSystem::killAtStep(int nth) { killStep_ = steps_ + nth; }

void FaultyFileSystem::actBefore(FileOp op, std::function<void(const std::string& path)> act) {
    // Each op holds one action; setting another replaces it.
    acts_[op] = std::move(act);
}

void FaultyFileSystem::changeContent(const std::string& path, int nth, std::string bytes) {
    changes_[path] = {calls(FileOp::OpenRead, path) + nth, std::move(bytes)};
}

// Also revives a killed system, since killed_ would make the next step throw again. Counters, log
// and steps_ go on, and syncs_ and exitStatus_ stay as they were set.
void FaultyFileSystem::clearFaults() {
    faults_.clear();
    changes_.clear();
    acts_.clear();
    readLimit_ = 0;
    room_.reset();
    killStep_ = 0;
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
    // resetCounts does not empty calls_, so this list can be longer than the number calls(op)
    // gives.
    for (const auto& [called, path] : calls_)
        if (called == op) paths.push_back(path);
    return paths;
}

void FaultyFileSystem::resetCounts() {
    // Faults already set keep pointing at the same future call.
    for (Fault& fault : faults_) fault.nth -= calls(fault.op, fault.path);
    // Shifted before the counts are cleared: a change due at open 7 after 5 opens becomes due at
    // open 2. steps_ and killStep_ are both left alone, so a planned kill keeps its place.
    for (auto& [path, change] : changes_) change.nth -= calls(FileOp::OpenRead, path);
    counts_.fill(0);
    pathCounts_.clear();
    bytesRead_ = 0;
}

std::size_t FaultyFileSystem::takeRoom(std::size_t size) {
    // Without a value in room_ the space is unlimited, which differs from a value of 0, where
    // nothing fits.
    if (!room_) return size;
    // The smaller value is chosen in 64 bits before the cast, so a large room is not cut short
    // where size_t is narrower.
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(size, *room_));
    *room_ -= taken;
    return taken;
}

void FaultyFileSystem::kill(std::string where) {
    // Set before leaving, so that clean-up code running while Killed passes through cannot reach
    // the inner system: step throws again for it.
    killed_ = true;
    // _Exit ends the process without running destructors or exit handlers, so nothing is tidied
    // up, much as after a real kill. Without an exit status the kill stays inside the test as an
    // exception.
    if (exitStatus_) std::_Exit(*exitStatus_);
    throw Killed{std::move(where)};
}

void FaultyFileSystem::step(const char* what, const std::string& path) {
    // Calls after the kill are neither counted nor logged.
    if (killed_) throw Killed{std::string(what) + " " + path};
    // The number is raised before it is compared, so a killStep_ of 0 stands for no kill. A call
    // killed here is in the log but not in calls(), because count has not raised its counters yet.
    if (++steps_ == killStep_) {
        ++faultsInjected_;
        log_.push_back(std::string(what) + " " + path + " (killed)");
        kill(std::string(what) + " " + path);
    }
}

std::optional<std::string> FaultyFileSystem::count(FileOp op, const std::string& path) {
    // Comes first so that a killed system throws before any counter moves.
    step(fileOpName(op), path);
    const int all = ++counts_[static_cast<int>(op)];
    const int onPath = ++pathCounts_[{static_cast<int>(op), path}];
    calls_.emplace_back(op, path);
    log_.push_back(std::string(fileOpName(op)) + " " + path);
    // The action runs before the faults are checked and before the inner call, so it can change
    // the files just ahead of the operation.
    if (const auto act = acts_.find(op); act != acts_.end()) act->second(path);
    for (const Fault& fault : faults_) {
        if (fault.op != op || (!fault.path.empty() && fault.path != path)) continue;
        // A fault with a path follows that path's own count: if the third write of a run is the
        // first on "b", a fault on "b" with nth 1 strikes there.
        const int n = fault.path.empty() ? all : onPath;
        // Only a lasting fault matches beyond its number; the other kinds strike once, as the
        // count has moved on by the next call.
        if (n == fault.nth || (fault.kind == Kind::Lasting && n > fault.nth)) {
            ++faultsInjected_;
            if (fault.kind == Kind::Kill) {
                // The log line is marked first because kill does not return.
                log_.back() += " (killed)";
                kill(std::string(fileOpName(op)) + " " + path);
            }
            if (fault.kind == Kind::OutOfMemory) {
                log_.back() += " (out of memory)";
                // Thrown from here and not returned as a message, so the caller meets
                // std::bad_alloc instead of RunFailure.
                throw std::bad_alloc();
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
    // The number already includes this open. The bytes are copied, so later opens get them as
    // well, and the wrapper keeps read faults and the read limit working on them.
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
    // With no FileOp the call cannot be failed or found in calls(), but as a step it can be the
    // point where the run is killed.
    step("exists", path);
    return inner_.exists(path);
}

bool FaultyFileSystem::sameFile(const std::string& a, const std::string& b) {
    step("sameFile", a);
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
    if (syncs_) inner_.syncDirectory(path);
}

std::unique_ptr<FileLock> FaultyFileSystem::tryLock(const std::string& path, bool create) {
    step("tryLock", path);
    // The lock is handed on unwrapped, so releasing it is not a step.
    return inner_.tryLock(path, create);
}

FileFacts FaultyFileSystem::examine(const std::string& path) {
    step("examine", path);
    return inner_.examine(path);
}

bool FaultyFileSystem::mayWrite(const std::string& path) {
    step("mayWrite", path);
    return inner_.mayWrite(path);
}

void FaultyFileSystem::keepOwner(const std::string& model, const std::string& path) {
    step("keepOwner", path);
    inner_.keepOwner(model, path);
}

std::vector<std::string> FaultyFileSystem::listDirectory(const std::string& path) {
    step("listDirectory", path);
    return inner_.listDirectory(path);
}

bool FaultyFileSystem::names(const std::string& path, const FileLock& lock) {
    step("names", path);
    return inner_.names(path, lock);
}

std::unique_ptr<OutputFile> FaultyFileSystem::openAppendLocked(const std::string& path, const FileLock& lock) {
    if (auto message = count(FileOp::OpenAppend, path)) throw RunFailure(*message);
    std::unique_ptr<OutputFile> inner = inner_.openAppendLocked(path, lock);
    // Null is an answer here and not a failure; wrapped, it would become a stream with nothing
    // behind it.
    if (!inner) return nullptr;
    return std::make_unique<FaultyOutput>(*this, path, std::move(inner));
}

void FaultyFileSystem::link(const std::string& existing, const std::string& newName) {
    // Counted under the new name, as a rename is counted under its target.
    if (auto message = count(FileOp::Link, newName)) throw RunFailure(*message);
    inner_.link(existing, newName);
}

void FaultyFileSystem::makeDirectory(const std::string& path) {
    step("makeDirectory", path);
    inner_.makeDirectory(path);
}

// ---- MemoryStore ----

namespace detail {

namespace {

// An exclusive lock kept as a flag on the node, so it follows the file through a rename and shows
// under each of its names. The constructor does not test the flag; tryLock must do so first.
struct MemoryLock : FileLock {
    // The parameter hides the member and is empty after the move, so this-> is needed to reach the
    // node.
    explicit MemoryLock(std::shared_ptr<MemoryNode> node) : node(std::move(node)) { this->node->locked = true; }
    ~MemoryLock() override { node->locked = false; }
    std::shared_ptr<MemoryNode> node;
};

std::shared_ptr<MemoryNode> newFolder(unsigned mode) {
    auto folder = std::make_shared<MemoryNode>();
    folder->folder = true;
    folder->mode = mode;
    return folder;
}

/// The permission bit of kind (04 read, 02 write) that this user has on node.
bool allowed(const MemoryNode& node, unsigned kind) {
    // The owner is judged by the owner bits alone, others by the last three; group bits play no
    // part. With mode 0644 and kind 02 the owner tests 0200, which is set, and another user tests
    // 02, which is not.
    return (node.mode & (node.owner == kMemoryUser ? kind << 6 : kind)) != 0;
}

}  // namespace

// Gives bare names such as "x" a folder to lie in, and lets putFolders stop climbing there.
MemoryStore::MemoryStore() { folders["."] = newFolder(0755); }

void MemoryStore::putFolders(const std::string& path, unsigned mode) {
    // A path that exists keeps the mode it has.
    if (path.empty() || find(path) != nullptr) return;
    const std::string above = folderOf(path);
    // For "a/b" this makes "a" first, and mode applies only to "a/b". "/" is its own folder, so
    // the test keeps the recursion from running on.
    if (above != path) putFolders(above);
    folders[path] = newFolder(mode);
}

std::shared_ptr<MemoryNode> MemoryStore::find(const std::string& path) const {
    // Paths are compared as spelled, so "./x" and "x" are different keys.
    if (const auto found = files.find(path); found != files.end()) return found->second;
    if (const auto found = folders.find(path); found != folders.end()) return found->second;
    return nullptr;
}

std::shared_ptr<MemoryNode> MemoryStore::file(const std::string& path, const std::string& named, const char* asFolder) {
    // path is looked up, while named is what the messages show; asFolder is the ending used when a
    // folder is found.
    std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr) throw RunFailure("File not found: " + named);
    if (found->folder) throw RunFailure("Path/File access error: " + named + asFolder);
    return found;
}

void MemoryStore::changeableFolderOf(const std::string& path, const std::string& named) {
    // Adding or removing a name depends on the write permission of the folder, not of the file.
    // Callers run this before they change the maps, so a refusal leaves the store as it was.
    const std::shared_ptr<MemoryNode> folder = find(folderOf(path));
    if (folder == nullptr) throw RunFailure("File not found: " + named);
    if (!folder->folder) throw RunFailure("Not a directory: " + named);
    if (!allowed(*folder, 02)) throw RunFailure("Permission denied: " + named);
}

std::shared_ptr<MemoryNode> MemoryStore::makeFile(const std::string& path, unsigned mode) {
    changeableFolderOf(path, path);
    auto made = std::make_shared<MemoryNode>();
    made->mode = mode;
    // Callers have checked that the path is free; otherwise this would take the name away from the
    // file that had it.
    files[path] = made;
    return made;
}

constexpr const char* kNotRegular = " is a directory, not a regular file";
constexpr const char* kIsFolder = " is a directory";

std::unique_ptr<InputFile> MemoryStore::openRead(const std::string& path) {
    std::shared_ptr<MemoryNode> found = file(path, path, kNotRegular);
    if (!allowed(*found, 04)) throw RunFailure("Permission denied: " + path);
    return std::make_unique<NodeInput>(std::move(found), &openHandles, std::numeric_limits<std::size_t>::max());
}

std::unique_ptr<OutputFile> MemoryStore::openAppend(const std::string& path) {
    std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr) {
        found = makeFile(path, 0644);
    } else {
        if (found->folder) throw RunFailure("Path/File access error: " + path + kIsFolder);
        if (!allowed(*found, 02)) throw RunFailure("Permission denied: " + path);
    }
    return std::make_unique<NodeOutput>(std::move(found), openHandles, path);
}

std::unique_ptr<OutputFile> MemoryStore::createNew(const std::string& path, unsigned mode) {
    if (find(path) != nullptr) throw RunFailure("File already exists: " + path);
    // The mode is not checked for the stream being made: a file created with 0400 can still be
    // written through it, as on POSIX.
    return std::make_unique<NodeOutput>(makeFile(path, mode), openHandles, path);
}

std::uint64_t MemoryStore::fileSize(const std::string& path) {
    const std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr) throw RunFailure("File not found: " + path);
    return found->bytes.size();
}

bool MemoryStore::exists(const std::string& path) { return find(path) != nullptr; }

unsigned MemoryStore::permissions(const std::string& path) {
    const std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr) throw RunFailure("File not found: " + path);
    return found->mode;
}

std::string MemoryStore::resolveLinks(const std::string& path) {
    // The store has no symbolic links, so a path that exists is already resolved.
    if (find(path) == nullptr) throw RunFailure("File not found: " + path);
    return path;
}

bool MemoryStore::holdsAnything(const std::string& folder) const {
    // The folder itself is left out because "." and "/" are their own folders and would otherwise
    // never count as empty.
    for (const auto* entries : {&files, &folders})
        for (const auto& entry : *entries)
            if (entry.first != folder && folderOf(entry.first) == folder) return true;
    return false;
}

void MemoryStore::rename(const std::string& from, const std::string& to) {
    const std::shared_ptr<MemoryNode> moved = find(from);
    // Refusals of a rename name the target, even when it is the source that is missing.
    if (moved == nullptr) throw RunFailure("File not found: " + to);
    const std::shared_ptr<MemoryNode> there = find(to);
    // A folder can take the place only of an empty folder, and a file only of another file. The
    // checks are finished before either map changes.
    if (moved->folder && there != nullptr && !there->folder) throw RunFailure("Not a directory: " + to);
    if (moved->folder && there != nullptr && holdsAnything(to)) throw RunFailure("Directory not empty: " + to);
    if (!moved->folder && there != nullptr && there->folder)
        throw RunFailure("Path/File access error: " + to + kIsFolder);
    changeableFolderOf(from, to);
    changeableFolderOf(to, to);
    // Two names of one file: the rename does nothing, and both stay.
    if (moved == there) return;
    if (!moved->folder) {
        // The node is held by moved, so erasing the old name does not free it. A file that stood
        // at the target loses this name, but its open streams and other links keep it.
        files.erase(from);
        files[to] = moved;
        return;
    }
    // A folder takes what it holds to its new name.
    folders.erase(to);
    // The target had to go first: visited after from, its old entry would overwrite the one just
    // moved. Map keys cannot be changed in place, so both maps are rebuilt.
    for (auto* entries : {&files, &folders}) {
        std::map<std::string, std::shared_ptr<MemoryNode>> kept;
        for (auto& [name, node] : *entries) {
            // The slash in the prefix keeps "ab" out when "a" is moved. From "a" to "c/d", the
            // name "a/x" keeps its "/x" and becomes "c/d/x".
            if (name == from)
                kept[to] = node;
            else if (name.starts_with(from + "/"))
                kept[to + name.substr(from.size())] = node;
            else
                kept[name] = node;
        }
        *entries = std::move(kept);
    }
}

void MemoryStore::remove(const std::string& path) {
    // Called for its checks alone: the path must exist and must not be a folder.
    file(path, path, kIsFolder);
    changeableFolderOf(path, path);
    files.erase(path);
}

void MemoryStore::syncDirectory(const std::string& path) {
    // Nothing has to be written out in memory, so only the refusals remain.
    const std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr) throw RunFailure("File not found: " + path);
    if (!found->folder) throw RunFailure("Not a directory: " + path);
}

std::vector<std::string> MemoryStore::listDirectory(const std::string& path) {
    const std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr) throw RunFailure("File not found: " + path);
    if (!found->folder) throw RunFailure("Not a directory: " + path);
    if (!allowed(*found, 04)) throw RunFailure("Permission denied: " + path);
    std::vector<std::string> names;
    // Only direct entries are taken, cut down to their last part: under "." the name is whole
    // already, under "/" one character goes, and under "a" the two of "a/" go.
    for (const auto* entries : {&files, &folders})
        for (const auto& [name, node] : *entries)
            if (name != path && folderOf(name) == path) names.push_back(name.substr(path == "." ? 0 : path == "/" ? 1 : path.size() + 1));
    // Needed because the files were gathered before the folders.
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<FileLock> MemoryStore::tryLock(const std::string& path, bool create) {
    std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr && create) found = makeFile(path, 0644);
    if (found == nullptr) throw RunFailure("File not found: " + path);
    // Opened to be locked, as the disk opens it (for writing too when it may create).
    if (found->folder) throw RunFailure("Path/File access error: " + path + (create ? kIsFolder : kNotRegular));
    if (!allowed(*found, 04)) throw RunFailure("Permission denied: " + path);
    // Null means that the lock is held, while other obstacles throw. Locks do not nest: a holder
    // asking again also gets null.
    if (found->locked) return nullptr;
    return std::make_unique<MemoryLock>(std::move(found));
}

FileFacts MemoryStore::examine(const std::string& path) {
    FileFacts facts;
    const std::shared_ptr<MemoryNode> found = find(path);
    // A missing path is no error here; the caller gets the facts as they were initialised.
    if (found == nullptr) return facts;
    facts.kind = found->folder ? FileKind::Directory : FileKind::Regular;
    // A file has as many links as there are names leading to its node; a folder gets a fixed 2.
    facts.links = found->folder ? 2
                                : static_cast<std::uint64_t>(std::count_if(
                                      files.begin(), files.end(), [&](const auto& entry) { return entry.second == found; }));
    facts.size = found->bytes.size();
    // A count of writes stands in for the clock, so two writes in quick succession still give
    // different times.
    facts.modified = facts.changed = static_cast<std::int64_t>(found->writes);
    facts.device = 1;
    // The node's address serves as its identity: hard links share it, and a file put in place of
    // another differs while both exist.
    facts.inode = reinterpret_cast<std::uintptr_t>(found.get());
    facts.mode = found->mode;
    facts.ownedByUser = found->owner == kMemoryUser;
    facts.owner = found->owner;
    return facts;
}

bool MemoryStore::mayWrite(const std::string& path) {
    const std::shared_ptr<MemoryNode> found = find(path);
    // A missing path gives false instead of an exception.
    return found != nullptr && allowed(*found, 02);
}

void MemoryStore::keepOwner(const std::string& model, const std::string& path) {
    const std::shared_ptr<MemoryNode> from = find(model), to = find(path);
    // If either path is missing, nothing happens. A new owner also changes which mode bits apply
    // to this user.
    if (from != nullptr && to != nullptr) to->owner = from->owner;
}

bool MemoryStore::names(const std::string& path, const FileLock& lock) {
    // A lock of another FileSystem gives null here and so counts as not matching.
    const auto* held = dynamic_cast<const MemoryLock*>(&lock);
    const auto found = files.find(path);
    // Nodes are compared, not paths: once the locked file is renamed away and another stands at
    // path, the answer is false.
    return held != nullptr && found != files.end() && found->second == held->node;
}

std::unique_ptr<OutputFile> MemoryStore::openAppendLocked(const std::string& path, const FileLock& lock) {
    const std::shared_ptr<MemoryNode> found = find(path);
    if (found == nullptr) return nullptr;
    if (found->folder) throw RunFailure("Path/File access error: " + path + kIsFolder);
    if (!allowed(*found, 02)) throw RunFailure("Permission denied: " + path);
    // Null tells the caller that path no longer leads to the locked file, just as when it is gone;
    // a folder or a missing permission throws before this.
    if (!names(path, lock)) return nullptr;
    return std::make_unique<NodeOutput>(found, openHandles, path);
}

void MemoryStore::link(const std::string& existing, const std::string& newName) {
    const std::shared_ptr<MemoryNode> found = find(existing);
    if (found == nullptr) throw RunFailure("File not found: " + newName);
    if (find(newName) != nullptr) throw RunFailure("File already exists: " + newName);
    if (found->folder) throw RunFailure("Permission denied: " + newName);
    changeableFolderOf(newName, newName);
    // Both names now share one node, so a write, a lock or a new owner under one shows under the
    // other.
    files[newName] = found;
}

void MemoryStore::makeDirectory(const std::string& path) {
    if (find(path) != nullptr) return;
    // Unlike putFolders, this does not make the folders above; a missing one is refused.
    changeableFolderOf(path, path);
    folders[path] = newFolder(0755);
}

bool MemoryStore::sameFile(const std::string& a, const std::string& b) {
    const std::shared_ptr<MemoryNode> first = find(a);
    // The null test keeps two missing paths from counting as the same file.
    return first != nullptr && first == find(b);
}

}  // namespace detail

// ---- MemoryFileSystem ----

void MemoryFileSystem::put(const std::string& path, std::string bytes, unsigned mode) {
    // Tests set up files past the permission checks, and missing folders are made on the way.
    store.putFolders(folderOf(path));
    // A new node replaces the old one, so streams opened earlier keep the old content and a lock
    // taken earlier no longer matches the path.
    auto node = std::make_shared<detail::MemoryNode>();
    node->bytes = std::move(bytes);
    node->mode = mode;
    store.files[path] = std::move(node);
}

void MemoryFileSystem::setOwner(const std::string& path, const std::string& owner) {
    if (const auto found = store.files.find(path); found != store.files.end()) found->second->owner = owner;
    if (const auto found = store.folders.find(path); found != store.folders.end()) found->second->owner = owner;
}

const std::string* MemoryFileSystem::content(const std::string& path) const {
    const auto found = store.files.find(path);
    // Null means no such file. The pointer leads into the node, so it must not be used once the
    // file is removed or put again.
    return found == store.files.end() ? nullptr : &found->second->bytes;
}

std::string MemoryFileSystem::text(const std::string& path) const {
    const std::string* bytes = content(path);
    // A missing file and an empty one look the same here; content tells them apart.
    return bytes == nullptr ? std::string() : *bytes;
}

std::vector<std::string> MemoryFileSystem::paths() const {
    std::vector<std::string> result;
    // The names come in the map's sorted order, and a file with several links appears once under
    // each.
    for (const auto& entry : store.files) result.push_back(entry.first);
    return result;
}

bool MemoryFileSystem::locked(const std::string& path) const {
    const auto found = store.files.find(path);
    // The flag belongs to the node, so a lock taken through another link shows here too; a missing
    // file gives false.
    return found != store.files.end() && found->second->locked;
}

}  // namespace vx::test
