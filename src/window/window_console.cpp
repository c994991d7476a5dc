#include "window/window_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <vector>

#include "frame/failure.h"
#include "frame/number_text.h"
#include "frame/run_values.h"
#include "frame/screen_picture.h"
#include "window/key_map.h"
#include "window/sdl_functions.h"
#include "window/x11_connection.h"

namespace vx {

namespace {

using Clock = std::chrono::steady_clock;

// The screen the pictures were drawn for was 4:3, so each of its 640 x 200 pixels is
// 2.4 times as tall as wide.
constexpr int kAspectWidth = 4, kAspectHeight = 3;
constexpr int kBaseWidth = 640, kBaseHeight = 480;

// Colours as 0xAARRGGBB. Faded: a pixel that was lit during the last frame but is
// background now, which is how the cursors that are drawn and erased within one pass
// of a screen's loop become visible.
constexpr std::uint32_t kBackgroundColour = 0xFF000000, kForegroundColour = 0xFFFFFFFF,
                        kFadedColour = 0xFF8C8C8C;

/// What a forced stop tells the user: why. The run adds where the kept means wait.
std::string stoppedMessage(const std::string& why) { return why + ": the run was stopped."; }

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::string sdlFailure(const SdlFunctions& sdl, const std::string& what) { return what + ": " + sdl.SDL_GetError(); }

/// "vortanex-001.png" for 1: the number with at least three digits.
std::string screenShotName(int number) {
    std::string digits = numberText(number);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "vortanex-" + digits + ".png";
}

class WindowConsole : public Console {
public:
    WindowConsole(const std::string& dataFileName, bool fullscreen, const char* sdlSoname);
    ~WindowConsole() override;
    WindowConsole(const WindowConsole&) = delete;
    WindowConsole& operator=(const WindowConsole&) = delete;

    void setGraphicsMode() override;
    void setTextMode() override;
    std::string pollKey() override;
    void writeTextLine(std::string_view line) override;
    void reportFailure(std::string_view message) override;
    void showNow() override;
    void showNote(std::string_view note) override { setTitle(std::string(note)); }

private:
    enum class Stop { None, WindowClosed, Interrupted };

    void openWindow();
    void closeWindow();
    /// Handles every event waiting; with a deadline, also waits for events until a key
    /// arrives, the run is stopped or the deadline passes.
    void takeEvents(const Clock::time_point* deadline);
    void handle(const SDL_Event& event);
    void throwIfStopped() const;
    /// A connection the X server dropped counts as a closed window.
    void noteLostConnection();
    /// Shows the screen when a frame is due, then forgets what flickered.
    void presentIfDue();
    void present();
    void saveScreenShot();
    void setTitle(const std::string& note);

    SdlFunctions sdl_;
    std::string title_;
    bool fullscreen_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::deque<std::string> keys_;
    Stop stop_ = Stop::None;
    Clock::duration framePeriod_ = std::chrono::microseconds(16667);
    Clock::time_point nextFrame_{};
    struct Shown {
        decltype(ScreenBuffer::pixels) pixels;
        decltype(ScreenBuffer::lit) lit;
    };
    Shown shown_;  // what the window shows now (with redraw_ false)
    bool redraw_ = true;
    std::vector<std::uint32_t> argb_;
    std::optional<Clock::time_point> titleNoteUntil_;  // when a note in the title goes
    X11Connection x11_;
};

WindowConsole::WindowConsole(const std::string& dataFileName, bool fullscreen, const char* sdlSoname)
    : title_(dataFileName.empty() ? std::string("VORTANEX") : "VORTANEX - " + dataFileName), fullscreen_(fullscreen) {
    const std::string keysHint = "; to run without one, put the keys in a file and use: vortanex --keys FILE " +
                                 (dataFileName.empty() ? std::string("DATAFILE") : dataFileName);
    // SDL2 is loaded here, not at the program's start: runs without a window never need it.
    try {
        sdl_ = loadSdlFunctions(sdlSoname);
    } catch (const RunFailure& failure) {
        throw RunFailure(std::string("the window cannot open: ") + failure.what() + keysHint);
    }
#ifdef _WIN32
    // Windows always has its desktop; main() is the program's own, not SDL's.
    sdl_.SDL_SetMainReady();
#else
    if (!environmentSet("DISPLAY") && !environmentSet("WAYLAND_DISPLAY"))
        throw RunFailure("the window needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set" +
                         keysHint);
#endif
    // Connecting now reports an unreachable display before the data file is scanned; the
    // window itself waits for graphics mode. SDL turns SIGINT and SIGTERM into SDL_QUIT.
    x11_.takeErrorsOfGoneWindows();
    sdl_.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    sdl_.SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (sdl_.SDL_Init(SDL_INIT_VIDEO) != 0)
        throw RunFailure(sdlFailure(sdl_, "the window cannot reach the graphical display") + keysHint);
    // When no display answers, SDL may settle for a driver that shows nothing; a window
    // nobody sees would wait for keys for ever. Only a driver asked for by name is taken.
    const char* driver = sdl_.SDL_GetCurrentVideoDriver();
    const std::string driverName = driver != nullptr ? driver : "";
    if (!environmentSet("SDL_VIDEODRIVER") && (driverName == "offscreen" || driverName == "dummy")) {
        sdl_.SDL_Quit();
        throw RunFailure("the window cannot reach the graphical display (" +
                         std::string(environmentSet("DISPLAY") ? "DISPLAY=" + std::string(std::getenv("DISPLAY"))
                                                              : "WAYLAND_DISPLAY") +
                         " does not answer)" + keysHint);
    }
    argb_.resize(kScreenWidth * kScreenHeight);
}

WindowConsole::~WindowConsole() {
    closeWindow();
    if (!x11_.lost()) sdl_.SDL_Quit();
}

void WindowConsole::openWindow() {
    // The largest whole multiple of 640 x 480 that leaves a margin on the desktop.
    int scale = 1;
    SDL_Rect usable;
    if (sdl_.SDL_GetDisplayUsableBounds(0, &usable) == 0)
        scale = std::max(1, std::min(usable.w * 9 / 10 / kBaseWidth, usable.h * 9 / 10 / kBaseHeight));
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = sdl_.SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kBaseWidth * scale, kBaseHeight * scale, flags);
    if (window_ == nullptr) throw RunFailure(sdlFailure(sdl_, "cannot open the window"));
    sdl_.SDL_SetWindowMinimumSize(window_, kBaseWidth / 2, kBaseHeight / 2);
    renderer_ = sdl_.SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = sdl_.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ != nullptr)
        texture_ = sdl_.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kScreenWidth, kScreenHeight);
    if (texture_ == nullptr) {
        const std::string failure = sdlFailure(sdl_, "cannot draw in the window");
        closeWindow();
        throw RunFailure(failure);
    }
    // Watched once the renderer is made: SDL may make a new X window for it.
    x11_.watch(sdl_, window_);
    SDL_DisplayMode mode;
    const int display = sdl_.SDL_GetWindowDisplayIndex(window_);
    if (sdl_.SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate >= 30 &&
        mode.refresh_rate <= 240)
        framePeriod_ = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
                       mode.refresh_rate;
    sdl_.SDL_StartTextInput();
    redraw_ = true;
    nextFrame_ = Clock::now();
}

void WindowConsole::closeWindow() {
    if (x11_.lost()) {
        // Nothing reaches the server any more: SDL would wait for ever for the answers
        // to its closing requests. The process ends next.
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        return;
    }
    if (texture_ != nullptr) sdl_.SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) sdl_.SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) {
        sdl_.SDL_StopTextInput();
        sdl_.SDL_DestroyWindow(window_);
        x11_.release();
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void WindowConsole::setGraphicsMode() {
    if (window_ == nullptr) openWindow();
    clearScreen();
    clearLit();
    buffer_.graphics = true;
}

void WindowConsole::setTextMode() {
    buffer_.graphics = false;
    closeWindow();
}

void WindowConsole::noteLostConnection() {
    if (x11_.lost() && stop_ == Stop::None) stop_ = Stop::WindowClosed;
}

void WindowConsole::handle(const SDL_Event& event) {
    // Destroyed by another program (not closed by its button): as if closed.
    if (x11_.destroys(event) && stop_ == Stop::None) stop_ = Stop::WindowClosed;
    WindowInput input = interpretEvent(event);
    switch (input.kind) {
        case WindowInput::Kind::None: break;
        case WindowInput::Kind::Keys:
            for (auto& key : input.keys) keys_.push_back(std::move(key));
            break;
        case WindowInput::Kind::ToggleFullscreen:
            if (window_ != nullptr) {
                fullscreen_ = !fullscreen_;
                sdl_.SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                redraw_ = true;
            }
            break;
        case WindowInput::Kind::SaveScreenShot:
            if (window_ != nullptr) saveScreenShot();
            break;
        case WindowInput::Kind::Redraw: redraw_ = true; break;
        case WindowInput::Kind::WindowClosed:
            if (stop_ == Stop::None) stop_ = Stop::WindowClosed;
            break;
        case WindowInput::Kind::Interrupted:
            if (stop_ == Stop::None) stop_ = Stop::Interrupted;
            break;
    }
}

void WindowConsole::takeEvents(const Clock::time_point* deadline) {
    SDL_Event event;
    while (sdl_.SDL_PollEvent(&event) != 0) handle(event);
    noteLostConnection();
    if (deadline == nullptr) return;
    while (keys_.empty() && stop_ == Stop::None) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) return;
        if (sdl_.SDL_WaitEventTimeout(&event, static_cast<int>(left.count())) != 0) {
            handle(event);
            while (sdl_.SDL_PollEvent(&event) != 0) handle(event);
        }
        noteLostConnection();
    }
}

void WindowConsole::throwIfStopped() const {
    switch (stop_) {
        case Stop::None: return;
        case Stop::WindowClosed: throw ForcedStop(stoppedMessage("The window was closed"), 3);
        case Stop::Interrupted: throw ForcedStop(stoppedMessage("Interrupted"), 130);
    }
}

std::string WindowConsole::pollKey() {
    takeEvents(nullptr);
    throwIfStopped();
    if (keys_.empty() && window_ != nullptr) {
        // Nothing waiting: the screens call again at once, so let this call last until the
        // next frame is due instead of spinning.
        const Clock::time_point due = nextFrame_;
        takeEvents(&due);
        throwIfStopped();
    }
    presentIfDue();
    if (keys_.empty()) return "";
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
}

void WindowConsole::presentIfDue() {
    if (window_ == nullptr) return;
    const Clock::time_point now = Clock::now();
    if (now < nextFrame_) return;
    present();
    clearLit();
    if (titleNoteUntil_ && now >= *titleNoteUntil_) {
        sdl_.SDL_SetWindowTitle(window_, title_.c_str());
        titleNoteUntil_.reset();
    }
    nextFrame_ += framePeriod_;
    if (nextFrame_ <= now) nextFrame_ = now + framePeriod_;
}

void WindowConsole::present() {
    // An unchanged picture is not drawn again, so an idle screen costs next to nothing.
    const ScreenBuffer& screen = buffer_;
    if (!redraw_ && screen.pixels == shown_.pixels && screen.lit == shown_.lit) return;
    for (std::size_t i = 0; i < argb_.size(); ++i)
        argb_[i] = screen.pixels[i] != 0 ? kForegroundColour
                   : screen.lit[i] != 0  ? kFadedColour
                                         : kBackgroundColour;
    sdl_.SDL_UpdateTexture(texture_, nullptr, argb_.data(), kScreenWidth * sizeof(std::uint32_t));

    // The 4:3 picture as large as the window allows, centred, the rest black.
    int width = 0, height = 0;
    sdl_.SDL_GetRendererOutputSize(renderer_, &width, &height);
    SDL_Rect target{0, 0, width, height};
    if (width * kAspectHeight > height * kAspectWidth) {
        target.w = height * kAspectWidth / kAspectHeight;
        target.x = (width - target.w) / 2;
    } else {
        target.h = width * kAspectHeight / kAspectWidth;
        target.y = (height - target.h) / 2;
    }
    sdl_.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_.SDL_RenderClear(renderer_);
    sdl_.SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    sdl_.SDL_RenderPresent(renderer_);
    shown_.pixels = screen.pixels;
    shown_.lit = screen.lit;
    redraw_ = false;
}

void WindowConsole::saveScreenShot() {
    // The first free number; the name is taken with O_EXCL so nothing is overwritten,
    // not even a file that appears meanwhile.
    for (int number = 1; number <= 99999; ++number) {
        const std::string name = screenShotName(number);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            std::cerr << "vortanex: cannot save the picture " << name << '\n';
            setTitle("picture not saved");
            return;
        }
        ::close(fd);
        try {
            writeDisplayPicture(buffer_, name);
        } catch (const RunFailure& failure) {
            ::unlink(name.c_str());
            std::cerr << "vortanex: cannot save the picture " << name << ": " << failure.what() << '\n';
            setTitle("picture not saved");
            return;
        }
        std::cerr << "vortanex: picture saved as " << name << '\n';
        setTitle("saved " + name);
        return;
    }
    std::cerr << "vortanex: no free name for the picture\n";
}

void WindowConsole::setTitle(const std::string& note) {
    if (window_ == nullptr) return;
    sdl_.SDL_SetWindowTitle(window_, (title_ + " - " + note).c_str());
    titleNoteUntil_ = Clock::now() + std::chrono::seconds(3);
}

void WindowConsole::showNow() {
    if (window_ == nullptr) return;
    takeEvents(nullptr);
    redraw_ = true;
    present();
}

void WindowConsole::writeTextLine(std::string_view line) { std::cout << line << std::endl; }

void WindowConsole::reportFailure(std::string_view message) {
    std::cerr << message << '\n' << "Hit any key to return to system" << std::endl;
    if (window_ == nullptr) return;
    // The person is looking at the window: show the message there as well, whole, on
    // the bottom rows, and wait for a key (closing the window or Ctrl-C count as one).
    showFailure(message);
    takeEvents(nullptr);
    keys_.clear();  // keys typed before the failure do not answer it
    redraw_ = true;
    while (keys_.empty() && stop_ == Stop::None) {
        const Clock::time_point due = nextFrame_;
        takeEvents(&due);
        presentIfDue();
    }
    keys_.clear();
}

}  // namespace

std::unique_ptr<Console> makeWindowConsole(const std::string& dataFileName, bool fullscreen) {
    return std::make_unique<WindowConsole>(dataFileName, fullscreen, kSdlSoname);
}

std::unique_ptr<Console> makeWindowConsole(const std::string& dataFileName, bool fullscreen, const char* sdlSoname) {
    return std::make_unique<WindowConsole>(dataFileName, fullscreen, sdlSoname);
}

}  // namespace vx
