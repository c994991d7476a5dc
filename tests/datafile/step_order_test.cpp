// The ordering of a site's directions: within each name only, by the steps value,
// in exactly the order of the exchange sort, ties included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "datafile/step_order.h"
#include "frame/number_text.h"

namespace vx {
namespace {

/// The rows put in the places exchangeSortSources gives (the way the loading orders
/// a site): the declination, inclination, MAD and steps of each row moved together.
/// Rows of one name take the one-name form, as the loading does.
void orderSamples(SampleTable& table) {
    std::vector<SampleRow>& rows = table.rows;
    std::vector<std::string_view> names;
    std::vector<double> value;
    for (const SampleRow& row : rows) {
        names.push_back(row.name);
        value.push_back(numericValue(row.steps));
    }
    const std::vector<std::size_t> group = nameGroups(names);
    const bool oneName = std::all_of(group.begin(), group.end(), [](std::size_t g) { return g == 0; });
    const std::vector<std::size_t> source = oneName ? exchangeSortSources(value) : exchangeSortSources(group, value);
    const std::vector<SampleRow> before = rows;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const SampleRow& from = before[source[p]];
        rows[p].declination = from.declination;
        rows[p].inclination = from.inclination;
        rows[p].mad = from.mad;
        rows[p].steps = from.steps;
    }
}

SampleTable rows(const std::vector<std::pair<std::string, std::string>>& nameAndSteps) {
    SampleTable table;
    double declination = 1;
    for (const auto& [name, steps] : nameAndSteps) {
        SampleRow row;
        row.name = name;
        row.steps = steps;
        row.declination = declination++;
        table.rows.push_back(row);
    }
    return table;
}

std::vector<std::string> namesOf(const SampleTable& table) {
    std::vector<std::string> result;
    for (const SampleRow& row : table.rows) result.push_back(row.name);
    return result;
}

std::vector<std::string> stepsOf(const SampleTable& table) {
    std::vector<std::string> result;
    for (const SampleRow& row : table.rows) result.push_back(row.steps);
    return result;
}

std::vector<double> declinations(const SampleTable& table) {
    std::vector<double> result;
    for (const SampleRow& row : table.rows) result.push_back(row.declination);
    return result;
}

TEST(OrderSamples, WithinEachNameOnly) {
    SampleTable table = rows({{"A", "300"}, {"B", "100"}, {"A", "200"}});
    orderSamples(table);
    EXPECT_EQ((std::vector<std::string>{"200", "100", "300"}), stepsOf(table));
    EXPECT_EQ((std::vector<std::string>{"A", "B", "A"}), namesOf(table));
    EXPECT_EQ((std::vector<double>{3, 2, 1}), declinations(table));

    SampleTable caseCounts = rows({{"a", "5"}, {"A", "1"}});
    orderSamples(caseCounts);
    EXPECT_EQ((std::vector<double>{1, 2}), declinations(caseCounts));
}

TEST(OrderSamples, TheExchangeSortIsNotStable) {
    SampleTable table = rows({{"A", "2"}, {"A", "2,5"}, {"A", "1"}});
    orderSamples(table);
    EXPECT_EQ((std::vector<double>{3, 2, 1}), declinations(table));  // 1, 2 (second), 2 (first)

    // Ties of one value are turned by the smaller rows after the first of them, and
    // rows of greater value between them change nothing.
    const std::vector<std::pair<std::vector<std::string>, std::vector<double>>> cases = {
        {{"2", "1", "2", "1"}, {2, 4, 3, 1}},
        {{"2", "2", "2", "1"}, {4, 2, 3, 1}},
        {{"2", "2", "2", "1", "1"}, {4, 5, 3, 1, 2}},
        {{"2", "9", "2", "1"}, {4, 3, 1, 2}},
        {{"1", "2", "2"}, {1, 2, 3}},
    };
    for (const auto& [steps, expected] : cases) {
        std::vector<std::pair<std::string, std::string>> input;
        for (const std::string& s : steps) input.emplace_back("A", s);
        SampleTable fast = rows(input);
        SampleTable reference = rows(input);
        orderSamples(fast);
        orderSamplesByExchange(reference);
        EXPECT_EQ(expected, declinations(reference)) << ::testing::PrintToString(steps);
        EXPECT_EQ(expected, declinations(fast)) << ::testing::PrintToString(steps);
    }
}

TEST(OrderSamples, ManyRows) {
    std::vector<std::pair<std::string, std::string>> input;
    for (int i = 3000; i > 0; --i) input.emplace_back(i % 2 ? "A" : "B", std::to_string(i));
    SampleTable table = rows(input);
    orderSamples(table);
    // B holds the even places and values, A the odd ones.
    EXPECT_EQ("2", table.rows[0].steps);
    EXPECT_EQ("1", table.rows[1].steps);
    EXPECT_EQ("3000", table.rows[2998].steps);
    EXPECT_EQ("2999", table.rows[2999].steps);
}

auto columns(const SampleRow& row) {
    return std::tie(row.name, row.declination, row.inclination, row.mad, row.steps, row.mark, row.stepRangeLabel);
}

/// Orders a copy both ways; true when every column of every row agrees.
bool sameAsExchange(const SampleTable& table) {
    SampleTable fast = table;
    SampleTable reference = table;
    orderSamples(fast);
    orderSamplesByExchange(reference);
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        if (columns(fast.rows[i]) != columns(reference.rows[i])) return false;
    return true;
}

std::string describe(const SampleTable& table) {
    std::string text;
    for (const SampleRow& row : table.rows) text += row.name + ":" + row.steps + " ";
    return text;
}

// Steps texts with many ways to the same value: 0 ("", "x", "-0", "00"), 100, 2.
const std::vector<std::string> kSteps = {"0,100,200", "100,200", "1E2", "&H64", "2", "2,5", " 2", "00",
                                          "",          "x",       "-0",  "1.5",  "-5", "1E999", "300", "100"};
const std::vector<std::string> kNames = {"PA12-3A", "PA12-3a", "PA0-", "PA12-3A "};

TEST(OrderSamples, SameOrderAsTheExchangeSortOnRandomTables) {
    std::mt19937_64 random(20261224);
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    auto table = [&](std::size_t size) {
        // Few names and few values per table, so that ties abound.
        const std::size_t names = 1 + pick(kNames.size());
        const std::size_t values = 1 + pick(6);
        std::vector<std::string> steps;
        for (std::size_t v = 0; v < values; ++v) steps.push_back(kSteps[pick(kSteps.size())]);
        SampleTable t;
        for (std::size_t i = 0; i < size; ++i) {
            SampleRow row;
            row.name = kNames[pick(names)];
            row.steps = steps[pick(values)];
            row.declination = static_cast<double>(i + 1);
            row.inclination = static_cast<float>(pick(180)) - 90.0f;
            row.mad = static_cast<double>(pick(20));
            row.mark = static_cast<double>(pick(2));
            row.stepRangeLabel = pick(2) ? "(0-20)" : "";
            t.rows.push_back(std::move(row));
        }
        return t;
    };
    for (std::size_t size = 0; size <= 200; ++size) {
        for (int k = 0; k < 25; ++k) {
            const SampleTable t = table(size);
            ASSERT_TRUE(sameAsExchange(t)) << describe(t);
        }
    }
    for (std::size_t size : {500, 1000, 2500, 5000}) {
        for (int k = 0; k < 3; ++k) {
            const SampleTable t = table(size);
            ASSERT_TRUE(sameAsExchange(t)) << "a table of " << size << " rows";
        }
    }
}

TEST(OrderSamples, SameOrderAsTheExchangeSortOnLargeTablesOfManyValues) {
    // Hundreds of rows of one name, of values that differ anywhere in their bits
    // (fractions, signs, both zeros, the infinities, neighbours a few units in the
    // last place apart) and of ties among them.
    std::mt19937_64 random(4711);
    const std::vector<std::string> special = {"-0", "0", "", "1E999", "-1E999", "1E-300", "-1E-300", "5"};
    const auto neighbour = [&] {
        const std::uint64_t ulps = random() % (std::uint64_t{1} << (random() % 40));
        const double value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(random() % 2 ? 1.5 : -1.5) + ulps);
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    for (std::size_t size : {256, 300, 700, 1500}) {
        for (int k = 0; k < 6; ++k) {
            std::vector<std::string> pool;
            const std::size_t values = k % 2 == 0 ? size / 8 : size;
            for (std::size_t v = 0; v < values; ++v) {
                const auto draw = static_cast<std::int64_t>(random() % 2000001) - 1000000;
                pool.push_back(random() % 8 == 0 ? special[random() % special.size()]
                               : k >= 4          ? neighbour()
                                                 : std::to_string(draw / 1000) + "." + std::to_string(std::abs(draw % 1000)) +
                                                       (random() % 4 == 0 ? std::string("E").append(std::to_string(random() % 40)) : ""));
            }
            std::vector<std::pair<std::string, std::string>> input;
            for (std::size_t i = 0; i < size; ++i)
                input.emplace_back(k < 2 ? "A" : kNames[random() % 2], pool[random() % pool.size()]);
            const SampleTable t = rows(input);
            ASSERT_TRUE(sameAsExchange(t)) << describe(t);
        }
    }
}

TEST(OrderSamples, SameOrderAsTheExchangeSortOnEverySmallTable) {
    // Every table of up to six rows over two names and three values.
    const std::vector<std::string> names = {"A", "B"};
    const std::vector<std::string> steps = {"1", "2", "3"};
    for (std::size_t size = 0; size <= 6; ++size) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < size; ++i) count *= names.size() * steps.size();
        for (std::size_t code = 0; code < count; ++code) {
            std::vector<std::pair<std::string, std::string>> input;
            for (std::size_t i = 0, c = code; i < size; ++i, c /= 6) input.emplace_back(names[c % 2], steps[c / 2 % 3]);
            const SampleTable t = rows(input);
            ASSERT_TRUE(sameAsExchange(t)) << describe(t);
        }
    }
}

}  // namespace
}  // namespace vx
