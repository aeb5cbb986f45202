#include "app/window.h"

#include <X11/Xlib.h>

#include <cstdio>

int run_window(AppSettings& settings, std::vector<Sensor>& sensors) {
    (void)settings;
    (void)sensors;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    XCloseDisplay(display);
    return 0;
}
