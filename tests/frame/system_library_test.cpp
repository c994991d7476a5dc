// Opening a system library by its soname, and what a missing library or function says.
#include "frame/system_library.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "frame/failure.h"

#ifndef _WIN32
namespace vx {
namespace {

std::string failureOf(const char* soname, const char* function) {
    try {
        const SystemLibrary library = openSystemLibrary(soname);
        if (function != nullptr) libraryFunction(library, function);
    } catch (const RunFailure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

TEST(SystemLibrary, MissingLibraryOrFunctionIsARunFailureNamingIt) {
    const struct {
        const char* soname;
        const char* function;
        std::string expected;  // the message, or its beginning when the loader's reason follows
    } cases[] = {
        {"libvortanex-missing.so.0", nullptr, "libvortanex-missing.so.0 cannot be loaded: "},
        {"", nullptr, " cannot be loaded: only a library's soname is looked up, not a path"},
        {"./libc.so.6", nullptr, "./libc.so.6 cannot be loaded: only a library's soname is looked up, not a path"},
#ifdef __GLIBC__
        {"libc.so.6", "vortanex_no_such_function", "libc.so.6 has no function vortanex_no_such_function"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        const std::string message = failureOf(c.soname, c.function);
        EXPECT_EQ(c.expected, message.substr(0, c.expected.size()));
    }
    // The loader says why after the soname (here: no such file).
    EXPECT_GT(failureOf("libvortanex-missing.so.0", nullptr).size(), cases[0].expected.size());
}

#ifdef __GLIBC__
TEST(SystemLibrary, FunctionIsCalledThroughItsOwnType) {
    const SystemLibrary library = openSystemLibrary("libc.so.6");
    const auto length = libraryFunction<std::size_t (*)(const char*)>(library, "strlen");
    EXPECT_EQ(5u, length("cairo"));
}
#endif

}  // namespace
}  // namespace vx
#endif
