/*
 * Runs an Xvfb server and the programs that work against it, nearly all through Process, which
 * forks, executes and then polls for the end under a deadline. VirtualDisplay owns the server's
 * Process and, once it has read the display number, supplies the environment that points other
 * children at that display. Its run method captures a tool's standard output in a temporary file,
 * and takePicture and windowGeometry parse what such tools produce. requestClose forks by itself,
 * because its child calls Xlib instead of executing a program.
 */
#include "x_session.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"

extern char** environ;

namespace vx::test {

namespace {

using namespace std::chrono_literals;

// A name containing a slash is returned unchecked, so a wrong path shows up only when execve fails
// in the child. An empty result means not found.
std::string findOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry stands for the current directory: with "/bin::/usr/bin" the second
        // candidate is "./program".
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) result.emplace_back(*entry);
    for (const auto& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // Comparing with the "=" included keeps longer names apart: removing "DISPLAY" leaves
        // "DISPLAY_X=1" alone. Erasing before adding means a later change to the same name wins.
        std::erase_if(result, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

// For the forked child only. _exit skips the exit handlers and stdio buffers copied from the
// parent, which would otherwise run or be flushed twice.
[[noreturn]] void failChild(const char* what) {
    const std::string message = std::string(what) + ": " + std::strerror(errno) + "\n";
    (void)!::write(2, message.data(), message.size());
    ::_exit(127);
}

void redirect(int fd, const std::string& path, int flags) {
    const int opened = ::open(path.empty() ? "/dev/null" : path.c_str(), flags, 0600);
    if (opened < 0) failChild("open");
    ::dup2(opened, fd);
    ::close(opened);
}

}  // namespace

bool onPath(const std::string& program) { return !findOnPath(program).empty(); }

Process::Process(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::vector<std::string>& environment, const std::string& outPath,
                 const std::string& errPath) {
    const std::string program = findOnPath(argv.at(0));
    if (program.empty()) throw std::runtime_error(argv[0] + " is not on PATH");
    // argp and envp point into these strings, so both vectors must stay unchanged until execve.
    // Preparing them before the fork also lets a failed lookup throw in the caller.
    std::vector<std::string> args(argv), env = environmentWith(environment);
    std::vector<char*> argp, envp;
    for (auto& a : args) argp.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A new process group, so that Ctrl-C at a terminal running the tests reaches
        // only the test; signals back at their defaults, as a shell would start it.
        ::setpgid(0, 0);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // The redirections come before chdir, so relative output paths are resolved in the
        // parent's working directory and a chdir or execve failure is reported in errPath. A
        // relative program path, by contrast, is resolved in cwd.
        redirect(0, "", O_RDONLY);
        redirect(1, outPath, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(2, errPath, O_WRONLY | O_CREAT | O_TRUNC);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) failChild("chdir");
        ::execve(program.c_str(), argp.data(), envp.data());
        failChild("execve");
    }
}

Process::~Process() {
    // A stored status means the child was reaped and its pid may belong to another process by now,
    // so no signal is sent then. Otherwise the wait after SIGKILL collects the zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        wait(5s);
    }
}

// Polls every 10 ms and checks at least once, even with a zero timeout. The status is kept,
// because waitpid can deliver it only once; later calls return it immediately.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // An exit code of 3 gives 3; death by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    return status_;
}

void Process::signal(int number) const {
    if (!status_) ::kill(pid_, number);
}

VirtualDisplay::VirtualDisplay() {
    // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    // The server inherits the pipe's write end across exec and gets its descriptor number as text.
    // The parent then closes its own copy, as read could not report end of file while that stayed
    // open.
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                    "", std::vector<std::string>{});
    ::close(ready[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The number may arrive in pieces, so only the newline proves it complete. The 100 ms poll
    // lets the deadline be checked while nothing arrives.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    // Throwing here still destroys server_, whose destructor kills the server.
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
    name_ = std::string(":").append(number, 0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
    // Asked first, so the server removes its lock file and socket.
    server_->signal(SIGTERM);
    // If the server outlasts this wait, the destructor of server_ kills it.
    server_->wait(5s);
}

std::vector<std::string> VirtualDisplay::environment() const {
    return {"DISPLAY=" + name_, "WAYLAND_DISPLAY"};
}

ToolResult VirtualDisplay::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
    TempDir capture;
    ToolResult result;
    {
        // The inner scope ends the Process before the file is read, so a tool that ran out of time
        // is already killed and no longer writing. Its standard error goes to /dev/null.
        Process tool(argv, "", environment(), capture.file("out"));
        const std::optional<int> status = tool.wait(timeout);
        result.status = status.value_or(-1);
    }
    result.out = readFile(capture.file("out"));
    return result;
}

int Picture::level(int x, int y) const {
    // Rows are stored top to bottom, three bytes a pixel: at width 1280, pixel (2, 1) starts at
    // (1280 + 2) * 3 = 3846. The coordinates are not checked, so they must lie inside the picture.
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return std::min({p[0], p[1], p[2]});
}

Picture takePicture(const VirtualDisplay& display, const std::string& scratchPath) {
    const ToolResult shot = display.run({"import", "-window", "root", "-depth", "8", "ppm:" + scratchPath});
    if (shot.status != 0) throw std::runtime_error("import failed");
    // Binary PPM: "P6", width, height, maximum 255, each followed by white space.
    const std::string bytes = readFile(scratchPath);
    std::istringstream header(bytes);
    std::string magic;
    int maximum = 0;
    Picture picture;
    header >> magic >> picture.width >> picture.height >> maximum;
    if (magic != "P6" || maximum != 255) throw std::runtime_error("unexpected picture format");
    // Extraction stops right after the maximum, and one white space byte precedes the pixels. For
    // "P6\n1280 1024\n255\n" tellg gives 16, so the pixels start at 17.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t size = static_cast<std::size_t>(picture.width) * picture.height * 3;
    if (bytes.size() < start + size) throw std::runtime_error("short picture");
    picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    return picture;
}

Geometry windowGeometry(const VirtualDisplay& display, const std::string& window) {
    const ToolResult result = display.run({"xdotool", "getwindowgeometry", "--shell", window});
    if (result.status != 0) throw std::runtime_error("xdotool getwindowgeometry failed");
    Geometry geometry;
    std::istringstream lines(result.out);
    std::string line;
    // Lines without "=" and unknown keys are skipped; a key that never appears leaves its field at
    // 0.
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X") geometry.x = value;
        if (key == "Y") geometry.y = value;
        if (key == "WIDTH") geometry.width = value;
        if (key == "HEIGHT") geometry.height = value;
    }
    return geometry;
}

void requestClose(const VirtualDisplay& display, const std::string& window) {
    // xdotool's windowclose destroys the window instead. Xlib is loaded at run time (the
    // tests do not link it), in a child that ends with _exit, so the library's memory
    // at exit is nobody's concern.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr) ::_exit(2);
        auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(x11, "XInternAtom"));
        auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(::dlsym(x11, "XSendEvent"));
        auto sync = reinterpret_cast<int (*)(Display*, Bool)>(::dlsym(x11, "XSync"));
        if (openDisplay == nullptr || internAtom == nullptr || sendEvent == nullptr || sync == nullptr) ::_exit(3);
        Display* x = openDisplay(display.name().c_str());
        if (x == nullptr) ::_exit(4);
        XEvent event{};
        event.xclient.type = ClientMessage;
        // The id is read as decimal, so a "0x" form would turn into 0.
        event.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
        event.xclient.message_type = internAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(internAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the X server delivers the event to the client that created the
        // window. The XSync after it is essential: it flushes the request and waits until the
        // server has processed it, whereas _exit would drop whatever is still buffered.
        const Status sent = sendEvent(x, event.xclient.window, False, NoEventMask, &event);
        sync(x, False);
        ::_exit(sent != 0 ? 0 : 5);
    }
    int status = 0;
    bool ended = false;
    // Allows about 10 s (1000 steps of 10 ms). A child killed after that is reaped, but ended
    // stays false, so the function still throws.
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the close request was not sent");
}

}  // namespace vx::test
