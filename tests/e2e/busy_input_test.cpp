// Sampling goes on while input arrives faster than frames are drawn. Every motion of a slider drag
// draws a full frame; a burst of motion sent all at once keeps the program's event queue full for
// longer than the sampling interval, and the readings must still change on screen in that time.
#include "tests/e2e/session.h"

#include <string>
#include <vector>

namespace calorix {

namespace {

using BusyInput = EndToEnd;

// Pointer positions on the threshold track (from 48, 228 pixels for 50 to 100 C) where the knob
// centres under the pointer: the burst swings between a half (75) and three quarters (87.5), above
// the sensor's cool readings (40 and 65) and below its hot one (95), and ends at a quarter (62.5).
constexpr int kSwingLowX = 48 + 114;
constexpr int kSwingHighX = 48 + 171;
constexpr int kBurstEndX = 48 + 57;
constexpr int kBoardCard = 2;   // the motherboard sensor's card

// Nord with its rounded surfaces, as the screen shows it: the control column where start-up looks
// for it, the texts, and the outline of the slider knob, whose left edge lies 7 pixels left of its
// centre (a shadow runs into the track's fill before it).
constexpr Look kNordLook{0x434958, 0xECEFF4};
constexpr unsigned long kNordKnobOutline = 0x8D93A0;

int knob(const WindowProbe& probe) {
    const int row = kThresholdCentreY - 4;
    ScreenImage image = probe.grab(kSliderTrackStart - 8, row, 244, 1);
    for (int x = kSliderTrackStart - 8; x < kSliderTrackStart + 236; ++x) {
        if (probe.at(image, x, row) == kNordKnobOutline) return x + 7;
    }
    return -1;
}

// Queues `moves` motions of a drag at the program, swinging the knob, and a last one to its end
// position: sent from the test's connection in one go, they reach the program's queue far faster
// than it draws a frame for each.
bool send_drag_burst(const Session& session, int moves) {
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.display = session.display;
    motion.xmotion.window = session.window;
    motion.xmotion.root = DefaultRootWindow(session.display);
    motion.xmotion.subwindow = None;
    motion.xmotion.y = kThresholdCentreY;
    motion.xmotion.y_root = session.probe.origin_y + kThresholdCentreY;
    motion.xmotion.state = Button1Mask;
    motion.xmotion.same_screen = True;
    for (int i = 0; i <= moves; ++i) {
        motion.xmotion.x = i == moves ? kBurstEndX : i % 2 == 0 ? kSwingHighX : kSwingLowX;
        motion.xmotion.x_root = session.probe.origin_x + motion.xmotion.x;
        if (XSendEvent(session.display, session.window, False, PointerMotionMask, &motion) == 0) return false;
    }
    XSync(session.display, False);
    return true;
}

}  // namespace

// The motherboard sensor turns hot while the program is still working through the burst: its card
// must show the new reading, and the knob must still swing afterwards, before the burst's last
// motion. The burst counts only when the program had its motion still queued when the reading
// showed, or when it was busy with it for four intervals after the write; a shorter one is tried
// again, twice as long.
TEST_F(BusyInput, ReadingsChangeWhileDragMotionOutrunsTheFrames) {
    constexpr double kInterval = 0.25;
    // A themed frame renders and reads back its rounded surfaces: each takes a while, and its
    // round trips keep pulling the queued motion in, so the queue stays full.
    session.look = kNordLook;
    launch({"--interval", "0.25", "--theme", "nord"});
    if (HasFatalFailure()) return;
    const WindowProbe& probe = session.probe;
    bool exercised = false;
    for (int moves = 1000; moves <= 16000 && !exercised; moves *= 2) {
        SCOPED_TRACE(std::to_string(moves) + " motions");
        // A real press on the track starts the drag; the sensor reads cool again.
        ASSERT_TRUE(write_file(machine.systin, "40000\n"));
        ASSERT_TRUE(move_to(probe, kSwingLowX, kThresholdCentreY));
        ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
        ASSERT_TRUE(wait_until([&] { return knob(probe) == kSwingLowX; }, 5.0)) << "the press took no hold";
        ASSERT_TRUE(wait_until([&] { return !card_value_alerting(probe, kBoardCard); }, 5.0));

        ASSERT_TRUE(send_drag_burst(session, moves));
        ASSERT_TRUE(write_file(machine.systin, "95000\n"));
        const double written = monotonic_seconds();
        // Only a frame for queued motion puts the knob on a swing position after the reading showed.
        bool shown = false;
        bool swung_after = false;
        const bool ended = wait_until(
            [&] {
                const bool alert = card_value_alerting(probe, kBoardCard);
                const int at = knob(probe);
                swung_after = swung_after || (shown && (at == kSwingLowX || at == kSwingHighX));
                shown = shown || alert;
                return at == kBurstEndX;
            },
            120.0);
        ASSERT_TRUE(ended) << "the drag never reached its last position";
        const double busy = monotonic_seconds() - written;
        ASSERT_EQ(run_xdotool({"mouseup", "1"}).status, 0);
        if (swung_after) {
            exercised = true;
        } else if (busy >= 4 * kInterval) {
            exercised = true;
            ADD_FAILURE() << "the program worked through drag motion for " << busy
                          << " s after the reading changed and showed no new reading meanwhile";
        }
    }
    EXPECT_TRUE(exercised) << "no burst kept the program busy for four sampling intervals";
    EXPECT_TRUE(wait_until([&] { return card_value_alerting(probe, kBoardCard); }, 5.0));
}

}  // namespace calorix
