/*
 * Runs a program in the background and drives it through the X server with polls bounded by
 * deadlines. A test starts a child, finds its window by title, builds a WindowProbe from that
 * window and then reads pixels or clicks at window coordinates. The probe adds the window's origin
 * to turn those into root coordinates, which the screen grabs and xdotool both use. A child's
 * output collects in two temporary files that live until the ChildProcess is destroyed, and its
 * result is filled when it is reaped.
 */
#include "tests/support/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace calorix {

double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

namespace {

// mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer and not the
// string's own text. The file stays on disk, closed and empty, for the caller to remove; an empty
// name means it could not be made.
std::string make_temp_file(const char* tag) {
    std::string pattern = std::string("/tmp/calorix-") + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return "";
    close(fd);
    return name.data();
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs after waitpid has returned the child's status, when the child itself writes no more. A
// death by signal is given as a shell would give it: SIGKILL, signal 9, becomes status 137.
void collect(ChildProcess& child, int status) {
    child.reaped = true;
    if (WIFEXITED(status)) {
        child.result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        child.result.status = 128 + WTERMSIG(status);
    }
    child.result.out = read_whole_file(child.out_path);
    child.result.err = read_whole_file(child.err_path);
}

int tolerant_handler(Display*, XErrorEvent*) { return 0; }

// The first child of `parent` (searched depth first) whose WM_NAME is `title`.
Window search_title(Display* display, Window parent, const std::string& title, int depth) {
    Window root = 0;
    Window parent_of = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &parent_of, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name) found = children[i];
            XFree(name);
        }
        // Descends only while depth is left, since a window manager may have put the titled window
        // inside a frame of its own.
        if (found == 0 && depth > 0) found = search_title(display, children[i], title, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

}  // namespace

ChildProcess::~ChildProcess() {
    // The child is ended before its files are unlinked, because reaping it still reads them.
    if (pid > 0 && !reaped) stop_child(*this, SIGKILL);
    if (!out_path.empty()) unlink(out_path.c_str());
    if (!err_path.empty()) unlink(err_path.c_str());
}

// Both files are made before the fork, so that parent and child know the same paths. On an early
// return pid keeps its -1, and waiting for or stopping such a child does nothing.
void start_child(ChildProcess& child, const std::vector<std::string>& argv, const RunOptions& options) {
    child.out_path = make_temp_file("out");
    child.err_path = make_temp_file("err");
    if (argv.empty() || child.out_path.empty() || child.err_path.empty()) return;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(child.out_path.c_str(), O_WRONLY | O_TRUNC);
        int err = open(child.err_path.c_str(), O_WRONLY | O_TRUNC);
        // _exit skips the exit handlers and stdio buffers copied from the test process, which must
        // not run twice.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        exec_with_options(argv, options);
    }
    child.pid = pid;
}

bool wait_child(ChildProcess& child, double timeout_seconds) {
    if (child.pid <= 0) return false;
    if (child.reaped) return true;
    double deadline = monotonic_seconds() + timeout_seconds;
    while (true) {
        int status = 0;
        // The status is polled before the deadline is looked at, so a timeout of 0 still notices a
        // child that has already ended.
        pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            collect(child, status);
            return true;
        }
        if (done < 0 && errno != EINTR) return false;
        if (monotonic_seconds() >= deadline) return false;
        // A short pause between polls of the exit status; the deadline bounds the wait.
        timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
}

void stop_child(ChildProcess& child, int signal_number) {
    // Once a child is reaped its pid may belong to another process, so no signal may be sent to it
    // any more.
    if (child.pid <= 0 || child.reaped) return;
    kill(child.pid, signal_number);
    if (!wait_child(child, 5.0)) {
        kill(child.pid, SIGKILL);
        int status = 0;
        // SIGKILL cannot be caught, so this wait has no deadline and only repeats when a signal
        // interrupts it.
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        collect(child, status);
    }
}

std::string child_stderr(const ChildProcess& child) {
    return child.reaped ? child.result.err : read_whole_file(child.err_path);
}

void install_tolerant_x_error_handler() { XSetErrorHandler(tolerant_handler); }

Window find_window_by_title(Display* display, const std::string& title, double timeout_seconds) {
    double deadline = monotonic_seconds() + timeout_seconds;
    Window root = DefaultRootWindow(display);
    while (true) {
        // A depth of 2 covers three levels: the root's children, their children and one level
        // below those.
        Window found = search_title(display, root, title, 2);
        if (found != 0 || monotonic_seconds() >= deadline) return found;
        timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
}

Window wait_for_viewable_window(Display* display, const std::string& title, double timeout_seconds) {
    double deadline = monotonic_seconds() + timeout_seconds;
    Window window = find_window_by_title(display, title, timeout_seconds);
    if (window == 0) return 0;
    // The search and this wait share one deadline: with 5 s in all and a window found after 2 s, 3
    // s are left here.
    bool shown = wait_until([&] { return viewable(display, window); }, deadline - monotonic_seconds());
    return shown ? window : 0;
}

bool send_delete_window(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // With format 32 Xlib takes the data as an array of long, whatever the size of a long is.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server sends the event to the client that created the window,
    // whichever events it selected.
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}

bool window_origin_on_root(Display* display, Window window, int& root_x, int& root_y) {
    Window child = 0;
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &root_x, &root_y, &child) != 0;
}

// The XImage has a single owner, so the source is left with null and its destructor frees nothing.
ScreenImage::ScreenImage(ScreenImage&& other) noexcept : image(other.image), x(other.x), y(other.y) {
    other.image = nullptr;
}

ScreenImage& ScreenImage::operator=(ScreenImage&& other) noexcept {
    if (this != &other) {
        if (image != nullptr) XDestroyImage(image);
        image = other.image;
        x = other.x;
        y = other.y;
        other.image = nullptr;
    }
    return *this;
}

ScreenImage::~ScreenImage() {
    if (image != nullptr) XDestroyImage(image);
}

// Anything outside the image, or a failed grab, gives ~0UL, which no 24-bit colour can equal. For
// an image grabbed at x = 100, root_x 103 reads column 3. The mask drops whatever lies above the
// three colour bytes.
unsigned long ScreenImage::pixel(int root_x, int root_y) const {
    if (image == nullptr) return ~0UL;
    int ix = root_x - x;
    int iy = root_y - y;
    if (ix < 0 || iy < 0 || ix >= image->width || iy >= image->height) return ~0UL;
    return XGetPixel(image, ix, iy) & 0xFFFFFF;
}

ScreenImage grab_screen(Display* display, int root_x, int root_y, int width, int height) {
    ScreenImage grabbed;
    // Requests still queued on this connection are carried out before the screen is read.
    XSync(display, False);
    grabbed.image = XGetImage(display, DefaultRootWindow(display), root_x, root_y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    grabbed.x = root_x;
    grabbed.y = root_y;
    return grabbed;
}

// Each call costs a whole round trip for one pixel; to compare several pixels of the same moment,
// use grab() once and at() for each.
unsigned long WindowProbe::pixel(int x, int y) const {
    ScreenImage one = grab(x, y, 1, 1);
    return at(one, x, y);
}

ScreenImage WindowProbe::grab(int x, int y, int width, int height) const {
    return grab_screen(display, origin_x + x, origin_y + y, width, height);
}

unsigned long WindowProbe::at(const ScreenImage& image, int x, int y) const {
    return image.pixel(origin_x + x, origin_y + y);
}

// The origin is read once, so a probe must be made again after its window moves.
bool make_window_probe(Display* display, Window window, WindowProbe& probe) {
    probe.display = display;
    return window_origin_on_root(display, window, probe.origin_x, probe.origin_y);
}

bool wait_until(const std::function<bool()>& condition, double timeout_seconds) {
    double deadline = monotonic_seconds() + timeout_seconds;
    while (true) {
        // The condition is tested before the clock, so it runs at least once even when the time
        // left is zero or negative.
        if (condition()) return true;
        if (monotonic_seconds() >= deadline) return false;
        timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
}

bool wait_for_pixel(const WindowProbe& probe, int x, int y, const std::function<bool(unsigned long)>& accept,
                    double timeout_seconds, unsigned long* last) {
    unsigned long seen = 0;
    bool held = wait_until(
        [&] {
            seen = probe.pixel(x, y);
            return accept(seen);
        },
        timeout_seconds);
    // Set on a timeout too, so that a failure message can name the colour that was there instead.
    if (last != nullptr) *last = seen;
    return held;
}

bool wait_for_pixel_colour(const WindowProbe& probe, int x, int y, unsigned long colour, double timeout_seconds,
                           unsigned long* last) {
    return wait_for_pixel(probe, x, y, [colour](unsigned long p) { return p == colour; }, timeout_seconds, last);
}

RunResult run_xdotool(const std::vector<std::string>& args, const std::string& display_name) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.timeout_seconds = 10.0;
    // Without a name the child keeps the DISPLAY it would have had anyway.
    if (!display_name.empty()) options.set_env.emplace_back("DISPLAY", display_name);
    return run_program(argv, options);
}

bool move_to(const WindowProbe& probe, int x, int y) {
    RunResult moved = run_xdotool(
        {"mousemove", std::to_string(probe.origin_x + x), std::to_string(probe.origin_y + y)});
    return moved.status == 0;
}

// Move and click go in one xdotool command, so the click follows the move without a second process
// start. No display name is passed, so the probe must belong to the display in DISPLAY.
bool click_at(const WindowProbe& probe, int x, int y, int button) {
    RunResult clicked = run_xdotool({"mousemove", std::to_string(probe.origin_x + x),
                                     std::to_string(probe.origin_y + y), "click", std::to_string(button)});
    return clicked.status == 0;
}

}  // namespace calorix
