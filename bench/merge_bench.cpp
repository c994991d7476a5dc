// The merge of a 960-site collection with one saved mean per site, with the flushes to
// the disk left out: what is measured is the program's own work of reading and
// rewriting the lines (the files stay in the page cache), without the wait for the disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "app/run.h"
#include "frame/failure.h"
#include "frame/run_values.h"
#include "headless/scripted_console.h"
#include "results/merge.h"
#include "frame/file_system.h"
#include "support/memory_file_system.h"
#include "support/large_collection.h"

namespace {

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

void putFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void mergeWithoutFlush(benchmark::State& state) {
    const Collection& c = collection960();
    // The saved-means and merged files live in the current folder: a folder of its own.
    char folder[] = "/tmp/vortanex-merge-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) {
        state.SkipWithError("no temporary folder");
        return;
    }
    vx::PosixFileSystem posix;
    for (auto _ : state) {
        state.PauseTiming();
        vx::test::FaultyFileSystem files(posix);
        files.passSyncs(false);  // timed without the wait for the disk
        putFile("DATA.TXT", c.data);
        putFile(vx::kSavedMeansFile, c.means);
        vx::ScriptedConsole console({});
        vx::Run run(console, files, "DATA.TXT");
        vx::TextReader in = vx::openTextReader(files, "DATA.TXT");
        vx::scanSites(in, run.index, run.header);
        for (vx::SiteEntry& entry : run.index.entries) entry.selectionMark = 1;
        state.ResumeTiming();
        try {
            (void)vx::mergeResults(run.files, run.dataFileName, run.index);
        } catch (const vx::RunFailure&) {
            state.SkipWithError("the merge failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
    std::remove("DATA.TXT");
    ::rmdir(folder);
}
BENCHMARK(mergeWithoutFlush)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
