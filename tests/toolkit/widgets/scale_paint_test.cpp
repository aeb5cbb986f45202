// GtkScale painted on Xvfb with the application's two sliders (252 x 36 at 36, 312 and at
// 36, 404) and a vertical one, pixels read back where the drawing steps put them.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/widget_paint_support.h"
#include "toolkit/widgets/scale.h"

#include <utility>
#include <vector>

namespace calorix {

namespace {

constexpr int kLeft = 36;
constexpr int kRight = 288;
constexpr int kTop = 404;
constexpr int kBottom = 440;
constexpr int kCy = 422;
constexpr int kTrackY = kCy - 6;   // rows 416..420
constexpr int kKnobX = 184;        // 48 + trunc(0.6 * 228) for the value 80
constexpr Rgb kTrack{190, 190, 190};
constexpr Rgb kFill{70, 110, 180};

class ScalePaint : public WidgetPaintTest {
protected:
    // threshold_slider as the application sets it up.
    GtkScale threshold() {
        GtkScale scale(display_, screen_, window_, gc_, &toolkit_, kLeft, kTop, 252, 36);
        scale.minimum = 50.0;
        scale.maximum = 100.0;
        scale.step = 1.0;
        set_value(scale, 80.0);
        scale.show_value = false;
        scale.track_rgb = kTrack;
        scale.disabled_text_rgb = kDisabledText;
        return scale;
    }
};

TEST_F(ScalePaint, HorizontalTrackFillTicksAndKnob) {
    register_known_style();
    GtkScale scale = threshold();
    paint(scale);

    // Track (48, 416) 228 x 5; filled from its start up to the knob.
    EXPECT_EQ(pixel(48, kTrackY), hex(kFill));
    EXPECT_EQ(pixel(100, kTrackY + 4), hex(kFill));
    EXPECT_EQ(pixel(kKnobX - 8, kTrackY + 2), hex(kFill));
    EXPECT_EQ(pixel(kKnobX + 8, kTrackY + 2), hex(kTrack));
    EXPECT_EQ(pixel(275, kTrackY + 2), hex(kTrack));
    EXPECT_EQ(pixel(276, kTrackY + 2), kWindowBackground);
    EXPECT_EQ(pixel(47, kTrackY + 2), kWindowBackground);
    EXPECT_EQ(pixel(100, kTrackY - 1), kWindowBackground);
    EXPECT_EQ(pixel(100, kTrackY + 5), kWindowBackground);
    // Ticks at the default marks within the range: 50 at the track's start, 100 on its last
    // pixel (px gives 276, one past it); 0 lies outside the range and has none.
    for (int x : {48, 275}) {
        EXPECT_EQ(pixel(x, kCy + 1), hex(kStyleOutline)) << x;
        EXPECT_EQ(pixel(x, kCy + 5), hex(kStyleOutline)) << x;
        EXPECT_EQ(pixel(x, kCy), kWindowBackground) << x;
    }
    EXPECT_EQ(pixel(276, kCy + 1), kWindowBackground);
    EXPECT_EQ(count_colour(0, kCy + 1, 47, kCy + 6, kStyleOutline), 0);
    // The knob over (177, 407)-(191, 430), flat with corners of radius 5.
    EXPECT_EQ(pixel(kKnobX, kCy - 4), hex(kStyleSurface));
    EXPECT_EQ(pixel(kKnobX, 407), hex(kStyleOutline));
    EXPECT_EQ(pixel(kKnobX, 430), hex(kStyleOutline));
    EXPECT_EQ(pixel(177, kCy - 4), hex(kStyleOutline));
    EXPECT_EQ(pixel(191, kCy - 4), hex(kStyleOutline));
    EXPECT_EQ(pixel(kKnobX, 406), kWindowBackground);
    EXPECT_EQ(pixel(177, 407), kWindowBackground);   // the rounded corner leaves the box's corner
    EXPECT_EQ(pixel(176, kTrackY + 2), hex(kFill));
    EXPECT_EQ(pixel(192, kTrackY + 2), hex(kTrack));
    // No focus rectangle before the slider is pressed, no value text.
    EXPECT_EQ(pixel(100, kTop + 1), kWindowBackground);
    EXPECT_EQ(count_colour(kKnobX - 24, 431, kKnobX + 24, kBottom, kStyleText), 0);
}

TEST_F(ScalePaint, FocusRectangleRangeAndValueText) {
    register_known_style();
    GtkScale scale = threshold();
    scale.focused = true;
    scale.range_shown = true;
    scale.range_low = 60.0;    // trunc(0.2 * 228) = 45
    scale.range_high = 70.0;   // trunc(0.4 * 228) = 91
    scale.show_value = true;
    paint(scale);

    for (auto [x, y] : {std::pair{100, kTop + 1}, {kLeft + 1, 430}, {kRight - 1, 430}, {100, kBottom - 1}}) {
        EXPECT_EQ(pixel(x, y), hex(kStyleOutline)) << x << "," << y;
    }
    EXPECT_EQ(pixel(100, kTop), kWindowBackground);
    EXPECT_EQ(pixel(kLeft, 430), kWindowBackground);
    // The range (93, 416) 46 x 5 in the outline colour, over the filled part.
    EXPECT_EQ(pixel(93, kTrackY + 2), hex(kStyleOutline));
    EXPECT_EQ(pixel(138, kTrackY + 2), hex(kStyleOutline));
    EXPECT_EQ(pixel(92, kTrackY + 2), hex(kFill));
    EXPECT_EQ(pixel(139, kTrackY + 2), hex(kFill));
    // "80" centred under the knob, in (160, 430)-(208, 440).
    EXPECT_GT(count_colour(kKnobX - 24, 431, kKnobX + 24, kBottom - 2, kStyleText), 5);
    EXPECT_EQ(count_colour(kLeft + 2, 431, kKnobX - 25, kBottom - 2, kStyleText), 0);
}

TEST_F(ScalePaint, DisabledValueTextInItsColour) {
    register_known_style();
    GtkScale scale = threshold();
    scale.show_value = true;
    scale.enabled = false;
    paint(scale);
    EXPECT_GT(count_colour(kKnobX - 24, 431, kKnobX + 24, kBottom - 2, kDisabledText), 5);
    EXPECT_EQ(count_colour(kLeft, kTop, kRight, kBottom, kStyleText), 0);
}

TEST_F(ScalePaint, IntervalSliderKnobFollowsItsValue) {
    register_known_style();
    GtkScale interval(display_, screen_, window_, gc_, &toolkit_, kLeft, 312, 252, 36);
    interval.minimum = 0.25;
    interval.maximum = 10.0;
    interval.step = 0.25;
    interval.show_value = false;
    set_value(interval, 1.0);
    paint(interval);
    // Kx = 48 + trunc(0.75 / 9.75 * 228) = 65, cy = 330.
    EXPECT_EQ(pixel(65, 326), hex(kStyleSurface));
    EXPECT_EQ(pixel(58, 326), hex(kStyleOutline));
    EXPECT_EQ(pixel(72, 326), hex(kStyleOutline));
    EXPECT_EQ(pixel(57, 326), hex(kFill));
    EXPECT_EQ(pixel(73, 326), hex(Rgb{200, 200, 200}));   // the track's colour without a theme
}

TEST_F(ScalePaint, Vertical) {
    register_known_style();
    GtkScale scale(display_, screen_, window_, gc_, &toolkit_, 400, 100, 40, 124);
    scale.vertical = true;
    scale.show_value = false;
    scale.track_rgb = kTrack;
    paint(scale);   // value 40 of 0..100 on a track of 100 pixels from y = 212 up

    // Track (418, 112) 5 x 100 around cx = 420; filled from Ky = 172 down to the track's end.
    EXPECT_EQ(pixel(418, 130), hex(kTrack));
    EXPECT_EQ(pixel(422, 112), hex(kTrack));
    EXPECT_EQ(pixel(420, 111), kWindowBackground);
    EXPECT_EQ(pixel(417, 130), kWindowBackground);
    EXPECT_EQ(pixel(423, 130), kWindowBackground);
    EXPECT_EQ(pixel(420, 200), hex(kFill));
    EXPECT_EQ(pixel(420, 211), hex(kFill));
    EXPECT_EQ(pixel(420, 212), kWindowBackground);
    // Ticks from cx + 5 to cx + 10 at y = py(50), py(100) and, for 0, the track's last row 211
    // (py(0) = 212 lies one below it).
    for (int y : {211, 162, 112}) {
        EXPECT_EQ(pixel(425, y), hex(kStyleOutline)) << y;
        EXPECT_EQ(pixel(429, y), hex(kStyleOutline)) << y;
        EXPECT_EQ(pixel(424, y), kWindowBackground) << y;
    }
    EXPECT_EQ(pixel(425, 212), kWindowBackground);
    // Knob over (409, 165)-(432, 179).
    EXPECT_EQ(pixel(420, 172), hex(kStyleSurface));
    EXPECT_EQ(pixel(409, 172), hex(kStyleOutline));
    EXPECT_EQ(pixel(432, 172), hex(kStyleOutline));
    EXPECT_EQ(pixel(420, 165), hex(kStyleOutline));
    EXPECT_EQ(pixel(420, 179), hex(kStyleOutline));
    EXPECT_EQ(pixel(420, 163), hex(kTrack));
    EXPECT_EQ(pixel(420, 181), hex(kFill));
}

TEST_F(ScalePaint, OnlyMarksWithinTheRangeAreDrawn) {
    register_known_style();
    // Far enough right that marks below the minimum would land inside the window: track from
    // x = 412 over 228 pixels (412..639), cy = 218, range 50 to 100.
    struct Case {
        const char* what;
        std::vector<double> marks;
        std::vector<int> ticks;   // the columns with a tick, in the rows 219..223
    };
    const Case cases[] = {
        // A track length left (184), 45 pixels left (367), a fraction of a pixel left (would
        // truncate onto 412), within (526), a fraction of a pixel right (640), 91 pixels right.
        {"outside the range but one", {0.0, 40.1, 49.9, 75.0, 100.1, 120.0}, {526}},
        // px gives 640 for the maximum, one past the track: its tick stands on the last pixel.
        {"the ends and the middle", {50.0, 75.0, 100.0}, {412, 526, 639}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_window();
        GtkScale scale(display_, screen_, window_, gc_, &toolkit_, 400, 200, 252, 36);
        scale.minimum = 50.0;
        scale.maximum = 100.0;
        set_value(scale, 62.5);   // knob over x 462..476
        scale.show_value = false;
        scale.marks = c.marks;
        // At line width 1, as the frame draws, a tick's line leaves out its last point: 5 pixels.
        XSetLineAttributes(display_, gc_, 1, LineSolid, CapButt, JoinMiter);
        paint(scale);
        for (int x : c.ticks) {
            EXPECT_EQ(pixel(x, 219), hex(kStyleOutline)) << x;
            EXPECT_EQ(pixel(x, 223), hex(kStyleOutline)) << x;
        }
        // Nothing else in the tick rows but the knob.
        EXPECT_EQ(count_colour(0, 219, 461, 224, kStyleOutline) + count_colour(477, 219, 799, 224, kStyleOutline),
                  static_cast<int>(c.ticks.size()) * 5);
        for (int x : {184, 367, 411, 640, 731}) EXPECT_EQ(pixel(x, 221), kWindowBackground) << x;
    }
}

TEST_F(ScalePaint, VerticalMarksOnlyWithinTheRange) {
    register_known_style();
    // Track from y = 112 down to 211 around cx = 420, range 0 to 100; knob over y 165..179.
    struct Case {
        const char* what;
        std::vector<double> marks;
        std::vector<int> ticks;   // the rows with a tick, in the columns 425..429
    };
    const Case cases[] = {
        {"outside the range but one", {-10.0, 25.0, 110.0}, {187}},   // -10 would be at 222, 110 at 102
        // py gives 212 for the minimum, one below the track: its tick stands on the last row.
        {"the ends and the middle", {0.0, 25.0, 100.0}, {211, 187, 112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_window();
        GtkScale scale(display_, screen_, window_, gc_, &toolkit_, 400, 100, 40, 124);
        scale.vertical = true;
        scale.show_value = false;
        scale.marks = c.marks;
        XSetLineAttributes(display_, gc_, 1, LineSolid, CapButt, JoinMiter);
        paint(scale);
        for (int y : c.ticks) EXPECT_EQ(pixel(427, y), hex(kStyleOutline)) << y;
        for (int y : {222, 212, 102}) EXPECT_EQ(pixel(427, y), kWindowBackground) << y;
        EXPECT_EQ(count_colour(425, 0, 430, 164, kStyleOutline) + count_colour(425, 180, 430, 599, kStyleOutline),
                  static_cast<int>(c.ticks.size()) * 5);
    }
}

TEST_F(ScalePaint, VerticalRangeAndValueText) {
    register_known_style();
    GtkScale scale(display_, screen_, window_, gc_, &toolkit_, 400, 100, 80, 124);
    scale.vertical = true;
    scale.track_rgb = kTrack;
    scale.range_shown = true;
    scale.range_low = 20.0;    // lo = 20 on the 100-pixel track
    scale.range_high = 30.0;   // hi = 30
    paint(scale);              // value 40: Ky = 172, cx = 440, knob over (429, 165)-(452, 179)

    // The range (438, 212 - 30) 5 x 10, over the filled part that runs from Ky down to 211.
    EXPECT_EQ(pixel(438, 182), hex(kStyleOutline));
    EXPECT_EQ(pixel(442, 191), hex(kStyleOutline));
    EXPECT_EQ(pixel(440, 181), hex(kFill));
    EXPECT_EQ(pixel(440, 192), hex(kFill));
    // "40" centred in (cx + 12, Ky - 10)-(right, Ky + 10), right of the knob; nowhere else.
    EXPECT_GT(count_colour(453, 162, 479, 182, kStyleText), 5);
    EXPECT_EQ(count_colour(400, 100, 452, 224, kStyleText), 0);
    EXPECT_EQ(count_colour(453, 100, 480, 161, kStyleText), 0);
    EXPECT_EQ(count_colour(453, 183, 480, 224, kStyleText), 0);
}

TEST_F(ScalePaint, ThemedKnobIsRounded) {
    const Theme& theme = kThemes[0];
    select_current_theme(theme);
    apply_rounded_style(&theme);
    ASSERT_TRUE(rounded_style_active());
    install_default_style(toolkit_, font_);
    GtkScale scale = threshold();
    scale.track_rgb = theme_slot_rgb(theme, kSlotSurface);
    paint(scale);

    // Flat parts keep their colours; down the knob's middle column (23 rows from y = 407) the
    // surface runs from lighter to darker: row y is top + (bottom - top) * y / 22.
    const Rgb surface{22, 27, 34};
    ASSERT_EQ(theme_slot_rgb(theme, kSlotSurface), surface);
    EXPECT_EQ(pixel(100, kTrackY + 2), hex(kFill));
    EXPECT_EQ(pixel(250, kTrackY + 2), hex(surface));
    // Worked out by hand: the top is the surface 7 % of the way to white, 22 + 233 * 0.07 = 38.31
    // and so on: (38, 43, 49); the bottom 5 % of the way to black, 22 * 0.95 = 20.9: (21, 26, 32).
    // Each channel then falls by 17 over 22 rows: row 3 by 2.32, row 11 by 8.5 (29.5 and the
    // like, halves rounded up), row 19 by 14.68. The knob's middle column is its interior, so
    // the row colour arrives exactly.
    struct Row {
        int y;
        Rgb want;
    };
    for (const Row& row : {Row{3, {36, 41, 47}}, Row{11, {30, 35, 41}}, Row{19, {23, 28, 34}}}) {
        EXPECT_EQ(pixel(kKnobX, 407 + row.y), hex(row.want)) << "row " << row.y;
    }
    EXPECT_NE(pixel(kKnobX, 410), pixel(kKnobX, 426));
}

TEST_F(ScalePaint, PaintEndsWithAFlush) {
    register_known_style();
    DisplayHolder other(XOpenDisplay(test_xvfb().display_name.c_str()));
    ASSERT_NE(other.get(), nullptr);
    GtkScale scale = threshold();
    scale.focused = true;
    paint(scale);
    EXPECT_TRUE(pixel_reaches(other.get(), window_, 100, kTop + 1, hex(kStyleOutline)));
}

}  // namespace

}  // namespace calorix
