// Number text speed: a rewritten data file of some 100k numbers must convert in well
// under a second, so one conversion must stay within a few microseconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/number_text.h"

namespace {

/// Values shaped like a data file's: angles, MADs, coordinates, site keys.
std::vector<double> dataFileValues() {
    std::vector<double> values;
    uint64_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;
        values.push_back(i % 3 == 0 ? unit * 360 : i % 3 == 1 ? unit * 180 - 90 : unit * 1000);
    }
    return values;
}

/// Values as a data file's text gives them: whole numbers and one or two decimals.
std::vector<double> shortDecimals() {
    std::vector<double> values;
    uint64_t state = 999;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int hundredths = static_cast<int>((state >> 20) % 100000);
        values.push_back(i % 4 == 0 ? hundredths / 100 : i % 4 == 1 ? hundredths / 10 / -10.0 : hundredths / 100.0);
    }
    return values;
}

void numberTextOfADataFile(benchmark::State& state) {
    const std::vector<double> values = dataFileValues();
    for (auto _ : state) {
        for (double value : values) benchmark::DoNotOptimize(vx::numberText(value));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(numberTextOfADataFile)->Unit(benchmark::kMillisecond);

void plainDoublesOfADataFile(benchmark::State& state) {
    const std::vector<double> values = dataFileValues();
    for (auto _ : state) {
        for (double value : values) benchmark::DoNotOptimize(vx::plainNumber(value, vx::Precision::Double));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(plainDoublesOfADataFile)->Unit(benchmark::kMillisecond);

void formattedDoubles(benchmark::State& state) {
    const std::vector<double> values = dataFileValues();
    for (auto _ : state) {
        for (double value : values) benchmark::DoNotOptimize(vx::formatNumber(value, "####.#", vx::Precision::Double));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(formattedDoubles)->Unit(benchmark::kMillisecond);

void numberTextOfShortDecimals(benchmark::State& state) {
    const std::vector<double> values = shortDecimals();
    for (auto _ : state) {
        for (double value : values) benchmark::DoNotOptimize(vx::numberText(value));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(numberTextOfShortDecimals)->Unit(benchmark::kMillisecond);

void plainDoublesOfShortDecimals(benchmark::State& state) {
    const std::vector<double> values = shortDecimals();
    for (auto _ : state) {
        for (double value : values) benchmark::DoNotOptimize(vx::plainNumber(value, vx::Precision::Double));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(plainDoublesOfShortDecimals)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
