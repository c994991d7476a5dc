// Notation as in the header; x, y, z the sums of the unit vectors (north, east, down
// for directions; longitude 0, longitude 90, north pole for poles: the same formulas).
#include "stats/collection_mean.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

double inZeroTo360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360;
    // fmod of a tiny negative value plus 360 rounds to 360 itself.
    return d >= 360 ? 0 : d;
}

}  // namespace

FisherStatistics fisherStatistics(const std::vector<UnitDirection>& directions) {
    FisherStatistics s;
    double x = 0, y = 0, z = 0;
    for (const UnitDirection& d : directions) {
        const double dec = d.declination * kRadiansPerDegree, inc = d.inclination * kRadiansPerDegree;
        x += std::cos(dec) * std::cos(inc);
        y += std::sin(dec) * std::cos(inc);
        z += std::sin(inc);
    }
    s.n = static_cast<double>(directions.size());
    if (directions.empty()) return s;
    s.r = std::sqrt(x * x + y * y + z * z);
    if (s.r > 0) {
        s.declination = inZeroTo360(std::atan2(y, x) / kRadiansPerDegree);
        s.inclination = std::asin(std::clamp(z / s.r, -1.0, 1.0)) / kRadiansPerDegree;
    }
    if (s.n == 1) return s;
    const bool same = std::all_of(directions.begin(), directions.end(), [&](const UnitDirection& d) {
        return d.declination == directions.front().declination && d.inclination == directions.front().inclination;
    });
    // Equal directions sum to a resultant a rounding away from N, either way.
    if (same || s.n - s.r <= 0) {
        s.alpha95 = 0;
        return s;
    }
    s.k = (s.n - 1) / (s.n - s.r);
    if (s.r == 0) {
        s.alpha95 = 180;
        return s;
    }
    const double c = 1 - (s.n - s.r) / s.r * (std::pow(20.0, 1 / (s.n - 1)) - 1);
    s.alpha95 = c <= -1 ? 180 : std::acos(std::min(c, 1.0)) / kRadiansPerDegree;
    return s;
}

UnitDirection antipode(UnitDirection direction) {
    return {inZeroTo360(direction.declination + 180), -direction.inclination};
}

bool isReversed(const SiteResult& site) { return site.poleLatitude < 0; }

CollectionMean collectionMean(const std::vector<SiteResult>& sites) {
    CollectionMean mean;
    std::vector<UnitDirection> directions, poles;
    for (const SiteResult& site : sites) {
        const UnitDirection pole{site.poleLongitude, site.poleLatitude};
        if (isReversed(site)) {
            ++mean.reversed;
            directions.push_back(antipode(site.direction));
            poles.push_back(antipode(pole));
        } else {
            directions.push_back(site.direction);
            poles.push_back(pole);
        }
    }
    mean.direction = fisherStatistics(directions);
    mean.pole = fisherStatistics(poles);
    return mean;
}

}  // namespace vx
