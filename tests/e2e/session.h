// The built program run as a user meets it: a made-up machine as its /sys, its window on the
// test's private X server, and the places on screen where the tests look.
#pragma once

#include <gtest/gtest.h>

#include "app/window.h"
#include "dashboard/window_geometry.h"
#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"

#include <functional>
#include <string>
#include <vector>

namespace calorix {

inline constexpr const char* kTitle = kWindowTitle;

// Colours of the default look (no theme), as 0xRRGGBB.
inline constexpr unsigned long kWhitePixel = 0xFFFFFF;
inline constexpr unsigned long kSurface = 0xF0F0F0;   // column, cards and main panel
inline constexpr unsigned long kBorder = 0xA0A0A0;    // separators, slider tracks
inline constexpr unsigned long kAccent = 0x5A5AC8;    // slider fill, check squares
inline constexpr unsigned long kAlert = 0xE63C32;     // a card value at or above the threshold
inline constexpr unsigned long kHighlight = 0x787878; // the selected row of an open drop-down
inline constexpr unsigned long kText = 0x141414;      // texts and the drop-downs' arrows
inline constexpr unsigned long kMuted = 0x646464;     // labels, categories, a reading that is not current
inline constexpr unsigned long kSensorColours[8] = {0xFF69B4, 0x50C8FF, 0x78FF8C, 0xFFC850,
                                                    0xB48CFF, 0xFF785A, 0x5AFFDC, 0xFFFF8C};

// Window coordinates, from the screen layout.
inline constexpr int kColumnProbeX = kControlColumn.x1 + 5;   // inside the control column, left of every control
inline constexpr int kColumnProbeY = 300;
inline constexpr int kPickerBoxX = 150;    // on the sensor picker's box
inline constexpr int kPickerBoxY = kSensorPickerBox.y + kSensorPickerBox.height / 2;
inline constexpr int kPickerBottom = kSensorPickerBox.y + kSensorPickerBox.height;
inline constexpr int kPickerRowHeight = kPickerItemHeight;
// The tip of the picker's arrow: the picker is painted last, so this pixel ends every frame.
inline constexpr int kPickerArrowTipX = kSensorPickerBox.x + kSensorPickerBox.width - kPickerArrowWidth / 2;
inline constexpr int kPickerArrowTipY = kSensorPickerBox.y + kSensorPickerBox.height / 2 - 1;
inline constexpr int kSliderTrackStart = kIntervalSliderBox.x + 12;   // left + inset of both sliders
inline constexpr int kIntervalCentreY = kIntervalSliderBox.y + kIntervalSliderBox.height / 2;
inline constexpr int kThresholdCentreY = kThresholdSliderBox.y + kThresholdSliderBox.height / 2;

// Window y of a point inside row `row` of the open sensor list.
constexpr int picker_row_y(int row) { return kPickerBottom + 2 + row * kPickerRowHeight + kPickerRowHeight / 2; }
// A pixel inside row `row`'s check square, clear of the tick (accent while the list is open).
constexpr int picker_check_x() { return kSensorPickerBox.x + 6; }
constexpr int picker_check_y(int row) { return kPickerBottom + 2 + row * kPickerRowHeight + 6 + 2; }
// Left edge of summary card k.
constexpr int card_x(int k) { return kCardsLeft + kCardPitch * k; }

// The standard machine, in list order: 0 "Example GPU 1" (GPU tool, 45 C), 1 "k10temp Tctl" (CPU,
// 50 C), 2 "k10temp Tccd1" (CPU, 48 C), 3 "nct6798 SYSTIN" (Motherboard, 65 C), 4 "nvme Composite"
// (Other, 40 C). The default filter ticks 0, 1 and 3.
struct Machine {
    SysfsFixture sysfs;
    FakeGpuTool gpu{gpu_tool_answers(GpuToolCase::OneGpu)};
    std::string tctl;      // reading files, as the test writes them (inside the fixture)
    std::string systin;
    std::string composite;

    Machine();
};

// Whether the fixture can become the program's /sys; the reason when not (asked once).
bool fixture_mount_available(std::string& why);

// The colours that show a finished frame: the control column, and the tip of the sensor picker's
// arrow, which is painted last.
struct Look {
    unsigned long column = kSurface;
    unsigned long text = kText;
};

// One run of calorix with its window found and its first frame on screen.
struct Session {
    ChildProcess child;
    Display* display = nullptr;
    Window window = 0;
    WindowProbe probe;
    std::string failure;   // why start() gave false
    double first_frame_seconds = 0.0;   // from starting the child to its first frame on screen
    Look look;   // what start() waits for; the look without a theme unless the test says otherwise
    int open_descriptors_below = 0;   // see RunOptions; 0: the program starts with only 0, 1 and 2

    // Starts calorix with `args` against `machine` (extra environment in `env`) and waits for
    // its window and its first frame. False with `failure` set when any of that did not happen.
    bool start(const Machine& machine, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {});
    // Waits for the program to end; its status, or -1 when it did not end in time.
    int wait_status(double timeout_seconds);
};

// Waits until the window has finished a frame (the picker's arrow tip in `text`) and nothing
// changes between two looks.
bool wait_for_settled_window(const WindowProbe& probe, double timeout_seconds, unsigned long text = kText);

// Waits until no window titled kTitle is left on the test display (the last run has gone).
bool wait_for_no_window(double timeout_seconds);

// Fixture for the end-to-end tests: skips when the fixture cannot be mounted as /sys.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the session, failing the test when it does not come up.
    void launch(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {});

    Machine machine;
    Session session;
};

// x of the slider knob's centre from the row through the track: the fill (accent) runs from the
// track's start to the knob, which begins 7 pixels left of its centre. -1 when no knob was found.
int knob_centre(const WindowProbe& probe, int centre_y);
// Polls knob_centre until it equals `x`; gives the last position seen.
int wait_for_knob(const WindowProbe& probe, int centre_y, int x, double timeout_seconds);
// Whether any pixel of window rectangle (x, y, width, height) has `colour`.
bool area_has_colour(const WindowProbe& probe, int x, int y, int width, int height, unsigned long colour);
// Whether card k's reading is drawn in the alert colour.
bool card_value_alerting(const WindowProbe& probe, int k);

// Paints into the program's window from the test's connection, and tells when the program has
// got through the events sent so far: it paints a progress marker on a corner of bare background,
// sends an exposure of that corner and waits for the marker to go. The repair from the back buffer
// comes after whatever the program drew for earlier events, copies into the back buffer included; only a frame that
// begins after the marker was painted (a sample's, or in the immediate render mode the one drawn
// for the exposure) can take the marker away before that, by clearing the window as it starts.
class ExposureBarrier {
public:
    explicit ExposureBarrier(const Session& session);
    ~ExposureBarrier();
    ExposureBarrier(const ExposureBarrier&) = delete;
    ExposureBarrier& operator=(const ExposureBarrier&) = delete;

    // False when the marker did not go in time (or could not be painted).
    bool catch_up(double timeout_seconds);
    // Like catch_up, but ends only on a repair with no frame begun during it: a sentinel painted
    // beside the exposed corner must still be there. The program has then finished everything it
    // drew for earlier events and is waiting. Needs the dirty render mode (in the retained mode a
    // repair copies the whole window, sentinel included).
    bool catch_up_idle(double timeout_seconds);
    // Fills a small square at window (x, y) and gives whether the screen shows it.
    bool paint_and_check(int x, int y, unsigned long colour);
    unsigned long pixel(int x, int y) const { return probe_.pixel(x, y); }

private:
    bool catch_up_rounds(double timeout_seconds, bool idle);

    Display* display_;
    Window window_;
    WindowProbe probe_;
    GC gc_;
    unsigned long rounds_ = 0;
};

// Tells whether the program drew a full frame while the test did something. Needs a session in
// the dirty render mode, where the program repairs an exposure by copying only the exposed
// rectangle from its back buffer: a marker that the test paints into the window then survives
// everything but a full frame, and an exposure barrier shows when the program has got through the
// input. The program's samples draw frames too; they are counted through the GPU tool's sampling
// runs (one per sample on the standard machine).
class FrameWitness {
public:
    enum class Seen { Frame, NoFrame, Unclear, Failed };

    FrameWitness(const Session& session, const FakeGpuTool& gpu) : barrier_(session), gpu_(gpu) {}

    bool catch_up(double timeout_seconds) { return barrier_.catch_up_idle(timeout_seconds); }
    // Runs `act` between two catch-ups and tells what the program drew meanwhile: a frame, none,
    // or nothing certain (Unclear) because a sample was taken in between. Failed, with the
    // reason in `failure`, when `act` failed or the program did not catch up.
    Seen frame_drawn_by(const std::function<bool()>& act, std::string& failure);

private:
    std::size_t samples() const;

    ExposureBarrier barrier_;
    const FakeGpuTool& gpu_;
};

}  // namespace calorix
