
/*
 * Runs a private Xvfb as a child process and gives tests a display connection, pixel reads and
 * windows on it. The child reports its display number through a pipe, and that number becomes the
 * name clients connect to. The server record and the one shared connection are file-wide state
 * without a lock, so the record must be set before the connection is first requested.
 */
#include "tests/support/xvfb.h"

#include <X11/Xutil.h>

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>
#include <unistd.h>

namespace calorix {

// On failure the returned server keeps its default fields, which callers detect by a pid that is
// not positive.
XvfbServer start_xvfb(const XvfbOptions& options) {
    XvfbServer server;
    int fds[2];
    if (pipe(fds) != 0) return server;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return server;
    }
    if (pid == 0) {
        close(fds[0]);
        // pipe() sets no close-on-exec flag, so this descriptor stays open in Xvfb under the same
        // number.
        std::string fd = std::to_string(fds[1]);
        // Keep the server's chatter out of the test output.
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", options.screen, "-nolisten", "tcp",
                                         "-noreset"};
        args.insert(args.end(), options.extra.begin(), options.extra.end());
        std::vector<char*> argv;
        // These pointers refer into the strings of args, which must not change before execvp.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a child that exits early, as with status 127 when exec
    // fails, gives end of file here instead of a full timeout.
    close(fds[1]);
    std::string number;
    // The server writes the display number and a newline once it accepts connections.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The ten seconds apply to each byte, not to the whole start.
        int ready = poll(&p, 1, 10000);
        if (ready <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return server;
    }
    server.pid = pid;
    server.display_name = ":" + number;
    return server;
}

void stop_xvfb(XvfbServer& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    // Reaps the child so no zombie remains; the pid of -1 then makes a second call do nothing.
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

namespace {
XvfbServer g_server;
Display* g_display = nullptr;
}  // namespace

void set_test_xvfb(const XvfbServer& server) { g_server = server; }

const XvfbServer& test_xvfb() { return g_server; }

Display* test_display() {
    // A failed open leaves null, so the next call tries again.
    if (!g_display) g_display = XOpenDisplay(g_server.display_name.c_str());
    return g_display;
}

unsigned long read_pixel(Display* display, Drawable drawable, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    // Keeps the low 24 bits: 0xFF336699 becomes 0x336699, so no real pixel can equal the
    // 0xDEADBEEF failure value.
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

Window make_test_window(Display* display, int width, int height, unsigned long background, bool mapped) {
    int screen = DefaultScreen(display);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = background;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    if (mapped) {
        // Selected before mapping, since an Expose sent earlier would be missed and the wait below
        // would block.
        XSelectInput(display, window, ExposureMask);
        XMapWindow(display, window);
        // Wait for the first exposure so drawing lands on a viewable window.
        XEvent event;
        XWindowEvent(display, window, ExposureMask, &event);
        XSelectInput(display, window, NoEventMask);
        XSync(display, False);
    }
    return window;
}

}  // namespace calorix
