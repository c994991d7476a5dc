// What the written forms change in a record's values, worked by hand: rounded to one
// decimal, kept to 7 significant digits (number text) or 16 (plain number form), block
// value 3 as two digits.
#include <gtest/gtest.h>

#include <string>

#include "datafile/records.h"
#include "support/test_support.h"

namespace vx::test {
namespace {

BlockRecord block(const std::vector<std::string>& typed) {
    BlockRecord r;
    for (std::size_t i = 0; i < typed.size() && i < 7; ++i) r.typed[i] = typed[i];
    return r;
}

TEST(WrittenChanges, BlockValues) {
    struct Case {
        std::vector<std::string> typed;
        std::size_t changed;
    };
    for (const Case& c : {
             Case{{"1", "10", "5", "3", "45.5", "12.3", "7"}, 0},
             Case{{"1", "10", "5", "3", "45.56", "12.34", "7"}, 2},     // both rounded to one decimal
             Case{{"1", "10", "5", "3", "45.50", "12.30", "7"}, 0},     // the same values written shorter
             Case{{"1", "10", "5", "3", "12.25", "12.75", "7"}, 2},     // halves to the even neighbour
             Case{{"1.23456789", "10", "5", "3", "1", "2", "7"}, 1},    // 7 significant digits
             Case{{"1234567", "0.001234567", "5", "3", "1", "2", "7"}, 0},
             Case{{"1", "10", "5.5", "3", "1", "2", "7"}, 0},           // minutes not whole: number text keeps 5.5
             Case{{"1", "10", "5", "0.30000000000000004", "1", "2", "7"}, 1},  // a double of 17 digits
             Case{{"", "", "", "", "", "", ""}, 0},
             Case{{"1", "10", "5", "3", "1E-30", "-0.04", "7"}, 2},    // rounded to 0 and -0
             Case{{"1", "10", "5", "3", "&H2D", "45.55", "7"}, 1},     // 45 is its own rounding
         }) {
        const BlockRecord record = block(c.typed);
        EXPECT_EQ(c.changed, valuesChangedInWrittenBlock(record)) << c.typed[0] << " " << c.typed[4];
        // The writer of a line in place counts the same changes as it writes the same line.
        BlockFields fields;
        for (std::size_t i = 0; i < 7; ++i) fields.typed[i] = record.typed[i];
        std::string line(writtenRecordRoom(0), '\0');
        std::size_t changed = 0;
        line.resize(static_cast<std::size_t>(writeWrittenBlock(line.data(), "BLO", fields, changed) - line.data()));
        EXPECT_EQ(c.changed, changed) << c.typed[4] << " " << c.typed[5];
        EXPECT_EQ(writtenBlock("BLO", record), line);
    }
}

TEST(WrittenChanges, SiteAndAmoValues) {
    SiteHeader site;
    site.siteKey = 12;
    site.siteValueA = 760.04;
    site.siteValueB = 1.25f;
    EXPECT_EQ(2u, valuesChangedInWrittenSite(site));
    site.siteValueA = 760;
    site.siteValueB = 1.5f;
    EXPECT_EQ(0u, valuesChangedInWrittenSite(site));
    site.latitudeSeconds = 15.123456789;  // number text: 15.12346
    EXPECT_EQ(1u, valuesChangedInWrittenSite(site));

    AmoRecord amo;
    amo.typed = {"1.5", "2.25", "1", "2", "3", "4"};
    EXPECT_EQ(0u, valuesChangedInWrittenAmo(amo));
    amo.typed = {"1.5", "2.123456789", "1", "2", "3", "4.000000001"};
    EXPECT_EQ(2u, valuesChangedInWrittenAmo(amo));
}

}  // namespace
}  // namespace vx::test
