// A tracked window's state follows the events about that window alone: a parent that also hears
// of its children (SubstructureNotify, as a window manager's frame does) passes on events whose
// `event` is the tracked window but whose `window` is another one.
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xlib.h>

namespace calorix {

namespace {

// Made-up ids: no window is created under them here, because the events are built by hand and
// given straight to note_window_event.
constexpr Window kTracked = 0x400001;
constexpr Window kChild = 0x400002;

// Equal `event` and `window` make a window's own news; kTracked with kChild makes a child's, heard
// through its parent. Position and the other fields stay zero.
XEvent configure(Window event, Window window, int width, int height) {
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.display = test_display();
    e.xconfigure.event = event;
    e.xconfigure.window = window;
    e.xconfigure.width = width;
    e.xconfigure.height = height;
    return e;
}

// Each type has its own struct in the XEvent union, so the two ids are written through the
// matching member. A type outside the three cases would leave both at zero.
XEvent structure(int type, Window event, Window window) {
    XEvent e{};
    e.type = type;
    e.xany.display = test_display();
    switch (type) {
        case MapNotify:
            e.xmap.event = event;
            e.xmap.window = window;
            break;
        case UnmapNotify:
            e.xunmap.event = event;
            e.xunmap.window = window;
            break;
        case DestroyNotify:
            e.xdestroywindow.event = event;
            e.xdestroywindow.window = window;
            break;
        default:
            break;
    }
    return e;
}

TEST(WindowState, FollowsTheEventsOfTheTrackedWindowOnly) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    track_window(display, kTracked, 300, 200, 24);
    const WindowState* state = tracked_window(display, kTracked);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->viewable) << "not showing before its MapNotify";

    struct Step {
        const char* what;
        XEvent event;
        int width, height;
        bool viewable;
    };
    // The rows build on each other: each expects the state after all the events so far, so 640 x
    // 480 stays to the end once set. The child's unmap comes while the tracked window is viewable
    // and its map while it is not, so taking either for the tracked window's own would flip
    // `viewable`.
    const Step steps[] = {
        {"its own map", structure(MapNotify, kTracked, kTracked), 300, 200, true},
        {"a child's new size, heard through the tracked window", configure(kTracked, kChild, 40, 30), 300, 200, true},
        {"its own new size", configure(kTracked, kTracked, 640, 480), 640, 480, true},
        {"a child unmapped", structure(UnmapNotify, kTracked, kChild), 640, 480, true},
        {"its own unmap (iconified)", structure(UnmapNotify, kTracked, kTracked), 640, 480, false},
        {"a child mapped", structure(MapNotify, kTracked, kChild), 640, 480, false},
        {"its own map again", structure(MapNotify, kTracked, kTracked), 640, 480, true},
        {"a child destroyed", structure(DestroyNotify, kTracked, kChild), 640, 480, true},
    };
    for (const Step& step : steps) {
        note_window_event(step.event);
        // Looked up afresh after each event, so no pointer from before the event is read.
        state = tracked_window(display, kTracked);
        ASSERT_NE(state, nullptr) << step.what;
        EXPECT_EQ(state->width, step.width) << step.what;
        EXPECT_EQ(state->height, step.height) << step.what;
        EXPECT_EQ(state->viewable, step.viewable) << step.what;
    }
    EXPECT_EQ(tracked_window(display, kChild), nullptr) << "a child's events track nothing";

    // Kept for last, since it ends the tracking that every step above needs. It differs from the
    // table's final row only in `window`.
    note_window_event(structure(DestroyNotify, kTracked, kTracked));
    EXPECT_EQ(tracked_window(display, kTracked), nullptr) << "a destroyed window is forgotten";
}

}  // namespace

}  // namespace calorix
