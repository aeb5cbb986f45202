// Every look (flat and each theme), layout, graph style and control state: the frame drawn the
// program's way (over the frame's own record, results kept on the server) is, pixel for pixel
// over the whole window, the frame drawn the plain way (every rounded surface asking its
// drawable's size and reading its whole area back). With and without MIT-SHM, for the first
// frame, an idle repeat of it and a frame after a new reading and a slider move; and for a window
// partly off the screen, over the part on the screen.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/frame.h"
#include "dashboard/window_geometry.h"
#include "toolkit/paint/pixel_format.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/window_state.h"

#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace calorix {

namespace {

enum class ControlState { Idle, ListOpen, SliderDrag, OffScreen };

struct IdentityCase {
    int theme;   // -1: flat
    LayoutMode layout;
    GraphMode graph;
    ControlState state;
    int sensors = 5;   // all ticked beyond five
};

// The part of the window compared: all of it, or what stays on the screen when it is moved
// this far past the screen's left edge.
constexpr int kOffScreen = 300;

std::vector<Sensor> identity_sensors(int count) {
    std::vector<Sensor> sensors = numbered_sensors(count);
    const HistoryKind kinds[] = {HistoryKind::Wander, HistoryKind::SawTooth, HistoryKind::Alternating,
                                 HistoryKind::Steps, HistoryKind::Flat};
    for (std::size_t i = 0; i < sensors.size(); ++i)
        sensors[i].history = test_history(kinds[i % 5], 240, static_cast<unsigned>(i + 3));
    sensors[2].value = 80.0;   // at the threshold: drawn in the alert colour
    return sensors;
}

// A new reading for every sensor and the threshold slider moved.
void change(DashboardWindow& w) {
    for (std::size_t i = 0; i < w.sensors.size(); ++i) {
        Sensor& sensor = w.sensors[i];
        sensor.history.pop_front();
        sensor.value = 35.0 + 9.0 * static_cast<double>(i);
        sensor.history.push_back(sensor.value);
    }
    w.threshold_slider.value += 7.0;
}

Pixmap copy_of_window(const DashboardWindow& w) {
    Pixmap copy = XCreatePixmap(w.display, w.window, kWindowWidth, kWindowHeight,
                                static_cast<unsigned>(DefaultDepth(w.display, w.screen)));
    XCopyArea(w.display, w.window, copy, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);
    return copy;
}

void draw_reference(DashboardWindow& w) { w.draw_reference(); }

// Pixels of `colour` in `area` of the window, each channel taken by its top 8 bits (a 30-bit
// screen holds 10 a channel).
int count_pixels(const DashboardWindow& w, Rect area, Rgb colour) {
    const Visual* visual = DefaultVisual(w.display, w.screen);
    const PixelFormat format = pixel_format_from_masks(visual->red_mask, visual->green_mask, visual->blue_mask);
    XSync(w.display, False);
    XImage* image = XGetImage(w.display, w.window, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    if (!format.usable) {
        XDestroyImage(image);
        return 0;
    }
    const unsigned long want = packed(colour);
    int n = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned long rgb = 0;
            for (int c = 0; c < 3; ++c)
                rgb = (rgb << 8) | (((pixel & format.mask[c]) >> format.shift[c]) >> (format.bits[c] - 8));
            n += rgb == want;
        }
    XDestroyImage(image);
    return n;
}

// Draws the case's frames both ways on `display` and expects them equal.
void expect_identity(Display* display, const IdentityCase& c) {
    DashboardWindow w(display, c.theme);
    ASSERT_NE(w.style.font, nullptr);
    w.layout = c.layout;
    w.graph_mode = c.graph;
    std::vector<bool> ticked = {true, true, true, false, true};
    ticked.resize(static_cast<std::size_t>(c.sensors), true);
    w.build(identity_sensors(c.sensors), ticked);
    // The window's size and map state come from its events, as the program's do.
    ASSERT_TRUE(w.track_like_the_program());
    for (std::size_t i = 0; i < w.graph_combos.size(); ++i)
        select(w.graph_combos[i], static_cast<int>((i + static_cast<std::size_t>(c.graph)) % 3));
    switch (c.state) {
        case ControlState::Idle: break;
        case ControlState::ListOpen:
            w.sensor_picker.open = true;
            w.graph_combos[1].open = true;
            break;
        case ControlState::SliderDrag:
            w.threshold_slider.focused = true;
            w.threshold_slider.dragging = true;
            w.threshold_slider.value = 55.0;
            break;
        case ControlState::OffScreen:
            XMoveWindow(w.display, w.window, -kOffScreen, 0);
            XSync(w.display, False);
            break;
    }
    const int left = c.state == ControlState::OffScreen ? kOffScreen : 0;
    const Rect compared{left, 0, kWindowWidth - left, kWindowHeight};
    const bool themed = c.theme >= 0;
    ASSERT_EQ(rounded_style_active(), themed);
    const SurfaceDrawStats& stats = surface_transport().stats;
    // Grid lines and dashes take the line width the GC holds; after one frame both ways start
    // from the same GC.
    w.draw();

    for (const bool shared_memory : {true, false}) {
        surface_transport().shared_memory_enabled = shared_memory;
        const char* phases[] = {"first frame", "idle repeat", "after a change"};
        for (int phase = 0; phase < 3; ++phase) {
            SCOPED_TRACE(std::string(phases[phase]) + (shared_memory ? ", MIT-SHM" : ", plain requests"));
            if (phase == 2) change(w);
            draw_reference(w);
            const Pixmap want = copy_of_window(w);
            if (phase == 1 && tracked_window(w.display, w.window) != nullptr) {
                // The frame the back buffer holds: nothing is sent but the one copy into the
                // window the reference was drawn over.
                XSync(w.display, False);
                const unsigned long first = NextRequest(w.display);
                draw_frame(w.view);
                EXPECT_EQ(NextRequest(w.display) - first, 1u) << "the held frame copied, nothing drawn";
                XSync(w.display, False);
                EXPECT_EQ(compare_areas(w.display, want, w.window, compared), "") << "the held frame";
            }
            // From here the frame is drawn whole, as a themed frame with something new is: its
            // surfaces take the ways this case is about.
            frame_connection(w.display).listing.held.exact = false;
            const SurfaceDrawStats before = stats;
            XSync(w.display, False);
            const unsigned long answered = LastKnownRequestProcessed(w.display);
            draw_frame(w.view);
            const unsigned long answered_after = LastKnownRequestProcessed(w.display);
            XSync(w.display, False);
            EXPECT_EQ(compare_areas(w.display, want, w.window, compared), "");
            XFreePixmap(w.display, want);

            // No surface took the plain way (but those with unknown pixels off the screen, which
            // cannot be read), and the case drew what it says.
            if (c.state != ControlState::OffScreen) {
                EXPECT_EQ(stats.plain + stats.shared_memory, before.plain + before.shared_memory);
            }
            if (!themed) {
                EXPECT_EQ(stats.from_record + stats.kept_copies, before.from_record + before.kept_copies);
                continue;
            }
            const auto drawn = [](const SurfaceDrawStats& s) {
                return s.from_record + s.kept_copies + s.plain + s.shared_memory;
            };
            EXPECT_GE(drawn(stats), drawn(before) + 8);
            if (phase == 1 && c.state != ControlState::OffScreen) {
                // The idle repeat copies every surface from the server and sends no pixels.
                EXPECT_EQ(stats.from_record, before.from_record) << "no surface blended again";
                EXPECT_EQ(stats.read_backs, before.read_backs);
                EXPECT_EQ(answered_after, answered) << "no reply waited for";
            }
        }
    }
    // Not an empty comparison: the main panel shows the second sensor's graph.
    EXPECT_GT(count_pixels(w, Rect{std::max(341, left), 213, 1159 - std::max(341, left), 438}, sensor_colour(1)), 20);
    surface_transport().shared_memory_enabled = true;
}

class FrameIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(FrameIdentity, ProgramsFrameIsThePlainFrame) {
    ASSERT_NE(test_display(), nullptr);
    expect_identity(test_display(), GetParam());
}

std::vector<IdentityCase> identity_cases() {
    std::vector<IdentityCase> cases;
    for (int theme = -1; theme < static_cast<int>(kThemes.size()); ++theme)
        for (LayoutMode layout : {LayoutMode::Stacked, LayoutMode::Grid, LayoutMode::Overlay})
            for (GraphMode graph : {GraphMode::Line, GraphMode::Bars, GraphMode::Both})
                for (ControlState state :
                     {ControlState::Idle, ControlState::ListOpen, ControlState::SliderDrag, ControlState::OffScreen})
                    cases.push_back({theme, layout, graph, state});
    return cases;
}

std::string identity_case_name(const ::testing::TestParamInfo<IdentityCase>& info) {
    const char* layouts[] = {"Stacked", "Grid", "Overlay"};
    const char* graphs[] = {"Line", "Bars", "BarsLine"};
    const char* states[] = {"Idle", "ListOpen", "SliderDrag", "OffScreen"};
    const IdentityCase& c = info.param;
    const std::string look =
        c.theme < 0 ? std::string("flat") : std::string(kThemes[static_cast<std::size_t>(c.theme)].name);
    std::string name = look + "_" + layouts[static_cast<int>(c.layout)] + "_" + graphs[static_cast<int>(c.graph)] +
                       "_" + states[static_cast<int>(c.state)];
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryLook, FrameIdentity, ::testing::ValuesIn(identity_cases()), identity_case_name);

// A server without MIT-SHM, as a remote display is: every look and layout, a control state and
// graph style in turn.
TEST(FrameIdentityWithoutSharedMemory, EveryLookAndLayout) {
    XvfbOptions options;
    options.extra = {"-extension", "MIT-SHM"};
    XvfbServer server = start_xvfb(options);
    ASSERT_GT(server.pid, 0) << "Xvfb without MIT-SHM did not start";
    Display* display = XOpenDisplay(server.display_name.c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(XShmQueryExtension(display), False) << "the server must not offer MIT-SHM";
    int n = 0;
    for (int theme = -1; theme < static_cast<int>(kThemes.size()); ++theme) {
        for (LayoutMode layout : {LayoutMode::Stacked, LayoutMode::Grid, LayoutMode::Overlay}) {
            const IdentityCase c{theme, layout, static_cast<GraphMode>(n % 3), static_cast<ControlState>(n % 3)};
            ++n;
            SCOPED_TRACE(identity_case_name(::testing::TestParamInfo<IdentityCase>(c, 0)));
            expect_identity(display, c);
        }
    }
    XCloseDisplay(display);
    stop_xvfb(server);
}

// A 30-bit TrueColor screen (10 bits a channel), with MIT-SHM and without: every look and layout,
// a control state and graph style in turn, the program's frame equal to the plain one.
TEST(FrameIdentityOnADeepScreen, EveryLookAndLayoutWithAndWithoutSharedMemory) {
    for (const bool server_shm : {true, false}) {
        SCOPED_TRACE(server_shm ? "a server with MIT-SHM" : "a server without MIT-SHM");
        XvfbOptions options;
        options.screen = "1280x1024x30";
        if (!server_shm) options.extra = {"-extension", "MIT-SHM"};
        XvfbServer server = start_xvfb(options);
        ASSERT_GT(server.pid, 0) << "a 30-bit Xvfb did not start";
        Display* display = XOpenDisplay(server.display_name.c_str());
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(DefaultDepth(display, DefaultScreen(display)), 30);
        EXPECT_EQ(XShmQueryExtension(display) != False, server_shm);
        int n = 0;
        for (int theme = -1; theme < static_cast<int>(kThemes.size()); ++theme) {
            for (LayoutMode layout : {LayoutMode::Stacked, LayoutMode::Grid, LayoutMode::Overlay}) {
                const IdentityCase c{theme, layout, static_cast<GraphMode>(n % 3), static_cast<ControlState>(n % 4)};
                ++n;
                SCOPED_TRACE(identity_case_name(::testing::TestParamInfo<IdentityCase>(c, 0)));
                expect_identity(display, c);
            }
        }
        XCloseDisplay(display);
        stop_xvfb(server);
    }
}

// Every sensor of a large machine in the grid: two dozen drop-downs of one size, several of them
// over the same backdrop (a result kept once and copied on the server for the others), others
// over another (blended on their own). Every look, on the 24-bit screen.
TEST(FrameIdentityEverySensorInTheGrid, EveryLookShowsThePlainFrame) {
    ASSERT_NE(test_display(), nullptr);
    const SurfaceDrawStats& stats = surface_transport().stats;
    for (int theme = -1; theme < static_cast<int>(kThemes.size()); ++theme) {
        const IdentityCase c{theme, LayoutMode::Grid, static_cast<GraphMode>((theme + 1) % 3), ControlState::Idle, 24};
        SCOPED_TRACE(identity_case_name(::testing::TestParamInfo<IdentityCase>(c, 0)));
        const std::size_t twins = stats.twin_copies;
        expect_identity(test_display(), c);
        // The case happened: in a themed look some drop-downs took the pixels kept for another.
        if (theme >= 0) {
            EXPECT_GT(stats.twin_copies, twins);
        }
    }
}

}  // namespace

}  // namespace calorix
