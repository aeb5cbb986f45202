// Themed frames on screens of other depths: on a 30-bit TrueColor screen (10 bits a channel)
// every pixel is the 24-bit frame's colour to the precision of its channels; on 16- and 8-bit
// screens the frame draws flat.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/window_geometry.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <X11/Xutil.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace calorix {

namespace {

// A server of its own, with its connection; both go at the end of the test.
struct OwnServer {
    XvfbServer server;
    Display* display = nullptr;
    explicit OwnServer(const std::string& screen) {
        XvfbOptions options;
        options.screen = screen;
        server = start_xvfb(options);
        if (server.pid > 0) display = XOpenDisplay(server.display_name.c_str());
    }
    ~OwnServer() {
        if (display) XCloseDisplay(display);
        stop_xvfb(server);
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
};

// The whole window, read back once.
struct WindowImage {
    XImage* image = nullptr;
    explicit WindowImage(const DashboardWindow& w) {
        XSync(w.display, False);
        image = XGetImage(w.display, w.window, 0, 0, kWindowWidth, kWindowHeight, AllPlanes, ZPixmap);
    }
    ~WindowImage() {
        if (image) XDestroyImage(image);
    }
    WindowImage(const WindowImage&) = delete;
    WindowImage& operator=(const WindowImage&) = delete;
};

// One channel of a pixel, by its mask, scaled to 8 bits by its top bits.
int channel8(unsigned long pixel, unsigned long mask) {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    return static_cast<int>(((pixel & mask) >> shift) >> (bits - 8));
}

void draw_themed(DashboardWindow& w, LayoutMode layout) {
    w.layout = layout;
    w.build(numbered_sensors(5), {true, true, false, true, true});
    w.sensor_picker.open = layout == LayoutMode::Grid;
    w.draw();
    w.draw();   // the idle repeat: surfaces copied from the server
}

// github-dark and a light theme, each layout: the 30-bit frame's channels (their top 8 bits) are
// within one step of the 24-bit frame's.
TEST(DeepScreen, ThirtyBitThemedFrameHasTheTwentyFourBitColours) {
    ASSERT_NE(test_display(), nullptr);
    OwnServer deep("1280x1024x30");
    ASSERT_NE(deep.display, nullptr) << "Xvfb at depth 30 did not start";
    ASSERT_EQ(DefaultDepth(deep.display, DefaultScreen(deep.display)), 30);
    const Visual* visual = DefaultVisual(deep.display, DefaultScreen(deep.display));
    ASSERT_EQ(visual->red_mask, 0x3FF00000ul);
    for (const int theme : {0, 9}) {
        for (LayoutMode layout : {LayoutMode::Stacked, LayoutMode::Grid, LayoutMode::Overlay}) {
            SCOPED_TRACE("theme " + std::to_string(theme) + ", layout " + std::to_string(static_cast<int>(layout)));
            DashboardWindow normal(test_display(), theme);
            draw_themed(normal, layout);
            WindowImage want(normal);
            const SurfaceDrawStats before = surface_transport().stats;
            DashboardWindow w(deep.display, theme);
            draw_themed(w, layout);
            WindowImage got(w);
            ASSERT_TRUE(want.image && got.image);
            // Drawn rounded, not flat (blended, or copied from an earlier layout's same panels).
            const SurfaceDrawStats& after = surface_transport().stats;
            EXPECT_GT(after.from_record + after.kept_copies, before.from_record + before.kept_copies);
            int worst = 0;
            int worst_x = 0;
            int worst_y = 0;
            for (int y = 0; y < kWindowHeight; ++y) {
                for (int x = 0; x < kWindowWidth; ++x) {
                    const unsigned long p = XGetPixel(want.image, x, y);
                    const unsigned long q = XGetPixel(got.image, x, y);
                    const int r = static_cast<int>((p >> 16) & 0xFF);
                    const int g = static_cast<int>((p >> 8) & 0xFF);
                    const int b = static_cast<int>(p & 0xFF);
                    const int d = std::max({std::abs(channel8(q, visual->red_mask) - r),
                                            std::abs(channel8(q, visual->green_mask) - g),
                                            std::abs(channel8(q, visual->blue_mask) - b)});
                    if (d > worst) {
                        worst = d;
                        worst_x = x;
                        worst_y = y;
                    }
                }
            }
            EXPECT_LE(worst, 1) << "at (" << worst_x << ", " << worst_y << ")";
        }
    }
}

// On the 30-bit screen too, the program's themed frame is the plain frame, every plane of every
// pixel.
TEST(DeepScreen, ThirtyBitThemedFrameIsThePlainFrameInEveryBit) {
    OwnServer deep("1280x1024x30");
    ASSERT_NE(deep.display, nullptr) << "Xvfb at depth 30 did not start";
    ASSERT_EQ(DefaultDepth(deep.display, DefaultScreen(deep.display)), 30);
    for (LayoutMode layout : {LayoutMode::Stacked, LayoutMode::Grid, LayoutMode::Overlay}) {
        SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)));
        DashboardWindow w(deep.display, 0);
        w.layout = layout;
        w.build(numbered_sensors(5), {true, true, false, true, true});
        w.sensor_picker.open = layout == LayoutMode::Grid;
        ASSERT_TRUE(w.track_like_the_program());
        // Both frames start from the same line state: the plain one leaves its own in the GC.
        constexpr unsigned long kLineState = GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle;
        XGCValues found{};
        XGetGCValues(w.display, w.gc, kLineState, &found);
        w.draw_reference();
        XChangeGC(w.display, w.gc, kLineState, &found);
        const Pixmap want = XCreatePixmap(w.display, w.window, kWindowWidth, kWindowHeight, 30);
        XCopyArea(w.display, w.window, want, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);
        const Rect all{0, 0, kWindowWidth, kWindowHeight};
        w.draw();
        EXPECT_EQ(compare_areas(w.display, want, w.window, all), "") << "the first frame";
        XFreePixmap(w.display, want);
    }
}

// 16- and 8-bit screens take no sprites: the themed frame's panels are flat, the column's corner
// pixel is the surface colour itself.
TEST(ShallowScreen, SixteenAndEightBitThemedFramesAreFlat) {
    for (const char* screen : {"1280x1024x16", "1280x1024x8"}) {
        SCOPED_TRACE(screen);
        OwnServer shallow(screen);
        ASSERT_NE(shallow.display, nullptr) << "Xvfb did not start";
        DashboardWindow w(shallow.display, 0);
        ASSERT_TRUE(rounded_style_active());
        const SurfaceDrawStats before = surface_transport().stats;
        draw_themed(w, LayoutMode::Grid);
        const SurfaceDrawStats& after = surface_transport().stats;
        EXPECT_EQ(after.from_record + after.kept_copies + after.plain + after.shared_memory + after.opaque_fallback,
                  before.from_record + before.kept_copies + before.plain + before.shared_memory +
                      before.opaque_fallback);
        XSync(w.display, False);
        XImage* corner = XGetImage(w.display, w.window, 20, 92, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(XGetPixel(corner, 0, 0), rgb_pixel(w.display, w.screen, w.view.surface_colour));
        XDestroyImage(corner);
    }
}

}  // namespace

}  // namespace calorix
