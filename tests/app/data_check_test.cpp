// The start-up summary of the faults the scan met.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_check.h"

namespace vx {
namespace {

// Builds an index straight from a list of keys, with line positions counting up from 2, and checks
// the summary made of it.
SiteIndex indexOfKeys(const std::vector<double>& keys) {
    SiteIndex index;
    for (const double key : keys) index.entries.push_back({static_cast<double>(index.entries.size() + 2), 0, key, 0});
    return index;
}

// Key 3 comes first and four times, yet is named once and last: the order is by value. Key 7, met
// once, is left out.
TEST(ScanFaultSummary, NamesEveryRepeatedKeyOnceInOrder) {
    const FieldNotes none;
    EXPECT_EQ("", scanFaultSummary("d.txt", indexOfKeys({4, 1, 2.5, 3}), none));
    EXPECT_EQ("vortanex: d.txt: site keys on more than one site: 1, 2.5, 3. vortanex --check d.txt lists every fault.",
              scanFaultSummary("d.txt", indexOfKeys({3, 1, 3, 2.5, 7, 1, 3, 2.5, 3}), none));
}

}  // namespace
}  // namespace vx
