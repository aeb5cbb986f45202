// Frames reach the window whole: drawn off screen and shown in one copy, equal pixel for pixel to
// the frame drawn straight into the window, repaired after an exposure as each render mode says,
// and drawn without waiting for a reply about the window's size or map state.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/frame.h"
#include "dashboard/window_geometry.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace calorix {

namespace {

constexpr Rect kWholeWindow{0, 0, kWindowWidth, kWindowHeight};

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::vector<bool> ticks(std::size_t count, std::vector<int> on) {
    std::vector<bool> ticked(count, false);
    for (int i : on) ticked[static_cast<std::size_t>(i)] = true;
    return ticked;
}

// The window's pixels, row by row.
std::vector<std::uint32_t> window_pixels(Display* display, Window window) {
    Capture capture(display, window, kWholeWindow);
    std::vector<std::uint32_t> pixels;
    if (!capture.ok()) return pixels;
    pixels.reserve(static_cast<std::size_t>(kWindowWidth) * kWindowHeight);
    for (int y = 0; y < kWindowHeight; ++y)
        for (int x = 0; x < kWindowWidth; ++x) pixels.push_back(static_cast<std::uint32_t>(capture.at(x, y)));
    return pixels;
}

// A copy of the window as it is now, in a pixmap of its own.
struct WindowCopy {
    Display* display;
    Pixmap pixmap;
    WindowCopy(DashboardWindow& w)
        : display(w.display),
          pixmap(XCreatePixmap(w.display, w.window, kWindowWidth, kWindowHeight,
                               static_cast<unsigned>(DefaultDepth(w.display, w.screen)))) {
        XCopyArea(w.display, w.window, pixmap, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);
        XSync(w.display, False);
    }
    ~WindowCopy() { XFreePixmap(display, pixmap); }
    WindowCopy(const WindowCopy&) = delete;
    WindowCopy& operator=(const WindowCopy&) = delete;
};

// Passes the window's events to the toolkit, as the program's loop does, until one of `type`
// for it has come (true) or 5 s passed.
bool pass_events_until(DashboardWindow& w, int type) {
    const double deadline = now_seconds() + 5.0;
    while (now_seconds() < deadline) {
        XSync(w.display, False);
        while (XPending(w.display) > 0) {
            XEvent event;
            XNextEvent(w.display, &event);
            note_window_event(event);
            if (event.type == type && event.xany.window == w.window) return true;
        }
    }
    return false;
}

// Has the toolkit keep the window's state from its events, as the program does for its window:
// shown again so that its MapNotify is the one that says it shows.
void track(DashboardWindow& w) {
    XSelectInput(w.display, w.window, StructureNotifyMask);
    track_window(w.display, w.window, kWindowWidth, kWindowHeight, DefaultDepth(w.display, w.screen));
    XUnmapWindow(w.display, w.window);
    XMapWindow(w.display, w.window);
    ASSERT_TRUE(pass_events_until(w, MapNotify));
    ASSERT_TRUE(tracked_window(w.display, w.window)->viewable);
}

// Another client reads the whole window again and again while this one draws frame after frame of
// the same picture. Each read is one request, so it sees the window between two of the frames'
// requests: with frames shown in one copy, only the finished frame. A frame drawn straight into
// the window shows bare background and half-drawn panels to some of the reads.
TEST(WholeFrames, AnotherClientReadingTheWindowSeesNothingButTheFinishedFrame) {
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), 0);
    w.build(numbered_sensors(6), ticks(6, {0, 1, 2, 3, 4, 5}));
    w.draw();
    w.draw();
    const std::vector<std::uint32_t> finished = window_pixels(w.display, w.window);
    ASSERT_FALSE(finished.empty());

    int to_parent[2];
    int to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The reader: a connection of its own; the parent's is never touched here.
        close(to_parent[0]);
        close(to_child[1]);
        int reads = 0;
        int unfinished = 0;
        Display* reader = XOpenDisplay(test_xvfb().display_name.c_str());
        if (reader != nullptr) {
            if (write(to_parent[1], "r", 1) != 1) _exit(3);
            pollfd stop{to_child[0], POLLIN, 0};
            while (poll(&stop, 1, 0) == 0) {
                XImage* image = XGetImage(reader, w.window, 0, 0, kWindowWidth, kWindowHeight, AllPlanes, ZPixmap);
                if (image == nullptr) break;
                bool same = true;
                for (int y = 0; y < kWindowHeight && same; ++y)
                    for (int x = 0; x < kWindowWidth && same; ++x)
                        same = (XGetPixel(image, x, y) & 0xFFFFFF) ==
                               finished[static_cast<std::size_t>(y) * kWindowWidth + static_cast<std::size_t>(x)];
                XDestroyImage(image);
                ++reads;
                unfinished += same ? 0 : 1;
            }
        }
        char report[64];
        const int length = std::snprintf(report, sizeof report, "%d %d", reads, unfinished);
        const bool sent = write(to_parent[1], report, static_cast<std::size_t>(length)) == length;
        _exit(sent ? 0 : 3);
    }
    close(to_parent[1]);
    close(to_child[0]);
    char ready = 0;
    pollfd started{to_parent[0], POLLIN, 0};
    ASSERT_EQ(poll(&started, 1, 5000), 1) << "the reader did not start";
    ASSERT_EQ(read(to_parent[0], &ready, 1), 1);

    int frames = 0;
    const double until = now_seconds() + 1.5;
    while (frames < 40 || now_seconds() < until) {
        w.draw();
        ++frames;
    }
    ASSERT_EQ(write(to_child[1], "s", 1), 1);
    std::string report;
    char buffer[64];
    ssize_t n;
    while ((n = read(to_parent[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
    close(to_parent[0]);
    close(to_child[1]);
    int status = 0;
    waitpid(child, &status, 0);
    int reads = 0;
    int unfinished = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "%d %d", &reads, &unfinished), 2) << "reader report: " << report;
    // The reads must have happened while the frames were drawn for the case to count.
    EXPECT_GE(reads, 20) << frames << " frames drawn";
    EXPECT_EQ(unfinished, 0) << "of " << reads << " reads during " << frames << " frames";
}

struct SamePixelsCase {
    const char* name;
    int theme;   // -1: flat
    LayoutMode layout;
    bool picker_open;
};

class OffScreenFrame : public ::testing::TestWithParam<SamePixelsCase> {};

// The frame drawn off screen and shown in one copy is, over the whole window, the frame drawn
// straight into the window; its back buffer holds the same.
TEST_P(OffScreenFrame, EqualsTheFrameDrawnIntoTheWindow) {
    ASSERT_NE(test_display(), nullptr);
    const SamePixelsCase c = GetParam();
    DashboardWindow w(test_display(), c.theme);
    w.layout = c.layout;
    w.build(numbered_sensors(7), ticks(7, {0, 2, 3, 5, 6}));
    w.sensor_picker.open = c.picker_open;
    w.draw();
    w.draw(FrameWay::plain);
    WindowCopy plain_frame(w);
    // Not an empty comparison: the frame is more than its background.
    Capture drawn(w.display, plain_frame.pixmap, kWholeWindow);
    ASSERT_GT(drawn.count_not(w.background), kWindowWidth * kWindowHeight / 4);

    XClearWindow(w.display, w.window);
    w.draw();
    EXPECT_EQ(compare_areas(w.display, plain_frame.pixmap, w.window, kWholeWindow), "");
    const BackBuffer& back = back_buffer(w.display);
    ASSERT_NE(back.pixmap, 0u);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(compare_areas(w.display, plain_frame.pixmap, back.pixmap, kWholeWindow), "");
}

INSTANTIATE_TEST_SUITE_P(LooksAndLayouts, OffScreenFrame,
                         ::testing::Values(SamePixelsCase{"flat_Stacked", -1, LayoutMode::Stacked, false},
                                           SamePixelsCase{"flat_Grid", -1, LayoutMode::Grid, false},
                                           SamePixelsCase{"flat_Overlay_picker_open", -1, LayoutMode::Overlay, true},
                                           SamePixelsCase{"theme0_Stacked", 0, LayoutMode::Stacked, false},
                                           SamePixelsCase{"theme0_Grid_picker_open", 0, LayoutMode::Grid, true},
                                           SamePixelsCase{"theme0_Overlay", 0, LayoutMode::Overlay, false}),
                         [](const ::testing::TestParamInfo<SamePixelsCase>& info) { return info.param.name; });

// Gives the next Expose of the window, waiting up to 5 s.
bool next_expose(DashboardWindow& w, XExposeEvent& expose) {
    const double deadline = now_seconds() + 5.0;
    while (now_seconds() < deadline) {
        XSync(w.display, False);
        XEvent event;
        if (XCheckTypedWindowEvent(w.display, w.window, Expose, &event)) {
            expose = event.xexpose;
            return true;
        }
    }
    return false;
}

// An exposed area comes back as each render mode says: immediate redraws the frame, dirty copies
// the exposed part from the last frame, retained copies all of it. A marker painted outside the
// exposed area tells the two copies apart.
TEST(OffScreenFrameExposure, EachRenderModeRepairsTheExposedArea) {
    ASSERT_NE(test_display(), nullptr);
    struct Case {
        const char* mode;
        bool copied;          // repair_from_back_buffer repairs, no redraw needed
        bool marker_stays;    // only the exposed part was copied
    };
    const Case cases[] = {{"immediate", false, true}, {"dirty", true, true}, {"retained", true, false}};
    constexpr Rect kExposed{300, 200, 400, 250};
    constexpr Rect kMarker{900, 600, 20, 20};
    constexpr unsigned long kMarkerPixel = 0x123456;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DashboardWindow w(test_display(), 0);
        use_mode(c.mode);
        w.build(numbered_sensors(3), ticks(3, {0, 1, 2}));
        w.draw();
        w.draw();
        WindowCopy finished(w);

        XSelectInput(w.display, w.window, ExposureMask);
        XSetForeground(w.display, w.gc, kMarkerPixel);
        XFillRectangle(w.display, w.window, w.gc, kMarker.x, kMarker.y, kMarker.width, kMarker.height);
        XClearArea(w.display, w.window, kExposed.x, kExposed.y, kExposed.width, kExposed.height, True);
        XExposeEvent expose{};
        ASSERT_TRUE(next_expose(w, expose));
        XSelectInput(w.display, w.window, NoEventMask);
        ASSERT_EQ(read_pixel(w.display, w.window, kExposed.x + 5, kExposed.y + 5), w.background);

        const bool copied =
            repair_from_back_buffer(w.display, w.window, expose.x, expose.y, expose.width, expose.height);
        EXPECT_EQ(copied, c.copied);
        if (!copied) w.draw();   // what the program's loop does then
        XSync(w.display, False);
        EXPECT_EQ(compare_areas(w.display, finished.pixmap, w.window, kExposed), "");
        EXPECT_EQ(read_pixel(w.display, w.window, kMarker.x + 1, kMarker.y + 1) == kMarkerPixel,
                  c.marker_stays && c.copied);
    }
    use_mode("retained");
}

// A window dragged partly off the screen's left edge: its on-screen part shows exactly what the
// frame drawn straight into it shows, and the back buffer holds the whole frame, the part off the
// screen included, as drawn with the window on the screen.
TEST(OffScreenFrameExposure, AWindowPartlyOffTheScreenShowsTheFrameDrawnIntoIt) {
    ASSERT_NE(test_display(), nullptr);
    constexpr int kOffScreen = 300;
    DashboardWindow w(test_display(), 9);
    w.build(numbered_sensors(5), ticks(5, {0, 1, 3}));
    w.draw();
    w.draw();
    WindowCopy on_screen(w);

    XMoveWindow(w.display, w.window, -kOffScreen, 0);
    XSync(w.display, False);
    w.draw(FrameWay::plain);
    WindowCopy plain_frame(w);
    // An exposure has asked for repairs (so even the plain way would copy the window into the
    // back buffer), and the back buffer is spoilt: only the next frame can make it whole again.
    repair_from_back_buffer(w.display, w.window, 0, 0, 1, 1);
    const BackBuffer& back = back_buffer(w.display);
    ASSERT_NE(back.pixmap, 0u);
    XSetForeground(w.display, w.gc, 0x123456);
    XFillRectangle(w.display, back.pixmap, w.gc, 0, 0, kWindowWidth, kWindowHeight);
    XClearWindow(w.display, w.window);
    w.draw();
    const Rect visible{kOffScreen, 0, kWindowWidth - kOffScreen, kWindowHeight};
    EXPECT_EQ(compare_areas(w.display, plain_frame.pixmap, w.window, visible), "");
    EXPECT_EQ(compare_areas(w.display, on_screen.pixmap, w.window, visible), "");
    EXPECT_EQ(compare_areas(w.display, on_screen.pixmap, back.pixmap, kWholeWindow), "");
}

// Whether Xlib has read anything (a reply, an event or an error) for a request sent at or after
// `serial`: an idle frame that waits for no reply reads nothing for its own requests.
bool read_back_since(Display* display, unsigned long serial) { return LastKnownRequestProcessed(display) >= serial; }

// A tracked window's size and map state come with its events: an idle frame, and an exposure's
// repair, send their requests without waiting for any reply, also after a change of size.
TEST(OffScreenFrameExposure, AnIdleFrameOfATrackedWindowWaitsForNoReply) {
    SKIP_WHEN_CACHING_OFF();
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), -1);
    w.build(numbered_sensors(4), ticks(4, {0, 1, 2, 3}));
    track(w);
    w.draw();   // the first frame allocates the colours and measures the texts

    const unsigned long first = XNextRequest(w.display);
    draw_frame(w.view);
    EXPECT_GT(XNextRequest(w.display) - first, 50u) << "the frame sent its requests";
    EXPECT_FALSE(read_back_since(w.display, first)) << "the frame waited for a reply";
    EXPECT_TRUE(repair_from_back_buffer(w.display, w.window, 0, 0, 40, 40));
    EXPECT_FALSE(read_back_since(w.display, first)) << "the repair waited for a reply";
    EXPECT_EQ(compare_areas(w.display, back_buffer(w.display).pixmap, w.window, kWholeWindow), "");

    // A new size is known from its ConfigureNotify: the next frame is drawn at it, without asking.
    XResizeWindow(w.display, w.window, 900, 600);
    ASSERT_TRUE(pass_events_until(w, ConfigureNotify));
    XSync(w.display, False);
    const unsigned long resized = XNextRequest(w.display);
    draw_frame(w.view);
    EXPECT_FALSE(read_back_since(w.display, resized)) << "the frame at the new size waited for a reply";
    EXPECT_EQ(back_buffer(w.display).width, 900);
    EXPECT_EQ(back_buffer(w.display).height, 600);
    EXPECT_EQ(compare_areas(w.display, back_buffer(w.display).pixmap, w.window, Rect{0, 0, 900, 600}), "");
}

// A frame drawn while the window is hidden (its UnmapNotify passed on) is kept off screen, not
// copied to the window; when the window shows again its exposure is repaired from that frame, the
// newest one, by a copy.
TEST(OffScreenFrameExposure, AFrameDrawnWhileHiddenRepairsTheWindowWhenItShowsAgain) {
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), -1);
    w.build(numbered_sensors(4), ticks(4, {0, 1, 2, 3}));
    track(w);
    w.draw();
    WindowCopy before(w);

    XUnmapWindow(w.display, w.window);
    ASSERT_TRUE(pass_events_until(w, UnmapNotify));
    EXPECT_FALSE(tracked_window(w.display, w.window)->viewable);
    w.sensor_picker.items[1].checked = false;   // the hidden frame shows three sensors, not four
    w.draw();
    ASSERT_NE(compare_areas(w.display, before.pixmap, back_buffer(w.display).pixmap, kWholeWindow), "");

    XSelectInput(w.display, w.window, StructureNotifyMask | ExposureMask);
    XMapWindow(w.display, w.window);
    ASSERT_TRUE(pass_events_until(w, MapNotify));
    XExposeEvent expose{};
    ASSERT_TRUE(next_expose(w, expose));
    EXPECT_TRUE(repair_from_back_buffer(w.display, w.window, expose.x, expose.y, expose.width, expose.height));
    XSync(w.display, False);
    EXPECT_EQ(compare_areas(w.display, back_buffer(w.display).pixmap, w.window, kWholeWindow), "");
    // The status line says what the hidden frame showed: not what the window showed before.
    EXPECT_NE(compare_areas(w.display, before.pixmap, w.window, Rect{kStatusAt.x, kStatusAt.y - 12, 250, 16}), "")
        << "the window shows the frame from before it was hidden";
}

}  // namespace

}  // namespace calorix
