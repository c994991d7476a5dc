// The merge of a 960-site collection with one saved mean per site, in memory: the
// files live in strings, so what is measured is the program's own work of reading
// and rewriting the lines, without the kernel's copying or the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "datafile/field_reader.h"
#include "datafile/site_index.h"
#include "app/run.h"
#include "frame/run_values.h"
#include "frame/scripted_console.h"
#include "results/merge.h"
#include "support/large_collection.h"
#include "support/memory_file_system.h"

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

void mergeInMemory(benchmark::State& state) {
    const Collection& c = collection960();
    for (auto _ : state) {
        state.PauseTiming();
        vx::test::MemoryFileSystem files;
        files.put("DATA.TXT", c.data);
        files.put(vx::kSavedMeansFile, c.means);
        vx::ScriptedConsole console({});
        vx::Run run(console, files, "DATA.TXT");
        vx::TextReader in = vx::openTextReader(files, "DATA.TXT");
        vx::scanSites(in, run.index, run.header);
        for (vx::SiteEntry& entry : run.index.entries) entry.selectionMark = 1;
        state.ResumeTiming();
        if (vx::mergeResults(run.console, run.files, run.dataFileName, run.index) != 0) state.SkipWithError("the merge failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}
BENCHMARK(mergeInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
