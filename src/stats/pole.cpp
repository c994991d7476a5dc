// The virtual geomagnetic pole of the mean direction.
//
// Notation: gamma = 3 pi/2 - D, the direction of the pole in the site's horizontal
// plane; lambda the palaeolatitude (tan I = 2 tan lambda); u the pole as a unit
// vector about the site; theta the site's colatitude and phi = pi/2 - its longitude;
// w and q the vector turned about the first axis by theta and then about the third
// by phi, so that q is geographic (x towards longitude 0, z towards the north pole).
// Radians inside.
#include "stats/pole.h"

#include <cmath>

#include "frame/run_values.h"
#include "stats/fisher.h"

namespace vx {

void computePole(const SiteHeader& site, MeanResult& mean) {
    const double gamma = 3.0 * kPi / 2.0 - mean.declination;
    const double lambda = std::atan(0.5 * std::tan(mean.inclination));
    const double ux = std::cos(lambda) * std::cos(gamma);
    const double uy = std::cos(lambda) * std::sin(gamma);
    const double uz = std::sin(lambda);

    const double theta = kPi / 2.0 - site.latitude * kDegToRad;
    const double wx = ux;
    const double wy = std::cos(theta) * uy + std::sin(theta) * uz;
    const double wz = std::sin(theta) * (-1) * uy + std::cos(theta) * uz;

    const double phi = kPi / 2.0 - site.longitude * kDegToRad;
    double qx = std::cos(phi) * wx + std::sin(phi) * wy;
    const double qy = std::sin(phi) * (-1) * wx + std::cos(phi) * wy;
    const double qz = wz;

    double h = std::sqrt(qx * qx + qy * qy);
    if (h == 0) h = kZeroDivisorGuard;
    mean.poleLatitude = std::atan(qz / h);
    if (qx == 0) qx = kZeroDivisorGuard;
    mean.poleLongitude = quadrantAngle(qx, qy);
}

}  // namespace vx
