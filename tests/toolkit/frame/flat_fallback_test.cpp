// A rounded surface whose image cannot be made is drawn by its flat look, entries of the same
// recording: the frame's body is not run again. Each case's recording is sent once with its
// surfaces drawable and once with them pointing at a drawable that does not exist (their image
// then cannot be made); the second must show exactly what the same calls draw with the rounded
// style off, the first must not.
#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/frame/frame_recording.h"
#include "toolkit/paint/themes.h"
#include "toolkit/shapes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <functional>
#include <string>

namespace calorix {

namespace {

constexpr int kSide = 200;
constexpr unsigned long kWhitePixel = 0xFFFFFF;

struct FallbackCase {
    const char* name;
    std::function<void(Frame&, GC, const WidgetStyle&)> draw;
};

void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

WidgetStyle box_style(int line_width) {
    WidgetStyle style;
    style.has_colours = true;
    style.surface = Rgb{0x30, 0x50, 0xA0};
    style.surface_pixel = 0x3050A0;
    style.outline = Rgb{0x10, 0x20, 0x30};
    style.outline_pixel = 0x102030;
    style.flat_radius = 4;
    style.line_width = line_width;
    return style;
}

// The dashboard's panel: a flat panel gets its outline in the surface colour, which the rounded
// one does not need; drawn flat instead, it gets it too.
void panel_as_the_dashboard_draws_it(Frame& frame, GC gc, const WidgetStyle& style) {
    XSetForeground(frame.display, gc, style.surface_pixel);
    draw_panel(frame, gc, style, style.surface, true, 1.0, 20, 20, 180, 150, false);
    const auto outline = [&] { draw_rectangle(frame, gc, 20, 20, 160, 130); };
    if (!last_panel_rounded()) {
        outline();
        return;
    }
    const FlatFallback fallback(frame, gc, last_panel_surface());
    outline();
}

// How many pixels of the two pixmaps differ.
int differing_pixels(Display* display, Drawable a, Drawable b) {
    XImage* one = XGetImage(display, a, 0, 0, kSide, kSide, AllPlanes, ZPixmap);
    XImage* other = XGetImage(display, b, 0, 0, kSide, kSide, AllPlanes, ZPixmap);
    int differing = one && other ? 0 : -1;
    for (int y = 0; differing >= 0 && y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) differing += XGetPixel(one, x, y) != XGetPixel(other, x, y) ? 1 : 0;
    if (one) XDestroyImage(one);
    if (other) XDestroyImage(other);
    return differing;
}

class FlatFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FlatFallbackTest, ASurfaceThatCannotBeMadeIsDrawnByItsFlatLook) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    const int depth = DefaultDepth(display, DefaultScreen(display));
    const Window root = DefaultRootWindow(display);
    const auto pixmap = [&] {
        const Pixmap p = XCreatePixmap(display, root, kSide, kSide, static_cast<unsigned>(depth));
        GC clear = XCreateGC(display, p, 0, nullptr);
        XSetForeground(display, clear, kWhitePixel);
        XFillRectangle(display, p, clear, 0, 0, kSide, kSide);
        XFreeGC(display, clear);
        return p;
    };
    const Pixmap flat = pixmap();
    const Pixmap rounded = pixmap();
    const Pixmap fallen = pixmap();
    GC gc = XCreateGC(display, flat, 0, nullptr);
    const WidgetStyle style = box_style(1);

    // The flat look: the same calls with the rounded style off.
    reset_toolkit_state_for_tests();
    ASSERT_FALSE(rounded_style_active());
    draw_now(display, flat, [&](Frame& f) { GetParam().draw(f, gc, style); });

    apply_rounded_style(&kThemes[0]);
    ASSERT_TRUE(rounded_style_active());
    FrameRecording recording;
    Frame frame{display, rounded, &recording, kDrawnAlways};
    record_frame(frame, [&](Frame& f) { GetParam().draw(f, gc, style); });
    std::size_t surfaces = 0;
    for (const FrameEntry& entry : recording.entries) surfaces += entry.kind == FrameEntry::Kind::Surface ? 1 : 0;
    ASSERT_GT(surfaces, 0u) << "recorded rounded";

    EXPECT_TRUE(send_recorded_frame(display, recording));
    // The same recording, its entries for the third pixmap and its surfaces for a drawable that
    // does not exist.
    const XID nowhere = XAllocID(display);
    for (FrameEntry& entry : recording.entries) {
        entry.drawable = entry.kind == FrameEntry::Kind::Surface ? nowhere : fallen;
    }
    EXPECT_FALSE(send_recorded_frame(display, recording)) << "no surface could be drawn";
    XSync(display, False);

    EXPECT_EQ(differing_pixels(display, flat, fallen), 0) << "drawn flat";
    EXPECT_GT(differing_pixels(display, flat, rounded), 1000) << "the flat look drawn over the rounded one";
    reset_toolkit_state_for_tests();
    XFreeGC(display, gc);
    XFreePixmap(display, flat);
    XFreePixmap(display, rounded);
    XFreePixmap(display, fallen);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, FlatFallbackTest,
    ::testing::Values(FallbackCase{"panel", panel_as_the_dashboard_draws_it},
                      FallbackCase{"control_box",
                                   [](Frame& f, GC gc, const WidgetStyle& s) {
                                       draw_control_box(f, gc, s, 30, 40, 170, 80);
                                   }},
                      FallbackCase{"box_filled_then_outlined",
                                   [](Frame& f, GC gc, const WidgetStyle& s) {
                                       fill_control_box(f, gc, s, 30, 40, 170, 80);
                                       outline_control_box(f, gc, s, 30, 40, 170, 80);
                                   }}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace calorix
