// Real input through the X server (XTest, by xdotool) reaching the controls.
#include "tests/e2e/session.h"

#include <X11/Xutil.h>

namespace {

using InputTest = EndToEnd;

// Knob centres: track start + trunc(fraction * 228).
constexpr int kIntervalKnobAt1 = 65;      // 1 s of 0.25..10
constexpr int kIntervalKnobAtMax = 276;   // 10 s
constexpr int kThresholdKnobAt80 = 184;
constexpr int kThresholdKnobAt81 = 189;
constexpr int kThresholdKnobAt79 = 180;
constexpr int kThresholdKnobAt75 = 162;
constexpr int kThresholdKnobAt50 = 48;

// The layout drop-down: its arrow button and the middle of row `row` of its open list.
constexpr int kLayoutArrowX = 278;
constexpr int kLayoutArrowY = 224;
constexpr int layout_row_y(int row) { return 242 + 3 + row * 18 + 9; }

TEST_F(InputTest, PickerOpensOnAClickAndARowTicksASensor) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_EQ(probe.pixel(picker_check_x(), picker_check_y(0)), kSurface) << "the list starts closed";
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(4), kAccent, 5.0))
        << "five rows, one per sensor";

    // Row 4 is the Other sensor, unticked by the default filter: a fourth card appears for it.
    ASSERT_EQ(probe.pixel(card_x(3) + 23, 115), kWhitePixel);
    ASSERT_TRUE(click_at(probe, kPickerBoxX, picker_row_y(4)));
    unsigned long swatch = 0;
    EXPECT_TRUE(wait_for_pixel_colour(probe, card_x(3) + 23, 115, kSensorColours[4], 5.0, &swatch))
        << std::hex << swatch;
    EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0))
        << "the list stays open";

    // Unticking the GPU (row 0) moves every card one place to the left.
    ASSERT_TRUE(click_at(probe, kPickerBoxX, picker_row_y(0)));
    EXPECT_TRUE(wait_for_pixel_colour(probe, card_x(0) + 23, 115, kSensorColours[1], 5.0));
    EXPECT_EQ(probe.pixel(card_x(3) + 23, 115), kWhitePixel);

    // A click on the box closes the list again.
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kSurface, 5.0));
}

// Stacked, 3 panels: row height 127, so the second panel's separator runs along y 381. Grid, 3
// panels: 2 columns of 392, so a separator runs down x 750. Overlay: the legend's first square
// sits at (358, 608).
bool shows_stacked(const WindowProbe& probe) { return probe.pixel(700, 381) == kBorder; }
bool shows_grid(const WindowProbe& probe) { return probe.pixel(750, 350) == kBorder; }
bool shows_overlay(const WindowProbe& probe) { return probe.pixel(362, 612) == kSensorColours[0]; }

TEST_F(InputTest, EachLayoutCanBeChosenFromTheLayoutDropDown) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_TRUE(shows_stacked(probe));
    EXPECT_FALSE(shows_grid(probe));
    EXPECT_FALSE(shows_overlay(probe));

    struct Choice {
        int row;
        bool (*shows)(const WindowProbe&);
        const char* name;
    };
    const Choice choices[] = {{1, shows_grid, "grid"}, {2, shows_overlay, "overlay"}, {0, shows_stacked, "stacked"}};
    int selected = 0;
    for (const Choice& choice : choices) {
        ASSERT_TRUE(click_at(probe, kLayoutArrowX, kLayoutArrowY));
        // The open list shows the selected row highlighted.
        ASSERT_TRUE(wait_for_pixel_colour(probe, 270, layout_row_y(selected), kHighlight, 5.0)) << choice.name;
        ASSERT_TRUE(click_at(probe, 150, layout_row_y(choice.row)));
        EXPECT_TRUE(wait_until([&] { return choice.shows(probe); }, 5.0)) << choice.name;
        int shown = int(shows_stacked(probe)) + int(shows_grid(probe)) + int(shows_overlay(probe));
        EXPECT_EQ(shown, 1) << choice.name;
        selected = choice.row;
    }
}

TEST_F(InputTest, APanelsGraphStyleCanBeChanged) {
    // One sample so far, so a bar spans the right half of each plot; "Line" draws no bar.
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    // First panel: plot (398, 306) 726 x 63; its drop-down at (984, 258) 150 x 26.
    constexpr int kBarX = 1100;
    constexpr int kBarY = 365;
    ASSERT_EQ(probe.pixel(kBarX, kBarY), kSensorColours[0]) << "Bars + line is the default style";
    ASSERT_TRUE(click_at(probe, 1124, 271));                        // the drop-down's arrow
    ASSERT_TRUE(wait_for_pixel_colour(probe, 1120, 284 + 3 + 2 * 18 + 9, kHighlight, 5.0));   // "Bars + line"
    ASSERT_TRUE(click_at(probe, 1050, 284 + 3 + 9));                // row 0, "Line"
    EXPECT_TRUE(wait_for_pixel_colour(probe, kBarX, kBarY, kSurface, 5.0));
    // The other panels keep their style: the third panel's bar is still there.
    EXPECT_TRUE(wait_for_pixel_colour(probe, kBarX, 254 + 254 + 110, kSensorColours[3], 5.0));
}

TEST_F(InputTest, DraggingTheIntervalSliderToItsRightEnd) {
    launch({"--interval", "1"});
    const WindowProbe& probe = session.probe;
    ASSERT_EQ(knob_centre(probe, kIntervalCentreY), kIntervalKnobAt1);
    ASSERT_TRUE(move_to(probe, kIntervalKnobAt1, kIntervalCentreY));
    ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
    ASSERT_TRUE(move_to(probe, 200, kIntervalCentreY));
    ASSERT_TRUE(move_to(probe, 300, kIntervalCentreY + 20));   // beyond the end: the maximum
    ASSERT_EQ(run_xdotool({"mouseup", "1"}).status, 0);
    EXPECT_EQ(wait_for_knob(probe, kIntervalCentreY, kIntervalKnobAtMax, 5.0), kIntervalKnobAtMax);
}

TEST_F(InputTest, DraggingTheThresholdSliderRecoloursTheCards) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    // Card 2 shows the motherboard sensor at 65 C: below 80, at or above 50.
    ASSERT_FALSE(card_value_alerting(probe, 2));
    ASSERT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt80);
    ASSERT_TRUE(move_to(probe, kThresholdKnobAt80, kThresholdCentreY));
    ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
    ASSERT_TRUE(move_to(probe, 20, kThresholdCentreY));
    ASSERT_EQ(run_xdotool({"mouseup", "1"}).status, 0);
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt50, 5.0), kThresholdKnobAt50);
    EXPECT_TRUE(wait_until([&] { return card_value_alerting(probe, 2); }, 5.0));
    EXPECT_TRUE(card_value_alerting(probe, 1)) << "50 C is at the threshold of 50";
    EXPECT_FALSE(card_value_alerting(probe, 0)) << "45 C stays below it";
}

TEST_F(InputTest, TheWheelMovesASliderByOneStep) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt80);
    ASSERT_TRUE(click_at(probe, 100, kThresholdCentreY, 4));   // wheel up: 81
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt81, 5.0), kThresholdKnobAt81);
    ASSERT_TRUE(click_at(probe, 100, kThresholdCentreY, 5));   // wheel down twice: 79
    ASSERT_TRUE(click_at(probe, 100, kThresholdCentreY, 5));
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt79, 5.0), kThresholdKnobAt79);
    // No drag started: moving the pointer along the slider leaves the knob alone.
    ASSERT_TRUE(move_to(probe, 250, kThresholdCentreY));
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt79);
}

TEST_F(InputTest, ReleasingAnotherButtonDoesNotEndADrag) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_TRUE(move_to(probe, kThresholdKnobAt80, kThresholdCentreY));
    ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
    ASSERT_EQ(run_xdotool({"click", "3"}).status, 0);   // press and release of the right button
    ASSERT_TRUE(move_to(probe, kThresholdKnobAt75, kThresholdCentreY + 10));
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt75, 5.0), kThresholdKnobAt75)
        << "the drag ended with the right button";
    ASSERT_EQ(run_xdotool({"mouseup", "1"}).status, 0);
    // After the left button's release the pointer no longer moves the knob.
    ASSERT_TRUE(move_to(probe, 260, kThresholdCentreY));
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt75);
}

TEST_F(InputTest, APressOnTheBackgroundRedrawsNothing) {
    // In the dirty render mode an exposure repaints only its own rectangle from the snapshot, so
    // it can mark how far the program has got through its events without a redraw of its own.
    launch({"--interval", "10", "--render-mode", "dirty"});
    const WindowProbe& probe = session.probe;
    Display* display = session.display;
    constexpr unsigned long kMarker = 0x123456;
    GC gc = XCreateGC(display, session.window, 0, nullptr);
    XSetForeground(display, gc, kMarker);
    auto paint_marker = [&](int x, int y) { XFillRectangle(display, session.window, gc, x, y, 6, 6); };
    auto expose = [&](int x, int y, int width, int height) {
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.window = session.window;
        event.xexpose.x = x;
        event.xexpose.y = y;
        event.xexpose.width = width;
        event.xexpose.height = height;
        XSendEvent(display, session.window, False, ExposureMask, &event);
        XSync(display, False);
    };

    // First make sure an exposure is served from the snapshot at all (the first Expose after the
    // window was mapped asked for snapshots; every frame since then keeps one).
    paint_marker(1166, 720);
    XSync(display, False);
    ASSERT_EQ(probe.pixel(1168, 722), kMarker);
    expose(1160, 715, 20, 15);
    ASSERT_TRUE(wait_for_pixel_colour(probe, 1168, 722, kWhitePixel, 5.0)) << "exposures are not repaired";

    // Now: a marker that only a full redraw would wipe, a press on the empty background, and an
    // exposure after it that repairs a second marker.
    paint_marker(1166, 690);
    paint_marker(1166, 720);
    XSync(display, False);
    ASSERT_TRUE(click_at(probe, 1170, 740));
    expose(1160, 715, 20, 15);
    ASSERT_TRUE(wait_for_pixel_colour(probe, 1168, 722, kWhitePixel, 5.0));
    EXPECT_EQ(probe.pixel(1168, 692), kMarker) << "the press on the background redrew the window";

    // A press that a control takes does redraw (the marker goes).
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    EXPECT_TRUE(wait_for_pixel_colour(probe, 1168, 692, kWhitePixel, 5.0));
    XFreeGC(display, gc);
}

}  // namespace
