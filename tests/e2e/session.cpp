#include "tests/e2e/session.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <time.h>

namespace calorix {

Machine::Machine() {
    std::string chip = add_hwmon_chip(sysfs, {"hwmon0",
                                              "k10temp\n",
                                              {{"temp1_input", "50000\n", "Tctl\n"}, {"temp2_input", "48000\n", "Tccd1\n"}}});
    tctl = sysfs.root() + "/devices/platform/hwmon0-chip/hwmon/hwmon0/temp1_input";
    add_hwmon_chip(sysfs, {"hwmon1", "nct6798\n", {{"temp1_input", "65000\n", "SYSTIN\n"}}});
    systin = sysfs.root() + "/devices/platform/hwmon1-chip/hwmon/hwmon1/temp1_input";
    add_hwmon_chip(sysfs, {"hwmon2", "nvme\n", {{"temp1_input", "40000\n", "Composite\n"}}});
    composite = sysfs.root() + "/devices/platform/hwmon2-chip/hwmon/hwmon2/temp1_input";
    (void)chip;
}

bool fixture_mount_available(std::string& why) {
    static std::string reason;
    static const bool available = can_use_mount_namespace(reason);
    why = reason;
    return available;
}

bool Session::start(const Machine& machine, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env) {
    display = test_display();
    if (display == nullptr) {
        failure = "no connection to the test's X server";
        return false;
    }
    std::vector<std::string> argv = {calorix_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.set_env = {{"PATH", path_with_gpu_tool(machine.gpu)}};
    options.open_descriptors_below = open_descriptors_below;
    options.set_env.insert(options.set_env.end(), env.begin(), env.end());
    // The look the tests expect is the one without a theme, whatever the caller's environment says.
    options.unset_env = {"QUORVEL_THEME", "QUORVEL_ROUNDED", "QUORVEL_RENDER_MODE", "QUORVEL_NO_CACHE"};
    for (const auto& [name, value] : env) {
        std::erase(options.unset_env, name);
        (void)value;
    }
    double started = monotonic_seconds();
    start_child(child, with_fixture_as_sys(machine.sysfs.root(), argv), options);
    if (child.pid <= 0) {
        failure = "cannot start " + argv[0];
        return false;
    }
    window = wait_for_viewable_window(display, kTitle, 10.0);
    if (window == 0) {
        failure = "no window titled '" + std::string(kTitle) + "' appeared; stderr: " + child_stderr(child);
        return false;
    }
    if (!make_window_probe(display, window, probe)) {
        failure = "cannot place the window on the root";
        return false;
    }
    unsigned long seen = 0;
    if (!wait_for_pixel_colour(probe, kColumnProbeX, kColumnProbeY, look.column, 10.0, &seen)) {
        char text[64];
        std::snprintf(text, sizeof text, "no first frame: the control column shows %06lx", seen);
        failure = text;
        return false;
    }
    first_frame_seconds = monotonic_seconds() - started;
    // Start-up may draw more than one frame (the first pass's, then one of the GPU tool's readings
    // when they come after it); the tests look at the last one.
    if (!wait_for_settled_window(probe, 10.0, look.text)) {
        failure = "the window never stopped changing after start-up";
        return false;
    }
    return true;
}

bool wait_for_settled_window(const WindowProbe& probe, double timeout_seconds, unsigned long text) {
    ScreenImage last;
    return wait_until(
        [&] {
            ScreenImage now = probe.grab(0, 0, kWindowWidth, kWindowHeight);
            if (now.image == nullptr) return false;
            bool finished = probe.at(now, kPickerArrowTipX, kPickerArrowTipY) == text;
            bool same = last.image != nullptr &&
                        std::memcmp(now.image->data, last.image->data,
                                    static_cast<std::size_t>(now.image->bytes_per_line) * now.image->height) == 0;
            last = std::move(now);
            if (!finished || !same) {
                // Give a frame in progress time to show itself between two looks.
                timespec pause{0, 20'000'000};
                nanosleep(&pause, nullptr);
            }
            return finished && same;
        },
        timeout_seconds);
}

int Session::wait_status(double timeout_seconds) {
    if (!wait_child(child, timeout_seconds)) return -1;
    return child.result.status;
}

bool wait_for_no_window(double timeout_seconds) {
    Display* display = test_display();
    return wait_until([&] { return find_window_by_title(display, kTitle, 0.0) == 0; }, timeout_seconds);
}

void EndToEnd::SetUp() {
    install_tolerant_x_error_handler();
    std::string why;
    if (!fixture_mount_available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(wait_for_no_window(5.0)) << "a window of an earlier run is still there";
}

void EndToEnd::TearDown() {
    if (session.child.pid > 0 && !session.child.reaped) stop_child(session.child, SIGKILL);
    wait_for_no_window(5.0);
}

void EndToEnd::launch(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env) {
    ASSERT_TRUE(session.start(machine, args, env)) << session.failure;
}

int knob_centre(const WindowProbe& probe, int centre_y) {
    constexpr int kTrackEnd = kSliderTrackStart + 228;   // exclusive
    int row = centre_y - 4;                              // through the middle of the 5-pixel track
    ScreenImage image = probe.grab(kSliderTrackStart, row, kTrackEnd - kSliderTrackStart, 1);
    int first_other = -1;
    for (int x = kSliderTrackStart; x < kTrackEnd; ++x) {
        if (probe.at(image, x, row) != kAccent) {
            first_other = x;
            break;
        }
    }
    if (first_other > kSliderTrackStart) return first_other + 7;
    // No fill before the knob: find the knob's right edge from the bare track's end.
    for (int x = kTrackEnd - 1; x >= kSliderTrackStart; --x) {
        if (probe.at(image, x, row) != kBorder) return x - 7;
    }
    return -1;
}

int wait_for_knob(const WindowProbe& probe, int centre_y, int x, double timeout_seconds) {
    int seen = -1;
    wait_until(
        [&] {
            seen = knob_centre(probe, centre_y);
            return seen == x;
        },
        timeout_seconds);
    return seen;
}

bool area_has_colour(const WindowProbe& probe, int x, int y, int width, int height, unsigned long colour) {
    ScreenImage image = probe.grab(x, y, width, height);
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            if (probe.at(image, column, row) == colour) return true;
        }
    }
    return false;
}

bool card_value_alerting(const WindowProbe& probe, int k) {
    // "%.1f C" with its baseline at (x + 16, 176).
    return area_has_colour(probe, card_x(k) + 16, 160, 80, 20, kAlert);
}

namespace {

constexpr unsigned long kMarker = 0x123456;
constexpr unsigned long kProgressColour = 0x654300;   // and the round number in blue
constexpr double kRoundSeconds = 0.5;
constexpr int kMarkerSize = 6;
// Both markers sit on bare background, which no frame covers: the frame marker at the window's
// lower right, the progress marker at its top left, inside the window also when it was made smaller.
constexpr int kFrameMarkerX = 1166;
constexpr int kFrameMarkerY = 690;
constexpr int kProgressMarkerX = 4;
constexpr int kProgressMarkerY = 4;
// The sentinel of an idle catch-up, on bare background beside the exposed corner.
constexpr int kSentinelX = 24;
constexpr int kSentinelY = 4;
constexpr unsigned long kSentinelColour = 0x345612;
// The exposed rectangle around the progress marker.
constexpr int kExposedX = 0;
constexpr int kExposedY = 0;
constexpr int kExposedWidth = 16;
constexpr int kExposedHeight = 14;

}  // namespace

ExposureBarrier::ExposureBarrier(const Session& session)
    : display_(session.display), window_(session.window), probe_(session.probe),
      gc_(XCreateGC(session.display, session.window, 0, nullptr)) {}

ExposureBarrier::~ExposureBarrier() { XFreeGC(display_, gc_); }

bool ExposureBarrier::paint_and_check(int x, int y, unsigned long colour) {
    XSetForeground(display_, gc_, colour);
    XFillRectangle(display_, window_, gc_, x, y, kMarkerSize, kMarkerSize);
    XSync(display_, False);
    return probe_.pixel(x + 2, y + 2) == colour;
}

bool ExposureBarrier::catch_up(double timeout_seconds) { return catch_up_rounds(timeout_seconds, false); }

bool ExposureBarrier::catch_up_idle(double timeout_seconds) { return catch_up_rounds(timeout_seconds, true); }

bool ExposureBarrier::catch_up_rounds(double timeout_seconds, bool idle) {
    // A frame still in progress may copy the progress marker into the back buffer, and the repair
    // would then put it back. Each round paints it in a colour of its own, so that whatever the
    // repair brings back differs from it.
    double deadline = monotonic_seconds() + timeout_seconds;
    while (monotonic_seconds() < deadline) {
        unsigned long colour = kProgressColour | (++rounds_ & 0xFF);
        bool sentinel = !idle || paint_and_check(kSentinelX, kSentinelY, kSentinelColour);
        if (!paint_and_check(kProgressMarkerX, kProgressMarkerY, colour) || !sentinel) {
            // Gone before the first look: a frame begun after the paint has cleared the window
            // (which ends a plain catch-up; an idle one tries again), unless the window is not on
            // screen at all.
            XWindowAttributes attributes{};
            bool shown = XGetWindowAttributes(display_, window_, &attributes) != 0 && attributes.map_state == IsViewable;
            if (!shown) return false;
            if (!idle) return true;
            continue;
        }
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.window = window_;
        event.xexpose.x = kExposedX;
        event.xexpose.y = kExposedY;
        event.xexpose.width = kExposedWidth;
        event.xexpose.height = kExposedHeight;
        XSendEvent(display_, window_, False, ExposureMask, &event);
        XSync(display_, False);
        double round = std::min(kRoundSeconds, deadline - monotonic_seconds());
        if (wait_for_pixel(probe_, kProgressMarkerX + 2, kProgressMarkerY + 2,
                           [colour](unsigned long p) { return p != colour; }, round)) {
            // The sentinel lies outside the exposed corner: only a frame's clear takes it away.
            if (!idle || probe_.pixel(kSentinelX + 2, kSentinelY + 2) == kSentinelColour) return true;
        }
    }
    return false;
}

std::size_t FrameWitness::samples() const {
    std::vector<std::string> calls = gpu_tool_calls(gpu_);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "sampling"));
}

FrameWitness::Seen FrameWitness::frame_drawn_by(const std::function<bool()>& act, std::string& failure) {
    // Both catch-ups wait until the program is idle: what it drew for earlier input is finished
    // before the marker is painted, and what it drew for `act` before the marker is looked at.
    // A sample whose GPU run came before this count has finished its frame before the first
    // catch-up can end; one whose run comes later shows in the second count, taken after the look.
    std::size_t before = samples();
    if (!barrier_.catch_up_idle(5.0)) {
        failure = "the program did not repair an exposure before the input";
        return Seen::Failed;
    }
    if (!barrier_.paint_and_check(kFrameMarkerX, kFrameMarkerY, kMarker)) {
        // A frame that the catch-up did not wait for (a sample's) cleared it at once.
        return Seen::Unclear;
    }
    if (!act()) {
        failure = "the input could not be sent";
        return Seen::Failed;
    }
    if (!barrier_.catch_up_idle(5.0)) {
        failure = "the program did not repair an exposure after the input";
        return Seen::Failed;
    }
    bool wiped = barrier_.pixel(kFrameMarkerX + 2, kFrameMarkerY + 2) != kMarker;
    if (samples() != before) return Seen::Unclear;
    return wiped ? Seen::Frame : Seen::NoFrame;
}

}  // namespace calorix
