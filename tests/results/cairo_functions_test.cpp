// cairo as the figures load it: a library that cannot be loaded is named in the failure.
#include "results/cairo_functions.h"

#include <gtest/gtest.h>

#include "frame/failure.h"

namespace vx {
namespace {

#if VORTANEX_LAZY_LIBRARIES
TEST(CairoFunctions, MissingLibraryIsARunFailureNamingIt) {
    try {
        loadCairoFunctions("libcairo-missing.so.2");
        FAIL() << "loaded a library that does not exist";
    } catch (const RunFailure& failure) {
        const std::string expected = "libcairo-missing.so.2 cannot be loaded: ";
        EXPECT_EQ(expected, std::string(failure.what()).substr(0, expected.size())) << failure.what();
    }
}
#endif

TEST(CairoFunctions, TableHoldsEveryFunction) {
    const CairoFunctions cairo = loadCairoFunctions();
#define VORTANEX_EXPECT_FUNCTION(name) EXPECT_NE(nullptr, cairo.name) << #name;
    VORTANEX_CAIRO_FUNCTIONS(VORTANEX_EXPECT_FUNCTION)
#undef VORTANEX_EXPECT_FUNCTION
    EXPECT_STREQ("no error has occurred", cairo.cairo_status_to_string(CAIRO_STATUS_SUCCESS));
}

}  // namespace
}  // namespace vx
