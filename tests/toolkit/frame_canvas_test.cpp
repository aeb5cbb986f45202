// Rounded surfaces drawn in a frame over what the frame itself drew (text, wide lines, outlines,
// arcs, fills, and requests nobody told the frame's record of): every pixel as the plain
// read-back drawing gives it, in the first frame, in a frame that repeats it (the result copied
// from the server), and in a frame whose backdrop changed.
#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "toolkit/drawing.h"
#include "toolkit/fonts.h"
#include "toolkit/frame_canvas.h"
#include "toolkit/frame_snapshot.h"
#include "toolkit/shapes.h"
#include "toolkit/themes.h"
#include "toolkit/toolkit_state.h"
#include "toolkit/window_state.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <functional>
#include <string>

namespace calorix {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr unsigned long kBackground = 0x203040;

struct Scene {
    Display* display;
    Window window;
    GC gc;
    XFontStruct* font;
};

// What a case draws under the surfaces; `variant` 1 changes it somewhere under the first one.
struct BackdropCase {
    const char* name;
    bool told;   // every request went through the toolkit's told drawing
    std::function<void(const Scene&, int variant)> draw;
    bool variant_changes_surfaces = true;   // false: variant 1 changes only what lies beside them
};

void text_under(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, 0xF0E0D0);
    // Across the first surface's rounded corner, along its shadow (descenders in it), and in
    // the second one's shadow: where the sprite lets the text show through.
    draw_string(s.display, s.window, s.gc, s.font, 30, 34, "Calorix typical");
    draw_string(s.display, s.window, s.gc, s.font, 34, 133, variant == 0 ? "gpu typical 42.0 C" : "gpu typical 43.5 C");
    draw_string(s.display, s.window, s.gc, s.font, 180, 182, "GPU / CPU");
}

void wide_lines_under(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, variant == 0 ? 0x80FF40 : 0xFF8040);
    XSetLineAttributes(s.display, s.gc, 5, LineSolid, CapRound, JoinRound);
    draw_line(s.display, s.window, s.gc, 20, 20, 300, 150);
    XSegment zigzag[] = {{30, 140, 90, 40}, {90, 40, 150, 140}, {150, 140, 210, 40}};
    XSetLineAttributes(s.display, s.gc, 2, LineSolid, CapRound, JoinRound);
    draw_segments(s.display, s.window, s.gc, zigzag, 3);
    XSetLineAttributes(s.display, s.gc, 0, LineSolid, CapButt, JoinMiter);
}

void outlines_and_arcs_under(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, 0xC0C0FF);
    XSetLineAttributes(s.display, s.gc, 3, LineSolid, CapButt, JoinMiter);
    draw_rectangle(s.display, s.window, s.gc, 30, 25, 200, 90);
    XSetLineAttributes(s.display, s.gc, 1, LineSolid, CapButt, JoinMiter);
    fill_arc(s.display, s.window, s.gc, 60, 40, 60, 60, 0, variant == 0 ? 180 * 64 : 270 * 64);
    draw_arc(s.display, s.window, s.gc, 150, 50, 70, 50, 0, 360 * 64);
    XSetLineAttributes(s.display, s.gc, 0, LineSolid, CapButt, JoinMiter);
}

void fills_under(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, variant == 0 ? 0x00A0A0 : 0xA000A0);
    fill_rectangle(s.display, s.window, s.gc, 10, 10, 150, 100);
    XRectangle bars[] = {{120, 60, 8, 90}, {132, 80, 8, 70}, {144, 40, 8, 110}};
    XSetForeground(s.display, s.gc, 0xFFD000);
    fill_rectangles(s.display, s.window, s.gc, bars, 3);
}

// Drawn straight through Xlib: the record is not told and must notice.
void untold_fill_under(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, variant == 0 ? 0x0060FF : 0xFF6000);
    XFillRectangle(s.display, s.window, s.gc, 40, 40, 120, 60);
}

void told_then_untold_under(const Scene& s, int variant) {
    text_under(s, 0);
    XSetForeground(s.display, s.gc, 0xFFFFFF);
    XDrawLine(s.display, s.window, s.gc, 40, 50 + variant * 10, 250, 50 + variant * 10);
}

// A graph's shapes that change only outside the surfaces, as a growing history moves the far
// end of a line and the bars beside a drop-down: a solid straight segment whose left end moves
// (both ends left of the first surface's shadow), a bar beside both surfaces that moves, and a
// bar whose part under the first surface stays while its outer part grows.
void shapes_moving_beside(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, 0xE0E040);
    XSetLineAttributes(s.display, s.gc, 2, LineSolid, CapButt, JoinMiter);
    XSegment lines[] = {{static_cast<short>(variant == 0 ? 1 : 4), 80, 310, 80}, {150, 20, 150, 190}};
    draw_segments(s.display, s.window, s.gc, lines, 2);
    XSetLineAttributes(s.display, s.gc, 0, LineSolid, CapButt, JoinMiter);
    XSetForeground(s.display, s.gc, 0x40E0E0);
    XRectangle bars[] = {{static_cast<short>(variant == 0 ? 0 : 2), 150, 3, 45},
                         {static_cast<short>(variant == 0 ? 10 : 0), 40, static_cast<unsigned short>(variant == 0 ? 50 : 60),
                          20}};
    fill_rectangles(s.display, s.window, s.gc, bars, 2);
}

// A dashed line whose left end moves, far beside the surfaces: its dashes start there, so every
// dash under them moves too.
void dashed_line_moving(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, 0xFF4040);
    XSetLineAttributes(s.display, s.gc, 1, LineOnOffDash, CapButt, JoinMiter);
    XSegment dashed[] = {{static_cast<short>(variant == 0 ? 2 : 5), 70, 318, 70}};
    draw_segments(s.display, s.window, s.gc, dashed, 1);
    XSetLineAttributes(s.display, s.gc, 0, LineSolid, CapButt, JoinMiter);
}

const BackdropCase kCases[] = {
    {"text", true, text_under},
    {"wide_lines_and_segments", true, wide_lines_under},
    {"outline_and_arcs", true, outlines_and_arcs_under},
    {"fills", true, fills_under},
    {"untold_fill", false, untold_fill_under},
    {"told_then_untold_line", false, told_then_untold_under},
    {"shapes_moving_beside", true, shapes_moving_beside, false},
    {"dashed_line_moving", true, dashed_line_moving},
};

// One frame: the clear, the case's backdrop, then two overlapping surfaces, the second partly
// over the first's result.
void draw_frame_of(const Scene& s, const BackdropCase& c, int variant, bool reference) {
    // Straight into the window both times; the reference keeps no record, so every surface reads
    // what lies under it back.
    begin_frame(s.display, s.window, kBackground, FrameWay::written);
    if (!reference) begin_frame_canvas(s.display, true, kBackground);
    clear_window(s.display, s.window);
    c.draw(s, variant);
    draw_rounded_surface(s.display, s.window, s.gc, 40, 30, 260, 130, 12, Rgb{90, 120, 200}, Rgb{30, 40, 90},
                         Rgb{200, 200, 255}, 1.0);
    draw_rounded_surface(s.display, s.window, s.gc, 200, 100, 300, 170, 8, Rgb{250, 250, 250}, Rgb{180, 180, 180},
                         Rgb{60, 60, 60}, 0.5);
    end_frame_canvas(s.display);
    finish_frame(s.display, s.window);
    XSync(s.display, False);
}

// A test window whose size the frame knows without asking, as the program's is.
Window frame_window(Display* display) {
    const Window window = make_test_window(display, kWidth, kHeight, kBackground);
    track_window(display, window, kWidth, kHeight, DefaultDepth(display, DefaultScreen(display)));
    return window;
}

// A scene under the first theme's rounded style, the toolkit as a program just started finds
// it: a frame window, its GC and the fixed font.
Scene themed_scene(Display* display) {
    reset_toolkit_state_for_tests();
    apply_rounded_style(&kThemes[0]);
    const Window window = frame_window(display);
    return Scene{display, window, XCreateGC(display, window, 0, nullptr), load_font(display, "fixed")};
}

void end_scene(const Scene& scene) {
    XFreeGC(scene.display, scene.gc);
    XDestroyWindow(scene.display, scene.window);
    XSync(scene.display, False);
    reset_toolkit_state_for_tests();
}

// The first differing pixel of two drawables' whole area, empty when all are equal.
std::string difference(Display* display, Drawable want, Drawable got) {
    XSync(display, False);
    XImage* a = XGetImage(display, want, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    XImage* b = XGetImage(display, got, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::string result = a && b ? "" : "read-back failed";
    int differing = 0;
    for (int y = 0; a && b && y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned long p = XGetPixel(a, x, y);
            const unsigned long q = XGetPixel(b, x, y);
            if (p == q) continue;
            if (differing++ == 0) {
                char message[96];
                std::snprintf(message, sizeof message, "at (%d, %d): want %06lx, got %06lx", x, y, p, q);
                result = message;
            }
        }
    }
    if (a) XDestroyImage(a);
    if (b) XDestroyImage(b);
    if (differing > 0) result += " (" + std::to_string(differing) + " pixels differ)";
    return result;
}

class SurfaceOverTheFrame : public ::testing::TestWithParam<BackdropCase> {};

TEST_P(SurfaceOverTheFrame, IsThePlainReadBackDrawingInEveryFrame) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    reset_toolkit_state_for_tests();
    apply_rounded_style(&kThemes[0]);
    const BackdropCase& c = GetParam();
    const Window window = frame_window(display);
    GC gc = XCreateGC(display, window, 0, nullptr);
    const Scene scene{display, window, gc, load_font(display, "fixed")};
    ASSERT_NE(scene.font, nullptr);
    const Pixmap want = XCreatePixmap(display, window, kWidth, kHeight,
                                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    const SurfaceDrawStats& stats = toolkit_state().surfaces.stats;

    // Variant 0, again (the results of the first may be copied back), the changed backdrop, and
    // variant 0 once more, whose kept results must not have been taken for variant 1.
    const int variants[] = {0, 0, 1, 0};
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(f));
        draw_frame_of(scene, c, variants[f], true);
        XCopyArea(display, window, want, gc, 0, 0, kWidth, kHeight, 0, 0);
        const SurfaceDrawStats before = stats;
        draw_frame_of(scene, c, variants[f], false);
        EXPECT_EQ(difference(display, want, window), "");
        // The surfaces went through the record, never the plain way in full.
        EXPECT_EQ(stats.from_record + stats.kept_copies, before.from_record + before.kept_copies + 2);
        if (f == 1 && c.told) {
            EXPECT_EQ(stats.kept_copies, before.kept_copies + 2) << "a repeated frame copies its kept results";
        }
        if (f == 2 && c.told) {
            if (c.variant_changes_surfaces) {
                EXPECT_LT(stats.kept_copies, before.kept_copies + 2) << "a changed backdrop is composited anew";
            } else {
                EXPECT_EQ(stats.kept_copies, before.kept_copies + 2) << "what changed beside them keeps them";
            }
        }
        if (!c.told) {
            EXPECT_EQ(stats.kept_copies, before.kept_copies) << "nothing is trusted after an untold request";
            EXPECT_GT(stats.read_backs, before.read_backs) << "the untold request's area is read back";
        }
    }
    XFreePixmap(display, want);
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
    reset_toolkit_state_for_tests();
}

// A window partly covered while a frame reads back the text under a surface gets the cover's
// pixels in that read-back; the result is not copied back once the window is exposed again.
TEST(SurfaceOverTheFrame, AResultReadBackUnderACoverIsNotKeptPastTheExposure) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    const Scene scene = themed_scene(display);
    ASSERT_NE(scene.font, nullptr);
    const Window window = scene.window;
    const BackdropCase& text = kCases[0];
    // Over the first surface's corner, where the text crosses it.
    const Window cover = make_test_window(display, 120, 60, 0xFF00FF);
    const std::size_t read_backs = toolkit_state().surfaces.stats.read_backs;
    draw_frame_of(scene, text, 0, false);
    ASSERT_GT(toolkit_state().surfaces.stats.read_backs, read_backs) << "the text under the cover was read back";
    XDestroyWindow(display, cover);
    XSync(display, False);
    // The exposure, as the program meets it.
    present_snapshot(display, window, 0, 0, kWidth, kHeight);

    const Pixmap want = XCreatePixmap(display, window, kWidth, kHeight,
                                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    draw_frame_of(scene, text, 0, true);
    XCopyArea(display, window, want, scene.gc, 0, 0, kWidth, kHeight, 0, 0);
    draw_frame_of(scene, text, 0, false);
    EXPECT_EQ(difference(display, want, window), "");
    XFreePixmap(display, want);
    end_scene(scene);
}

// What a frame read back from its back buffer cannot hold anything that covered the window (a
// pixmap is never covered): an exposure of the window keeps it, and the next frame, with the
// same text under a surface of new colours, takes the text's pixels from it without a read-back.
TEST(SurfaceOverTheFrame, AReadBackOfTheBackBufferIsKeptPastAnExposure) {
    ASSERT_NE(test_display(), nullptr);
    // A connection of its own: nothing kept by earlier tests on the shared one.
    Display* display = XOpenDisplay(test_xvfb().display_name.c_str());
    ASSERT_NE(display, nullptr);
    const Scene scene = themed_scene(display);
    ASSERT_NE(scene.font, nullptr);
    const Window window = scene.window;
    GC gc = scene.gc;
    const SurfaceDrawStats& stats = toolkit_state().surfaces.stats;
    // The surface's colours change every frame, so no result of it is copied from an earlier one.
    auto frame = [&](Rgb top) {
        const FrameTarget& target = begin_frame(display, window, kBackground);
        ASSERT_NE(target.drawable, window) << "the frame is drawn off screen";
        begin_frame_canvas(display, true, kBackground);
        note_target_cleared(display);
        XSetForeground(display, gc, 0xF0E0D0);
        draw_string(display, target.drawable, gc, scene.font, 30, 34, "Calorix typical");
        draw_rounded_surface(display, target.drawable, gc, 40, 30, 260, 130, 12, top, Rgb{30, 40, 90},
                             Rgb{200, 200, 255}, 1.0);
        end_frame_canvas(display);
        finish_frame(display, window);
        XSync(display, False);
    };
    const std::size_t read_backs = stats.read_backs;
    frame(Rgb{90, 120, 200});
    ASSERT_EQ(stats.read_backs, read_backs + 1) << "the text under the surface was read back";
    present_snapshot(display, window, 0, 0, kWidth, kHeight);
    const std::size_t kept_read_backs = stats.kept_read_backs;
    frame(Rgb{120, 90, 200});
    EXPECT_EQ(stats.read_backs, read_backs + 1) << "the exposure dropped the back buffer's read-back";
    EXPECT_EQ(stats.kept_read_backs, kept_read_backs + 1);
    end_scene(scene);
    XCloseDisplay(display);
}

// Over known pixels only (the cleared background and fills) nothing is read back and no reply
// is waited for: Xlib's count of the last request the server answered stays where it was.
TEST(SurfaceOverTheFrame, OverKnownPixelsWaitsForNoReply) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    reset_toolkit_state_for_tests();
    apply_rounded_style(&kThemes[0]);
    const Window window = frame_window(display);
    GC gc = XCreateGC(display, window, 0, nullptr);
    const Scene scene{display, window, gc, nullptr};
    const BackdropCase& fills = kCases[3];
    for (int variant : {0, 1}) {
        XSync(display, False);
        const unsigned long answered = LastKnownRequestProcessed(display);
        const std::size_t read_backs = toolkit_state().surfaces.stats.read_backs;
        begin_frame(display, window, kBackground, FrameWay::written);   // its clear waits for no reply
        begin_frame_canvas(display, true, kBackground);
        clear_window(display, window);
        fills.draw(scene, variant);
        EXPECT_TRUE(draw_rounded_surface(display, window, gc, 40, 30, 260, 130, 12, Rgb{90, 120, 200},
                                         Rgb{30, 40, 90}, Rgb{200, 200, 255}, 1.0));
        end_frame_canvas(display);
        EXPECT_EQ(LastKnownRequestProcessed(display), answered) << "variant " << variant;
        EXPECT_EQ(toolkit_state().surfaces.stats.read_backs, read_backs);
        finish_frame(display, window);
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
    reset_toolkit_state_for_tests();
}

std::string case_name(const ::testing::TestParamInfo<BackdropCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Backdrops, SurfaceOverTheFrame, ::testing::ValuesIn(kCases), case_name);

}  // namespace

}  // namespace calorix
