// The interval slider's ticks as the window shows them: every tick pixel lies over the slider's
// track, and the two ends of its range (0.25 s and 10 s) have one each. Flat and themed.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include <string>

namespace calorix {

namespace {

// The interval slider (36, 312) 252 x 36: centre row 330, the track in rows 324..328 from x = 48,
// 228 pixels (48..275), the ticks in rows 331..335 (a line to row 336 at the frame's line width
// of 1, which leaves out its last point). At 1 s its knob spans x 58..72.
constexpr int kTrackRow = 326;
constexpr int kTickTop = 331;
constexpr int kTickRows = 5;
constexpr int kTrackFirst = 48;
constexpr int kTrackLast = 275;
constexpr int kKnobFirst = 58;
constexpr int kKnobLast = 72;
// The control column's inside, where the track's row holds nothing but the slider.
constexpr int kColumnFirst = 21;
constexpr int kColumnLast = 319;

class IntervalSliderTicks : public ::testing::TestWithParam<int> {};

TEST_P(IntervalSliderTicks, LieOnTheTrackAtBothEnds) {
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), GetParam());
    w.interval = 1.0;
    // No panels: the rows of the ticks hold nothing else across the whole window.
    w.build(numbered_sensors(3), {false, false, false});
    w.draw();

    Capture capture(w.display, w.window, Rect{0, kTrackRow, kWindowWidth, kTickTop + kTickRows + 1 - kTrackRow});
    ASSERT_TRUE(capture.ok());
    // The track as drawn: its filled part and the rest, left of and right of the knob.
    const unsigned long fill = packed(w.interval_slider.fill_rgb);
    const unsigned long track = packed(w.interval_slider.track_rgb);
    int first = kWindowWidth;
    int last = -1;
    for (int x = kColumnFirst; x <= kColumnLast; ++x) {
        const unsigned long p = capture.at(x, kTrackRow);
        if (p != fill && p != track) continue;
        first = std::min(first, x);
        last = std::max(last, x);
    }
    EXPECT_EQ(first, kTrackFirst);
    EXPECT_EQ(last, kTrackLast);

    const unsigned long tick = packed(w.style.outline);
    int outside = 0;
    for (int y = kTickTop; y <= kTickTop + kTickRows; ++y) {
        for (int x = 0; x < kWindowWidth; ++x) {
            if (x >= kKnobFirst - 1 && x <= kKnobLast + 1) continue;
            if (capture.at(x, y) == tick && (x < first || x > last)) ++outside;
        }
    }
    for (int y = kTickTop; y < kTickTop + kTickRows; ++y) {
        EXPECT_EQ(capture.at(kTrackFirst, y), tick) << "no tick at 0.25 s, row " << y;
        EXPECT_EQ(capture.at(kTrackLast, y), tick) << "no tick at 10 s, row " << y;
    }
    EXPECT_EQ(outside, 0) << "tick pixels outside the track";
}

std::string look_name(const ::testing::TestParamInfo<int>& info) { return info.param < 0 ? "flat" : "nord"; }

// -1: flat; 6: nord, whose tick colour (its outline) is also the muted text's.
INSTANTIATE_TEST_SUITE_P(FlatAndThemed, IntervalSliderTicks, ::testing::Values(-1, 6), look_name);

}  // namespace

}  // namespace calorix
