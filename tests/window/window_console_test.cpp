// The window when SDL2 cannot be loaded: the run is told as it is told of a display
// that cannot be reached, with how to run with a key file instead.
#include "window/window_console.h"

#include <gtest/gtest.h>

#include "frame/failure.h"

namespace vx {
namespace {

#if VORTANEX_LAZY_LIBRARIES
TEST(WindowConsole, MissingSdlIsAWindowThatCannotOpen) {
    try {
        makeWindowConsole("dados.txt", false, "libSDL2-missing-2.0.so.0");
        FAIL() << "a window opened without SDL";
    } catch (const RunFailure& failure) {
        const std::string message = failure.what();
        const std::string start = "the window cannot open: libSDL2-missing-2.0.so.0 cannot be loaded: ";
        const std::string end = "; to run without one, put the keys in a file and use: vortanex --keys FILE dados.txt";
        EXPECT_EQ(start, message.substr(0, start.size())) << message;
        ASSERT_GT(message.size(), start.size() + end.size()) << message;
        EXPECT_EQ(end, message.substr(message.size() - end.size())) << message;
    }
}
#endif

}  // namespace
}  // namespace vx
