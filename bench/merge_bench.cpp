// The merge of a 960-site collection with one saved mean per site, in memory: the
// files live in strings, so what is measured is the program's own work of reading
// and rewriting the lines, without the kernel's copying or the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "frame/file_system.h"
#include "frame/run.h"
#include "frame/run_values.h"
#include "frame/scripted_console.h"
#include "results/merge.h"
#include "support/large_collection.h"

namespace {

/// Files as strings by path; a rename moves the text.
class MemoryFileSystem : public vx::FileSystem {
public:
    std::map<std::string, std::string> files;
    std::uint64_t written = 0;

    std::unique_ptr<vx::InputFile> openRead(const std::string& path) override {
        const auto found = files.find(path);
        if (found == files.end()) throw std::runtime_error("no file " + path);
        return std::make_unique<Input>(found->second);
    }
    std::unique_ptr<vx::OutputFile> openAppend(const std::string& path) override {
        return std::make_unique<Output>(files[path]);
    }
    /// The merged file is counted, not kept: its bytes are the program's, not ours to copy.
    std::unique_ptr<vx::OutputFile> createNew(const std::string& path, unsigned) override {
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
    class Input : public vx::InputFile {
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
    class Output : public vx::OutputFile {
    public:
        explicit Output(std::string& text) : text_(text) {}
        void write(std::string_view bytes) override { text_.append(bytes); }
        void flush() override {}
        void close() override {}

    private:
        std::string& text_;
    };
    class Counted : public vx::OutputFile {
    public:
        explicit Counted(std::uint64_t& count) : count_(count) {}
        void write(std::string_view bytes) override { count_ += bytes.size(); }
        void flush() override {}
        void close() override {}

    private:
        std::uint64_t& count_;
    };
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The generated collection and its saved means, as texts.
struct Collection {
    std::string data, means;
};

const Collection& collection960() {
    static const Collection collection = [] {
        const std::string dataPath = "/tmp/vortanex-merge-bench-data.txt";
        const std::string meansPath = "/tmp/vortanex-merge-bench-means.txt";
        vx::bench::writeLargeCollection(dataPath, {960, 200});
        vx::bench::writeSavedMeans(meansPath, 960);
        // VORTANEX_BENCH_DATA_FILE names another data file to merge (its sites' means
        // are those of the generated collection's keys).
        const char* other = std::getenv("VORTANEX_BENCH_DATA_FILE");
        Collection c{fileText(other != nullptr ? other : dataPath), fileText(meansPath)};
        std::remove(dataPath.c_str());
        std::remove(meansPath.c_str());
        return c;
    }();
    return collection;
}

void mergeInMemory(benchmark::State& state) {
    const Collection& c = collection960();
    for (auto _ : state) {
        state.PauseTiming();
        MemoryFileSystem files;
        files.files["DATA.TXT"] = c.data;
        files.files[vx::kSavedMeansFile] = c.means;
        vx::ScriptedConsole console({});
        vx::Run run(console, files, "DATA.TXT");
        vx::TextReader in = vx::openTextReader(files, "DATA.TXT");
        vx::scanSites(in, run.index, run.header);
        for (vx::SiteEntry& entry : run.index.entries) entry.selectionMark = 1;
        state.ResumeTiming();
        if (vx::mergeResults(run) != 0) state.SkipWithError("the merge failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}
BENCHMARK(mergeInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
