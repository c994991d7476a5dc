// The ordering of a site's directions by their steps, within each sample name.
//
// The order is that of an exchange sort over the rows: for i = 1 to N − 1 and
// j = i to N, rows i and j change places when they have the same name and the
// steps value of row i is greater than that of row j. Rows of other names stay
// where they are. That sort is quadratic and not stable; orderSamples gives exactly
// its order, ties included, in n log n.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "datafile/site_loader.h"

namespace vx {

/// Within each sample name, puts the rows in ascending order of the numeric value
/// of their steps text, in exactly the order the exchange sort gives. Only the
/// declination, inclination, MAD and steps text move; names, marks and labels stay.
void orderSamples(SampleTable& table);

/// The exchange sort's order as places: given each row's name group (rows of one
/// name share a number, from 0) and steps value, in file order, source[p] is the row
/// whose declination, inclination, MAD and steps end at place p. Values are never NaN.
std::vector<std::size_t> exchangeSortSources(const std::vector<std::size_t>& group,
                                             const std::vector<double>& value);

/// The group of each name for exchangeSortSources: one number per distinct name, from 0.
std::vector<std::size_t> nameGroups(const std::vector<std::string_view>& names);

/// The exchange sort itself: the reference path orderSamples is checked against.
void orderSamplesByExchange(SampleTable& table);

}  // namespace vx
