// Large collections for the benchmarks: data files shaped like a real collection
// (COL, SIT lines, block, AMO and DIR records, CR LF, numbers with the decimals a
// field notebook gives them) and a saved-means file with one mean per site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::bench {

/// How big a generated collection is.
struct CollectionShape {
    std::size_t sites = 960;
    std::size_t directionsPerSite = 200;  // a multiple of 4: four directions per sample
};

/// What a generated data file holds.
struct CollectionFacts {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t directions = 0;
};

/// The site key of site i (from 1) of a generated collection: keys grow with gaps,
/// as sites numbered in the field do.
double generatedSiteKey(std::size_t i);

/// Writes a collection of this shape to path (replacing it); the same shape always
/// gives the same bytes. Throws std::runtime_error when the file cannot be written.
CollectionFacts writeLargeCollection(const std::string& path, const CollectionShape& shape);

/// Writes a saved-means file with one record for each of the first sites sites of a
/// generated collection, in the program's own record form. Throws std::runtime_error.
void writeSavedMeans(const std::string& path, std::size_t sites);

}  // namespace vx::bench
