// Run-wide values: the program's own pi (ten decimals, not the full-precision one)
// and the factors computed from it. Results depend on these exact doubles.
#pragma once

namespace vx {

inline constexpr double kPi = 3.1415926536;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;
inline constexpr const char* kFixedFormat = "####.#";
inline constexpr const char* kSavedMeansFile = "VORTANEX.$$1";
inline constexpr const char* kMergedFile = "VORTANEX.$$2";
inline constexpr const char* kJournalFile = "VORTANEX.$$3";
inline constexpr const char* kUsageLine = "Uso:  VORTANEX  arquivo-dos-dados";

}  // namespace vx
