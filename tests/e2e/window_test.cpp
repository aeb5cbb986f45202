// The window as the X server and a window manager see it, its first frame, and every way out.
#include "tests/e2e/session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <unistd.h>

namespace calorix {

namespace {

using WindowTest = EndToEnd;

TEST_F(WindowTest, TitleSizeClassAndCloseProtocol) {
    launch({"--interval", "10"});
    Display* display = session.display;
    Window window = session.window;

    char* name = nullptr;
    ASSERT_NE(XFetchName(display, window, &name), 0);
    EXPECT_STREQ(name, kTitle);
    XFree(name);

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    EXPECT_EQ(attributes.x, kWindowX);
    EXPECT_EQ(attributes.y, kWindowY);
    EXPECT_EQ(attributes.width, kWindowWidth);
    EXPECT_EQ(attributes.height, kWindowHeight);
    EXPECT_EQ(attributes.border_width, kWindowBorderWidth);
    // Without a window manager the inside of the window starts one border pixel in.
    EXPECT_EQ(session.probe.origin_x, kWindowX + kWindowBorderWidth);
    EXPECT_EQ(session.probe.origin_y, kWindowY + kWindowBorderWidth);

    XClassHint hint{};
    ASSERT_NE(XGetClassHint(display, window, &hint), 0);
    EXPECT_STREQ(hint.res_name, "calorix");
    EXPECT_STREQ(hint.res_class, "Calorix");
    XFree(hint.res_name);
    XFree(hint.res_class);

    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_NE(XGetWMProtocols(display, window, &protocols, &count), 0);
    std::vector<Atom> listed(protocols, protocols + count);
    XFree(protocols);
    EXPECT_EQ(listed, (std::vector<Atom>{XInternAtom(display, "WM_DELETE_WINDOW", False)}));

    // The program listens for keys, buttons, motion, exposure and structure changes.
    EXPECT_EQ(attributes.all_event_masks & 0x2804D, 0x2804D);
}

// The layout is drawn for 1180 x 760 only: the window asks the window manager for that size and
// no other, at the place calorix chose (60, 60).
TEST_F(WindowTest, NormalHintsFixTheSize) {
    launch({"--interval", "10"});
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(session.display, session.window, &hints, &supplied), 0) << "no WM_NORMAL_HINTS";
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, 1180);
    EXPECT_EQ(hints.min_height, 760);
    EXPECT_EQ(hints.max_width, 1180);
    EXPECT_EQ(hints.max_height, 760);
    // The program placed the window, not the user.
    EXPECT_EQ(hints.flags & (PPosition | USPosition), PPosition);
    EXPECT_EQ(hints.x, 60);
    EXPECT_EQ(hints.y, 60);
    EXPECT_EQ(hints.flags & PSize, PSize);
    EXPECT_EQ(hints.width, 1180);
    EXPECT_EQ(hints.height, 760);
    // Nothing that would let a window manager step or scale it.
    EXPECT_EQ(hints.flags & (PResizeInc | PAspect | PBaseSize), 0);
}

// Over ssh -X the window tells window managers and task bars whose it is: the machine the program
// runs on and its process there. The title stays as it was.
TEST_F(WindowTest, NamesItsMachineAndProcess) {
    launch({"--interval", "10"});
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    ASSERT_NE(host[0], '\0');
    XTextProperty machine{};
    ASSERT_NE(XGetWMClientMachine(session.display, session.window, &machine), 0) << "no WM_CLIENT_MACHINE";
    EXPECT_EQ(machine.encoding, XA_STRING);
    EXPECT_EQ(machine.format, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.value), machine.nitems), std::string(host));
    XFree(machine.value);

    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(session.display, session.window, XInternAtom(session.display, "_NET_WM_PID", False), 0,
                                 2, False, AnyPropertyType, &type, &format, &items, &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no _NET_WM_PID";
    EXPECT_EQ(type, XA_CARDINAL);
    EXPECT_EQ(format, 32);
    ASSERT_EQ(items, 1u);
    EXPECT_EQ(*reinterpret_cast<const long*>(data), static_cast<long>(session.child.pid));
    XFree(data);

    char* name = nullptr;
    ASSERT_NE(XFetchName(session.display, session.window, &name), 0);
    EXPECT_STREQ(name, "Calorix - GPU / CPU / Motherboard");
    XFree(name);
}

TEST_F(WindowTest, FirstFrameNeedsNoInput) {
    launch({"--interval", "10"});
    // Without a theme the window's background is the screen's white, and the frame shows on it.
    EXPECT_EQ(session.probe.pixel(5, 5), kWhitePixel);
    EXPECT_EQ(session.probe.pixel(kColumnProbeX, kColumnProbeY), kSurface);
    // The three ticked sensors' cards carry their colours (sensors 0, 1 and 3).
    EXPECT_EQ(session.probe.pixel(card_x(0) + 23, 115), kSensorColours[0]);
    EXPECT_EQ(session.probe.pixel(card_x(1) + 23, 115), kSensorColours[1]);
    EXPECT_EQ(session.probe.pixel(card_x(2) + 23, 115), kSensorColours[3]);
    EXPECT_EQ(session.probe.pixel(card_x(3) + 23, 115), kWhitePixel);
    // Includes the unshare and mount that put the fixture in place.
    RecordProperty("seconds_to_first_frame", std::to_string(session.first_frame_seconds));
}

struct BackgroundCase {
    const char* name;
    std::vector<std::string> theme_args;
    unsigned long background;   // the theme's background slot, or the screen's white pixel
    Look look;
};
void PrintTo(const BackgroundCase& c, std::ostream* out) { *out << c.name; }

class WindowBackground : public EndToEnd, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(WindowBackground, IsTheThemesBackgroundOrWhite) {
    const BackgroundCase& c = GetParam();
    std::vector<std::string> args = {"--interval", "10"};
    args.insert(args.end(), c.theme_args.begin(), c.theme_args.end());
    session.look = c.look;
    // Flat surfaces, so that the control column that start-up waits for is the theme's surface.
    launch(args, {{"QUORVEL_ROUNDED", "0"}});
    // The frame covers a fixed 1180 x 760; in a larger window only the window's own background
    // shows beyond that, as the server fills it (the test screen is 1280 x 1024).
    XResizeWindow(session.display, session.window, 1210, 820);
    XSync(session.display, False);
    unsigned long seen = 0;
    EXPECT_TRUE(wait_for_pixel_colour(session.probe, 1195, 790, c.background, 5.0, &seen)) << std::hex << seen;
    // And the frame is drawn again over the same background.
    EXPECT_TRUE(wait_for_pixel_colour(session.probe, kPickerArrowTipX, kPickerArrowTipY, c.look.text, 5.0));
    EXPECT_EQ(session.probe.pixel(1195, 790), c.background);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, WindowBackground,
    ::testing::Values(BackgroundCase{"none", {}, kWhitePixel, Look{}},
                      // Nord: background 2E3440, text ECEFF4, surface 3B4252.
                      BackgroundCase{"nord", {"--theme", "nord"}, 0x2E3440, Look{0x3B4252, 0xECEFF4}}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuitKey {
    const char* key;
};

class QuitKeys : public EndToEnd, public ::testing::WithParamInterface<QuitKey> {};

TEST_P(QuitKeys, EndTheRunWithStatusZero) {
    launch({"--interval", "10"});
    // Without a window manager the keyboard focus follows the pointer.
    ASSERT_TRUE(move_to(session.probe, 700, 500));
    ASSERT_EQ(run_xdotool({"key", GetParam().key}).status, 0);
    EXPECT_EQ(session.wait_status(5.0), 0) << child_stderr(session.child);
}

INSTANTIATE_TEST_SUITE_P(EscAndQ, QuitKeys, ::testing::Values(QuitKey{"Escape"}, QuitKey{"q"}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(WindowTest, ShiftQDoesNotQuit) {
    launch({"--interval", "10"});
    ASSERT_TRUE(move_to(session.probe, 700, 500));
    ASSERT_EQ(run_xdotool({"key", "shift+q", "Q"}).status, 0);
    // Events are handled in order: once the click after the keys has opened the list, the keys
    // were handled and the program is still there.
    ASSERT_TRUE(click_at(session.probe, kPickerBoxX, kPickerBoxY));
    EXPECT_TRUE(wait_for_pixel_colour(session.probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_FALSE(wait_child(session.child, 0.0)) << "the program ended on Shift+q";
    ASSERT_TRUE(move_to(session.probe, 700, 500));
    ASSERT_EQ(run_xdotool({"key", "q"}).status, 0);
    EXPECT_EQ(session.wait_status(5.0), 0);
}

TEST_F(WindowTest, CloseRequestEndsTheRunWithStatusZero) {
    launch({"--interval", "10"});
    ASSERT_TRUE(send_delete_window(session.display, session.window));
    EXPECT_EQ(session.wait_status(5.0), 0) << child_stderr(session.child);
}

TEST_F(WindowTest, AnotherClientMessageDoesNotQuit) {
    launch({"--interval", "10"});
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = session.window;
    event.xclient.message_type = XInternAtom(session.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(session.display, "WM_TAKE_FOCUS", False));
    XSendEvent(session.display, session.window, False, NoEventMask, &event);
    XSync(session.display, False);
    ASSERT_TRUE(click_at(session.probe, kPickerBoxX, kPickerBoxY));
    EXPECT_TRUE(wait_for_pixel_colour(session.probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_FALSE(wait_child(session.child, 0.0));
}

TEST_F(WindowTest, LosingTheXServerEndsTheProgramAtOnce) {
    XvfbServer server = start_xvfb();
    ASSERT_GT(server.pid, 0) << "cannot start a second Xvfb";
    Display* display = XOpenDisplay(server.display_name.c_str());
    ASSERT_NE(display, nullptr);

    std::vector<std::string> argv = {calorix_binary(), "--interval", "10"};
    RunOptions options;
    options.set_env = {{"DISPLAY", server.display_name}, {"PATH", path_with_gpu_tool(machine.gpu)}};
    start_child(session.child, with_fixture_as_sys(machine.sysfs.root(), argv), options);
    Window window = wait_for_viewable_window(display, kTitle, 10.0);
    EXPECT_NE(window, 0u) << child_stderr(session.child);
    // The test's own connection goes first, or losing the server would end the test binary too.
    XCloseDisplay(display);

    double killed_at = monotonic_seconds();
    kill(server.pid, SIGKILL);
    // With a 10 s interval the program would otherwise sit in its wait for 10 s.
    bool ended = wait_child(session.child, kPromptSeconds);
    double took = monotonic_seconds() - killed_at;
    stop_xvfb(server);
    ASSERT_TRUE(ended) << "still running " << took << " s after the X server went away";
    EXPECT_NE(session.child.result.status, 0);
    RecordProperty("seconds_to_exit_after_server_loss", std::to_string(took));
}

}  // namespace

}  // namespace calorix
