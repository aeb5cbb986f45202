// GtkScale without a server: construction, set_value, value_at and every branch of press, on
// the application's two sliders (interval 0.25 to 10 at 36, 312; threshold 50 to 100 at
// 36, 404; both 252 x 36).
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/widget_test_support.h"
#include "toolkit/shapes.h"
#include "toolkit/widgets/scale.h"

#include <cmath>
#include <vector>

namespace calorix {

namespace {

// Checks the slider's input arithmetic by calling its free functions directly and comparing the
// fields they leave behind. A test builds a scale with null X handles, may wire on_change into the
// fixture's log, then feeds it coordinates, buttons or values. A drag is replayed by handing
// value_at's result to set_value, so mapping, clamping and notification are exercised together as
// well as apart. Theme and rounded style are global state, so tests that need them set them before
// building the scale.
constexpr int kLeft = 36;
constexpr int kWidth = 252;
constexpr int kHeight = 36;
constexpr int kRight = kLeft + kWidth;   // 288
constexpr int kThresholdTop = 404;
constexpr int kThresholdBottom = kThresholdTop + kHeight;   // 440
constexpr int kThresholdMid = 422;

// The base class resets the theme state before and after each test, so a theme or rounded style
// chosen in one cannot change colours or corner hits in the next.
class ScalePress : public ThemeStateTest {
protected:
    // The range is set before the value because set_value clamps to the range in force at the
    // call. No callback is wired yet, so reaching 80 leaves the log empty.
    GtkScale threshold() {
        GtkScale scale(nullptr, 0, 0, nullptr, &toolkit_, kLeft, kThresholdTop, kWidth, kHeight);
        scale.minimum = 50.0;
        scale.maximum = 100.0;
        scale.step = 1.0;
        scale.show_value = false;
        set_value(scale, 80.0);
        return scale;
    }
    // The callback holds a reference to this very scale, so wire the object the test keeps: a copy
    // would go on reporting the original's value. It reads the value while firing, which shows
    // that the new value is stored before on_change runs.
    void wire(GtkScale& scale) {
        scale.on_change = [this, &scale] {
            log_.push_back("change");
            seen_.push_back(scale.value);
        };
    }
    ToolkitContext toolkit_;
    CallLog log_;
    std::vector<double> seen_;   // the value each on_change saw
};

TEST_F(ScalePress, FreshWidgetDefaults) {
    GtkScale scale(nullptr, 0, 0, nullptr, &toolkit_, kLeft, kThresholdTop, kWidth, kHeight);
    EXPECT_EQ(scale.class_name, "GtkScale");
    EXPECT_EQ(scale.right, kRight);
    EXPECT_EQ(scale.bottom, kThresholdBottom);
    EXPECT_FALSE(scale.vertical);
    EXPECT_EQ(scale.minimum, 0.0);
    EXPECT_EQ(scale.maximum, 100.0);
    EXPECT_EQ(scale.value, 40.0);
    EXPECT_EQ(scale.step, 1.0);
    EXPECT_TRUE(scale.show_value);
    EXPECT_FALSE(scale.dragging);
    EXPECT_EQ(scale.marks, (std::vector<double>{0.0, 50.0, 100.0}));
    EXPECT_FALSE(scale.range_shown);
    EXPECT_EQ(scale.range_low, 0.0);
    EXPECT_EQ(scale.range_high, 0.0);
    EXPECT_EQ(scale.inset, 12);
    EXPECT_EQ(scale.disabled_text_rgb, (Rgb{140, 140, 140}));
    EXPECT_EQ(scale.track_rgb, (Rgb{200, 200, 200}));
    EXPECT_EQ(scale.fill_rgb, (Rgb{70, 110, 180}));
    EXPECT_FALSE(scale.focused);
}

TEST_F(ScalePress, ThemeGivesTrackAndDisabledTextButNotFill) {
    // The theme has to be current before the scale is constructed, since the colours are checked
    // on the fresh widget with no later call to apply them.
    const Theme& theme = kThemes[7];
    select_current_theme(theme);
    GtkScale scale(nullptr, 0, 0, nullptr, &toolkit_, kLeft, kThresholdTop, kWidth, kHeight);
    EXPECT_EQ(scale.track_rgb, theme_slot_rgb(theme, kSlotSurface));
    EXPECT_EQ(scale.disabled_text_rgb, theme_slot_rgb(theme, kSlotOutline));
    EXPECT_EQ(scale.fill_rgb, (Rgb{70, 110, 180}));
}

TEST_F(ScalePress, SetValueClampsAndFiresOnlyOnChange) {
    GtkScale scale = threshold();
    wire(scale);
    // The slider already stands at 80, so setting it again must not notify.
    set_value(scale, 80.0);
    EXPECT_TRUE(log_.empty());
    set_value(scale, 250.0);
    EXPECT_EQ(scale.value, 100.0);
    set_value(scale, 100.5);   // clamps to the value it already has
    set_value(scale, -4.0);
    EXPECT_EQ(scale.value, 50.0);
    set_value(scale, 73.14159);   // not rounded to the step
    EXPECT_EQ(scale.value, 73.14159);
    set_value(scale, std::nan(""));   // ignored: the value stays inside the range
    EXPECT_EQ(scale.value, 73.14159);
    // Six calls leave three entries: the repeated 80, the 100.5 clamped onto 100 and the NaN
    // change nothing and so fire nothing.
    EXPECT_EQ(seen_, (std::vector<double>{100.0, 50.0, 73.14159}));
}

TEST_F(ScalePress, ValueAtMapsThePointerOntoTheTrack) {
    const GtkScale scale = threshold();
    struct Case {
        int x;
        double expected;
    };
    // Track from x = 48 over 228 pixels.
    const Case cases[] = {
        {162, 75.0},   // the middle of the track: t = 114 / 228 = 0.5
        {48, 50.0},    {0, 50.0},     {-100000, 50.0}, {105, 62.5},
        {276, 100.0},  {288, 100.0},  {5000, 100.0},
    };
    // For example, 105 lies 57 pixels into the track, 57 / 228 = 0.25, giving 50 + 0.25 * 50 =
    // 62.5. Positions beyond either end stop at 50 or 100.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(value_at(scale, c.x, kThresholdMid), c.expected) << c.x;
        EXPECT_DOUBLE_EQ(value_at(scale, c.x, -500), c.expected) << "y is ignored when horizontal";
    }
    EXPECT_EQ(scale.value, 80.0);   // pure

    // Vertical: minimum at the bottom; track from y = bottom - 12 up over 100 pixels.
    GtkScale column(nullptr, 0, 0, nullptr, nullptr, 400, 100, 40, 124);
    // The box ends at y = 224, so the track starts at 212 and is 124 - 2 * 12 = 100 pixels long. y
    // = 187 is 25 pixels up, hence 25; x plays no part, as 9999 shows.
    column.vertical = true;
    EXPECT_DOUBLE_EQ(value_at(column, 0, 212), 0.0);
    EXPECT_DOUBLE_EQ(value_at(column, 0, 187), 25.0);
    EXPECT_DOUBLE_EQ(value_at(column, 9999, 112), 100.0);
    EXPECT_DOUBLE_EQ(value_at(column, 0, 0), 100.0);
    EXPECT_DOUBLE_EQ(value_at(column, 0, 400), 0.0);
}

TEST_F(ScalePress, ValueAtOnDegenerateBoxesAndRanges) {
    // Narrower than the two insets: the track length counts as 1 pixel at left + inset.
    GtkScale narrow(nullptr, 0, 0, nullptr, nullptr, 100, 0, 20, 36);
    // The width less both insets is 20 - 24 = -4. With the length taken as 1, x = 112 is the start
    // of the track and 113 already its end, so nothing is divided by zero or a negative length.
    EXPECT_EQ(value_at(narrow, 112, 0), 0.0);
    EXPECT_EQ(value_at(narrow, 113, 0), 100.0);
    // An empty range always gives its one value.
    GtkScale empty = narrow;
    empty.minimum = 5.0;
    empty.maximum = 5.0;
    EXPECT_EQ(value_at(empty, 50, 0), 5.0);
    EXPECT_EQ(value_at(empty, 500, 0), 5.0);
}

// One press on a fresh slider at 80 and the state expected afterwards. The return value and the
// focus are separate: a press can be refused and still give focus.
struct PressCase {
    const char* name;
    int x;
    int y;
    int button;
    bool taken;
    double value_after;
    bool dragging_after;
    bool focused_after;
};

// The box includes its right and bottom edges: 288 and 440 hit, one pixel further misses. The
// wheel steps from the current value and ignores where the pointer is: x = 100 would map to about
// 61.4, yet the results are 81 and 79.
const PressCase kPressCases[] = {
    {"left press jumps to the pointer", 162, kThresholdMid, 1, true, 75.0, true, true},
    {"left press left of the track", kLeft, kThresholdMid, 1, true, 50.0, true, true},
    {"left press on the bottom-right edge", kRight, kThresholdBottom, 1, true, 100.0, true, true},
    {"wheel up", 100, kThresholdMid, 4, true, 81.0, false, true},
    {"wheel down", 100, kThresholdTop, 5, true, 79.0, false, true},
    {"right button refused but focused", 162, kThresholdMid, 3, false, 80.0, false, true},
    {"middle button refused but focused", 162, kThresholdMid, 2, false, 80.0, false, true},
    {"left of the box", kLeft - 1, kThresholdMid, 1, false, 80.0, false, false},
    {"right of the box", kRight + 1, kThresholdMid, 4, false, 80.0, false, false},
    {"above the box", 162, kThresholdTop - 1, 1, false, 80.0, false, false},
    {"below the box", 162, kThresholdBottom + 1, 1, false, 80.0, false, false},
};

TEST_F(ScalePress, Table) {
    for (const PressCase& c : kPressCases) {
        SCOPED_TRACE(c.name);
        // A new slider for each row keeps focus, dragging and value from carrying over; the log
        // belongs to the fixture and has to be emptied by hand.
        GtkScale scale = threshold();
        wire(scale);
        log_.clear();
        EXPECT_EQ(press(scale, c.x, c.y, c.button), c.taken);
        EXPECT_DOUBLE_EQ(scale.value, c.value_after);
        EXPECT_EQ(scale.dragging, c.dragging_after);
        EXPECT_EQ(scale.focused, c.focused_after);
        // A press that moves the value notifies exactly once, and one that leaves it at 80 not at
        // all.
        EXPECT_EQ(log_.size(), c.value_after != 80.0 ? 1u : 0u);
    }
}

TEST_F(ScalePress, WheelAtTheEndsIsTakenWithoutFiring) {
    GtkScale scale = threshold();
    wire(scale);
    set_value(scale, 100.0);
    log_.clear();
    EXPECT_TRUE(press(scale, 100, kThresholdMid, 4));
    EXPECT_EQ(scale.value, 100.0);
    set_value(scale, 50.0);
    // Moving from 100 to 50 has just logged a change, so the log is emptied before the press that
    // must add nothing.
    log_.clear();
    EXPECT_TRUE(press(scale, 100, kThresholdMid, 5));
    EXPECT_EQ(scale.value, 50.0);
    EXPECT_TRUE(log_.empty());

    // The interval slider steps by a quarter second.
    GtkScale interval(nullptr, 0, 0, nullptr, &toolkit_, kLeft, 312, kWidth, kHeight);
    interval.minimum = 0.25;
    interval.maximum = 10.0;
    interval.step = 0.25;
    set_value(interval, 1.0);
    EXPECT_TRUE(press(interval, 100, 330, 4));
    // Quarters are exact in binary, so plain equality holds here.
    EXPECT_EQ(interval.value, 1.25);
    set_value(interval, 0.25);
    EXPECT_TRUE(press(interval, 100, 330, 5));
    EXPECT_EQ(interval.value, 0.25);
}

TEST_F(ScalePress, DragThroughValueAtLikeTheOwner) {
    GtkScale scale = threshold();
    wire(scale);
    ASSERT_TRUE(press(scale, 162, kThresholdMid, 1));
    ASSERT_TRUE(scale.dragging);
    // Motion while dragging, as the event loop feeds it: beyond the left end gives the minimum,
    // an odd pixel a value off the step.
    for (int x : {-40, 49, 49, 300}) set_value(scale, value_at(scale, x, 0));
    // The press gives 75, -40 gives 50, 49 is one pixel into the track and gives about 50.22, its
    // repeat fires nothing, and 300 stops at 100. The vector compares doubles exactly, so the
    // expected value is written as a formula, not as a rounded decimal.
    EXPECT_EQ(seen_, (std::vector<double>{75.0, 50.0, 50.0 + 50.0 * (1.0 / 228.0), 100.0}));
    EXPECT_TRUE(scale.dragging);   // only the owner clears it
}

TEST_F(ScalePress, HiddenOrDisabledRefuses) {
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "disabled");
        GtkScale scale = threshold();
        wire(scale);
        (hide ? scale.visible : scale.enabled) = false;
        // Button 3 is included because an enabled slider refuses it but still takes focus; here
        // even the focus must stay away.
        for (int button : {1, 3, 4}) EXPECT_FALSE(press(scale, 162, kThresholdMid, button));
        EXPECT_EQ(scale.value, 80.0);
        EXPECT_FALSE(scale.dragging);
        EXPECT_FALSE(scale.focused);   // refused before focusing
        EXPECT_TRUE(log_.empty());
    }
}

TEST_F(ScalePress, RoundedCornerIsOutside) {
    apply_rounded_style(&kThemes[0]);
    ASSERT_TRUE(rounded_style_active());
    // With radius 8 the corner's circle is centred 8 pixels in from both edges. The corner pixel
    // is about 11.3 away and falls outside; the point 3 pixels in is about 7.1 away and falls
    // inside.
    ASSERT_EQ(corner_radius(kWidth, kHeight, 0), 8);
    GtkScale scale = threshold();
    wire(scale);
    for (int button : {1, 4}) {
        EXPECT_FALSE(press(scale, kLeft, kThresholdTop, button));
        EXPECT_FALSE(press(scale, kRight - 1, kThresholdBottom - 1, button));
    }
    EXPECT_FALSE(scale.dragging);
    EXPECT_FALSE(scale.focused);
    EXPECT_TRUE(log_.empty());
    // Inside the corner's quarter circle the press is taken.
    EXPECT_TRUE(press(scale, kLeft + 3, kThresholdTop + 3, 1));
    EXPECT_TRUE(scale.dragging);
    // x = 39 is inside the box but left of the track's start at 48, so the value is the minimum.
    EXPECT_EQ(scale.value, 50.0);
}

TEST_F(ScalePress, ValueText) {
    GtkScale scale(nullptr, 0, 0, nullptr, nullptr, 0, 0, 100, 40);
    struct Case {
        double step;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {1.0, 79.5, "80"}, {1.0, 79.49, "79"}, {1.0, 40.0, "40"}, {5.0, 0.2, "0"},
        {0.25, 2.5, "2.5"}, {0.25, 3.14159, "3.1"}, {0.5, 10.0, "10.0"},
    };
    // The step selects the format: 1 and 5 print whole numbers, 0.25 and 0.5 one decimal, even for
    // 10.0.
    for (const Case& c : cases) {
        scale.step = c.step;
        scale.value = c.value;
        EXPECT_EQ(value_text(scale), c.expected) << c.value;
    }
    // Far beyond int the whole number is still printed, within the text's 31 characters.
    scale.step = 1.0;
    // Written straight to the field, because set_value would clamp it to 100. In full the number
    // has 301 digits.
    scale.value = 1e300;
    EXPECT_EQ(value_text(scale).size(), 31u);
}

}  // namespace

}  // namespace calorix
