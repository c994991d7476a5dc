// The fields of a site's "SIT" record: plain data, with no reading or writing.
#pragma once

#include <string>

namespace vx {

/// The fields of the last "SIT" record read, with the derived position.
struct SiteHeader {
    double siteKey = 0, day = 0, month = 0, year = 0;
    std::string latitudeDegreeText;  // as read, from its first non-blank up to its comma
    double latitudeMinutes = 0, latitudeSeconds = 0;
    std::string longitudeDegreeText;
    double longitudeMinutes = 0, longitudeSeconds = 0;
    double siteValueA = 0;
    float siteValueB = 0;
    double latitude = 0, longitude = 0;  // signed decimal degrees, north and east positive
};

}  // namespace vx
