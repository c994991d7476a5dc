// SDL2 and cairo are loaded only by the runs that open a window or draw a figure: a
// scripted run, an export and --version start without them. The loader's own record
// of every library it maps (LD_DEBUG=files) is read for each run.
#include <gtest/gtest.h>

#if VORTANEX_LAZY_LIBRARIES && defined(__GLIBC__)
#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace vx::test {
namespace {

struct Loaded {
    ProgramResult result;
    std::string libraries;  // the loader's report: a "file=<soname>" line for each one mapped
};

Loaded runRecordingLibraries(const TempDir& dir, const std::vector<std::string>& args) {
    TempDir record;
    ::setenv("LD_DEBUG", "files", 1);
    ::setenv("LD_DEBUG_OUTPUT", record.file("ld").c_str(), 1);
    Loaded loaded{runVortanexProgram(args, dir.path()), ""};
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
    for (const auto& entry : std::filesystem::directory_iterator(record.path()))
        loaded.libraries += readFile(entry.path().string());
    return loaded;
}

bool mapped(const Loaded& loaded, const std::string& soname) {
    return loaded.libraries.find("file=" + soname) != std::string::npos;
}

TEST(LoadedLibraries, RunsWithoutWindowOrFigureLoadNeitherSdlNorCairo) {
    TempDir dir;
    writeFile(dir.file("d.txt"), crlf({"COL,PA,1,x", "SIT,1,1,1,90,-1,0,0,-2,0,0,0,0",
                                        "\"MED\" 10,20 3.5 \"1-a(0-9)\"", "BLO,1,1,2,3,4,5,6,7"}));
    writeFile(dir.file("keys.txt"), "");
    const std::vector<std::string> runs[] = {
        {"--keys", "keys.txt", "d.txt"}, {"--export", "t.csv", "d.txt"}, {"--version"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.front());
        const Loaded loaded = runRecordingLibraries(dir, args);
        EXPECT_NE(-1, loaded.result.exitStatus);
        ASSERT_TRUE(mapped(loaded, "libc.so.6")) << "the loader kept no record:\n" << loaded.libraries;
        EXPECT_FALSE(mapped(loaded, "libSDL2")) << loaded.libraries;
        EXPECT_FALSE(mapped(loaded, "libcairo")) << loaded.libraries;
    }
    // The figures load cairo, and only cairo.
    const Loaded figures = runRecordingLibraries(dir, {"--figures", "fig", "d.txt"});
    EXPECT_EQ(0, figures.result.exitStatus) << figures.result.err;
    EXPECT_TRUE(mapped(figures, "libcairo.so.2")) << figures.libraries;
    EXPECT_FALSE(mapped(figures, "libSDL2")) << figures.libraries;
    EXPECT_TRUE(fileExists(dir.file("fig/sites.svg")));
}

// A library that is there but cannot be loaded (here a file that is no library, found
// first on the loader's path) ends the run with status 1 and a message naming it, as
// other failures of the window and the figures do; nothing is written.
TEST(LoadedLibraries, LibraryThatCannotBeLoadedIsNamedInTheFailure) {
    TempDir dir, libraries;
    const std::string data = crlf({"COL,PA,1,x", "SIT,1,1,1,90,-1,0,0,-2,0,0,0,0", "\"MED\" 10,20 3.5 \"1-a(0-9)\"",
                                   "BLO,1,1,2,3,4,5,6,7"});
    writeFile(dir.file("d.txt"), data);
    writeFile(libraries.file("libcairo.so.2"), "not a library");
    writeFile(libraries.file("libSDL2-2.0.so.0"), "not a library");
    ::setenv("LD_LIBRARY_PATH", libraries.path().c_str(), 1);
    const ProgramResult figures = runVortanexProgram({"--figures", "fig", "d.txt"}, dir.path());
    const ProgramResult window = runVortanexProgram({"d.txt"}, dir.path());
    ::unsetenv("LD_LIBRARY_PATH");

    EXPECT_EQ(1, figures.exitStatus);
    EXPECT_NE(std::string::npos, figures.err.find("vortanex: Cannot draw the figure: libcairo.so.2 cannot be loaded: "))
        << figures.err;
    EXPECT_FALSE(fileExists(dir.file("fig")));

    EXPECT_EQ(data, readFile(dir.file("d.txt")));
    // A build without the window (VORTANEX_WINDOW=OFF) loads no SDL at all.
    if (window.err.find("this build has no window") != std::string::npos) GTEST_SKIP() << "built without the window";
    EXPECT_EQ(1, window.exitStatus);
    EXPECT_EQ(0u, window.err.find("vortanex: the window cannot open: libSDL2-2.0.so.0 cannot be loaded: ")) << window.err;
    EXPECT_NE(std::string::npos, window.err.find("vortanex --keys FILE d.txt")) << window.err;
}

}  // namespace
}  // namespace vx::test
#endif
