/*
 * Turns a mean whose angles are in radians into degree text and prints it at fixed text cells,
 * each line placed by its own locateText, so the cursor's earlier position does not matter.
 */
#include "screens/result_lines.h"

#include <string>

#include "frame/number_text.h"
#include "frame/run_values.h"

namespace vx {
namespace {

constexpr const char* kFourDecimals = "####.####";

std::string degreesField(double radians) {
    return formatNumber(radians * kRadToDeg, kFixedFormat, Precision::Double);
}

}  // namespace

void showMean(Console& console, const MeanResult& mean) {
    console.locateText(19, 1);
    console.printText("Media:" + degreesField(mean.declination) + degreesField(mean.inclination),
                      true);
    console.locateText(20, 1);
    console.printText("Alfa 95=" + degreesField(mean.alpha95), true);
    console.locateText(21, 1);
    // R and K are plain numbers, so unlike alpha95 they skip the degree conversion.
    console.printText("R=" + formatNumber(mean.r, kFourDecimals, Precision::Double), true);
    console.locateText(22, 1);
    console.printText("K=" + formatNumber(mean.k, kFourDecimals, Precision::Single), true);
}

void showNoSampleNotice(Console& console) {
    console.locateText(19, 1);
    console.printText(kNoSampleNotice, true);
}

// Shares row 19 with the mean: "Media:" fills columns 1 to 6, leaving columns 7 to 23, 17
// characters, for its two angles before this text begins.
void showPole(Console& console, const MeanResult& mean) {
    console.locateText(19, 24);
    console.printText("Polo: " +
                          formatNumber(mean.poleLongitude * kRadToDeg, kFixedFormat,
                                       Precision::Double) +
                          formatNumber(mean.poleLatitude * kRadToDeg, kFixedFormat,
                                       Precision::Double),
                      true);
}

}  // namespace vx
