// The disk and the in-memory file system the tests run on give the same results and
// the same failures for the same calls, and the injected faults do what they say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/file_system.h"
#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

/// Runs calls on one file system and writes down what each gave, paths taken
/// relative to root so the disk's and memory's outcomes compare as text.
class Script {
public:
    /// everyOperation: the locks, links, folders, listing and facts too (not on
    /// Windows, whose locks, modes and folder renames are its own); anyMode: new files
    /// made read-only, write-only or closed as well.
    Script(FileSystem& files, std::string root, bool everyOperation = false, bool anyMode = false)
        : files_(files), root_(std::move(root)), everyOperation_(everyOperation), anyMode_(anyMode) {
        if (!root_.empty())
            canonicalRoot_ = std::filesystem::canonical(root_).generic_string() + "/";
    }

    template <typename Call>
    void step(const std::string& what, Call call) {
        std::string outcome;
        try {
            outcome = call();
        } catch (const RunFailure& failure) {
            outcome = std::string("fails: ") + failure.what();
        }
        log += what + " -> " + relative(outcome) + "\n";
    }

    /// One call drawn from random: on the paths a, b and c, with at most one file open
    /// for reading and one for writing.
    void randomStep(std::mt19937& random) {
        const char* names[] = {"a", "b", "c"};
        const std::string p = names[random() % 3], q = names[random() % 3];
        const std::string path = at(p);
        switch (random() % (everyOperation_ ? 23 : 14)) {
            case 0: step("openRead " + p, [&] { reader_ = files_.openRead(path); return std::string("ok"); }); break;
            case 1: step("read " + p, [&] {
                if (!reader_) return std::string("no reader");
                std::string bytes(1 + random() % 8, '\0');
                bytes.resize(reader_->read(bytes.data(), bytes.size()));
                return "'" + bytes + "'";
            }); break;
            case 2: step("openAppend " + p, [&] { writer_ = files_.openAppend(path); return std::string("ok"); }); break;
            case 3: {
                const unsigned modes[] = {0600, 0400, 0200, 0};
                const unsigned mode = anyMode_ ? modes[random() % 4] : 0600;
                step("createNew " + p, [&] { writer_ = files_.createNew(path, mode); return std::string("ok"); });
                break;
            }
            case 4: step("write", [&] {
                if (!writer_) return std::string("no writer");
                writer_->write(std::string(1 + random() % 5, static_cast<char>('k' + random() % 4)));
                return std::string("ok");
            }); break;
            case 5: step("flush", [&] { if (writer_) writer_->flush(); return std::string("ok"); }); break;
            case 6: step("close", [&] { if (writer_) writer_->close(); return std::string("ok"); }); break;
#ifdef _WIN32
            // Windows renames no file over one that is open, and an open file it deletes
            // keeps its name until closed (the run closes its files first): the open
            // ones are closed before.
            case 7: step("rename " + p + " " + q, [&] {
                reader_.reset();
                writer_.reset();
                files_.rename(path, at(q));
                return std::string("ok");
            }); break;
            case 8: step("remove " + p, [&] {
                reader_.reset();
                writer_.reset();
                files_.remove(path);
                return std::string("ok");
            }); break;
#else
            case 7: step("rename " + p + " " + q, [&] { files_.rename(path, at(q)); return std::string("ok"); }); break;
            case 8: step("remove " + p, [&] { files_.remove(path); return std::string("ok"); }); break;
#endif
            case 9: step("fileSize " + p, [&] {
                // A folder's size is the disk's own.
                if (files_.examine(path).kind == FileKind::Directory) return std::string("a folder");
                return std::to_string(files_.fileSize(path));
            }); break;
            case 10: step("exists " + p, [&] { return std::string(files_.exists(path) ? "yes" : "no"); }); break;
#ifdef _WIN32
            // Windows keeps the owner's write bit only (a writable file reads as 0666).
            case 11: step("permissions " + p, [&] { return std::string(files_.permissions(path) & 0200 ? "writable" : "read-only"); }); break;
#else
            case 11: step("permissions " + p, [&] { return std::to_string(files_.permissions(path)); }); break;
#endif
            case 12: step("sameFile " + p + " " + q, [&] { return std::string(files_.sameFile(path, at(q)) ? "yes" : "no"); }); break;
            case 13: step("resolveLinks " + p, [&] { return files_.resolveLinks(path); }); break;
            case 14: {
                const bool create = random() % 2 == 0;
                step("tryLock " + p + (create ? " create" : ""), [&] {
                    std::unique_ptr<FileLock> lock = files_.tryLock(path, create);
                    if (!lock) return std::string("held by another");
                    (lock_ ? otherLock_ : lock_) = std::move(lock);
                    return std::string("locked");
                });
                break;
            }
            case 15: step("let go of a lock", [&] {
                (otherLock_ ? otherLock_ : lock_).reset();
                return std::string("ok");
            }); break;
            case 16: step("names " + p, [&] {
                return std::string(!lock_ ? "no lock" : files_.names(path, *lock_) ? "yes" : "no");
            }); break;
            case 17: step("openAppendLocked " + p, [&] {
                if (!lock_) return std::string("no lock");
                std::unique_ptr<OutputFile> out = files_.openAppendLocked(path, *lock_);
                if (!out) return std::string("another file");
                writer_ = std::move(out);
                return std::string("ok");
            }); break;
            case 18: step("examine " + p, [&] {
                const FileFacts facts = files_.examine(path);
                std::string text = fileKindText(facts.kind);
                if (facts.kind == FileKind::Regular)
                    text += ", " + std::to_string(facts.links) + " names, " + std::to_string(facts.size) + " bytes";
                if (facts.kind != FileKind::Missing)
                    text += ", mode " + std::to_string(facts.mode) + (facts.ownedByUser ? ", mine" : ", not mine");
                return text;
            }); break;
            case 19: step("link " + p + " " + q, [&] { files_.link(path, at(q)); return std::string("ok"); }); break;
            case 20: step("makeDirectory " + p, [&] { files_.makeDirectory(path); return std::string("ok"); }); break;
            case 21: step("listDirectory", [&] {
                std::vector<std::string> names = files_.listDirectory(root_.empty() ? "." : root_);
                std::sort(names.begin(), names.end());
                std::string text;
                for (const std::string& name : names) text += name + " ";
                return text;
            }); break;
            default: step("mayWrite " + p, [&] { return std::string(files_.mayWrite(path) ? "yes" : "no"); }); break;
        }
    }

    std::string log;

private:
    std::string at(const std::string& name) const { return root_.empty() ? name : root_ + "/" + name; }
    std::string relative(std::string text) const {
        for (const std::string& prefix : {canonicalRoot_, root_ + "/"}) {
            if (prefix.size() <= 1) continue;
            for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
        }
        return text;
    }

    FileSystem& files_;
    std::string root_, canonicalRoot_;
    bool everyOperation_, anyMode_;
    std::unique_ptr<InputFile> reader_;
    std::unique_ptr<OutputFile> writer_;
    std::unique_ptr<FileLock> lock_, otherLock_;
};

TEST(MemoryFileSystem, GivesWhatTheDiskGivesForTheSameCalls) {
    const mode_t previous = ::umask(022);  // the disk's new files: 0644, as in memory
    std::mt19937 random(14);
    for (int script = 0; script < 300; ++script) {
        TempDir dir;
        NativeFileSystem disk;
        MemoryFileSystem memory;
        writeFile(dir.file("a"), "first file");
        memory.put("a", "first file");
        Script onDisk(disk, dir.path()), inMemory(memory, "");
        std::mt19937 again = random;
        for (int i = 0; i < 40; ++i) onDisk.randomStep(random);
        for (int i = 0; i < 40; ++i) inMemory.randomStep(again);
        ASSERT_EQ(onDisk.log, inMemory.log) << "script " << script;
    }
    ::umask(previous);
}

#ifndef _WIN32
/// Scripts of every operation on the disk and in memory, as the user the tests run as
/// or, with anyMode, as an ordinary user (for whom the permission bits hold) on files
/// of every mode.
void compareEveryOperation(bool anyMode, std::uint32_t seed) {
    const mode_t previous = ::umask(022);
    std::mt19937 random(seed);
    for (int script = 0; script < 150; ++script) {
        TempDir dir;
        writeFile(dir.file("a"), "first file");
        const auto body = [&] {
            NativeFileSystem disk;
            MemoryFileSystem memory;
            memory.put("a", "first file");
            Script onDisk(disk, dir.path(), true, anyMode), inMemory(memory, "", true, anyMode);
            std::mt19937 again = random;
            for (int i = 0; i < 40; ++i) onDisk.randomStep(random);
            for (int i = 0; i < 40; ++i) inMemory.randomStep(again);
            ASSERT_EQ(onDisk.log, inMemory.log) << "script " << script;
        };
        if (anyMode) {
            asUnprivilegedUser(dir.path(), body);
            random.discard(1000);  // the child's draws are not seen here
        } else {
            body();
        }
        if (testing::Test::HasFailure()) break;
    }
    ::umask(previous);
}

TEST(MemoryFileSystem, LocksLinksFoldersAndFactsAreTheDisks) { compareEveryOperation(false, 22); }

TEST(MemoryFileSystem, PermissionsHoldAsForAnOrdinaryUser) { compareEveryOperation(true, 6); }
#endif

TEST(MemoryFileSystem, OpenFilesAreCountedUntilClosedOrGone) {
    MemoryFileSystem files;
    files.put("d", "bytes");
    {
        auto in = files.openRead("d");
        auto out = files.openAppend("e");
        EXPECT_EQ(2, files.openHandles());
        out->close();
        EXPECT_EQ(1, files.openHandles());
    }
    EXPECT_EQ(0, files.openHandles());
    EXPECT_EQ((std::vector<std::string>{"d", "e"}), files.paths());
    EXPECT_EQ("", files.text("e"));
    EXPECT_EQ(nullptr, files.content("f"));
}

TEST(FaultyFileSystem, FailsTheCallsAskedForAndCountsEveryCall) {
    MemoryFileSystem files;
    files.failCall(FileOp::Write, 2, "Disk full: e");
    files.failFrom(FileOp::Remove, 1, "Permission denied: d", "d");
    auto out = files.openAppend("e");
    out->write("1234");
    EXPECT_THROW(out->write("abcdef"), RunFailure);  // half of it reaches the file
    out->write("!");                                 // one call only
    out->close();
    EXPECT_EQ("1234abc!", files.text("e"));
    files.put("d", "x");
    EXPECT_THROW(files.remove("d"), RunFailure);
    EXPECT_THROW(files.remove("d"), RunFailure);  // lasting, on d alone
    files.remove("e");
    EXPECT_EQ(3, files.calls(FileOp::Write));
    EXPECT_EQ(2, files.calls(FileOp::Remove, "d"));
    EXPECT_EQ(3, files.faultsInjected());
    EXPECT_EQ((std::vector<std::string>{"d", "d", "e"}), files.callPaths(FileOp::Remove));
    EXPECT_EQ("write e (failed)", files.callLog()[2]);

    // A fault set after a reset of the counts still counts from the moment it was set.
    files.clearFaults();
    files.failCall(FileOp::FileSize, 2);
    files.fileSize("d");
    files.resetCounts();
    EXPECT_THROW(files.fileSize("d"), RunFailure);
}

TEST(FaultyFileSystem, AKilledRunReachesNoFileAfterTheKill) {
    MemoryFileSystem files;
    files.put("d", "old");
    files.killAt(FileOp::Rename, 1);
    auto out = files.createNew("n", 0644);
    out->write("new");
    out->close();
    EXPECT_THROW(files.rename("n", "d"), Killed);
    EXPECT_TRUE(files.killed());
    // What the run would still do (a clean-up, a handler) reaches nothing.
    EXPECT_THROW(files.remove("n"), Killed);
    EXPECT_THROW(files.exists("n"), Killed);
    EXPECT_THROW(files.openRead("d"), Killed);
    EXPECT_EQ("old", files.text("d"));
    EXPECT_EQ("new", files.text("n"));
    // The next run finds the files as the kill left them.
    files.clearFaults();
    EXPECT_TRUE(files.exists("n"));
    files.rename("n", "d");
    EXPECT_EQ("new", files.text("d"));
}

TEST(FaultyFileSystem, KillsAtAnyStepRunsOutOfMemoryFillsTheDiskAndLeavesSyncsOut) {
    MemoryFileSystem files;
    files.put("d", "abc");
    // Every call is a step, the uncounted ones too.
    files.killAtStep(3);
    files.exists("d");
    files.examine("d");
    EXPECT_THROW(files.mayWrite("d"), Killed);
    EXPECT_THROW(files.exists("d"), Killed);

    files.clearFaults();
    files.exhaustMemoryAt(FileOp::OpenRead, 2, "d");
    files.openRead("d");
    EXPECT_THROW(files.openRead("d"), std::bad_alloc);
    files.openRead("d");

    files.limitRoom(5);
    auto out = files.createNew("n", 0644);
    out->write("1234");
    try {
        out->write("5678");
        ADD_FAILURE() << "a write beyond the room left";
    } catch (const RunFailure& failure) {
        EXPECT_STREQ("Disk full: n (no room left in the folder .)", failure.what());
    }
    EXPECT_THROW(out->write("9"), RunFailure);
    EXPECT_EQ("12345", files.text("n"));

    // Syncs counted, not passed on.
    FaultyFileSystem careless(files);
    careless.passSyncs(false);
    files.resetCounts();
    careless.openAppend("n")->flush();
    careless.syncDirectory(".");
    EXPECT_EQ(1, careless.calls(FileOp::Flush));
    EXPECT_EQ(0, files.calls(FileOp::Flush));
    EXPECT_EQ(0, files.calls(FileOp::SyncDirectory));
}

TEST(MemoryFileSystem, SkipsWithoutReadingAndKeepsOwners) {
    MemoryFileSystem files;
    files.put("big", std::string(1000, 'x'));
    auto in = files.openRead("big");
    EXPECT_EQ(900u, in->skip(900));
    char block[200];
    EXPECT_EQ(100u, in->read(block, sizeof block));
    EXPECT_EQ(0u, in->skip(5));
    EXPECT_EQ(100u, files.bytesRead());  // the bytes handed out, not the skipped ones

    files.put("theirs", "t", 0644);
    files.setOwner("theirs", "other");
    EXPECT_FALSE(files.examine("theirs").ownedByUser);
    EXPECT_FALSE(files.mayWrite("theirs"));  // the others' bits hold for this user
    EXPECT_THROW(files.openAppend("theirs"), RunFailure);
    files.keepOwner("theirs", "big");
    EXPECT_EQ("other", files.examine("big").owner);
}

TEST(FaultyFileSystem, ShortReadsAndChangedContent) {
    TempDir dir;
    writeFile(dir.file("d"), "on the disk");
    NativeFileSystem disk;
    FaultyFileSystem files(disk);  // the same faults over the disk
    files.limitReads(3);
    files.changeContent(dir.file("d"), 2, "changed");
    auto readAll = [&] {
        auto in = files.openRead(dir.file("d"));
        std::string all;
        char block[64];
        while (const std::size_t n = in->read(block, sizeof block)) {
            EXPECT_LE(n, 3u);
            all.append(block, n);
        }
        return all;
    };
    EXPECT_EQ("on the disk", readAll());
    EXPECT_EQ("changed", readAll());
    EXPECT_EQ("changed", readAll());
    EXPECT_EQ("on the disk", readFile(dir.file("d")));
}

}  // namespace
}  // namespace vx::test
