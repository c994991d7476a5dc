// The ordering of a site's directions by their steps, within each sample name.
//
// The order is that of an exchange sort over the rows: for i = 1 to N − 1 and
// j = i to N, rows i and j change places when they have the same name and the
// steps value of row i is greater than that of row j. Rows of other names stay
// where they are. That sort is quadratic and not stable; exchangeSortSources gives
// exactly its order, ties included, in n log n.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "datafile/site_loader.h"

namespace vx {

/// The exchange sort's order as places: given each row's name group (rows of one
/// name share a number, from 0) and steps value, in file order, source[p] is the row
/// whose declination, inclination, MAD and steps end at place p. Values are never NaN.
std::vector<std::size_t> exchangeSortSources(const std::vector<std::size_t>& group,
                                             const std::vector<double>& value);

/// exchangeSortSources of rows that all have one name.
std::vector<std::size_t> exchangeSortSources(const std::vector<double>& value);

/// The group of each name for exchangeSortSources: one number per distinct name, from 0.
std::vector<std::size_t> nameGroups(const std::vector<std::string_view>& names);

/// The exchange sort itself, within each sample name by the numeric value of the steps
/// text (only the declination, inclination, MAD and steps text move): the reference
/// exchangeSortSources is checked against.
void orderSamplesByExchange(SampleTable& table);

}  // namespace vx
