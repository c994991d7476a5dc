// The disk and the in-memory file system the tests run on give the same results and
// the same failures for the same calls, and the injected faults do what they say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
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
    Script(FileSystem& files, std::string root) : files_(files), root_(std::move(root)) {
        if (!root_.empty())
            canonicalRoot_ = std::filesystem::canonical(root_).string() + "/";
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
        switch (random() % 14) {
            case 0: step("openRead " + p, [&] { reader_ = files_.openRead(path); return std::string("ok"); }); break;
            case 1: step("read " + p, [&] {
                if (!reader_) return std::string("no reader");
                std::string bytes(1 + random() % 8, '\0');
                bytes.resize(reader_->read(bytes.data(), bytes.size()));
                return "'" + bytes + "'";
            }); break;
            case 2: step("openAppend " + p, [&] { writer_ = files_.openAppend(path); return std::string("ok"); }); break;
            case 3: step("createNew " + p, [&] { writer_ = files_.createNew(path, 0600); return std::string("ok"); }); break;
            case 4: step("write", [&] {
                if (!writer_) return std::string("no writer");
                writer_->write(std::string(1 + random() % 5, static_cast<char>('k' + random() % 4)));
                return std::string("ok");
            }); break;
            case 5: step("flush", [&] { if (writer_) writer_->flush(); return std::string("ok"); }); break;
            case 6: step("close", [&] { if (writer_) writer_->close(); return std::string("ok"); }); break;
            case 7: step("rename " + p + " " + q, [&] { files_.rename(path, at(q)); return std::string("ok"); }); break;
            case 8: step("remove " + p, [&] { files_.remove(path); return std::string("ok"); }); break;
            case 9: step("fileSize " + p, [&] { return std::to_string(files_.fileSize(path)); }); break;
            case 10: step("exists " + p, [&] { return std::string(files_.exists(path) ? "yes" : "no"); }); break;
            case 11: step("permissions " + p, [&] { return std::to_string(files_.permissions(path)); }); break;
            case 12: step("sameFile " + p + " " + q, [&] { return std::string(files_.sameFile(path, at(q)) ? "yes" : "no"); }); break;
            default: step("resolveLinks " + p, [&] { return files_.resolveLinks(path); }); break;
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
    std::unique_ptr<InputFile> reader_;
    std::unique_ptr<OutputFile> writer_;
};

TEST(MemoryFileSystem, GivesWhatTheDiskGivesForTheSameCalls) {
    const mode_t previous = ::umask(022);  // the disk's new files: 0644, as in memory
    std::mt19937 random(14);
    for (int script = 0; script < 300; ++script) {
        TempDir dir;
        PosixFileSystem disk;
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

TEST(FaultyFileSystem, ShortReadsAndChangedContent) {
    TempDir dir;
    writeFile(dir.file("d"), "on the disk");
    PosixFileSystem disk;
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
