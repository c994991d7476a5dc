// A run killed at each change it makes on the disk while it keeps two means (the second
// a repeat) and takes the last one back: the saved-means file is then the one before or
// the one after each step, byte for byte, never a mean lost or doubled, and the next run
// merges exactly the means it holds.
#include <gtest/gtest.h>

#ifdef _WIN32
// Each kill is a fork of the test process ended at one operation: Windows has no fork.
TEST(TakeBackKill, AKillAtEveryChangeLosesAndDoublesNoMean) {
    GTEST_SKIP() << "not applicable on Windows: the kill at each operation ends a fork of the test process";
}
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "app/run.h"
#include "e2e/saved_means_support.h"
#include "frame/file_system.h"
#include "support/bounded_run.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

constexpr int kKilledStatus = 99;

/// The real file system, ended like a killed process (no handler, no clean-up) before
/// its nth change on the disk: a write, flush or close of a file, a rename, a removal,
/// a folder sync.
class KilledAtChange : public NativeFileSystem {
public:
    explicit KilledAtChange(int killAt) : killAt_(killAt) {}
    void step() {
        if (++count_ == killAt_) ::_exit(kKilledStatus);
    }
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override {
        return std::make_unique<Output>(NativeFileSystem::openAppend(path), *this);
    }
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) override {
        return std::make_unique<Output>(NativeFileSystem::createNew(path, mode), *this);
    }
    std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) override {
        std::unique_ptr<OutputFile> inner = NativeFileSystem::openAppendLocked(path, lock);
        if (!inner) return nullptr;
        return std::make_unique<Output>(std::move(inner), *this);
    }
    void rename(const std::string& from, const std::string& to) override { step(), NativeFileSystem::rename(from, to); }
    void remove(const std::string& path) override { step(), NativeFileSystem::remove(path); }
    void syncDirectory(const std::string& path) override { step(), NativeFileSystem::syncDirectory(path); }

private:
    class Output : public OutputFile {
    public:
        Output(std::unique_ptr<OutputFile> inner, KilledAtChange& files) : inner_(std::move(inner)), files_(files) {}
        void write(std::string_view bytes) override { files_.step(), inner_->write(bytes); }
        void flush() override { files_.step(), inner_->flush(); }
        void close() override { files_.step(), inner_->close(); }

    private:
        std::unique_ptr<OutputFile> inner_;
        KilledAtChange& files_;
    };
    int killAt_;
    int count_ = 0;
};

/// Runs keys on DADOS.TXT in dir in a child process killed before its killAt-th
/// change; true when it was killed (false: the run ended before).
bool runKilledAt(const std::string& dir, const std::string& keys, int killAt) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::alarm(60);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int status = 125;
        {
            KilledAtChange files(killAt);
            FailureKeepingConsole console(keys);
            Run run(console, files, "DADOS.TXT");
            status = runVortanex(run);
        }
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    if (!WIFEXITED(status)) throw std::runtime_error("the run ended by a signal");
    return WEXITSTATUS(status) == kKilledStatus;
}

// Waiting from an earlier run: a mean of site 2, which is not selected and stays.
const std::string kSite2Record = " 2   10.0 -30.0   5.0  \"21-(0-300)\"\r\n";
const std::string kNewRecord = " 1  348.0 -36.9   3.2  \"11-a(0-300)\"\r\n";
const std::string kNewMeanLine = "\"MED\" 348,-36.9 3.2 \"11-a(0-300)\"\r\n";

TEST(TakeBackKill, AKillAtEveryChangeLosesAndDoublesNoMean) {
    int kills = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        TempDir dir;
        writeFile(dir.file("DADOS.TXT"), kTwoSites);
        const std::string before = savedMeansFor(dir.file("DADOS.TXT"), kSite2Record);
        writeFile(dir.file("VORTANEX.$$1"), before);
        // Site 1: M, G, G again (a repeat), A takes the repeat back; the script ends.
        if (!runKilledAt(dir.path(), "Enter C Enter M x G G A\n", killAt)) break;
        ++kills;
        const std::string saved = readFile(dir.file("VORTANEX.$$1"));
        int kept = -1;
        for (int n = 0; n <= 2; ++n) {
            std::string records = kSite2Record;
            for (int i = 0; i < n; ++i) records += kNewRecord;
            if (saved == savedMeansFor(dir.file("DADOS.TXT"), records)) kept = n;
        }
        ASSERT_NE(-1, kept) << saved;
        // The next run merges each mean the file holds once; site 2's still waits.
        const ProgramResult next = runKeysBounded(dir, "Enter C F\n", "DADOS.TXT");
        ASSERT_EQ(0, next.exitStatus) << next.err;
        EXPECT_EQ(kept, countOf(readFile(dir.file("DADOS.TXT")), kNewMeanLine));
        EXPECT_EQ(before, readFile(dir.file("VORTANEX.$$1")));
        EXPECT_EQ((std::set<std::string>{"DADOS.TXT", "VORTANEX.$$1", "keys.txt"}), namesIn(dir.path()));
    }
    // The two saves and the take-back each change the disk more than once.
    EXPECT_GE(kills, 5);
}

}  // namespace
}  // namespace vx::test
#endif
