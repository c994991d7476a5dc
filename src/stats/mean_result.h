// A site's Fisher mean and its virtual geomagnetic pole: plain data.
#pragma once

namespace vx {

/// One record for the run; each M with marked samples overwrites it, nothing else.
struct MeanResult {
    double n = 0;
    double declination = 0;  // radians, 0 to 2 pi
    double inclination = 0;  // radians, -pi/2 to pi/2
    double r = 0;
    float k = 0;
    double alpha95 = 0;      // radians
    double poleLongitude = 0;  // radians, 0 to 2 pi
    double poleLatitude = 0;   // radians
};

}  // namespace vx
