// The real program in its window on a private X display: what the window shows, the
// keys typed into it, and the ways a run in it can end. Skipped when Xvfb, xdotool or
// ImageMagick's import are missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "support/test_support.h"
#include "x_session.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORTANEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORTANEX_TEST_ASAN 1
#endif
#endif

namespace vx::test {
namespace {

using namespace std::chrono_literals;
using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Two sites, the first with three directions.
const std::string kData = crlf({
    "COL,PA,1,\"Teste\"",
    "SIT,1,15,6,87,-23,30,15,-46,37,40,760.04,1.25",
    "BLO,11,1,10,5,3,45.56,12.34,7",
    "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,348.0,-36.9,3.2,\"0,100,200,300\"",
    "DIR,358.9,-36.7,2.2,\"300,400,500\"",
    "AMO,b,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,358.9,-37.5,0.9,\"0,100,200,300\"",
    "SIT,2,15,6,87,-23,45,0,-47,5,0,760.04,1.25",
    "BLO,21,1,10,5,3,45.56,12.34,7",
    "AMO,a,1.5,2.25,\"x\",\"y\",1,2,\"z\",3,4",
    "DIR,12.5,-32.6,1.9,\"0,100,200,300\"",
});

// The five pixels of the selection screen's cursor mark in the cell of slot d (column 0).
PixelSet selectionCursor(int slot) {
    const int y = 12 + 6 * slot;
    return {{0, y}, {1, y + 1}, {2, y + 2}, {1, y + 3}, {0, y + 4}};
}

/// The 640 x 200 pixels of a binary PBM written by the scripted console: 1 foreground.
std::vector<bool> readPbm(const std::string& path) {
    const std::string bytes = readFile(path);
    const std::string header = "P4\n640 200\n";
    if (bytes.compare(0, header.size(), header) != 0 || bytes.size() < header.size() + 80 * 200)
        throw std::runtime_error("unexpected PBM " + path);
    std::vector<bool> bits(640 * 200);
    for (int i = 0; i < 640 * 200; ++i)
        bits[i] = (static_cast<unsigned char>(bytes[header.size() + i / 8]) >> (7 - i % 8) & 1) != 0;
    return bits;
}

/// The screen the scripted console has at the first poll of a run with these keys.
std::vector<bool> scriptedScreen(const std::string& data) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), data);
    runWithKeys(dir, "Shot:screen.pbm\n", "dados.txt");
    return readPbm(dir.file("screen.pbm"));
}

/// What the window shows of the screen, pixel by pixel, against the expected screen.
struct Shown {
    int wrong = 0;     // foreground where background is expected or the other way round
    PixelSet faded;    // neither black nor white: lit during the last frame only
    bool barsBlack = true;  // the window outside the picture
    std::string describe() const {
        std::string text = std::to_string(wrong) + " wrong pixels; faded:";
        for (const auto& [x, y] : faded) text += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        return text + (barsBlack ? "" : "; bars not black");
    }
};

Shown compare(const Picture& picture, const Geometry& window, const std::vector<bool>& expected) {
    // The 4:3 picture as large as the window allows, centred.
    int width = window.width, height = window.height;
    if (width * 3 > height * 4) width = height * 4 / 3; else height = width * 3 / 4;
    const int left = window.x + (window.width - width) / 2, top = window.y + (window.height - height) / 2;
    Shown shown;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 640; ++x) {
            // The middle of the screen pixel's rectangle in the window.
            const int level = picture.level(left + static_cast<int>((x + 0.5) * width / 640),
                                            top + static_cast<int>((y + 0.5) * height / 200));
            if (level > 40 && level < 200) shown.faded.insert({x, y});
            if ((level >= 200) != expected[y * 640 + x] && !(level > 40 && level < 200 && !expected[y * 640 + x]))
                ++shown.wrong;
        }
    }
    for (int y = window.y; y < window.y + window.height; ++y)
        for (int x = window.x; x < window.x + window.width; ++x)
            if ((x < left - 1 || x > left + width || y < top - 1 || y > top + height) && picture.level(x, y) > 40)
                shown.barsBlack = false;
    return shown;
}

class WindowSession : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not on PATH";
        display_ = std::make_unique<VirtualDisplay>();
        writeFile(dir_.file("dados.txt"), kData);
    }

    std::unique_ptr<Process> startVortanex(const std::vector<std::string>& args = {"dados.txt"}) {
        std::vector<std::string> argv{VORTANEX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment = display_->environment();
#ifdef VORTANEX_TEST_ASAN
        // SDL keeps its D-Bus connection to the end (suppressed). Mesa's GL leaks are
        // reported from a library already unloaded, which no suppression can name, so
        // this build draws with SDL's software renderer.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        environment.push_back(std::string("LSAN_OPTIONS=") + (lsan != nullptr ? std::string(lsan) + ":" : "") +
                              "suppressions=" VORTANEX_SOURCE_DIR "/tests/window/lsan.supp");
        environment.push_back("SDL_RENDER_DRIVER=software");
        environment.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
#endif
        return std::make_unique<Process>(argv, dir_.path(), environment, capture_.file("out"),
                                         capture_.file("err"));
    }

    /// The program's window, once it exists (at most 30 s).
    std::string findWindow() {
        const ToolResult found = display_->run({"xdotool", "search", "--sync", "--name", "^VORTANEX"}, 30s);
        const std::string window = found.out.substr(0, found.out.find('\n'));
        if (found.status != 0 || window.empty()) throw std::runtime_error("no VORTANEX window");
        return window;
    }

    void typeKeys(const std::string& window, const std::vector<std::string>& keys) {
        ASSERT_EQ(0, display_->run({"xdotool", "windowfocus", "--sync", window}, 10s).status);
        std::vector<std::string> argv{"xdotool", "key", "--delay", "60"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        ASSERT_EQ(0, display_->run(argv, 30s).status);
    }

    /// Takes pictures of the window until one satisfies done (at most 15 s); the last one.
    Shown waitForWindow(const std::string& window, const std::vector<bool>& expected,
                        const std::function<bool(const Shown&)>& done) {
        Shown shown;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        do {
            const Geometry geometry = windowGeometry(*display_, window);
            shown = compare(takePicture(*display_, capture_.file("picture.ppm")), geometry, expected);
            if (done(shown)) break;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return shown;
    }

    /// Waits until this file has content (at most 15 s).
    bool waitForContent(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fileExists(path) && !readFile(path).empty()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string err() const { return readFile(capture_.file("err")); }

    std::unique_ptr<VirtualDisplay> display_;
    TempDir dir_, capture_;
};

TEST_F(WindowSession, SelectionScreenShowsThePageAndTheFlickeringCursor) {
    const std::vector<bool> page = scriptedScreen(kData);
    auto vortanex = startVortanex();
    const std::string window = findWindow();
    const Geometry opened = windowGeometry(*display_, window);
    EXPECT_EQ(opened.width * 3, opened.height * 4) << "the window opens at 4:3";

    // Every pixel as the scripted console has it, and the cursor that is drawn and erased
    // within each pass shown faded, not lost.
    Shown shown = waitForWindow(window, page, [&](const Shown& s) { return s.wrong == 0 && s.faded == selectionCursor(0); });
    EXPECT_EQ(0, shown.wrong) << shown.describe();
    EXPECT_EQ(selectionCursor(0), shown.faded) << shown.describe();
    // It stays visible, frame after frame.
    std::this_thread::sleep_for(500ms);
    shown = compare(takePicture(*display_, capture_.file("picture.ppm")), windowGeometry(*display_, window), page);
    EXPECT_EQ(selectionCursor(0), shown.faded) << shown.describe();

    typeKeys(window, {"Down"});
    shown = waitForWindow(window, page, [&](const Shown& s) { return s.wrong == 0 && s.faded == selectionCursor(1); });
    EXPECT_EQ(0, shown.wrong) << shown.describe();
    EXPECT_EQ(selectionCursor(1), shown.faded) << shown.describe();

    // A wide window: the picture keeps its proportions between black bars.
    ASSERT_EQ(0, display_->run({"xdotool", "windowsize", "--sync", window, "1000", "500"}).status);
    shown = waitForWindow(window, page, [&](const Shown& s) { return s.wrong == 0 && s.faded == selectionCursor(1); });
    EXPECT_EQ(0, shown.wrong) << shown.describe();
    EXPECT_EQ(selectionCursor(1), shown.faded) << shown.describe();
    EXPECT_TRUE(shown.barsBlack);

    // F12 keeps a picture under the first free number and overwrites nothing.
    writeFile(dir_.file("vortanex-001.png"), "keep");
    typeKeys(window, {"F12"});
    EXPECT_TRUE(waitForContent(dir_.file("vortanex-002.png")));
    EXPECT_EQ("\x89PNG", readFile(dir_.file("vortanex-002.png")).substr(0, 4));
    EXPECT_EQ("keep", readFile(dir_.file("vortanex-001.png")));

    // C with no site marked finishes the run.
    typeKeys(window, {"c"});
    EXPECT_EQ(0, vortanex->wait(30s).value_or(-1)) << err();
}

TEST_F(WindowSession, SessionRewritesTheDataFileAsTheScriptedConsoleDoes) {
    TempDir scripted;
    writeFile(scripted.file("dados.txt"), kData);
    ASSERT_EQ(0, runWithKeys(scripted, "Enter C Enter Enter M x G F\n", "dados.txt").exitStatus);
    const std::string expected = readFile(scripted.file("dados.txt"));
    ASSERT_NE(std::string::npos, expected.find("\"MED\""));

    auto vortanex = startVortanex();
    const std::string window = findWindow();
    waitForWindow(window, scriptedScreen(kData), [](const Shown& s) { return s.wrong == 0; });
    typeKeys(window, {"Return", "c", "Return", "Return", "m", "x", "g", "f"});
    EXPECT_EQ(0, vortanex->wait(30s).value_or(-1)) << err();
    EXPECT_EQ(expected, readFile(dir_.file("dados.txt")));
    EXPECT_FALSE(fileExists(dir_.file("VORTANEX.$$1")));
}

TEST_F(WindowSession, StoppedRunKeepsTheSavedMeansForTheNextRun) {
    const struct {
        const char* how;
        int signal;          // 0: the window's close button, or xdotool below
        const char* xdotool; // a command of xdotool's on the window
        int status;
    } cases[] = {{"window closed", 0, nullptr, 3},
                 {"SIGTERM", SIGTERM, nullptr, 130},
                 {"Ctrl-C", SIGINT, nullptr, 130},
                 // Not closed by its button: as closed, instead of Xlib's error and exit 1.
                 {"window destroyed by another program (XDestroyWindow)", 0, "windowclose", 3},
                 {"the window's connection killed (XKillClient)", 0, "windowkill", 3}};
    const std::vector<bool> page = scriptedScreen(kData);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        writeFile(dir_.file("dados.txt"), kData);
        auto vortanex = startVortanex();
        const std::string window = findWindow();
        waitForWindow(window, page, [](const Shown& s) { return s.wrong == 0; });
        typeKeys(window, {"Return", "c", "Return", "m", "x", "g"});
        ASSERT_TRUE(waitForContent(dir_.file("VORTANEX.$$1")));
        if (c.xdotool != nullptr)
            ASSERT_EQ(0, display_->run({"xdotool", c.xdotool, window}, 10s).status);
        else if (c.signal == 0)
            requestClose(*display_, window);
        else
            vortanex->signal(c.signal);
        EXPECT_EQ(c.status, vortanex->wait(30s).value_or(-1)) << err();
        const std::string message = err();
        EXPECT_NE(std::string::npos, message.find("stopped")) << message;
        EXPECT_EQ(std::string::npos, message.find("X Error")) << message;
        EXPECT_NE(std::string::npos, message.find("1 mean (site 1) kept with G waits in VORTANEX.$$1")) << message;

        // The binding line and the record.
        const std::string saved = readFile(dir_.file("VORTANEX.$$1"));
        EXPECT_EQ(2, std::count(saved.begin(), saved.end(), '\n')) << saved;
        EXPECT_EQ(kData, readFile(dir_.file("dados.txt")));
        // The next run merges it.
        EXPECT_EQ(0, runWithKeys(dir_, "Enter C F\n", "dados.txt").exitStatus);
        EXPECT_NE(std::string::npos, readFile(dir_.file("dados.txt")).find("\"MED\""));
        EXPECT_FALSE(fileExists(dir_.file("VORTANEX.$$1")));
    }
}

TEST_F(WindowSession, FailureIsShownInTheWindowUntilAKey) {
    auto vortanex = startVortanex();
    const std::string window = findWindow();
    const std::vector<bool> page = scriptedScreen(kData);
    waitForWindow(window, page, [](const Shown& s) { return s.wrong == 0; });
    // The data file goes away under the run: loading the site fails.
    std::remove(dir_.file("dados.txt").c_str());
    typeKeys(window, {"Return", "c"});

    // The message on the bottom rows, which the selection page leaves empty.
    const Shown shown = waitForWindow(window, page, [](const Shown& s) { return s.wrong > 50; });
    EXPECT_GT(shown.wrong, 50) << shown.describe();
    EXPECT_NE(std::string::npos, err().find("Hit any key to return to system")) << err();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(vortanex->wait(0ms).has_value()) << "the run waits for a key";

    typeKeys(window, {"x"});
    EXPECT_EQ(1, vortanex->wait(30s).value_or(-1)) << err();
}

// Started by the desktop entry without a file: the window says how to open one and
// waits for a key, instead of ending unseen with the usage in no terminal.
TEST_F(WindowSession, FromTheMenuWithoutAFileTheWindowSaysHowToOpenOne) {
    auto vortanex = startVortanex({"--from-menu", "--"});
    const std::string window = findWindow();
    const std::vector<bool> empty(640 * 200, false);
    const Shown shown = waitForWindow(window, empty, [](const Shown& s) { return s.wrong > 50; });
    EXPECT_GT(shown.wrong, 50) << "the message is shown";
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(vortanex->wait(0ms).has_value()) << "the window waits for a key";
    typeKeys(window, {"x"});
    EXPECT_EQ(2, vortanex->wait(30s).value_or(-1)) << err();
    EXPECT_NE(std::string::npos, err().find("Uso:  VORTANEX  arquivo-dos-dados")) << err();
    EXPECT_FALSE(fileExists(dir_.file("VORTANEX.$$1")));
}

TEST(WindowWithoutDisplay, SaysHowToRunWithKeys) {
    TempDir dir;
    writeFile(dir.file("dados.txt"), kData);
    const ProgramResult result = runVortanexProgram({"dados.txt"}, dir.path());  // no DISPLAY
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_NE(std::string::npos, result.err.find("graphical display")) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("--keys FILE")) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("Hit any key")) << result.err;
}

// SDL would settle for its offscreen driver, and the run would wait for keys nobody
// can type.
TEST(WindowWithoutDisplay, UnreachableDisplayEndsTheRun) {
    TempDir dir, capture;
    writeFile(dir.file("dados.txt"), kData);
    std::vector<std::string> environment{"DISPLAY=:59999", "WAYLAND_DISPLAY"};
#ifdef VORTANEX_TEST_ASAN
    // SDL keeps its D-Bus connection to the end (suppressed, as for the sessions).
    const char* lsan = std::getenv("LSAN_OPTIONS");
    environment.push_back(std::string("LSAN_OPTIONS=") + (lsan != nullptr ? std::string(lsan) + ":" : "") +
                          "suppressions=" VORTANEX_SOURCE_DIR "/tests/window/lsan.supp");
#endif
    Process vortanex({VORTANEX_BINARY, "dados.txt"}, dir.path(), environment, "", capture.file("err"));
    EXPECT_EQ(1, vortanex.wait(20s).value_or(-1));
    const std::string err = readFile(capture.file("err"));
    EXPECT_NE(std::string::npos, err.find("cannot reach the graphical display")) << err;
    EXPECT_NE(std::string::npos, err.find("--keys FILE")) << err;
    EXPECT_EQ(kData, readFile(dir.file("dados.txt")));
}

}  // namespace
}  // namespace vx::test
