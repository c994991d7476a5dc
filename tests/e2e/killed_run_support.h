// A run of the real program in a child process ended as a kill ends it (no handler,
// no clean-up; its locks go with it) before its nth file operation, for the tests that
// kill the finish or the saved-means file's changes at every step in turn.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/run.h"
#include "frame/file_system.h"
#include "support/test_support.h"

namespace vx::test {

inline constexpr int kKilledStatus = 99;

/// The real file system, ended like a killed process at its nth operation (counting
/// every call, and every read, write, flush and close of an open file).
class KillingFileSystem : public FileSystem {
public:
    explicit KillingFileSystem(int killAt) : killAt_(killAt) {}

    void step() {
        if (++count_ == killAt_) ::_exit(kKilledStatus);
    }

    std::unique_ptr<InputFile> openRead(const std::string& path) override {
        step();
        return std::make_unique<Input>(inner_.openRead(path), *this);
    }
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override {
        step();
        return std::make_unique<Output>(inner_.openAppend(path), *this);
    }
    std::unique_ptr<OutputFile> createNew(const std::string& path, unsigned mode) override {
        step();
        return std::make_unique<Output>(inner_.createNew(path, mode), *this);
    }
    std::uint64_t fileSize(const std::string& path) override { return step(), inner_.fileSize(path); }
    bool exists(const std::string& path) override { return step(), inner_.exists(path); }
    unsigned permissions(const std::string& path) override { return step(), inner_.permissions(path); }
    std::string resolveLinks(const std::string& path) override { return step(), inner_.resolveLinks(path); }
    void rename(const std::string& from, const std::string& to) override { step(), inner_.rename(from, to); }
    void remove(const std::string& path) override { step(), inner_.remove(path); }
    void syncDirectory(const std::string& path) override { step(), inner_.syncDirectory(path); }
    bool sameFile(const std::string& a, const std::string& b) override { return step(), inner_.sameFile(a, b); }
    std::unique_ptr<FileLock> tryLock(const std::string& path, bool create) override {
        return step(), inner_.tryLock(path, create);
    }
    FileFacts examine(const std::string& path) override { return step(), inner_.examine(path); }
    bool mayWrite(const std::string& path) override { return step(), inner_.mayWrite(path); }
    void keepOwner(const std::string& model, const std::string& path) override { step(), inner_.keepOwner(model, path); }
    std::vector<std::string> listDirectory(const std::string& path) override {
        return step(), inner_.listDirectory(path);
    }
    bool names(const std::string& path, const FileLock& lock) override { return step(), inner_.names(path, lock); }
    std::unique_ptr<OutputFile> openAppendLocked(const std::string& path, const FileLock& lock) override {
        step();
        std::unique_ptr<OutputFile> inner = inner_.openAppendLocked(path, lock);
        if (!inner) return nullptr;
        return std::make_unique<Output>(std::move(inner), *this);
    }
    void link(const std::string& existing, const std::string& newName) override {
        step(), inner_.link(existing, newName);
    }

private:
    class Input : public InputFile {
    public:
        Input(std::unique_ptr<InputFile> inner, KillingFileSystem& files) : inner_(std::move(inner)), files_(files) {}
        std::size_t read(char* data, std::size_t size) override { return files_.step(), inner_->read(data, size); }

    private:
        std::unique_ptr<InputFile> inner_;
        KillingFileSystem& files_;
    };
    class Output : public OutputFile {
    public:
        Output(std::unique_ptr<OutputFile> inner, KillingFileSystem& files) : inner_(std::move(inner)), files_(files) {}
        void write(std::string_view bytes) override { files_.step(), inner_->write(bytes); }
        void flush() override { files_.step(), inner_->flush(); }
        void close() override { files_.step(), inner_->close(); }

    private:
        std::unique_ptr<OutputFile> inner_;
        KillingFileSystem& files_;
    };

    NativeFileSystem inner_;
    int killAt_;
    int count_ = 0;
};

/// Runs keys on DADOS.TXT in dir in a child process killed at its killAt-th file
/// operation; true when it was killed (false: the run ended before).
inline bool runKilledAt(const std::string& dir, const std::string& keys, int killAt,
                 const std::string& dataFile = "DADOS.TXT") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::alarm(60);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int status = 125;
        {
            KillingFileSystem files(killAt);
            FailureKeepingConsole console(keys);
            Run run(console, files, dataFile);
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

}  // namespace vx::test
#endif
