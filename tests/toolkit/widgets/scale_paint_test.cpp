// GtkScale painted on Xvfb with the application's two sliders (252 x 36 at 36, 312 and at
// 36, 404) and a vertical one, pixels read back where the drawing steps put them.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/widget_paint_support.h"
#include "toolkit/widgets/scale.h"

#include <utility>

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
    // Ticks at the default marks: 50 at the track's start, 100 at its end, 0 off to the left
    // (x = -180) and so not in the window at all.
    for (int x : {48, 276}) {
        EXPECT_EQ(pixel(x, kCy + 1), hex(kStyleOutline)) << x;
        EXPECT_EQ(pixel(x, kCy + 5), hex(kStyleOutline)) << x;
        EXPECT_EQ(pixel(x, kCy), kWindowBackground) << x;
    }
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
    // Ticks from cx + 5 to cx + 10 at y = py(0), py(50), py(100).
    for (int y : {212, 162, 112}) {
        EXPECT_EQ(pixel(425, y), hex(kStyleOutline)) << y;
        EXPECT_EQ(pixel(429, y), hex(kStyleOutline)) << y;
        EXPECT_EQ(pixel(424, y), kWindowBackground) << y;
    }
    // Knob over (409, 165)-(432, 179).
    EXPECT_EQ(pixel(420, 172), hex(kStyleSurface));
    EXPECT_EQ(pixel(409, 172), hex(kStyleOutline));
    EXPECT_EQ(pixel(432, 172), hex(kStyleOutline));
    EXPECT_EQ(pixel(420, 165), hex(kStyleOutline));
    EXPECT_EQ(pixel(420, 179), hex(kStyleOutline));
    EXPECT_EQ(pixel(420, 163), hex(kTrack));
    EXPECT_EQ(pixel(420, 181), hex(kFill));
}

TEST_F(ScalePaint, MarksOutsideTheRangeAreNotClamped) {
    register_known_style();
    // Far enough right that marks below the minimum land inside the window: track from x = 412
    // over 228 pixels, cy = 218, range 50 to 100.
    GtkScale scale(display_, screen_, window_, gc_, &toolkit_, 400, 200, 252, 36);
    scale.minimum = 50.0;
    scale.maximum = 100.0;
    set_value(scale, 80.0);   // knob over x 541..555
    scale.show_value = false;
    scale.marks = {0.0, 40.1, 49.9, 120.0};
    paint(scale);

    struct Case {
        double mark;
        int x;          // 412 + trunc(fraction * 228)
        int not_at;     // where flooring instead of truncating, or clamping, would put it
    };
    const Case cases[] = {
        {0.0, 184, 183},     // fraction -1: a whole track length left of the start
        {40.1, 367, 366},    // -45.144 truncates toward zero to -45
        {49.9, 412, 411},    // -0.456 truncates to 0, onto the track's start
        {120.0, 731, 640},   // fraction 1.4, past the track's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        EXPECT_EQ(pixel(c.x, 219), hex(kStyleOutline));
        EXPECT_EQ(pixel(c.x, 224), hex(kStyleOutline));
        EXPECT_EQ(pixel(c.not_at, 221), kWindowBackground);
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
