// Number text speed: a rewritten data file of some 100k numbers must convert in well
// under a second, so one conversion must stay within a few microseconds.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/number_text.h"

namespace {

/// Values shaped like a data file's: angles, MADs, coordinates, site keys.
std::vector<double> dataFileValues() {
    std::vector<double> values;
    uint64_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
        // A linear congruential step, wrapping modulo 2^64 as unsigned arithmetic does. With the
        // fixed seed above, each run and each benchmark that calls this gets the same values, so
        // timings can be compared.
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift keeps the top 53 bits, as many as a double's significand holds, and the factor
        // 2^-53 brings them into 0 (included) to 1 (excluded) without rounding.
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;
        // By turns: 0 to 360, -90 to 90, and 0 to 1000. These are full-precision fractions, so
        // their texts are long, unlike those of shortDecimals().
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
        // The integer divisions cut digits before the value becomes a double. A draw of 12345
        // gives 123 in the first case, 1234 / -10.0 = -123.4 in the second and 123.45 in the other
        // two. A draw below 10 in the second case gives negative zero.
        values.push_back(i % 4 == 0 ? hundredths / 100 : i % 4 == 1 ? hundredths / 10 / -10.0 : hundredths / 100.0);
    }
    return values;
}

// The values are built before the timed loop, so one iteration is 100,000 conversions and nothing
// else. Each call returns its text as a new object, which DoNotOptimize keeps the compiler from
// dropping.
void numberTextOfADataFile(benchmark::State& state) {
    const std::vector<double> values = dataFileValues();
    for (auto _ : state) {
        for (double value : values) benchmark::DoNotOptimize(vx::numberText(value));
    }
    // Counting numbers rather than passes makes the reported rate one per conversion: a pass of 10
    // ms means 100 ns a number.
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

// Same values as the two benchmarks above, so the cost of going through a picture such as "####.#"
// can be read against them.
void formattedDoubles(benchmark::State& state) {
    const std::vector<double> values = dataFileValues();
    for (auto _ : state) {
        for (double value : values) benchmark::DoNotOptimize(vx::formatNumber(value, "####.#", vx::Precision::Double));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(formattedDoubles)->Unit(benchmark::kMillisecond);

// Same loop as numberTextOfADataFile over short values, which shows how far the cost depends on
// the number of digits.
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

/// Numbers as a data file types them: whole numbers and one to three decimals, some
/// negative, some without the zero before the point ("331", "7.36", "-29.5", ".59").
std::vector<std::string> typedDecimals() {
    std::vector<std::string> texts;
    uint64_t state = 4242;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The top four bits, modulo 4, give 0 to 3 decimals with equal chance. The other choices
        // below take lower bits of the same draw.
        const size_t places = (state >> 60) % 4;
        std::string digits = std::to_string((state >> 20) % (places == 0 ? 1000 : 100000));
        // Pads with zeros until at least one digit is left before the point. With 2 places, "7"
        // becomes "007", which splits into "0" and "07"; without this the substr below would get a
        // wrapped-around length.
        if (digits.size() <= places) digits = std::string(places + 1 - digits.size(), '0') + digits;
        std::string whole = digits.substr(0, digits.size() - places);
        const std::string fraction = digits.substr(whole.size());
        // About half of the zeros before the point are dropped, giving ".07" instead of "0.07".
        // With no decimals the zero stays, since the text would otherwise be empty.
        if (whole == "0" && places > 0 && (state >> 10) % 2 == 0) whole.clear();
        const std::string sign = (state >> 8) % 3 == 0 ? "-" : "";
        texts.push_back(places == 0 ? sign + whole : sign + whole + "." + fraction);
    }
    return texts;
}

/// The double a typed decimal reads as.
double readDecimal(const std::string& text) {
    // from_chars ignores the locale and takes both "-29.5" and ".59". The value stays 0 if the
    // text does not start with a number.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The merge's way before the typed path: read the value, then convert it.
void numberTextOfTypedByValue(benchmark::State& state) {
    const std::vector<std::string> texts = typedDecimals();
    // One string serves all the texts: clear() leaves its storage in place, so the loop times
    // reading and converting rather than allocating.
    std::string out;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            out.clear();
            vx::appendNumberText(out, readDecimal(text));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(numberTextOfTypedByValue)->Unit(benchmark::kMillisecond);

// The typed path, falling back to the value when it declines.
void numberTextOfTyped(benchmark::State& state) {
    const std::vector<std::string> texts = typedDecimals();
    std::string out;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            out.clear();
            // The fallback appends to the same string without clearing it, so it counts on a
            // declined call having added nothing. Its time is part of the measurement, as it would
            // be in real use.
            if (!vx::appendNumberTextOfDecimal(out, text)) vx::appendNumberText(out, readDecimal(text));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(numberTextOfTyped)->Unit(benchmark::kMillisecond);

void plainDoubleOfTypedByValue(benchmark::State& state) {
    const std::vector<std::string> texts = typedDecimals();
    std::string out;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            out.clear();
            vx::appendPlainNumber(out, readDecimal(text), vx::Precision::Double);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(plainDoubleOfTypedByValue)->Unit(benchmark::kMillisecond);

// The counterpart of plainDoubleOfTypedByValue: same texts and same fallback value, so the
// difference between the two is what the typed path gains.
void plainDoubleOfTyped(benchmark::State& state) {
    const std::vector<std::string> texts = typedDecimals();
    std::string out;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            out.clear();
            if (!vx::appendPlainNumberOfDecimal(out, text)) {
                vx::appendPlainNumber(out, readDecimal(text), vx::Precision::Double);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(plainDoubleOfTyped)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
