// The back buffer against a real X server: what is captured, when, and what an exposure
// copies back. capture_into_back_buffer is the capture of a frame drawn straight into the window (the
// plain way); begin_frame and finish_frame draw a frame off screen and show it whole.
//
// The render mode is process-wide, so every test sets the one it needs through the option parser
// and none depends on the order the tests run in.
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/window_state.h"
#include "toolkit/paint/x_errors.h"

#include <X11/Xlib.h>

#include <time.h>
#include <vector>

namespace calorix {

namespace {

constexpr unsigned long kRed = 0xFF0000;
constexpr unsigned long kGreen = 0x00FF00;
constexpr unsigned long kBlue = 0x0000FF;
constexpr unsigned long kWhite = 0xFFFFFF;

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class BackBufferRepair : public ::testing::Test {
protected:
    Display* display = nullptr;
    std::vector<Window> windows;
    GC gc = nullptr;

    void SetUp() override {
        display = test_display();
        ASSERT_NE(display, nullptr);
        install_x_error_handler();
        forget_back_buffer();
        gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    }
    void TearDown() override {
        forget_back_buffer();
        for (Window w : windows) XDestroyWindow(display, w);
        if (gc) XFreeGC(display, gc);
        XSync(display, False);
    }
    // The record is process-wide; each test starts as a program that has not yet seen an exposure.
    void forget_back_buffer() {
        BackBuffer& back = back_buffer(display);
        if (back.pixmap != 0) XFreePixmap(display, back.pixmap);
        back = BackBuffer{};
    }
    Window window(int width, int height, bool mapped = true) {
        Window w = make_test_window(display, width, height, kWhite, mapped);
        windows.push_back(w);
        return w;
    }
    void fill(Drawable target, unsigned long colour, int x, int y, int width, int height) {
        XSetForeground(display, gc, colour);
        XFillRectangle(display, target, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
    }
    // A frame as the dashboard would finish it: painted, flushed, then captured.
    void draw_frame(Window w, int width, int height) {
        fill(w, kBlue, 0, 0, width, height);
        fill(w, kRed, 10, 10, 40, 30);
        capture_into_back_buffer(display, w);
        XSync(display, False);
    }
    // Unmaps and maps the window so the server clears it and sends an Expose; gives that event.
    XExposeEvent expose_by_remapping(Window w) {
        XSelectInput(display, w, ExposureMask);
        XUnmapWindow(display, w);
        XMapWindow(display, w);
        XFlush(display);
        XEvent event{};
        const double deadline = now_seconds() + 5.0;
        bool got = false;
        while (!got && now_seconds() < deadline) {
            got = XCheckTypedWindowEvent(display, w, Expose, &event);
            if (!got) XSync(display, False);
        }
        XSelectInput(display, w, NoEventMask);
        EXPECT_TRUE(got) << "no Expose within 5 s";
        return event.xexpose;
    }
};

TEST_F(BackBufferRepair, NothingIsCapturedBeforeTheFirstExposure) {
    use_mode("retained");
    Window w = window(80, 60);
    draw_frame(w, 80, 60);
    EXPECT_EQ(back_buffer(display).pixmap, 0u);
    EXPECT_FALSE(back_buffer(display).valid);
}

TEST_F(BackBufferRepair, ImmediateModeNeverCreatesAPixmap) {
    use_mode("immediate");
    Window w = window(80, 60);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 80, 60));
    EXPECT_TRUE(back_buffer(display).present_requested);
    draw_frame(w, 80, 60);
    EXPECT_EQ(back_buffer(display).pixmap, 0u);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 80, 60));
}

TEST_F(BackBufferRepair, RetainedCapturesTheFrameAndRepairsAnExposure) {
    use_mode("retained");
    Window w = window(120, 80);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 120, 80));   // nothing captured yet
    draw_frame(w, 120, 80);
    const BackBuffer& back = back_buffer(display);
    ASSERT_NE(back.pixmap, 0u);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.window, w);
    EXPECT_EQ(back.width, 120);
    EXPECT_EQ(back.height, 80);
    EXPECT_EQ(read_pixel(display, back.pixmap, 20, 20), kRed);
    EXPECT_EQ(read_pixel(display, back.pixmap, 119, 79), kBlue);

    XExposeEvent expose = expose_by_remapping(w);
    ASSERT_EQ(read_pixel(display, w, 20, 20), kWhite);   // the server cleared what the frame drew
    EXPECT_TRUE(repair_from_back_buffer(display, w, expose.x, expose.y, expose.width, expose.height));
    EXPECT_EQ(read_pixel(display, w, 20, 20), kRed);
    EXPECT_EQ(read_pixel(display, w, 0, 0), kBlue);
    EXPECT_EQ(read_pixel(display, w, 119, 79), kBlue);

    // Retained copies the whole back buffer whatever rectangle was exposed.
    fill(w, kGreen, 0, 0, 120, 80);
    EXPECT_TRUE(repair_from_back_buffer(display, w, 100, 70, 5, 5));
    EXPECT_EQ(read_pixel(display, w, 20, 20), kRed);
    EXPECT_EQ(read_pixel(display, w, 60, 60), kBlue);
}

TEST_F(BackBufferRepair, DirtyCopiesOnlyTheExposedRectangleClippedToTheBackBuffer) {
    use_mode("dirty");
    Window w = window(200, 150);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 200, 150));
    fill(w, kRed, 0, 0, 200, 150);
    capture_into_back_buffer(display, w);
    ASSERT_TRUE(back_buffer(display).valid);

    struct Case {
        const char* what;
        int x, y, width, height;
        std::vector<std::pair<int, int>> restored;   // red again
        std::vector<std::pair<int, int>> untouched;  // still the green painted over the frame
    };
    const Case cases[] = {
        {"partly outside, bottom right", 150, 100, 100, 100, {{150, 100}, {199, 149}}, {{149, 100}, {150, 99}, {0, 0}}},
        {"partly outside, top left", -10, -10, 20, 20, {{0, 0}, {9, 9}}, {{10, 10}, {10, 0}, {0, 10}}},
        {"inside", 50, 40, 10, 5, {{50, 40}, {59, 44}}, {{60, 44}, {59, 45}, {49, 40}, {50, 39}}},
        {"wholly outside", 300, 300, 10, 10, {}, {{0, 0}, {199, 149}}},
        {"far outside without overflow", 2147483000, 2147483000, 2000, 2000, {}, {{0, 0}, {199, 149}}},
        {"empty rectangle copies the whole back buffer", 0, 0, 0, 0, {{0, 0}, {100, 75}, {199, 149}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(w, kGreen, 0, 0, 200, 150);
        EXPECT_TRUE(repair_from_back_buffer(display, w, c.x, c.y, c.width, c.height));
        for (auto [x, y] : c.restored) EXPECT_EQ(read_pixel(display, w, x, y), kRed) << x << "," << y;
        for (auto [x, y] : c.untouched) EXPECT_EQ(read_pixel(display, w, x, y), kGreen) << x << "," << y;
    }
}

TEST_F(BackBufferRepair, AResizedWindowIsRedrawnAndThenCapturedAtItsNewSize) {
    use_mode("retained");
    Window w = window(100, 80);
    repair_from_back_buffer(display, w, 0, 0, 100, 80);
    draw_frame(w, 100, 80);
    ASSERT_TRUE(back_buffer(display).valid);

    XResizeWindow(display, w, 140, 90);
    XSync(display, False);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 140, 90));
    EXPECT_FALSE(back_buffer(display).valid);

    // The full frame that follows makes a pixmap of the new size.
    draw_frame(w, 140, 90);
    const BackBuffer& back = back_buffer(display);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.width, 140);
    EXPECT_EQ(back.height, 90);
    EXPECT_EQ(read_pixel(display, back.pixmap, 139, 89), kBlue);
    fill(w, kGreen, 0, 0, 140, 90);
    EXPECT_TRUE(repair_from_back_buffer(display, w, 0, 0, 140, 90));
    EXPECT_EQ(read_pixel(display, w, 139, 89), kBlue);
    EXPECT_EQ(read_pixel(display, w, 20, 20), kRed);
}

TEST_F(BackBufferRepair, AnUnmappedWindowIsNotCaptured) {
    use_mode("retained");
    Window w = window(80, 60, false);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 80, 60));
    capture_into_back_buffer(display, w);
    EXPECT_EQ(back_buffer(display).pixmap, 0u);
    EXPECT_EQ(back_buffer(display).window, 0u);
}

// A frame drawn while the window is hidden cannot be copied; the copy of the frame before it
// is then out of date and must not be painted back when the window shows again.
TEST_F(BackBufferRepair, AFrameDrawnWhileHiddenVoidsTheOlderCopy) {
    use_mode("retained");
    Window w = window(80, 60);
    repair_from_back_buffer(display, w, 0, 0, 80, 60);
    draw_frame(w, 80, 60);
    ASSERT_TRUE(back_buffer(display).valid);
    XUnmapWindow(display, w);
    XSync(display, False);
    capture_into_back_buffer(display, w);   // the end of a frame drawn while hidden
    EXPECT_FALSE(back_buffer(display).valid);
    XMapWindow(display, w);
    XSync(display, False);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 80, 60));
}

TEST_F(BackBufferRepair, AnotherOrAVanishedWindowIsNotServed) {
    use_mode("retained");
    Window first = window(80, 60);
    repair_from_back_buffer(display, first, 0, 0, 80, 60);
    draw_frame(first, 80, 60);
    ASSERT_TRUE(back_buffer(display).valid);

    Window second = window(80, 60);
    EXPECT_FALSE(repair_from_back_buffer(display, second, 0, 0, 80, 60));

    // The attribute query on a destroyed window fails (an X error the handler records).
    XDestroyWindow(display, first);
    windows.erase(windows.begin());
    XSync(display, False);
    EXPECT_FALSE(repair_from_back_buffer(display, first, 0, 0, 80, 60));
}

// Gives the next event of `type` for `drawable` on this connection, waiting up to 5 s.
bool next_event_of(Display* display, Drawable drawable, int type, XEvent& event) {
    const double deadline = now_seconds() + 5.0;
    while (now_seconds() < deadline) {
        XSync(display, False);
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == type && event.xany.window == drawable) return true;
        }
    }
    return false;
}

// A window partly covered when the frame is copied leaves that part out of the back buffer; the
// server reports it with a GraphicsExpose on the pixmap, which voids the back buffer.
TEST_F(BackBufferRepair, APartOfTheWindowCoveredDuringTheCopyVoidsTheBackBuffer) {
    use_mode("retained");
    Window w = window(120, 80);
    repair_from_back_buffer(display, w, 0, 0, 120, 80);
    draw_frame(w, 120, 80);
    XEvent clean{};
    ASSERT_TRUE(next_event_of(display, back_buffer(display).pixmap, NoExpose, clean));
    note_back_buffer_event(clean);
    EXPECT_TRUE(back_buffer(display).valid);

    Window cover = window(40, 40);   // mapped on top of w's corner
    draw_frame(w, 120, 80);
    XEvent covered{};
    ASSERT_TRUE(next_event_of(display, back_buffer(display).pixmap, GraphicsExpose, covered));
    note_back_buffer_event(covered);
    EXPECT_FALSE(back_buffer(display).valid);
    EXPECT_FALSE(repair_from_back_buffer(display, w, 0, 0, 120, 80));
    XDestroyWindow(display, cover);
    windows.pop_back();
}

// A frame of a tracked window is drawn into a back buffer of the window's size, filled with the
// background; only while the frame lasts, and only for its window, is that the drawable to draw
// on. Its end shows the whole of it in the window and keeps it as the back buffer, without a reply.
TEST_F(BackBufferRepair, AFrameOfATrackedWindowIsDrawnOffScreenAndShownWhole) {
    use_mode("retained");
    Window w = window(120, 80);
    Window other = window(30, 30, false);
    XSelectInput(display, w, StructureNotifyMask);
    track_window(display, w, 120, 80, DefaultDepth(display, DefaultScreen(display)));
    XUnmapWindow(display, w);
    XMapWindow(display, w);
    XEvent mapped{};
    ASSERT_TRUE(next_event_of(display, w, MapNotify, mapped));
    note_window_event(mapped);
    XSelectInput(display, w, NoEventMask);
    fill(w, kGreen, 0, 0, 120, 80);

    // A frame without a look at the window before its end.
    EXPECT_EQ(frame_target(display), nullptr);
    EXPECT_EQ(frame_drawable(display, w), w);
    const unsigned long first = NextRequest(display);
    const FrameTarget& target = begin_frame(display, w, kBlue);
    ASSERT_NE(frame_target(display), nullptr);
    EXPECT_EQ(frame_target(display), &target);
    EXPECT_NE(target.drawable, w);
    EXPECT_EQ(target.drawable, back_buffer(display).pixmap);
    EXPECT_EQ(target.width, 120);
    EXPECT_EQ(target.height, 80);
    EXPECT_EQ(frame_drawable(display, w), target.drawable);
    EXPECT_EQ(frame_drawable(display, other), other);
    const Drawable off_screen = target.drawable;
    XSetForeground(display, gc, kRed);
    XFillRectangle(display, off_screen, gc, 10, 10, 40, 30);
    finish_frame(display, w);
    EXPECT_LT(LastKnownRequestProcessed(display), first) << "the frame waited for a reply";
    EXPECT_EQ(frame_target(display), nullptr);
    EXPECT_EQ(frame_drawable(display, w), w);
    EXPECT_EQ(read_pixel(display, w, 20, 20), kRed);
    EXPECT_EQ(read_pixel(display, w, 100, 70), kBlue);
    EXPECT_EQ(read_pixel(display, w, 0, 0), kBlue);
    EXPECT_EQ(read_pixel(display, w, 119, 79), kBlue);
    EXPECT_TRUE(back_buffer(display).valid);
    EXPECT_EQ(read_pixel(display, off_screen, 20, 20), kRed);

    // While the next frame is drawn, the window still shows the last one whole.
    fill(w, kGreen, 0, 0, 120, 80);
    begin_frame(display, w, kWhite);
    EXPECT_EQ(frame_drawable(display, w), off_screen) << "the back buffer is kept for the same size";
    XSync(display, False);
    EXPECT_EQ(read_pixel(display, w, 20, 20), kGreen);
    EXPECT_EQ(read_pixel(display, w, 100, 70), kGreen);
    EXPECT_FALSE(back_buffer(display).valid) << "a frame half drawn repairs nothing";
    finish_frame(display, w);
    EXPECT_EQ(read_pixel(display, w, 20, 20), kWhite);
}

}  // namespace

}  // namespace calorix
