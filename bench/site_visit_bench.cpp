// One visit of a site whose one sample holds 100,000 directions, in memory: the
// loading (reading the records and ordering them) and the drawing of its screen,
// apart and together. Target for the whole visit: 0.1 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/site_index.h"
#include "datafile/site_loader.h"
#include "datafile/step_order.h"
#include "frame/number_text.h"
#include "frame/console.h"
#include "screens/glyph_font.h"
#include "screens/site_screen.h"
#include "frame/file_system.h"

namespace {

constexpr int kDirections = 100000;

/// One site, one block, one sample of many directions: declinations and
/// inclinations going round, a thousand different steps texts in scattered order.
std::string oneSampleFile() {
    std::string text = "COL,PA,1,x\r\nSIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25\r\n"
                       "BLO,1,1,10,5,3,45.56,12.34,7\r\nAMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4\r\n";
    char line[96];
    for (int k = 0; k < kDirections; ++k) {
        const int first = k * 7919 % 1000;
        std::snprintf(line, sizeof line, "DIR,%d.%d,%d.%d,1.%d,\"%d,%d\"\r\n", k % 360, k % 10, k % 90,
                      k % 7, k % 9, first, first + 50);
        text += line;
    }
    return text;
}

/// A console that only draws: keys and text mode are never asked for.
class DrawingConsole : public vx::Console {
public:
    void setGraphicsMode() override {}
    void setTextMode() override {}
    std::string pollKey() override { return ""; }
    void writeTextLine(std::string_view) override {}
    void reportFailure(std::string_view) override {}
};

/// The file in a temporary folder (read from the page cache).
struct Loaded {
    vx::PosixFileSystem files;
    std::string dataFile = "/tmp/vortanex-site-visit-bench.txt";
    vx::SiteIndex index;
    vx::SiteHeader header;

    Loaded() {
        std::ofstream(dataFile, std::ios::binary | std::ios::trunc) << oneSampleFile();
        vx::TextReader in = vx::openTextReader(files, dataFile);
        vx::scanSites(in, index, header);
    }
    ~Loaded() { std::remove(dataFile.c_str()); }
    vx::SampleTable load() {
        vx::SampleTable table;
        vx::LoadNames names;
        vx::loadSite(files, dataFile, index, 1, header, table, names);
        return table;
    }
};

Loaded& loaded() {
    static Loaded site;
    return site;
}

void loadOneSample(benchmark::State& state) {
    Loaded& site = loaded();
    for (auto _ : state) {
        vx::SampleTable table = site.load();
        benchmark::DoNotOptimize(table.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kDirections);
}
BENCHMARK(loadOneSample)->Unit(benchmark::kMillisecond);

/// The rows of the sample as the file holds them, before the ordering.
vx::SampleTable rowsInFileOrder() {
    vx::SampleTable table;
    for (int k = 0; k < kDirections; ++k) {
        const int first = k * 7919 % 1000;
        vx::SampleRow row;
        row.name = "PA1-a";
        row.declination = k % 360 + k % 10 / 10.0;
        row.inclination = static_cast<float>(k % 90 + k % 7 / 10.0);
        row.mad = 1 + k % 9 / 10.0;
        row.steps = std::to_string(first) + "," + std::to_string(first + 50);
        table.rows.push_back(std::move(row));
    }
    return table;
}

void orderSampleInFileOrder(benchmark::State& state) {
    const vx::SampleTable sample = rowsInFileOrder();
    // The order is found as places from each row's name group and steps value, as the
    // loading finds it.
    std::vector<std::string_view> names;
    std::vector<double> value;
    for (const vx::SampleRow& row : sample.rows) {
        names.push_back(row.name);
        value.push_back(vx::numericValue(row.steps));
    }
    const std::vector<std::size_t> group = vx::nameGroups(names);
    for (auto _ : state) {
        const std::vector<std::size_t> source = vx::exchangeSortSources(group, value);
        benchmark::DoNotOptimize(source.data());
    }
    state.SetItemsProcessed(state.iterations() * kDirections);
}
BENCHMARK(orderSampleInFileOrder)->Unit(benchmark::kMillisecond);

void listRowsOfSample(benchmark::State& state) {
    const vx::SampleTable table = loaded().load();
    for (auto _ : state) {
        for (const vx::SampleRow& row : table.rows) {
            vx::SampleListRow listRow = vx::sampleListRow(row);
            benchmark::DoNotOptimize(listRow.text.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kDirections);
}
BENCHMARK(listRowsOfSample)->Unit(benchmark::kMillisecond);

void drawSampleList(benchmark::State& state) {
    const vx::SampleTable table = loaded().load();
    std::vector<std::string> texts;
    for (const vx::SampleRow& row : table.rows) texts.push_back(vx::sampleListRow(row).text);
    DrawingConsole console;
    for (auto _ : state) {
        vx::GlyphCursor cursor;
        for (std::size_t k = 1; k <= texts.size(); ++k) {
            cursor = vx::sampleRowPlace(k);
            vx::drawGlyphText(console, cursor, texts[k - 1]);
        }
        benchmark::DoNotOptimize(console.screen().pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kDirections);
}
BENCHMARK(drawSampleList)->Unit(benchmark::kMillisecond);

void showOneSample(benchmark::State& state) {
    vx::SampleTable table = loaded().load();
    DrawingConsole console;
    vx::GlyphCursor cursor;
    for (auto _ : state) {
        vx::showSite(console, cursor, loaded().header, table);
        benchmark::DoNotOptimize(console.screen().pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kDirections);
}
BENCHMARK(showOneSample)->Unit(benchmark::kMillisecond);

void visitOneSample(benchmark::State& state) {
    Loaded& site = loaded();
    DrawingConsole console;
    vx::GlyphCursor cursor;
    for (auto _ : state) {
        vx::SampleTable table = site.load();
        vx::showSite(console, cursor, site.header, table);
        benchmark::DoNotOptimize(console.screen().pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kDirections);
}
BENCHMARK(visitOneSample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
