#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/x_errors.h"

#include <X11/Xutil.h>

namespace calorix {

namespace {

// Reading back a window that is not viewable is a BadMatch: what the rounded drawing meets
// when the window is minimised.
XImage* read_back_unmapped(Display* display) {
    Window window = make_test_window(display, 32, 32, 0xFFFFFF, false);
    XImage* image = XGetImage(display, window, 0, 0, 32, 32, AllPlanes, ZPixmap);
    XSync(display, False);
    XDestroyWindow(display, window);
    XSync(display, False);
    return image;
}

TEST(XErrors, AReadBackOfAnUnmappedWindowIsRecordedAndTheProgramGoesOn) {
    install_x_error_handler();
    Display* display = test_display();
    const unsigned long before = x_error_count();
    XImage* image = read_back_unmapped(display);
    EXPECT_EQ(image, nullptr);
    if (image) XDestroyImage(image);
    EXPECT_EQ(x_error_count(), before + 1);
    EXPECT_EQ(x_last_error_code(), BadMatch);
    // The connection is still good for drawing.
    Window window = make_test_window(display, 8, 8, 0x123456);
    EXPECT_EQ(read_pixel(display, window, 2, 2), 0x123456u);
    XDestroyWindow(display, window);
}

TEST(XErrors, XlibsOwnHandlerWouldEndTheProgramThere) {
    // Why the handler is needed: without it the same read-back ends the process.
    ChildResult child = run_in_child([]() -> std::string {
        XSetErrorHandler(nullptr);
        Display* display = XOpenDisplay(nullptr);
        if (!display) return "no display in the child";
        XImage* image = read_back_unmapped(display);
        return image ? "read back an unmapped window" : "survived the error";
    });
    EXPECT_FALSE(child.returned) << child.report;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) != 0) << child.status;
}

}  // namespace

}  // namespace calorix
