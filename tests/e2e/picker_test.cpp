// The Sensors list of a desktop with 41 and with 64 temperature inputs, worked through real input
// as a user does: open it, wheel down to each sensor, tick it and see its card and its panel,
// untick it again. The list stays inside the window, its texts inside the list, and the wheel
// over the open list moves neither slider under it.
#include "tests/e2e/calorix_session.h"
#include "tests/e2e/session.h"

#include <algorithm>
#include <string>

namespace calorix {

using namespace reliability;

namespace {

// The picker's box, and its open list in the 760-pixel window: 24 rows of 24 from y 168 between
// two 12-pixel strips, the bottom border on 756. The wheel moves it by 3 rows.
constexpr int kBoxX = 150;
constexpr int kBoxY = 136;
constexpr int kRowsTop = 168;
constexpr int kShownRows = 24;
constexpr int kWheelRows = 3;
constexpr int kListBottomBorder = 756;
// The strips' arrows in the text colour: the upper one's tip at (162, 160), the lower one's at
// (162, 751).
constexpr int kArrowX = 162;
constexpr int kUpTipY = 160;
constexpr int kDownTipY = 751;
// The list's right edge (the box is 36 to 288) and the column's (320).
constexpr int kListRight = 288;
constexpr int kColumnRight = 320;
// Wheel notches go over the sliders the open list covers.
constexpr int kOverIntervalY = 330;
constexpr int kOverThresholdY = 422;
// --interval 10 puts the interval knob at the track's end; the threshold starts at 80.
constexpr int kIntervalKnobAt10 = 276;
constexpr int kThresholdKnobAt80 = 184;

constexpr int row_y(int shown_row) { return kRowsTop + shown_row * 24 + 12; }

// Card 0's colour swatch: the first ticked sensor's colour, the window background with none.
constexpr int kCardSwatchX = 363;
constexpr int kCardSwatchY = 115;

struct Desktop {
    SysfsFixture sysfs;
    FakeGpuTool gpu{gpu_tool_answers(GpuToolCase::LongName)};
    GeneratedInputs inputs;
    // `count` sensors: the GPU and count - 1 inputs.
    explicit Desktop(std::size_t count) : inputs(add_desktop_inputs(sysfs, count - 1)) {}
};

unsigned long colour_of(int sensor) { return kSensorColours[sensor % 8]; }

// Pixels of `colour` in the main panel under its title.
int panel_pixels(const WindowProbe& probe, unsigned long colour) {
    return reliability::count_colour(probe, 341, 250, 818, 400, colour);
}

bool only_shown(const WindowProbe& probe, int sensor) {
    return probe.pixel(kCardSwatchX, kCardSwatchY) == colour_of(sensor) && panel_pixels(probe, colour_of(sensor)) >= 100;
}

bool none_shown(const WindowProbe& probe, int sensor) {
    return probe.pixel(kCardSwatchX, kCardSwatchY) == kWhitePixel && panel_pixels(probe, colour_of(sensor)) == 0;
}

void tick_every_sensor(int count) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    Desktop desktop(static_cast<std::size_t>(count));
    ASSERT_EQ(desktop.inputs.paths.size(), static_cast<std::size_t>(count - 1));
    CalorixRun run;
    CalorixLaunch launch;
    launch.sysfs_root = desktop.sysfs.root();
    launch.gpu_tool = &desktop.gpu;
    launch.args = {"--sensors", "none", "--interval", "10"};
    ASSERT_TRUE(start_calorix(run, launch));
    const WindowProbe& probe = run.probe;
    ASSERT_TRUE(wait_for_settled_window(probe, 30.0)) << "no first frame";
    ASSERT_EQ(probe.pixel(kCardSwatchX, kCardSwatchY), kWhitePixel) << "nothing is ticked at the start";

    ASSERT_TRUE(click_at(probe, kBoxX, kBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, kArrowX, kDownTipY, kText, 10.0)) << "no sign of rows below";
    EXPECT_EQ(probe.pixel(kArrowX, kUpTipY), kSurface) << "a sign of rows above the first";
    // The list ends inside the window, on the column's surface down to its bottom border.
    EXPECT_EQ(probe.pixel(kBoxX, kListBottomBorder - 1), kSurface);
    for (int y = kListBottomBorder + 1; y < kWindowHeight; ++y) EXPECT_EQ(probe.pixel(kBoxX, y), kWhitePixel) << y;
    // The GPU's long name (row 0) is cut inside the list: nothing of it right of the list.
    EXPECT_FALSE(area_has_colour(probe, kListRight - 3, kSensorPickerBox.y, kColumnRight - kListRight + 3,
                                 kListBottomBorder - kSensorPickerBox.y, kText));

    int first = 0;
    int notches = 0;
    for (int sensor = 0; sensor < count; ++sensor) {
        SCOPED_TRACE(testing::Message() << "sensor " << sensor);
        while (sensor >= first + kShownRows) {
            ASSERT_TRUE(click_at(probe, kBoxX, notches++ % 2 == 0 ? kOverIntervalY : kOverThresholdY, 5));
            first = std::min(first + kWheelRows, count - kShownRows);
        }
        const int y = row_y(sensor - first);
        ASSERT_TRUE(click_at(probe, kBoxX, y));
        ASSERT_TRUE(wait_until([&] { return only_shown(probe, sensor); }, 10.0)) << "its card and panel did not appear";
        ASSERT_TRUE(click_at(probe, kBoxX, y));
        ASSERT_TRUE(wait_until([&] { return none_shown(probe, sensor); }, 10.0)) << "unticking left it shown";
    }
    EXPECT_EQ(first, count - kShownRows);
    EXPECT_EQ(probe.pixel(kArrowX, kUpTipY), kText) << "no sign of rows above";
    EXPECT_EQ(probe.pixel(kArrowX, kDownTipY), kSurface) << "a sign of rows below the last";

    // Back to the top: the signs change places.
    for (int i = 0; i < (count - kShownRows) / kWheelRows + 1; ++i) {
        ASSERT_TRUE(click_at(probe, kBoxX, kOverIntervalY, 4));
    }
    EXPECT_TRUE(wait_for_pixel_colour(probe, kArrowX, kUpTipY, kSurface, 10.0));
    EXPECT_EQ(probe.pixel(kArrowX, kDownTipY), kText);

    // Closed again, the sliders the wheel went over are where they started.
    ASSERT_TRUE(click_at(probe, kBoxX, kBoxY));
    EXPECT_EQ(wait_for_knob(probe, kIntervalCentreY, kIntervalKnobAt10, 10.0), kIntervalKnobAt10);
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt80, 10.0), kThresholdKnobAt80);
    expect_clean_quit(run);
}

TEST(SensorPicker, EveryOneOf41SensorsCanBeTickedAndShown) { tick_every_sensor(41); }

TEST(SensorPicker, EveryOneOf64SensorsCanBeTickedAndShown) { tick_every_sensor(64); }

}  // namespace

}  // namespace calorix
