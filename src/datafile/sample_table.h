// The directions of the site being shown, one row each: plain data, with no reading.
#pragma once

#include <string>
#include <vector>

namespace vx {

struct SampleRow {
    std::string name;  // collection code + number text of the block name + "-" + AMO name
    double declination = 0;
    float inclination = 0;
    double mad = 0;
    std::string steps;
    double mark = 0;             // 0 or 1
    std::string stepRangeLabel;  // "(first-last)", filled by the analysis screen
};

/// The directions of the site being shown; sample count = rows.size().
struct SampleTable {
    std::vector<SampleRow> rows;
};

}  // namespace vx
