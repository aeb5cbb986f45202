// A redraw that changes nothing sends nothing: the frame is listed first, and when its list is
// the one the back buffer holds, not a single request goes out (nor a copy: the window shows it
// already; a window drawn over gets one copy). Whatever a frame finds left in its GC (the line
// width the last line left) is part of what it lists, so a frame that would come out otherwise
// is drawn, and every window still holds the frame drawn the plain way.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/frame.h"
#include "dashboard/window_geometry.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/frame/pixel_transfer.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/themes.h"

#include <X11/Xlib.h>

#include <cstring>
#include <string>

namespace calorix {

namespace {

struct IdleCase {
    const char* look;   // a theme's name, or "flat"
    LayoutMode layout;
    int sensors;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.look << " " << static_cast<int>(c.layout); }

int theme_index(const char* look) {
    for (std::size_t i = 0; i < kThemes.size(); ++i)
        if (std::strcmp(kThemes[i].name, look) == 0) return static_cast<int>(i);
    return -1;
}

constexpr unsigned long kLineState = GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle;

class IdleRedraw : public ::testing::TestWithParam<IdleCase> {
protected:
    void SetUp() override {
        display_ = test_display();
        ASSERT_NE(display_, nullptr);
        want_ = XCreatePixmap(display_, DefaultRootWindow(display_), kWindowWidth, kWindowHeight,
                              static_cast<unsigned>(DefaultDepth(display_, DefaultScreen(display_))));
        before_ = XCreatePixmap(display_, DefaultRootWindow(display_), kWindowWidth, kWindowHeight,
                                static_cast<unsigned>(DefaultDepth(display_, DefaultScreen(display_))));
    }
    void TearDown() override {
        if (display_ == nullptr) return;
        XFreePixmap(display_, want_);
        XFreePixmap(display_, before_);
    }

    // The frame drawn the plain way from the GC state the window's last frame left, kept in
    // `want_`; the GC is left as it was.
    void draw_wanted(DashboardWindow& w) {
        XGCValues left{};
        XGetGCValues(display_, w.gc, kLineState, &left);
        w.draw_reference();
        XCopyArea(display_, w.window, want_, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);
        XChangeGC(display_, w.gc, kLineState, &left);
        XSync(display_, False);
    }

    // The case's layout and sensors, every one ticked, in a window kept as the program keeps its own.
    bool build_case(DashboardWindow& w) {
        const IdleCase& c = GetParam();
        w.layout = c.layout;
        w.build(numbered_sensors(c.sensors), std::vector<bool>(static_cast<std::size_t>(c.sensors), true));
        return w.track_like_the_program();
    }

    // The requests the program's frame sends.
    unsigned long requests_of_frame(DashboardWindow& w) {
        XSync(display_, False);
        const unsigned long first = NextRequest(display_);
        draw_frame(w.view);
        const unsigned long sent = NextRequest(display_) - first;
        XSync(display_, False);
        return sent;
    }

    std::string window_against_wanted(DashboardWindow& w) {
        return compare_areas(display_, want_, w.window, Rect{0, 0, kWindowWidth, kWindowHeight});
    }

    Display* display_ = nullptr;
    Pixmap want_ = 0;
    Pixmap before_ = 0;
};

// The frames after the first start from the line state the one before left, so from the second
// on each frame finds the same GC, and the redraws are idle.
TEST_P(IdleRedraw, SendsNoRequestAndTheWindowKeepsTheFrame) {
    DashboardWindow w(display_, theme_index(GetParam().look));
    ASSERT_TRUE(build_case(w));
    EXPECT_GT(requests_of_frame(w), 100u) << "the first frame is drawn whole";
    requests_of_frame(w);

    // Drawn over, the window gets the back buffer's frame again, with one copy.
    draw_wanted(w);
    EXPECT_EQ(requests_of_frame(w), 1u) << "after the window was drawn over";
    EXPECT_EQ(window_against_wanted(w), "");
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(requests_of_frame(w), 0u) << "idle redraw " << again;
        EXPECT_EQ(window_against_wanted(w), "") << "idle redraw " << again;
    }

    // A new reading is drawn, and the redraw after it is idle again.
    w.sensors[1].value = 97.5;
    w.sensors[1].history.pop_front();
    w.sensors[1].history.push_back(97.5);
    draw_wanted(w);
    EXPECT_GT(requests_of_frame(w), 0u) << "the new reading";
    EXPECT_EQ(window_against_wanted(w), "") << "the new reading";
    EXPECT_EQ(requests_of_frame(w), 0u) << "idle after the new reading";
    EXPECT_EQ(window_against_wanted(w), "") << "idle after the new reading";
}

// The grid's first dashes take the line width the GC holds when they are drawn. A wider one left
// between frames changes them, so the frame that finds it is drawn, as the plain way draws it,
// although nothing else changed since the frame the back buffer holds.
TEST_P(IdleRedraw, ALineWidthLeftInTheGcIsDrawnAsThePlainWayDrawsIt) {
    DashboardWindow w(display_, theme_index(GetParam().look));
    ASSERT_TRUE(build_case(w));
    requests_of_frame(w);
    requests_of_frame(w);
    XGCValues settled{};
    XGetGCValues(display_, w.gc, kLineState, &settled);

    // The frame from a wider line left in the GC, drawn the plain way first and kept.
    XSetLineAttributes(display_, w.gc, 3, LineSolid, CapButt, JoinMiter);
    draw_wanted(w);
    XCopyArea(display_, want_, before_, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);

    // The settled frame in the back buffer, and the redraw after it idle.
    XChangeGC(display_, w.gc, kLineState, &settled);
    draw_wanted(w);
    requests_of_frame(w);
    ASSERT_EQ(requests_of_frame(w), 0u);
    ASSERT_EQ(window_against_wanted(w), "");
    ASSERT_NE(compare_areas(display_, before_, want_, Rect{0, 0, kWindowWidth, kWindowHeight}), "")
        << "the width left in the GC changes the frame";

    XSetLineAttributes(display_, w.gc, 3, LineSolid, CapButt, JoinMiter);
    EXPECT_GT(requests_of_frame(w), 0u);
    EXPECT_EQ(compare_areas(display_, before_, w.window, Rect{0, 0, kWindowWidth, kWindowHeight}), "");
}

// A flat frame with a new reading differs from the one the window shows in a few places: the
// frame sends only what meets them, and copies only them into the window, which then holds the
// new frame drawn the plain way everywhere.
TEST(DamagedFrame, ANewReadingIsDrawnAndCopiedOnlyWhereItChanged) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    DashboardWindow w(display, -1);
    w.layout = LayoutMode::Grid;
    w.build(numbered_sensors(6), std::vector<bool>(6, true));
    ASSERT_TRUE(w.track_like_the_program());
    XSync(display, False);
    unsigned long whole = NextRequest(display);
    w.draw();
    whole = NextRequest(display) - whole;
    w.draw();

    // The frame with the new reading, drawn the plain way and kept.
    const std::vector<Sensor> old = w.sensors;
    auto new_reading = [&w] {
        w.sensors[2].value = 88.5;
        w.sensors[2].history.pop_front();
        w.sensors[2].history.push_back(88.5);
    };
    new_reading();
    XGCValues settled{};
    XGetGCValues(display, w.gc, kLineState, &settled);
    w.draw_reference();
    XChangeGC(display, w.gc, kLineState, &settled);
    const Pixmap want = XCreatePixmap(display, w.window, kWindowWidth, kWindowHeight,
                                      static_cast<unsigned>(DefaultDepth(display, w.screen)));
    XCopyArea(display, w.window, want, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);

    // The window shows the frame before the reading again.
    w.sensors = old;
    w.draw();
    const Rect all{0, 0, kWindowWidth, kWindowHeight};
    ASSERT_NE(compare_areas(display, want, w.window, all), "") << "the new reading changes the frame";

    new_reading();
    const std::size_t damaged = frame_connection(display).listing.damaged_frames;
    XSync(display, False);
    const unsigned long first = NextRequest(display);
    draw_frame(w.view);
    const unsigned long sent = NextRequest(display) - first;
    XSync(display, False);
    EXPECT_EQ(frame_connection(display).listing.damaged_frames, damaged + 1);
    EXPECT_LT(sent * 3, whole) << sent << " requests against " << whole << " for the whole frame";
    EXPECT_EQ(compare_areas(display, want, w.window, all), "") << "the window";
    EXPECT_EQ(compare_areas(display, want, back_buffer(display).pixmap, all), "") << "the back buffer";
    XFreePixmap(display, want);
}

// A themed frame with a new reading, drawn only where it changed: its record follows every
// request of the whole frame, sent or not, so each surface inside the damage finds what it found
// when the same frame was drawn whole. The panels under the graphs are copied from the server as
// they were kept, nothing is read back, and only the drop-downs whose plots changed are blended.
TEST(DamagedFrame, AThemedNewReadingTakesWhatTheWholeFrameWouldTake) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    struct Count {
        std::size_t kept_copies;
        std::size_t blends;
        std::size_t read_backs;
    };
    // The same frames, drawn the program's way once with the frame of the new reading in part and
    // once with it whole.
    auto frame_after_reading = [display](bool in_part) {
        DashboardWindow w(display, theme_index("nord"));
        w.layout = LayoutMode::Stacked;
        w.build(numbered_sensors(3), std::vector<bool>(3, true));
        EXPECT_TRUE(w.track_like_the_program());
        w.draw();
        w.draw();
        for (Sensor& sensor : w.sensors) {
            sensor.value += 1.5;
            sensor.history.pop_front();
            sensor.history.push_back(sensor.value);
        }
        if (!in_part) frame_connection(display).listing.held.exact = false;
        const std::size_t damaged = frame_connection(display).listing.damaged_frames;
        const SurfaceDrawStats before = surface_transport().stats;
        w.draw();
        const SurfaceDrawStats& after = surface_transport().stats;
        EXPECT_EQ(frame_connection(display).listing.damaged_frames, damaged + (in_part ? 1 : 0));
        return Count{after.kept_copies - before.kept_copies, after.from_record - before.from_record,
                     after.read_backs - before.read_backs};
    };
    const Count whole = frame_after_reading(false);
    const Count part = frame_after_reading(true);
    EXPECT_GT(whole.kept_copies, 0u) << "the whole frame copies the panels kept from the frame before";
    EXPECT_GT(part.kept_copies, 0u) << "so does the frame drawn in part";
    EXPECT_EQ(part.read_backs, 0u);
    EXPECT_LE(part.blends, whole.blends) << "no surface blended that the whole frame copied";
}

// In the immediate render mode an exposure draws the frame again: when nothing else changed, only
// the exposed places are copied from the back buffer, and nothing else is sent.
TEST(DamagedFrame, AnExposureRedrawnCopiesOnlyTheExposedPlaces) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    DashboardWindow w(display, -1);
    ASSERT_EQ(parse_render_mode_options({"calorix", "--render-mode", "immediate"}).end, std::nullopt);
    w.build(numbered_sensors(3), std::vector<bool>(3, true));
    ASSERT_TRUE(w.track_like_the_program());
    w.draw();
    w.draw();

    // Two markers drawn over the window by another hand, the server's exposure only over one.
    GC marker = XCreateGC(display, w.window, 0, nullptr);
    XSetForeground(display, marker, 0xFF00FF);
    XFillRectangle(display, w.window, marker, 400, 300, 20, 20);
    XFillRectangle(display, w.window, marker, 800, 500, 20, 20);
    XFreeGC(display, marker);
    ASSERT_FALSE(repair_from_back_buffer(display, w.window, 395, 295, 30, 30)) << "immediate: the frame is drawn";
    XSync(display, False);
    const unsigned long first = NextRequest(display);
    draw_frame(w.view);
    EXPECT_EQ(NextRequest(display) - first, 1u) << "one copy";
    XSync(display, False);
    const Rect all{0, 0, kWindowWidth, kWindowHeight};
    Capture seen(display, w.window, all);
    EXPECT_EQ(seen.count(Rgb{255, 0, 255}), 400) << "the marker left unexposed stays";
    Capture exposed(display, w.window, Rect{395, 295, 30, 30});
    EXPECT_EQ(exposed.count(Rgb{255, 0, 255}), 0) << "the exposed one is repaired";
    ASSERT_EQ(parse_render_mode_options({"calorix", "--render-mode", "retained"}).end, std::nullopt);
}

// How a window lost what it showed without the back buffer repairing it, in the immediate render
// mode (which repairs nothing from it): another window lay over the header and went, or the
// window was hidden while a frame with a new reading was drawn.
enum class LostBy { Cover, Hidden };

struct UnrepairedCase {
    const char* name;
    const char* look;   // a theme's name, or "flat"
    LostBy lost_by;
};

void PrintTo(const UnrepairedCase& c, std::ostream* os) { *os << c.name; }

class DamagedFrameAfterUnrepairedExposure : public ::testing::TestWithParam<UnrepairedCase> {};

void handle_structure_events(Display* display) {
    XSync(display, False);
    for (XEvent event; XPending(display) > 0;) {
        XNextEvent(display, &event);
        note_window_event(event);
        // Exposures are handed to the back buffer, which cannot repair them in this mode: the
        // places they name no longer show it.
        if (event.type == Expose) {
            const XExposeEvent& e = event.xexpose;
            EXPECT_FALSE(repair_from_back_buffer(display, e.window, e.x, e.y, e.width, e.height));
        }
    }
}

// The next frame, with one new reading, differs from the held one in a few places only and is
// drawn in part; the exposed places lie outside its damage and must still be copied: the window
// then holds the frame drawn the plain way everywhere.
TEST_P(DamagedFrameAfterUnrepairedExposure, CopiesTheExposedPlacesBesideItsDamage) {
    const UnrepairedCase& c = GetParam();
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    DashboardWindow w(display, theme_index(c.look));
    ASSERT_EQ(parse_render_mode_options({"calorix", "--render-mode", "immediate"}).end, std::nullopt);
    w.layout = LayoutMode::Stacked;
    w.build(numbered_sensors(3), std::vector<bool>(3, true));
    ASSERT_TRUE(w.track_like_the_program());
    XSelectInput(display, w.window, StructureNotifyMask | ExposureMask);
    w.draw();
    w.draw();
    auto new_reading = [&w](double value) {
        w.sensors[1].value = value;
        w.sensors[1].history.pop_front();
        w.sensors[1].history.push_back(value);
    };
    const double readings[] = {71.5, 88.5};

    // The frame after both readings, drawn the plain way and kept; then the window shows the
    // frame before them again.
    const std::vector<Sensor> old = w.sensors;
    XGCValues settled{};
    XGetGCValues(display, w.gc, kLineState, &settled);
    for (double value : readings) new_reading(value);
    w.draw_reference();
    XChangeGC(display, w.gc, kLineState, &settled);
    const Pixmap want = XCreatePixmap(display, w.window, kWindowWidth, kWindowHeight,
                                      static_cast<unsigned>(DefaultDepth(display, w.screen)));
    XCopyArea(display, w.window, want, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);
    w.sensors = old;
    w.draw();
    handle_structure_events(display);

    if (c.lost_by == LostBy::Cover) {
        const Window cover = make_test_window(display, 600, 50, 0xFF00FF);
        XMoveWindow(display, cover, 20, 8);
        XDestroyWindow(display, cover);
        new_reading(readings[0]);
    } else {
        XUnmapWindow(display, w.window);
        handle_structure_events(display);
        new_reading(readings[0]);
        w.draw();
        XMapWindow(display, w.window);
    }
    handle_structure_events(display);
    new_reading(readings[1]);
    const std::size_t damaged = frame_connection(display).listing.damaged_frames;
    draw_frame(w.view);
    XSync(display, False);
    EXPECT_EQ(frame_connection(display).listing.damaged_frames, damaged + 1) << "drawn in part";
    EXPECT_EQ(compare_areas(display, want, w.window, Rect{0, 0, kWindowWidth, kWindowHeight}), "");
    XFreePixmap(display, want);
    ASSERT_EQ(parse_render_mode_options({"calorix", "--render-mode", "retained"}).end, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Ways, DamagedFrameAfterUnrepairedExposure,
                         ::testing::Values(UnrepairedCase{"flat_covered", "flat", LostBy::Cover},
                                           UnrepairedCase{"flat_hidden", "flat", LostBy::Hidden},
                                           UnrepairedCase{"nord_covered", "nord", LostBy::Cover},
                                           UnrepairedCase{"nord_hidden", "nord", LostBy::Hidden}),
                         [](const ::testing::TestParamInfo<UnrepairedCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Looks, IdleRedraw,
                         ::testing::Values(IdleCase{"flat", LayoutMode::Stacked, 3},
                                           IdleCase{"flat", LayoutMode::Grid, 6},
                                           IdleCase{"nord", LayoutMode::Overlay, 4},
                                           IdleCase{"nord", LayoutMode::Grid, 6}),
                         [](const ::testing::TestParamInfo<IdleCase>& info) {
                             return std::string(info.param.look) + "_" + std::to_string(info.index);
                         });

}  // namespace

}  // namespace calorix
