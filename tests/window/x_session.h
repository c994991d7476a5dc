// A private X display for the window tests: an Xvfb server, programs started on it
// with time limits, pictures of its screen, and the close request a window manager
// would send.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::test {

/// True when an executable of this name is on PATH.
bool onPath(const std::string& program);

/// A program running in the background; killed and reaped if still running at the end.
class Process {
public:
    /// Starts argv[0] (looked up on PATH) in cwd with these extra environment entries
    /// ("NAME=value", or "NAME" to remove one); output to the files, or /dev/null.
    Process(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::string>& environment, const std::string& outPath = "",
            const std::string& errPath = "");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    /// The exit status (128 + signal when killed) once ended within timeout, else nothing.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void signal(int number) const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct ToolResult {
    int status = -1;  // -1 when the time ran out
    std::string out;
};

/// An Xvfb server of 1280 x 1024 on a display number it picks itself.
class VirtualDisplay {
public:
    /// Throws std::runtime_error when the server does not come up within 20 s.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    /// ":N"
    const std::string& name() const { return name_; }
    /// "DISPLAY=:N", and no Wayland display, for the programs started on it.
    std::vector<std::string> environment() const;
    /// Runs a program on this display to its end (killed after timeout); its standard output.
    ToolResult run(const std::vector<std::string>& argv,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    std::optional<Process> server_;
    std::string name_;
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

/// A picture of the whole screen, 8-bit RGB.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    /// The darkest channel at (x, y): 0 black, 255 white.
    int level(int x, int y) const;
};

/// A picture of the display's root window (ImageMagick's import).
Picture takePicture(const VirtualDisplay& display, const std::string& scratchPath);

/// The geometry of a window, from xdotool.
Geometry windowGeometry(const VirtualDisplay& display, const std::string& window);

/// Sends WM_DELETE_WINDOW to the window, as a window manager does for its close button.
void requestClose(const VirtualDisplay& display, const std::string& window);

}  // namespace vx::test
