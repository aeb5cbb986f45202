// Exposed parts of the window come back, in every render mode, also after a change of size.
#include "tests/e2e/session.h"

namespace calorix {

namespace {

struct ModeCase {
    const char* mode;
};

class ExposureRepair : public EndToEnd, public ::testing::WithParamInterface<ModeCase> {};

// Hides the window and shows it again; the frame must come back (from the back buffer or redrawn).
void unmap_and_map(Session& session) {
    Display* display = session.display;
    const WindowProbe& probe = session.probe;
    // The frame the test has seen on screen may not have reached the back buffer yet: a copy is
    // taken as a frame's last step and only of a window that is shown. Hiding the window first
    // leaves the older copy in place, and the exposure after the map shows that one.
    ASSERT_TRUE(ExposureBarrier(session).catch_up(5.0)) << "the program did not catch up";
    XUnmapWindow(display, session.window);
    XSync(display, False);
    ASSERT_TRUE(wait_for_pixel(probe, kColumnProbeX, kColumnProbeY, [](unsigned long p) { return p != kSurface; }, 5.0))
        << "the window did not go away";
    XMapWindow(display, session.window);
    XSync(display, False);
    unsigned long seen = 0;
    EXPECT_TRUE(wait_for_pixel_colour(probe, kColumnProbeX, kColumnProbeY, kSurface, 5.0, &seen)) << std::hex << seen;
    EXPECT_TRUE(wait_for_pixel_colour(probe, card_x(2) + 23, 115, kSensorColours[3], 5.0));
    EXPECT_TRUE(wait_for_pixel_colour(probe, 700, 381, kBorder, 5.0)) << "the stacked panels' separator";
}

TEST_P(ExposureRepair, AfterUnmapAndMap) {
    launch({"--interval", "10", "--render-mode", GetParam().mode});
    // Open the picker first, so the repaired frame must be the current one, not the first.
    ASSERT_TRUE(click_at(session.probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(session.probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        unmap_and_map(session);
        EXPECT_TRUE(wait_for_pixel_colour(session.probe, picker_check_x(), picker_check_y(4), kAccent, 5.0));
    }
}

INSTANTIATE_TEST_SUITE_P(RenderModes, ExposureRepair,
                         ::testing::Values(ModeCase{"retained"}, ModeCase{"dirty"}, ModeCase{"immediate"}),
                         [](const auto& info) { return std::string(info.param.mode); });

using ResizeTest = EndToEnd;

TEST_F(ResizeTest, ANewSizeIsRedrawnAndLaterExposuresStillRepaired) {
    launch({"--interval", "10"});
    Display* display = session.display;
    const WindowProbe& probe = session.probe;
    // A marker over the column: the server clears the resized window, the program must redraw it.
    GC gc = XCreateGC(display, session.window, 0, nullptr);
    XSetForeground(display, gc, 0x123456);
    XFillRectangle(display, session.window, gc, kColumnProbeX - 3, kColumnProbeY - 3, 7, 7);
    XFreeGC(display, gc);
    XSync(display, False);
    ASSERT_EQ(probe.pixel(kColumnProbeX, kColumnProbeY), 0x123456u);

    XResizeWindow(display, session.window, 900, 600);
    XSync(display, False);
    unsigned long seen = 0;
    EXPECT_TRUE(wait_for_pixel_colour(probe, kColumnProbeX, kColumnProbeY, kSurface, 5.0, &seen)) << std::hex << seen;
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, session.window, &attributes), 0);
    EXPECT_EQ(attributes.width, 900);

    // The back buffer follows the new size: hiding and showing the window brings the frame back.
    unmap_and_map(session);

    XResizeWindow(display, session.window, kWindowWidth, kWindowHeight);
    XSync(display, False);
    EXPECT_TRUE(wait_for_pixel_colour(probe, 1100, 640, kSurface, 5.0)) << "the main panel below the graphs";
}

}  // namespace

}  // namespace calorix
