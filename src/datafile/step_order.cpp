#include "datafile/step_order.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datafile/field_reader.h"

// Why the order below is the exchange sort's.
//
// Rows of other names never change places, so each name is sorted alone, over the
// rows of that name in file order. Pass i carries the row at i forward: each later
// row of strictly smaller value changes places with the one being carried, so place
// i ends with the first row of the smallest value left, and every row displaced on
// the way lands where the next smaller one stood. The values come out ascending;
// what is left is the order among rows of one value v.
//
// While the rows of smaller value are being placed, a v-row moves only in a pass
// where it is the first of the rows of value <= v still to be placed; it then
// jumps past the other v-rows to where the first smaller row stood. Rows of greater
// value never change this. Once only v-rows are left of value <= v, they are placed
// in the order they then stand. So: go through the rows of value <= v in file
// order with a queue of v-rows; a v-row joins at the back, and each smaller row
// after the first v-row sends the front of the queue to the back. The queue at the
// end is the order of the v-rows. (2 first, 2 second, 1: the queue holds both 2s
// when the 1 comes, which sends the first to the back: 1, 2 second, 2 first.)
//
// That queue costs n log n: it is a list L with a cursor c (front L[c], back just
// before it); a row joining is an insertion at c, and the cursor moves on by the
// number of smaller rows modulo the length. The insertion places depend on counts
// only, so the final list is built from them afterwards, last row first, each row
// taking the k-th place still free.

namespace vx {

namespace {

/// Counts over the positions 0 to size − 1 (a Fenwick tree).
class PositionCounts {
public:
    explicit PositionCounts(std::size_t size, bool allCounted = false) : tree_(size + 1, 0) {
        if (allCounted)
            for (std::size_t i = 1; i <= size; ++i) tree_[i] = i & (~i + 1);
    }
    void add(std::size_t position, std::ptrdiff_t delta) {
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1))
            tree_[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tree_[i]) + delta);
    }
    /// How many counted positions lie before position.
    std::size_t countBefore(std::size_t position) const {
        std::size_t sum = 0;
        for (std::size_t i = position; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }
    /// The counted position with k counted positions before it.
    std::size_t nth(std::size_t k) const {
        std::size_t step = 1;
        while (step * 2 < tree_.size()) step *= 2;
        std::size_t position = 0;
        for (; step > 0; step /= 2) {
            if (position + step < tree_.size() && tree_[position + step] <= k) {
                position += step;
                k -= tree_[position];
            }
        }
        return position;
    }

private:
    std::vector<std::size_t> tree_;
};

/// The exchange sort's order of one name's rows, given their values in file order:
/// order[t] is the row that ends at place t. The values are never NaN (a steps text
/// without a number has the value 0), so they sort as the exchange sort compares them.
std::vector<std::size_t> exchangeOrder(const std::vector<double>& value) {
    const std::size_t m = value.size();
    // By value, and by file order within a value.
    std::vector<std::pair<double, std::size_t>> sorted(m);
    for (std::size_t i = 0; i < m; ++i) sorted[i] = {value[i], i};
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::size_t> byValue(m);
    for (std::size_t i = 0; i < m; ++i) byValue[i] = sorted[i].second;

    std::vector<std::size_t> order;
    order.reserve(m);
    PositionCounts smaller(m);  // the rows of the values already placed
    std::size_t smallerCount = 0;
    std::vector<std::size_t> insertAt, list;
    for (std::size_t first = 0; first < m;) {
        std::size_t last = first + 1;
        while (last < m && value[byValue[last]] == value[byValue[first]]) ++last;
        const std::size_t ties = last - first;
        if (ties == 1) {
            order.push_back(byValue[first]);
        } else {
            insertAt.resize(ties);
            std::size_t cursor = 0;
            for (std::size_t j = 0; j < ties; ++j) {
                const std::size_t until =
                    j + 1 < ties ? smaller.countBefore(byValue[first + j + 1]) : smallerCount;
                const std::size_t passed = until - smaller.countBefore(byValue[first + j]);
                insertAt[j] = cursor;
                cursor = (cursor + 1 + passed) % (j + 1);
            }
            PositionCounts free(ties, true);
            list.assign(ties, 0);
            for (std::size_t j = ties; j-- > 0;) {
                const std::size_t place = free.nth(insertAt[j]);
                list[place] = byValue[first + j];
                free.add(place, -1);
            }
            for (std::size_t t = 0; t < ties; ++t) order.push_back(list[(cursor + t) % ties]);
        }
        for (std::size_t j = first; j < last; ++j) smaller.add(byValue[j], 1);
        smallerCount += ties;
        first = last;
    }
    return order;
}

/// The columns that change places.
struct Direction {
    double declination;
    float inclination;
    double mad;
    std::string steps;
};

}  // namespace

void orderSamples(SampleTable& table) {
    std::vector<SampleRow>& rows = table.rows;
    const std::size_t n = rows.size();
    // The rows grouped by name, each group in file order.
    std::unordered_map<std::string_view, std::size_t> groupOfName;
    std::vector<std::size_t> group(n), groupStart;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [it, added] = groupOfName.try_emplace(rows[i].name, groupStart.size());
        if (added) groupStart.push_back(0);
        group[i] = it->second;
        ++groupStart[it->second];
    }
    std::exclusive_scan(groupStart.begin(), groupStart.end(), groupStart.begin(), std::size_t{0});
    groupStart.push_back(n);
    std::vector<std::size_t> byName(n);
    {
        std::vector<std::size_t> next(groupStart.begin(), groupStart.end() - 1);
        for (std::size_t i = 0; i < n; ++i) byName[next[group[i]]++] = i;
    }

    std::vector<double> value;
    std::vector<Direction> moved;
    for (std::size_t g = 0; g + 1 < groupStart.size(); ++g) {
        const std::size_t first = groupStart[g], last = groupStart[g + 1];
        if (last - first > 1) {
            value.clear();
            for (std::size_t j = first; j < last; ++j) value.push_back(numericValue(rows[byName[j]].steps));
            const std::vector<std::size_t> order = exchangeOrder(value);
            moved.clear();
            for (std::size_t t : order) {
                SampleRow& row = rows[byName[first + t]];
                moved.push_back({row.declination, row.inclination, row.mad, std::move(row.steps)});
            }
            for (std::size_t t = 0; t < order.size(); ++t) {
                SampleRow& row = rows[byName[first + t]];
                row.declination = moved[t].declination;
                row.inclination = moved[t].inclination;
                row.mad = moved[t].mad;
                row.steps = std::move(moved[t].steps);
            }
        }
    }
}

void orderSamplesByExchange(SampleTable& table) {
    std::vector<SampleRow>& rows = table.rows;
    const std::size_t n = rows.size();
    std::vector<double> value(n);
    for (std::size_t i = 0; i < n; ++i) value[i] = numericValue(rows[i].steps);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i; j < n; ++j) {
            if (value[i] > value[j] && rows[i].name == rows[j].name) {
                std::swap(value[i], value[j]);
                std::swap(rows[i].declination, rows[j].declination);
                std::swap(rows[i].inclination, rows[j].inclination);
                std::swap(rows[i].mad, rows[j].mad);
                std::swap(rows[i].steps, rows[j].steps);
            }
        }
    }
}

}  // namespace vx
