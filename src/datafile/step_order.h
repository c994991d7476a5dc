// The ordering of a site's directions by their steps, within each sample name.
//
// The order is that of an exchange sort over the rows: for i = 1 to N − 1 and
// j = i to N, rows i and j change places when they have the same name and the
// steps value of row i is greater than that of row j. Rows of other names stay
// where they are. That sort is quadratic and not stable; orderSamples gives exactly
// its order, ties included, in n log n.
#pragma once

#include "datafile/site_loader.h"

namespace vx {

/// Within each sample name, puts the rows in ascending order of the numeric value
/// of their steps text, in exactly the order the exchange sort gives. Only the
/// declination, inclination, MAD and steps text move; names, marks and labels stay.
void orderSamples(SampleTable& table);

/// The exchange sort itself: the reference path orderSamples is checked against.
void orderSamplesByExchange(SampleTable& table);

}  // namespace vx
