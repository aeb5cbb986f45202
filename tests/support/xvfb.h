// A private X server for tests: one Xvfb per test process, started with -displayfd so the
// display number comes from the server itself (no racing over free numbers).
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>
#include <sys/types.h>

namespace calorix {

struct XvfbServer {
    pid_t pid = -1;
    std::string display_name;   // ":N"
};

// How a test's own server differs from the usual one.
struct XvfbOptions {
    std::string screen = "1280x1024x24";   // width x height x depth of screen 0
    std::vector<std::string> extra;        // more arguments, e.g. {"-extension", "MIT-SHM"}
};

// Starts Xvfb (1280x1024x24 unless told otherwise) without TCP; gives pid -1 and an empty name
// when it cannot start.
XvfbServer start_xvfb(const XvfbOptions& options = {});
// Ends the server and waits for it.
void stop_xvfb(XvfbServer& server);

// The server that x_test_main started for this binary; DISPLAY points at it as well.
const XvfbServer& test_xvfb();
// One connection to that server shared by the tests of this binary (opened on first use).
Display* test_display();
// Hands the binary's server to test_xvfb and test_display; called by the drawing tests' main.
void set_test_xvfb(const XvfbServer& server);

// Reads one pixel of a drawable after XSync, as 0xRRGGBB (exact on the 24-bit TrueColor screen).
unsigned long read_pixel(Display* display, Drawable drawable, int x, int y);

// Creates a mapped, override-redirect window of the given size at (0, 0) with a background
// pixel, waits until it is viewable, and returns it. Destroy with XDestroyWindow.
Window make_test_window(Display* display, int width, int height, unsigned long background = 0xFFFFFF,
                        bool mapped = true);

}  // namespace calorix
