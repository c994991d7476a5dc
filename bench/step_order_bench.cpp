// Ordering the directions of one sample of 100,000: target 0.1 s, whatever the
// steps (a few demagnetisation steps repeated, all different, all falling).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "datafile/step_order.h"
#include "frame/number_text.h"

namespace {

constexpr int kDirections = 100000;

enum class Steps { FewRepeated, AllDifferent, Falling };

vx::SampleTable oneSample(Steps kind) {
    vx::SampleTable table;
    uint64_t state = 4242;
    for (int i = 0; i < kDirections; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const auto draw = static_cast<int>(state >> 33);
        vx::SampleRow row;
        row.name = "PA12-3A";
        row.declination = i;
        row.inclination = static_cast<float>(draw % 180) - 90;
        row.mad = draw % 20;
        const int first = kind == Steps::FewRepeated ? draw % 20 * 50
                          : kind == Steps::AllDifferent ? draw % 100000000
                                                        : kDirections - i;
        row.steps = std::to_string(first) + "," + std::to_string(first + 50);
        table.rows.push_back(std::move(row));
    }
    return table;
}

void orderOneSample(benchmark::State& state, Steps kind) {
    const vx::SampleTable sample = oneSample(kind);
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
BENCHMARK_CAPTURE(orderOneSample, fewStepsRepeated, Steps::FewRepeated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(orderOneSample, allDifferent, Steps::AllDifferent)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(orderOneSample, falling, Steps::Falling)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
