// Fisher statistics, virtual geomagnetic pole and its oval written from the textbook
// formulas (exact pi, atan2, asin, acos, long double), apart from the program's: the
// tables are checked against these. Two values belong to the program's definition
// and are taken as it defines them: ln 20 is the single-precision 2.9957, and the
// inclinations are single-precision values.
#pragma once

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace vx::test {

struct IndependentDirection {
    double declination = 0;  // degrees
    float inclination = 0;
};

struct IndependentMean {
    long double n = 0, r = 0, k = 0;
    long double declination = 0, inclination = 0, alpha95 = 0;  // degrees
    long double poleLatitude = 0, poleLongitude = 0, dp = 0, dm = 0;
};

inline long double toRadians(long double degrees) { return degrees * std::numbers::pi_v<long double> / 180; }
inline long double toDegrees(long double radians) { return radians * 180 / std::numbers::pi_v<long double>; }

/// dp and dm from the inclination and alpha-95 (degrees): p the palaeocolatitude,
/// cot p = tan I / 2.
inline void independentOval(long double inclination, long double alpha95, long double& dp, long double& dm) {
    const long double i = toRadians(inclination);
    const long double p = std::numbers::pi_v<long double> / 2 - std::atan(std::tan(i) / 2);
    dp = alpha95 * (1 + 3 * std::cos(p) * std::cos(p)) / 2;
    dm = alpha95 * std::sin(p) / std::cos(i);
}

/// Fisher statistics of unit vectors given by (azimuth, elevation) pairs in degrees:
/// directions as (D, I), poles as (longitude, latitude).
struct IndependentFisher {
    long double n = 0, r = 0, k = 0, alpha95 = 0;
    long double azimuth = 0, elevation = 0;  // degrees, azimuth 0 to 360
};

/// The textbook Fisher mean, with ln 20 exact: cos a95 = 1 - (N - R)/R ((1/p)^(1/(N-1)) - 1),
/// p = 0.05. At least two vectors that do not coincide.
inline IndependentFisher independentFisher(const std::vector<std::pair<long double, long double>>& vectors) {
    long double x = 0, y = 0, z = 0;
    for (const auto& [azimuth, elevation] : vectors) {
        x += std::cos(toRadians(elevation)) * std::cos(toRadians(azimuth));
        y += std::cos(toRadians(elevation)) * std::sin(toRadians(azimuth));
        z += std::sin(toRadians(elevation));
    }
    IndependentFisher f;
    f.n = static_cast<long double>(vectors.size());
    f.r = std::sqrt(x * x + y * y + z * z);
    f.azimuth = toDegrees(std::atan2(y, x));
    if (f.azimuth < 0) f.azimuth += 360;
    f.elevation = toDegrees(std::asin(z / f.r));
    f.k = (f.n - 1) / (f.n - f.r);
    f.alpha95 = toDegrees(std::acos(1 - (f.n - f.r) / f.r * (std::pow(1 / 0.05L, 1 / (f.n - 1)) - 1)));
    return f;
}

/// The mean of the directions (at least two) and its pole for a site at latitude and
/// longitude (degrees).
inline IndependentMean independentMean(const std::vector<IndependentDirection>& directions, double latitude,
                                       double longitude) {
    std::vector<std::pair<long double, long double>> vectors;
    for (const IndependentDirection& d : directions)
        vectors.emplace_back(d.declination, static_cast<long double>(d.inclination));
    const IndependentFisher f = independentFisher(vectors);
    IndependentMean m;
    m.n = f.n;
    m.r = f.r;
    m.declination = f.azimuth;
    m.inclination = f.elevation;
    m.k = f.k;
    const long double ln20 = static_cast<long double>(2.9957f);
    m.alpha95 = toDegrees(std::acos(1 - (m.n - m.r) / m.r * (std::exp(ln20 / (m.n - 1)) - 1)));

    // Pole: p the angular distance from site to pole along the declination's great circle.
    const long double p = std::numbers::pi_v<long double> / 2 - std::atan(std::tan(toRadians(m.inclination)) / 2);
    const long double lat = toRadians(latitude), dec = toRadians(m.declination);
    const long double sinPoleLat = std::sin(lat) * std::cos(p) + std::cos(lat) * std::sin(p) * std::cos(dec);
    const long double poleLat = std::asin(sinPoleLat);
    const long double beta = std::asin(std::sin(p) * std::sin(dec) / std::cos(poleLat));
    long double poleLon = std::cos(p) >= std::sin(lat) * sinPoleLat ? longitude + toDegrees(beta)
                                                                    : longitude + 180 - toDegrees(beta);
    poleLon = std::fmod(poleLon, 360.0L);
    if (poleLon < 0) poleLon += 360;
    m.poleLatitude = toDegrees(poleLat);
    m.poleLongitude = poleLon;
    independentOval(m.inclination, m.alpha95, m.dp, m.dm);
    return m;
}

/// A site's mean direction and VGP for the collection mean (degrees).
struct IndependentSite {
    long double declination = 0, inclination = 0;
    long double poleLatitude = 0, poleLongitude = 0;
};

/// The collection mean: a site is reversed when its VGP is south of the equator; a
/// reversed site's direction and VGP are replaced by the opposite unit vectors (all
/// three components negated) before the Fisher means of directions and of VGPs.
inline std::pair<IndependentFisher, IndependentFisher> independentCollection(const std::vector<IndependentSite>& sites) {
    std::vector<std::pair<long double, long double>> directions, poles;
    const auto opposite = [](long double azimuth, long double elevation) {
        // The unit vector negated, back to angles.
        const long double x = -std::cos(toRadians(elevation)) * std::cos(toRadians(azimuth));
        const long double y = -std::cos(toRadians(elevation)) * std::sin(toRadians(azimuth));
        const long double z = -std::sin(toRadians(elevation));
        return std::pair{toDegrees(std::atan2(y, x)), toDegrees(std::asin(z))};
    };
    for (const IndependentSite& s : sites) {
        const bool reversed = s.poleLatitude < 0;
        directions.push_back(reversed ? opposite(s.declination, s.inclination) : std::pair{s.declination, s.inclination});
        poles.push_back(reversed ? opposite(s.poleLongitude, s.poleLatitude) : std::pair{s.poleLongitude, s.poleLatitude});
    }
    return {independentFisher(directions), independentFisher(poles)};
}

}  // namespace vx::test
