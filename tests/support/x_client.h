// Driving the built program through the X server the way a user and a window manager would:
// a child process that runs while the test interacts with it, its window found by title, pixels
// read off the screen, input through xdotool (XTest) and the window manager's close request.
#pragma once

#include "tests/support/run_binary.h"

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace calorix {

// Seconds on the monotonic clock.
double monotonic_seconds();

// A program started in the background; killed (SIGKILL) and reaped by the destructor when the
// test did not wait for it. Standard output and error go to temporary files.
struct ChildProcess {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
    bool reaped = false;
    RunResult result;   // filled once the child was reaped

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();
};

// Starts argv (argv[0] a path or a name on PATH) with standard input from /dev/null. pid stays
// -1 when it cannot start.
void start_child(ChildProcess& child, const std::vector<std::string>& argv, const RunOptions& options = {});
// Waits up to `timeout_seconds` for the child to end. True once it ended; child.result then holds
// its status and output. The child keeps running when the wait times out.
bool wait_child(ChildProcess& child, double timeout_seconds);
// Sends `signal_number` and reaps the child (SIGKILL after 5 s if it is still there).
void stop_child(ChildProcess& child, int signal_number);
// The child's standard error so far (for failure messages).
std::string child_stderr(const ChildProcess& child);

// Protocol errors from the test's own requests (a window that has just gone away) are counted
// instead of ending the test binary. Idempotent.
void install_tolerant_x_error_handler();

// The first top-level window whose WM_NAME is exactly `title`, polled until the deadline; 0 when
// none appeared.
Window find_window_by_title(Display* display, const std::string& title, double timeout_seconds);
// Like find_window_by_title, but also waits until the window is viewable.
Window wait_for_viewable_window(Display* display, const std::string& title, double timeout_seconds);
// The window manager's close request: a WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW.
bool send_delete_window(Display* display, Window window);

// Where the window's pixel (0, 0) lies on the root window (inside the border).
bool window_origin_on_root(Display* display, Window window, int& root_x, int& root_y);

// A rectangle of the screen as it is now (the root window, so whatever is on top shows).
struct ScreenImage {
    XImage* image = nullptr;
    int x = 0;
    int y = 0;
    ScreenImage() = default;
    ScreenImage(const ScreenImage&) = delete;
    ScreenImage& operator=(const ScreenImage&) = delete;
    ScreenImage(ScreenImage&& other) noexcept;
    ScreenImage& operator=(ScreenImage&& other) noexcept;
    ~ScreenImage();
    // 0xRRGGBB at root coordinates inside the grabbed rectangle.
    unsigned long pixel(int root_x, int root_y) const;
};
ScreenImage grab_screen(Display* display, int root_x, int root_y, int width, int height);

// Reads pixels of one window at window coordinates, off the screen.
struct WindowProbe {
    Display* display = nullptr;
    int origin_x = 0;
    int origin_y = 0;
    // 0xRRGGBB of window pixel (x, y) as the screen shows it now.
    unsigned long pixel(int x, int y) const;
    // Window pixels (x, y, width, height), window coordinates kept for ScreenImage::pixel via at().
    ScreenImage grab(int x, int y, int width, int height) const;
    // 0xRRGGBB of window pixel (x, y) of an image grabbed through grab().
    unsigned long at(const ScreenImage& image, int x, int y) const;
};
bool make_window_probe(Display* display, Window window, WindowProbe& probe);

// Polls until `accept` holds for window pixel (x, y) or the deadline passes. Gives whether it held;
// `last` receives the last pixel read.
bool wait_for_pixel(const WindowProbe& probe, int x, int y, const std::function<bool(unsigned long)>& accept,
                    double timeout_seconds, unsigned long* last = nullptr);
bool wait_for_pixel_colour(const WindowProbe& probe, int x, int y, unsigned long colour, double timeout_seconds,
                           unsigned long* last = nullptr);
// How long a test lets the program take for what it does at once (answer a click, repair an
// exposure, end when its display is gone): ample on a machine whose every core is busy, and well
// short of the 10 s and more that the faults these tests guard against take.
inline constexpr double kPromptSeconds = 5.0;

// Polls until `condition` holds or the deadline passes.
bool wait_until(const std::function<bool()>& condition, double timeout_seconds);

// Runs xdotool with `args` against the display in DISPLAY (or `display_name` when given).
RunResult run_xdotool(const std::vector<std::string>& args, const std::string& display_name = "");
// Moves the pointer to window pixel (x, y) and clicks `button` there.
bool click_at(const WindowProbe& probe, int x, int y, int button = 1);
// Moves the pointer to window pixel (x, y).
bool move_to(const WindowProbe& probe, int x, int y);

}  // namespace calorix
