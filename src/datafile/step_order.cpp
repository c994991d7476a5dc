#include "datafile/step_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datafile/field_reader.h"
#include "datafile/records.h"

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

/// Counts over the positions 0 to size - 1 (a Fenwick tree), in counts of type Count
/// (32 bits where they suffice: the tree then takes half the cache).
template <typename Count>
class PositionCounts {
public:
    explicit PositionCounts(std::size_t size, bool allCounted = false) : tree_(size + 1, 0) {
        if (allCounted)
            for (std::size_t i = 1; i <= size; ++i) tree_[i] = static_cast<Count>(i & (~i + 1));
    }
    void add(std::size_t position, Count delta) {
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
    }
    /// How many counted positions lie before position.
    Count countBefore(std::size_t position) const {
        Count sum = 0;
        for (std::size_t i = position; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }
    /// The counted position with k counted positions before it, no longer counted
    /// (there is one). The descent passes to the left of it through exactly the nodes
    /// that count it, which lose it on the way.
    std::size_t takeNth(Count k) {
        std::size_t position = 0;
        for (std::size_t step = std::bit_floor(tree_.size() - 1); step > 0; step /= 2) {
            if (position + step >= tree_.size()) continue;
            if (tree_[position + step] <= k) {
                position += step;
                k -= tree_[position];
            } else {
                --tree_[position + step];
            }
        }
        return position;
    }

private:
    std::vector<Count> tree_;
};

/// Positions 0 to size - 1, each counted at most once: one bit a position, and the
/// counts of whole words of 64 in a tree of counts, which is 64 times smaller than a
/// tree over the positions and stays in the nearest cache.
template <typename Count>
class CountedPositions {
public:
    explicit CountedPositions(std::size_t size) : bits_((size + 63) / 64, 0), words_(bits_.size()) {}
    /// Counts position (not counted yet).
    void add(std::size_t position) {
        bits_[position / 64] |= std::uint64_t{1} << (position % 64);
        words_.add(position / 64, 1);
    }
    /// How many counted positions lie before position.
    Count countBefore(std::size_t position) const {
        const std::uint64_t below = (std::uint64_t{1} << (position % 64)) - 1;
        return static_cast<Count>(words_.countBefore(position / 64) +
                                  static_cast<Count>(std::popcount(bits_[position / 64] & below)));
    }

private:
    std::vector<std::uint64_t> bits_;
    PositionCounts<Count> words_;
};

/// A key of each value whose unsigned order is the order of the values (never NaN),
/// equal keys for equal values: -0 and 0 are one value.
std::uint64_t orderKey(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

struct KeyedRow {
    std::uint64_t key;
    std::size_t row;
};

/// The rows sorted by key, and by file order within a key: a sort of eight passes of
/// a byte each (passes over a byte all keys share are left out), each stable, for
/// many rows; a comparison sort for a few.
std::vector<KeyedRow> sortedByKey(std::vector<KeyedRow> rows) {
    const std::size_t m = rows.size();
    if (m < 256) {
        std::sort(rows.begin(), rows.end(), [](const KeyedRow& a, const KeyedRow& b) {
            return a.key < b.key || (a.key == b.key && a.row < b.row);
        });
        return rows;
    }
    std::vector<std::array<std::size_t, 256>> counts(8);
    for (auto& count : counts) count.fill(0);
    for (const KeyedRow& r : rows)
        for (int b = 0; b < 8; ++b) ++counts[b][(r.key >> (8 * b)) & 0xFF];
    std::vector<KeyedRow> other(m);
    for (int b = 0; b < 8; ++b) {
        std::array<std::size_t, 256>& count = counts[b];
        if (count[(rows[0].key >> (8 * b)) & 0xFF] == m) continue;
        std::size_t next = 0;
        for (std::size_t& c : count) {
            const std::size_t here = c;
            c = next;
            next += here;
        }
        for (const KeyedRow& r : rows) other[count[(r.key >> (8 * b)) & 0xFF]++] = r;
        rows.swap(other);
    }
    return rows;
}

/// The exchange sort's order of one name's rows, given their values in file order:
/// order[t] is the row that ends at place t. The values are never NaN (a steps text
/// without a number has the value 0), so they sort as the exchange sort compares them.
template <typename Count>
std::vector<std::size_t> exchangeOrder(const std::vector<double>& value) {
    const std::size_t m = value.size();
    // By value, and by file order within a value.
    std::vector<KeyedRow> keyed(m);
    for (std::size_t i = 0; i < m; ++i) keyed[i] = {orderKey(value[i]), i};
    const std::vector<KeyedRow> sorted = sortedByKey(std::move(keyed));

    std::vector<std::size_t> order;
    order.reserve(m);
    CountedPositions<Count> smaller(m);  // the rows of the values already placed
    Count smallerCount = 0;
    std::vector<Count> before;  // of each tie, the smaller rows before it in file order
    std::vector<Count> insertAt;
    std::vector<std::size_t> list;
    for (std::size_t first = 0; first < m;) {
        std::size_t last = first + 1;
        while (last < m && sorted[last].key == sorted[first].key) ++last;
        const std::size_t ties = last - first;
        if (ties == 1) {
            order.push_back(sorted[first].row);
        } else {
            before.resize(ties);
            for (std::size_t j = 0; j < ties; ++j) before[j] = smaller.countBefore(sorted[first + j].row);
            insertAt.resize(ties);
            std::size_t cursor = 0;
            for (std::size_t j = 0; j < ties; ++j) {
                const Count until = j + 1 < ties ? before[j + 1] : smallerCount;
                const std::size_t passed = until - before[j];
                insertAt[j] = static_cast<Count>(cursor);
                cursor = (cursor + 1 + passed) % (j + 1);
            }
            PositionCounts<Count> free(ties, true);
            list.assign(ties, 0);
            for (std::size_t j = ties; j-- > 0;) {
                list[free.takeNth(insertAt[j])] = sorted[first + j].row;
            }
            for (std::size_t t = 0; t < ties; ++t) order.push_back(list[(cursor + t) % ties]);
        }
        for (std::size_t j = first; j < last; ++j) smaller.add(sorted[j].row);
        smallerCount += static_cast<Count>(ties);
        first = last;
    }
    return order;
}

}  // namespace

std::vector<std::size_t> exchangeSortSources(const std::vector<double>& value) {
    // Steps already in order (as a lab writes them): the exchange sort changes no places.
    if (std::is_sorted(value.begin(), value.end())) {
        std::vector<std::size_t> source(value.size());
        std::iota(source.begin(), source.end(), std::size_t{0});
        return source;
    }
    return value.size() <= 0xFFFFFFFFu ? exchangeOrder<std::uint32_t>(value) : exchangeOrder<std::size_t>(value);
}

std::vector<std::size_t> exchangeSortSources(const std::vector<std::size_t>& group, const std::vector<double>& value) {
    const std::size_t n = group.size();
    const auto orderOf = [](const std::vector<double>& values) { return exchangeSortSources(values); };
    const std::size_t groups = n == 0 ? 0 : *std::max_element(group.begin(), group.end()) + 1;
    // One name (one sample): its order is the places.
    if (groups == 1) return orderOf(value);
    std::vector<std::size_t> source(n);
    std::iota(source.begin(), source.end(), std::size_t{0});
    if (n < 2) return source;
    // The rows of each group in file order, the groups one after the other.
    std::vector<std::size_t> groupStart(groups + 1, 0);
    for (const std::size_t g : group) ++groupStart[g + 1];
    std::partial_sum(groupStart.begin(), groupStart.end(), groupStart.begin());
    std::vector<std::size_t> byGroup(n);
    {
        std::vector<std::size_t> next(groupStart.begin(), groupStart.end() - 1);
        for (std::size_t i = 0; i < n; ++i) byGroup[next[group[i]]++] = i;
    }

    std::vector<double> groupValue;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t first = groupStart[g], m = groupStart[g + 1] - first;
        if (m < 2) continue;
        groupValue.resize(m);
        for (std::size_t j = 0; j < m; ++j) groupValue[j] = value[byGroup[first + j]];
        if (std::is_sorted(groupValue.begin(), groupValue.end())) continue;  // its rows keep their places
        const std::vector<std::size_t> order = orderOf(groupValue);
        for (std::size_t t = 0; t < m; ++t) source[byGroup[first + t]] = byGroup[first + order[t]];
    }
    return source;
}

std::vector<std::size_t> nameGroups(const std::vector<std::string_view>& names) {
    std::unordered_map<std::string_view, std::size_t> groupOfName;
    std::vector<std::size_t> group(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A sample's rows mostly follow one another: a row of the name before it
        // needs no look-up.
        if (i > 0 && names[i] == names[i - 1]) {
            group[i] = group[i - 1];
        } else {
            group[i] = groupOfName.try_emplace(names[i], groupOfName.size()).first->second;
        }
    }
    return group;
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
