// Fisher statistics of unit vectors given as directions or as poles, and the mean of a
// collection's site means: reversed sites brought to the normal polarity, the Fisher
// mean of the site directions and of the site VGPs (the palaeomagnetic pole, A95, K).
//
// Notation: D, I declination and inclination; N the count, R the resultant length,
// k (K for poles) the precision parameter (N - 1) / (N - R), alpha-95 (A95) the
// half-angle of the 95 % cone, cos alpha-95 = 1 - (N - R) / R (20^(1 / (N - 1)) - 1).
// Degrees at the interface, radians inside.
#pragma once

#include <optional>
#include <vector>

namespace vx {

/// A direction (D 0 to 360, I -90 to 90) or a pole (longitude, latitude), in degrees.
struct UnitDirection {
    double declination = 0;
    double inclination = 0;
};

/// The Fisher statistics of N unit vectors.
struct FisherStatistics {
    double n = 0;
    double r = 0;
    double declination = 0;  // degrees, 0 to 360
    double inclination = 0;  // degrees
    /// Empty for N = 1, and when the vectors coincide (N - R is 0 or below through
    /// rounding: k is infinite).
    std::optional<double> k;
    /// Empty for N = 1; 0 when the vectors coincide; 180 when the cone takes the
    /// whole sphere.
    std::optional<double> alpha95;
};

/// The Fisher mean of the directions; N = 0 gives N = 0 and nothing else.
FisherStatistics fisherStatistics(const std::vector<UnitDirection>& directions);

/// The direction pointing the other way: D + 180 (in 0 to 360), -I.
UnitDirection antipode(UnitDirection direction);

/// One site's part in the collection mean: its mean direction and its VGP.
struct SiteResult {
    UnitDirection direction;  // D, I
    double poleLatitude = 0;  // degrees
    double poleLongitude = 0;
};

/// A site is reversed when its VGP lies in the southern hemisphere.
bool isReversed(const SiteResult& site);

/// The collection mean of the site results: the Fisher mean of the directions with
/// each reversed site's direction taken to its antipode, and the Fisher mean of the
/// VGPs with each reversed site's VGP taken to its antipode (the pole, its K and A95).
struct CollectionMean {
    FisherStatistics direction;
    FisherStatistics pole;      // declination: pole longitude 0 to 360, inclination: latitude
    std::size_t reversed = 0;   // sites brought over from the reversed polarity
};
CollectionMean collectionMean(const std::vector<SiteResult>& sites);

}  // namespace vx
