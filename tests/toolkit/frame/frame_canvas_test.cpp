// Rounded surfaces drawn in a frame over what the frame itself drew (text, wide lines, outlines,
// arcs, fills, and requests nobody told the frame's record of): every pixel as the plain
// read-back drawing gives it, in the first frame, in a frame that repeats it (the result copied
// from the server), and in a frame whose backdrop changed.
#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/paint/fonts.h"
#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/pixel_transfer.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/shapes.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>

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

// An outline whose right edge runs down through the first surface's body and bottom shadow and
// along the second surface's left shadow, its bottom edge below the window: no other edge of it
// comes near the right one, so only what the right edge drew tells the record about those pixels.
void outline_right_edge_under(const Scene& s, int variant) {
    XSetForeground(s.display, s.gc, variant == 0 ? 0xFFFFFF : 0xFF40FF);
    XSetLineAttributes(s.display, s.gc, 3, LineSolid, CapButt, JoinMiter);
    draw_rectangle(s.display, s.window, s.gc, 100, 60, 85, 145);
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
    {"outline_right_edge_under", true, outline_right_edge_under},
};

// One frame of whatever `draw` sends after the clear, over the record or the plain way.
// Straight into the window both times; the plain way keeps no record, so every surface reads what
// lies under it back.
void draw_frame_with(const Scene& s, bool reference, const std::function<void()>& draw) {
    begin_frame(s.display, s.window, kBackground, FrameWay::plain);
    if (!reference) begin_frame_canvas(s.display, true, kBackground);
    clear_window(s.display, s.window);
    draw();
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

// Shows the scene's window again so that its MapNotify says it shows, as the program knows its
// window from its events.
void show_tracked(const Scene& scene) {
    XSelectInput(scene.display, scene.window, StructureNotifyMask);
    XUnmapWindow(scene.display, scene.window);
    XMapWindow(scene.display, scene.window);
    XSync(scene.display, False);
    for (XEvent event; XPending(scene.display) > 0;) {
        XNextEvent(scene.display, &event);
        note_window_event(event);
    }
    const WindowState* tracked = tracked_window(scene.display, scene.window);
    ASSERT_TRUE(tracked != nullptr && tracked->viewable);
}

// One frame: the clear, the case's backdrop, then two overlapping surfaces, the second partly
// over the first's result.
void draw_frame_of(const Scene& s, const BackdropCase& c, int variant, bool reference) {
    draw_frame_with(s, reference, [&] {
        c.draw(s, variant);
        draw_rounded_surface(s.display, s.window, s.gc, 40, 30, 260, 130, 12, Rgb{90, 120, 200}, Rgb{30, 40, 90},
                             Rgb{200, 200, 255}, 1.0);
        draw_rounded_surface(s.display, s.window, s.gc, 200, 100, 300, 170, 8, Rgb{250, 250, 250},
                             Rgb{180, 180, 180}, Rgb{60, 60, 60}, 0.5);
    });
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

// A test's window in the first theme's rounded style, its GC (and font, when asked), and a
// pixmap that keeps the plain drawing to compare with; freed, and the toolkit reset, at the end.
class ThemedScene {
public:
    ThemedScene(Display* display, bool with_font) {
        reset_toolkit_state_for_tests();
        apply_rounded_style(&kThemes[0]);
        const Window window = frame_window(display);
        scene_ = Scene{display, window, XCreateGC(display, window, 0, nullptr),
                       with_font ? load_font(display, "fixed") : nullptr};
        want_ = XCreatePixmap(display, window, kWidth, kHeight,
                              static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    }
    ~ThemedScene() {
        XFreePixmap(scene_.display, want_);
        XFreeGC(scene_.display, scene_.gc);
        XDestroyWindow(scene_.display, scene_.window);
        XSync(scene_.display, False);
        reset_toolkit_state_for_tests();
    }
    ThemedScene(const ThemedScene&) = delete;
    ThemedScene& operator=(const ThemedScene&) = delete;

    const Scene& scene() const { return scene_; }
    // Draws one frame the plain way and keeps it, then over the frame's record (`frame` draws
    // it the one way or the other); the first difference, empty when the two are the same.
    std::string record_against_plain(const std::function<void(bool reference)>& frame) const {
        frame(true);
        XCopyArea(scene_.display, scene_.window, want_, scene_.gc, 0, 0, kWidth, kHeight, 0, 0);
        frame(false);
        return difference(scene_.display, want_, scene_.window);
    }

private:
    Scene scene_{};
    Pixmap want_ = 0;
};

class SurfaceOverTheFrame : public ::testing::TestWithParam<BackdropCase> {};

TEST_P(SurfaceOverTheFrame, IsThePlainReadBackDrawingInEveryFrame) {
    // Kept results belong to the connection, and an earlier test may have drawn the changed
    // backdrop under the same surfaces: copying that result would be right, but this test counts
    // what is composited anew, so it draws on a connection that has kept nothing yet.
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, true);
    const Scene& scene = themed.scene();
    ASSERT_NE(scene.font, nullptr);
    const BackdropCase& c = GetParam();
    const SurfaceDrawStats& stats = surface_transport().stats;

    // Variant 0, again (the results of the first may be copied back), the changed backdrop, and
    // variant 0 once more, whose kept results must not have been taken for variant 1.
    const int variants[] = {0, 0, 1, 0};
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(f));
        SurfaceDrawStats before;
        EXPECT_EQ(themed.record_against_plain([&](bool reference) {
            if (!reference) before = stats;
            draw_frame_of(scene, c, variants[f], reference);
        }),
                  "");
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
}

// A window partly covered while a frame reads back the text under a surface gets the cover's
// pixels in that read-back; the result is not copied back once the window is exposed again.
TEST(SurfaceOverTheFrame, AResultReadBackUnderACoverIsNotKeptPastTheExposure) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, true);
    const Scene& scene = themed.scene();
    ASSERT_NE(scene.font, nullptr);
    const BackdropCase& text = kCases[0];
    // Over the first surface's corner, where the text crosses it.
    const Window cover = make_test_window(display, 120, 60, 0xFF00FF);
    const std::size_t read_backs = surface_transport().stats.read_backs;
    draw_frame_of(scene, text, 0, false);
    ASSERT_GT(surface_transport().stats.read_backs, read_backs) << "the text under the cover was read back";
    XDestroyWindow(display, cover);
    XSync(display, False);
    // The exposure, as the program meets it.
    repair_from_back_buffer(display, scene.window, 0, 0, kWidth, kHeight);

    EXPECT_EQ(themed.record_against_plain([&](bool reference) { draw_frame_of(scene, text, 0, reference); }), "");
}

// What was read back from one window is that window's: read under a cover it holds the cover's
// pixels, so another drawable with the same requests at the same place (a second window drawn
// before the first one's exposure comes) reads its own pixels back instead of taking those.
TEST(SurfaceOverTheFrame, AReadBackOfOneWindowIsNotTakenForAnother) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, true);
    const Scene& first = themed.scene();
    ASSERT_NE(first.font, nullptr);
    const BackdropCase& text = kCases[0];
    // Over the first surface's corner, where the text crosses it, in the first window only.
    const Window cover = make_test_window(display, 120, 60, 0xFF00FF);
    const SurfaceDrawStats& stats = surface_transport().stats;
    const std::size_t read_backs = stats.read_backs;
    draw_frame_of(first, text, 0, false);
    ASSERT_GT(stats.read_backs, read_backs) << "the text under the cover was read back";

    // Mapped above the cover, so nothing covers it.
    Scene second = first;
    second.window = frame_window(display);
    const Pixmap want = XCreatePixmap(display, second.window, kWidth, kHeight,
                                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    draw_frame_of(second, text, 0, true);
    XCopyArea(display, second.window, want, second.gc, 0, 0, kWidth, kHeight, 0, 0);
    const std::size_t second_read_backs = stats.read_backs;
    draw_frame_of(second, text, 0, false);
    EXPECT_GT(stats.read_backs, second_read_backs) << "the second window's text is read from it";
    EXPECT_EQ(difference(display, want, second.window), "");
    XFreePixmap(display, want);
    XDestroyWindow(display, second.window);
    XDestroyWindow(display, cover);
    XSync(display, False);
}

// What a frame read back from its back buffer cannot hold anything that covered the window (a
// pixmap is never covered): an exposure of the window keeps it, and the next frame, with the
// same text under a surface of new colours, takes the text's pixels from it without a read-back.
TEST(SurfaceOverTheFrame, AReadBackOfTheBackBufferIsKeptPastAnExposure) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, true);
    const Scene& scene = themed.scene();
    ASSERT_NE(scene.font, nullptr);
    const SurfaceDrawStats& stats = surface_transport().stats;
    // The surface's colours change every frame, so no result of it is copied from an earlier one.
    auto frame = [&](Rgb top) {
        const FrameTarget& target = begin_frame(display, scene.window, kBackground);
        ASSERT_NE(target.drawable, scene.window) << "the frame is drawn off screen";
        begin_frame_canvas(display, true, kBackground);
        note_target_cleared(display);
        XSetForeground(display, scene.gc, 0xF0E0D0);
        draw_string(display, target.drawable, scene.gc, scene.font, 30, 34, "Calorix typical");
        draw_rounded_surface(display, target.drawable, scene.gc, 40, 30, 260, 130, 12, top, Rgb{30, 40, 90},
                             Rgb{200, 200, 255}, 1.0);
        end_frame_canvas(display);
        finish_frame(display, scene.window);
        XSync(display, False);
    };
    const std::size_t read_backs = stats.read_backs;
    frame(Rgb{90, 120, 200});
    ASSERT_EQ(stats.read_backs, read_backs + 1) << "the text under the surface was read back";
    repair_from_back_buffer(display, scene.window, 0, 0, kWidth, kHeight);
    const std::size_t kept_read_backs = stats.kept_read_backs;
    frame(Rgb{120, 90, 200});
    EXPECT_EQ(stats.read_backs, read_backs + 1) << "the exposure dropped the back buffer's read-back";
    EXPECT_EQ(stats.kept_read_backs, kept_read_backs + 1);
}

// Over known pixels only (the cleared background and fills) nothing is read back and no reply
// is waited for: Xlib's count of the last request the server answered stays where it was.
TEST(SurfaceOverTheFrame, OverKnownPixelsWaitsForNoReply) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, false);
    const Scene& scene = themed.scene();
    const BackdropCase& fills = kCases[3];
    for (int variant : {0, 1}) {
        XSync(display, False);
        const unsigned long answered = LastKnownRequestProcessed(display);
        const std::size_t read_backs = surface_transport().stats.read_backs;
        begin_frame(display, scene.window, kBackground, FrameWay::plain);   // its clear waits for no reply
        begin_frame_canvas(display, true, kBackground);
        clear_window(display, scene.window);
        fills.draw(scene, variant);
        EXPECT_TRUE(draw_rounded_surface(display, scene.window, scene.gc, 40, 30, 260, 130, 12, Rgb{90, 120, 200},
                                         Rgb{30, 40, 90}, Rgb{200, 200, 255}, 1.0));
        end_frame_canvas(display);
        EXPECT_EQ(LastKnownRequestProcessed(display), answered) << "variant " << variant;
        EXPECT_EQ(surface_transport().stats.read_backs, read_backs);
        finish_frame(display, scene.window);
    }
}

// A surface that differs from the kept one only in itself (its colours, its shadow, its corners)
// at the same place over the same backdrop is composited anew, never copied from the other's
// result; the kept one still comes back when it recurs.
TEST(SurfaceOverTheFrame, ADifferentSurfaceAtTheSamePlaceIsNotTheKeptOne) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, false);
    const Scene& scene = themed.scene();
    struct Look {
        const char* what;
        int radius;
        Rgb top;
        Rgb bottom;
        Rgb border;
        double strength;
    };
    const Look kept{"the kept one", 12, Rgb{90, 120, 200}, Rgb{30, 40, 90}, Rgb{200, 200, 255}, 1.0};
    const Look others[] = {
        {"another top colour", 12, Rgb{200, 120, 90}, Rgb{30, 40, 90}, Rgb{200, 200, 255}, 1.0},
        {"another bottom colour", 12, Rgb{90, 120, 200}, Rgb{90, 40, 30}, Rgb{200, 200, 255}, 1.0},
        {"another border", 12, Rgb{90, 120, 200}, Rgb{30, 40, 90}, Rgb{255, 200, 200}, 1.0},
        {"half the shadow", 12, Rgb{90, 120, 200}, Rgb{30, 40, 90}, Rgb{200, 200, 255}, 0.5},
        {"rounder corners", 20, Rgb{90, 120, 200}, Rgb{30, 40, 90}, Rgb{200, 200, 255}, 1.0},
    };
    const SurfaceDrawStats& stats = surface_transport().stats;
    // The same fill under every look, across the surface's rim, so the shadow shows what it is.
    const auto expect_plain = [&](const Look& look) {
        EXPECT_EQ(themed.record_against_plain([&](bool reference) {
            draw_frame_with(scene, reference, [&] {
                XSetForeground(display, scene.gc, 0x00A0A0);
                fill_rectangle(display, scene.window, scene.gc, 10, 10, 150, 100);
                draw_rounded_surface(display, scene.window, scene.gc, 40, 30, 260, 130, look.radius, look.top,
                                     look.bottom, look.border, look.strength);
            });
        }),
                  "")
            << look.what;
    };
    expect_plain(kept);
    for (const Look& other : others) {
        std::size_t copies = stats.kept_copies;
        expect_plain(kept);
        EXPECT_EQ(stats.kept_copies, copies + 1) << "the kept one recurs: copied";
        copies = stats.kept_copies;
        expect_plain(other);
        EXPECT_EQ(stats.kept_copies, copies) << other.what << " is composited anew";
    }
}

// A graph's bars in one request, one of them growing a row a frame through a surface's whole
// area, from below and, hanging from above, from its top row down: every frame is the plain
// drawing, whichever row of the area the bar reaches (the shadow's outer rows show the backdrop
// nearly unchanged); a frame whose bar covers the same part of the area as an earlier frame did
// copies that frame's kept result, any other is composited anew.
TEST(SurfaceOverTheFrame, ABarGrowingUnderASurfaceIsSeenInEveryRow) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, false);
    const Scene& scene = themed.scene();
    const SurfaceDrawStats& stats = surface_transport().stats;
    // The surface's body spans rows 80 to 139; its shadow, moved down 6 rows and blurred over 16,
    // reaches one row above it and 13 below: what it blends is rows 79 to 152 (the margin of 24
    // rows each way blends nothing beyond them).
    constexpr int kAreaTop = 79;
    constexpr int kAreaBottom = 153;
    struct Growth {
        const char* what;
        int top;      // of the growing bar in the first frame; then it grows by a row a frame
        int bottom;   // exclusive
        bool upward;
    };
    const Growth growths[] = {{"rising from row 195", 190, 195, true}, {"hanging from row 0", 0, 10, false}};
    // The rows of the area the bar covered in earlier frames; equal rows, equal pixels there.
    std::set<std::pair<int, int>> covered_before;
    for (const Growth& growth : growths) {
        for (int step = 0; step < 190; ++step) {
            const int top = growth.upward ? growth.top - step : growth.top;
            const int bottom = growth.upward ? growth.bottom : growth.bottom + step;
            SCOPED_TRACE(std::string(growth.what) + ": bar over rows " + std::to_string(top) + " to " +
                         std::to_string(bottom - 1));
            std::size_t copies = 0;
            ASSERT_EQ(themed.record_against_plain([&](bool reference) {
                if (!reference) copies = stats.kept_copies;
                draw_frame_with(scene, reference, [&] {
                    XRectangle bars[] = {{60, 120, 8, 75},
                                         {150, static_cast<short>(top), 8, static_cast<unsigned short>(bottom - top)},
                                         {250, 150, 8, 45}};
                    XSetForeground(display, scene.gc, 0xFFD000);
                    fill_rectangles(display, scene.window, scene.gc, bars, 3);
                    draw_rounded_surface(display, scene.window, scene.gc, 120, 80, 220, 140, 10, Rgb{250, 250, 250},
                                         Rgb{180, 180, 180}, Rgb{60, 60, 60}, 1.0);
                });
            }),
                      "");
            std::pair<int, int> covered{std::max(top, kAreaTop), std::min(bottom, kAreaBottom)};
            if (covered.first >= covered.second) covered = {0, 0};
            ASSERT_EQ(stats.kept_copies - copies, covered_before.count(covered));
            covered_before.insert(covered);
        }
    }
}

// A frame drawn only where it changed keeps its record's pixels only under the surfaces it has
// still to come. A surface the frame before did not have, over a fill that changed colour, is
// drawn over what lies under it in this frame: every pixel as the plain drawing gives it.
TEST(SurfaceOverTheFrame, ASurfaceTheFrameBeforeDidNotHaveIsDrawnOverWhatLiesUnderIt) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, false);
    const Scene& scene = themed.scene();
    show_tracked(scene);
    // A fill that changes colour (the damage) with a small surface over its corner; the new
    // surface lies wholly over the fill, away from the small one.
    const auto body = [&](Frame& target, unsigned long fill, bool added) {
        XSetForeground(display, scene.gc, fill);
        fill_rectangle(target, scene.gc, 10, 10, 200, 140);
        if (added) {
            draw_rounded_surface(target, scene.gc, 60, 50, 150, 100, 10, Rgb{250, 250, 250},
                                 Rgb{180, 180, 180}, Rgb{60, 60, 60}, 1.0);
        }
        draw_rounded_surface(target, scene.gc, 190, 130, 240, 160, 6, Rgb{90, 120, 200}, Rgb{30, 40, 90},
                             Rgb{200, 200, 255}, 1.0);
    };
    const Pixmap want = XCreatePixmap(display, scene.window, kWidth, kHeight,
                                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    draw_frame_with(scene, true, [&] { draw_now(display, scene.window, [&](Frame& f) { body(f, 0x00A000, true); }); });
    XCopyArea(display, scene.window, want, scene.gc, 0, 0, kWidth, kHeight, 0, 0);

    draw_frame_off_screen(display, scene.window, kBackground, [&](Frame& t) { body(t, 0xA00000, false); });
    const std::size_t in_part = frame_connection(display).listing.damaged_frames;
    draw_frame_off_screen(display, scene.window, kBackground, [&](Frame& t) { body(t, 0x00A000, true); });
    EXPECT_EQ(frame_connection(display).listing.damaged_frames, in_part + 1) << "drawn in part";
    EXPECT_EQ(difference(display, want, scene.window), "");
    XFreePixmap(display, want);
}

// What a frame drawn in part adds next to a text that an earlier frame read back under the
// bottom of a surface's shadow. The surface changes too (another colour, as when the look's
// surfaces take another colour), so the damage takes in the whole of it: the places it must read
// back under it are then those read before, grown at one side, and what was read before no
// longer holds all of them.
struct GrownReadBackCase {
    const char* name;
    std::function<void(const Scene&, Frame& target)> added;
};

void PrintTo(const GrownReadBackCase& c, std::ostream* out) { *out << c.name; }

class DamagedFrameOverReadBack : public ::testing::TestWithParam<GrownReadBackCase> {};

// The earlier frame is drawn whole off screen, twice: its surface reads the text under its
// shadow back and keeps what it read, and the second reads nothing. The next frame is
// drawn in part; the window then holds every pixel as the plain drawing gives it.
TEST_P(DamagedFrameOverReadBack, ShowsThePlainFrame) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    const ThemedScene themed(display, true);
    const Scene& scene = themed.scene();
    ASSERT_NE(scene.font, nullptr);
    show_tracked(scene);
    const auto body = [&](Frame& target, bool added) {
        XSetForeground(display, scene.gc, 0xF0E0D0);
        // Under the bottom of the open list's shadow, as a panel's text lies under a drop-down.
        draw_string(target, scene.gc, scene.font, 80, 120, "gpu typical 42.0 C");
        if (added) GetParam().added(scene, target);
        const Rgb top = added ? Rgb{250, 240, 230} : Rgb{250, 250, 250};
        draw_rounded_surface(target, scene.gc, 60, 30, 260, 108, 10, top, Rgb{180, 180, 180}, Rgb{60, 60, 60},
                             1.0);
    };
    const Pixmap want = XCreatePixmap(display, scene.window, kWidth, kHeight,
                                      static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    draw_frame_with(scene, true, [&] { draw_now(display, scene.window, [&](Frame& f) { body(f, true); }); });
    XCopyArea(display, scene.window, want, scene.gc, 0, 0, kWidth, kHeight, 0, 0);

    const auto earlier = [&](Frame& target) { body(target, false); };
    const std::size_t read_backs = surface_transport().stats.read_backs;
    draw_frame_off_screen(display, scene.window, kBackground, earlier);
    ASSERT_GT(surface_transport().stats.read_backs, read_backs) << "the text under the shadow was read back";
    // Drawn whole once more (the window's back buffer at its first frame held no known frame to
    // compare with): the same frame reads nothing back.
    frame_connection(display).listing.held.exact = false;
    const std::size_t read_again = surface_transport().stats.read_backs;
    draw_frame_off_screen(display, scene.window, kBackground, earlier);
    ASSERT_EQ(surface_transport().stats.read_backs, read_again) << "the same frame again reads nothing back";

    const std::size_t in_part = frame_connection(display).listing.damaged_frames;
    draw_frame_off_screen(display, scene.window, kBackground, [&](Frame& target) { body(target, true); });
    ASSERT_EQ(frame_connection(display).listing.damaged_frames, in_part + 1) << "drawn in part";
    EXPECT_EQ(difference(display, want, scene.window), "");
    XFreePixmap(display, want);
}

// A line across the text's columns only, so that what must be read back grows at one side only.
void line_at(const Scene& s, Frame& target, int y, int width) {
    XSetForeground(s.display, s.gc, 0x40FF80);
    XSetLineAttributes(s.display, s.gc, width, LineSolid, CapButt, JoinMiter);
    draw_line(target, s.gc, 90, y, 150, y);
    XSetLineAttributes(s.display, s.gc, 0, LineSolid, CapButt, JoinMiter);
}

INSTANTIATE_TEST_SUITE_P(
    Added, DamagedFrameOverReadBack,
    ::testing::Values(GrownReadBackCase{"line_just_below_the_text", [](const Scene& s, Frame& t) { line_at(s, t, 126, 0); }},
                      GrownReadBackCase{"wide_line_just_below_the_text",
                                        [](const Scene& s, Frame& t) { line_at(s, t, 128, 3); }},
                      GrownReadBackCase{"line_through_the_text", [](const Scene& s, Frame& t) { line_at(s, t, 116, 0); }}),
    [](const ::testing::TestParamInfo<GrownReadBackCase>& info) { return std::string(info.param.name); });

std::string case_name(const ::testing::TestParamInfo<BackdropCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Backdrops, SurfaceOverTheFrame, ::testing::ValuesIn(kCases), case_name);

}  // namespace

}  // namespace calorix
