// The windowed run. Start reading at run_window: it opens the display and the window, builds the
// controls and then runs the one loop of the program, which waits on the X connection and the GPU
// tool's output until the next sampling deadline, samples (its first pass draws the first frame),
// and hands input to the controls.
#include "app/window.h"

#include "app/controls.h"
#include "dashboard/frame.h"
#include "sensors/sampling.h"
#include "toolkit/frame_snapshot.h"
#include "toolkit/styles.h"
#include "toolkit/themes.h"
#include "toolkit/window_state.h"
#include "toolkit/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <poll.h>

namespace calorix {

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kNanosecondsPerMillisecond = 1e6;
// How long a pass's frame waits for the GPU tool's readings. A tool that answers within it costs
// the pass one frame, drawn with its readings; a slower one gets its own frame when it answers.
// Input is handled all the while.
constexpr double kPassFrameGraceNs = 100 * kNanosecondsPerMillisecond;
constexpr long kWindowEvents =
    KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
static_assert(kWindowEvents == 0x2804D);

// WM_CLASS: desktop entries and window managers match the window on these.
constexpr const char* kResourceName = "calorix";
constexpr const char* kResourceClass = "Calorix";

// XLookupString may write at most this many bytes; the buffer keeps one more for the terminator.
constexpr int kKeyTextLimit = 31;

double monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * kNanosecondsPerSecond + static_cast<double>(ts.tv_nsec);
}

// The wait until `deadline_ns` in whole milliseconds for poll, rounded up so that the wait never
// ends just short of it; never negative.
int poll_time_out_until(double deadline_ns, double now_ns) {
    const double milliseconds = std::ceil((deadline_ns - now_ns) / kNanosecondsPerMillisecond);
    return static_cast<int>(std::clamp(milliseconds, 0.0, static_cast<double>(INT_MAX)));
}

// A time of the steady clock (CLOCK_MONOTONIC, as monotonic_ns) in nanoseconds.
double steady_ns(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration<double, std::nano>(time.time_since_epoch()).count();
}

// Owns the connection; close() ends it early, because at shutdown the display goes first.
struct DisplayConnection {
    Display* display = nullptr;
    explicit DisplayConnection(Display* opened) : display(opened) {}
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    ~DisplayConnection() { close(); }
    void close() {
        if (display != nullptr) XCloseDisplay(display);
        display = nullptr;
    }
};

unsigned long window_background(Display* display, int screen) {
    if (current_theme() == nullptr) return WhitePixel(display, screen);
    Rgb background = theme_colour(kSlotBackground, kWhite);
    XColor colour{};
    colour.red = static_cast<unsigned short>(background.r * 257);
    colour.green = static_cast<unsigned short>(background.g * 257);
    colour.blue = static_cast<unsigned short>(background.b * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, DefaultColormap(display, screen), &colour) != 0) return colour.pixel;
    return WhitePixel(display, screen);
}

Window open_window(Display* display, int screen, unsigned long background, Atom delete_atom) {
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), kWindowX, kWindowY, kWindowWidth,
                                        kWindowHeight, kWindowBorderWidth, BlackPixel(display, screen), background);
    // From here its size and map state come with its StructureNotify events (handle_event).
    track_window(display, window, kWindowWidth, kWindowHeight, DefaultDepth(display, screen));
    XStoreName(display, window, kWindowTitle);
    XClassHint class_hint{};
    class_hint.res_name = const_cast<char*>(kResourceName);
    class_hint.res_class = const_cast<char*>(kResourceClass);
    XSetClassHint(display, window, &class_hint);
    XSelectInput(display, window, kWindowEvents);
    Atom protocols[] = {delete_atom};
    XSetWMProtocols(display, window, protocols, 1);
    XMapWindow(display, window);
    return window;
}

// Everything the loop reads and changes while the window is open.
struct Session {
    Display* display = nullptr;
    Atom delete_atom = 0;
    AppSettings& settings;
    std::vector<Sensor>& sensors;
    Controls& controls;
    DashboardView& view;
    bool& redraw;
    SamplingPass sampling{};   // the GPU tool's run, while one lasts
};

void redraw_now(Session& session) {
    draw_frame(session.view);
    session.redraw = false;
}

void redraw_if_flagged(Session& session) {
    if (session.redraw) redraw_now(session);
}

// Offers a press to the controls in their fixed order; true when one took it.
bool offer_press(Controls& controls, int x, int y, int button) {
    if (press(controls.sensor_picker, x, y, button)) return true;
    if (press(controls.layout_combo, x, y, button)) return true;
    if (press(controls.interval_slider, x, y, button)) return true;
    if (press(controls.threshold_slider, x, y, button)) return true;
    for (std::size_t i = 0; i < controls.graph_combos.size(); ++i) {
        if (i < controls.panel_shown.size() && controls.panel_shown[i] != 0 &&
            press(controls.graph_combos[i], x, y, button)) {
            return true;
        }
    }
    return false;
}

// The slider being dragged, if any; the interval slider wins, as in the release handling.
GtkScale* dragged_slider(Controls& controls) {
    if (controls.interval_slider.dragging) return &controls.interval_slider;
    if (controls.threshold_slider.dragging) return &controls.threshold_slider;
    return nullptr;
}

bool is_quit_key(XKeyEvent& key) {
    char text[kKeyTextLimit + 1] = {};
    KeySym keysym = 0;
    int length = XLookupString(&key, text, kKeyTextLimit, &keysym, nullptr);
    if (length < 0) length = 0;
    if (length > kKeyTextLimit) length = kKeyTextLimit;
    text[length] = '\0';
    return keysym == XK_Escape || (length == 1 && text[0] == 'q');
}

// Handles one event, redraw included; true when it ends the run.
bool handle_event(Session& session, XEvent& event) {
    Controls& controls = session.controls;
    switch (event.type) {
        case Expose: {
            const XExposeEvent& expose = event.xexpose;
            if (present_snapshot(session.display, session.view.window, expose.x, expose.y, expose.width, expose.height,
                                 expose.serial)) {
                redraw_if_flagged(session);
            } else {
                redraw_now(session);
            }
            return false;
        }
        case ButtonPress: {
            const XButtonEvent& button = event.xbutton;
            if (offer_press(controls, button.x, button.y, static_cast<int>(button.button))) {
                redraw_now(session);
            } else {
                redraw_if_flagged(session);
            }
            return false;
        }
        case ButtonRelease: {
            GtkScale* slider = event.xbutton.button == Button1 ? dragged_slider(controls) : nullptr;
            if (slider != nullptr) {
                slider->dragging = false;
                redraw_now(session);
            } else {
                redraw_if_flagged(session);
            }
            return false;
        }
        case MotionNotify: {
            // Every motion of a drag is drawn, also one that leaves the value as it was (past an
            // end of the track): the frame follows the pointer event by event.
            GtkScale* slider = dragged_slider(controls);
            if (slider != nullptr) {
                set_value(*slider, value_at(*slider, event.xmotion.x, event.xmotion.y));
                redraw_now(session);
            } else {
                redraw_if_flagged(session);
            }
            return false;
        }
        case KeyPress: {
            bool quit = is_quit_key(event.xkey);
            redraw_now(session);
            return quit;
        }
        case ClientMessage: {
            bool quit = static_cast<Atom>(event.xclient.data.l[0]) == session.delete_atom;
            redraw_if_flagged(session);
            return quit;
        }
        default:
            // A new size reaches the screen through the Expose events that follow it; the size and
            // map state are kept for the frames. A part of the window the last snapshot could not
            // copy (covered, off screen) voids it.
            note_window_event(event);
            note_snapshot_event(event);
            redraw_if_flagged(session);
            return false;
    }
}

// Takes the queued events until none is left or the sampling deadline has passed; true when one
// of them ends the run (the rest stay unread). While a slider is dragged, motion can arrive faster
// than frames are drawn, so the queue may never run dry; the deadline lets the sample in between.
bool drain_events(Session& session, double deadline_ns) {
    while (XPending(session.display) > 0) {
        XEvent event;
        XNextEvent(session.display, &event);
        if (handle_event(session, event)) return true;
        if (monotonic_ns() >= deadline_ns) return false;
    }
    return false;
}

// The loop's clock: the next pass, and a pass whose frame still waits for the GPU tool.
struct PassTimes {
    double next_pass_ns = 0.0;
    double frame_due_ns = -1.0;   // while >= 0: the pass's frame is drawn by then at the latest
};

bool frame_waits(const PassTimes& times) { return times.frame_due_ns >= 0.0; }

// The pass's frame; the next pass counts from the moment it is drawn.
void draw_pass_frame(Session& session, PassTimes& times) {
    draw_frame(session.view);
    times.frame_due_ns = -1.0;
    times.next_pass_ns = monotonic_ns() + session.settings.interval * kNanosecondsPerSecond;
}

// Reads the sysfs sensors and starts the GPU tool's run. Without a run to wait for, the frame is
// drawn at once; with one, when its readings are in or the grace is over, whichever comes first.
void begin_pass(Session& session, PassTimes& times) {
    if (begin_sampling_pass(session.sensors, session.sampling)) {
        times.frame_due_ns = monotonic_ns() + kPassFrameGraceNs;
    } else {
        draw_pass_frame(session, times);
    }
}

// When the loop must look at the time again: the next pass, the end of a frame's grace, or the
// deadline of the tool's run, which is ended then.
double next_wake_ns(const Session& session, const PassTimes& times) {
    double wake = frame_waits(times) ? times.frame_due_ns : times.next_pass_ns;
    if (sampling_run_going(session.sampling)) wake = std::min(wake, steady_ns(session.sampling.run.deadline));
    return wake;
}

// Waits until the X connection or the tool's run has something, or `wake_ns` comes; gives
// whether X input is there to handle. Every round trip of a redraw lets Xlib read pending events
// off the socket into its own queue, where poll cannot see them; waiting on the socket then would
// leave a click unanswered until the next wake. Queued events are handled without waiting.
bool wait_for_input(Session& session, double wake_ns) {
    if (XEventsQueued(session.display, QueuedAlready) > 0) return true;
    pollfd watched[2] = {{ConnectionNumber(session.display), POLLIN, 0}, {sampling_run_fd(session.sampling), POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    const int ready = poll(watched, count, poll_time_out_until(wake_ns, monotonic_ns()));
    return ready > 0 && watched[0].revents != 0;
}

void run_loop(Session& session) {
    // The first pass is taken like every other one, so a slow or hung GPU tool does not hold
    // back the first frame either; the next pass counts from that frame.
    PassTimes times;
    begin_pass(session, times);
    while (true) {
        const double wake = next_wake_ns(session, times);
        // A steady stream of input (a slider being dragged) may never let the wait time out, so
        // the drain stops at the wake and the times are looked at after input as well.
        if (wait_for_input(session, wake) && drain_events(session, wake)) return;
        if (sampling_run_going(session.sampling) && continue_sampling_pass(session.sensors, session.sampling)) {
            // The tool's readings are in: the pass's frame shows them, or, for a run that
            // outlasted its pass's frame, a frame of their own.
            if (frame_waits(times)) {
                draw_pass_frame(session, times);
            } else {
                draw_frame(session.view);
            }
        }
        if (frame_waits(times) && monotonic_ns() >= times.frame_due_ns) draw_pass_frame(session, times);
        if (!frame_waits(times) && monotonic_ns() >= times.next_pass_ns) begin_pass(session, times);
        redraw_if_flagged(session);
    }
}

}  // namespace

int run_window(AppSettings& settings, std::vector<Sensor>& sensors) {
    DisplayConnection connection(XOpenDisplay(nullptr));
    Display* display = connection.display;
    if (display == nullptr) {
        std::fputs("no display\n", stderr);
        return kExitFailed;
    }
    // Protocol errors (a read-back of a window that is not mapped yet) are recorded, not fatal;
    // a lost connection still ends the program through Xlib's own I/O error handler.
    install_x_error_handler();

    int screen = DefaultScreen(display);
    Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const unsigned long background = window_background(display, screen);
    Window window = open_window(display, screen, background, delete_atom);

    ToolkitContext toolkit;
    toolkit.display = display;
    toolkit.window = window;
    toolkit.screen = screen;
    toolkit.gc = DefaultGC(display, screen);
    toolkit.current_style = 0;
    WidgetStyle default_style = register_default_style(toolkit);

    Palette palette = make_palette();
    Controls controls;
    DashboardView view;
    bool redraw = true;
    create_controls(controls, toolkit, palette, settings, sensors, redraw, default_style, view);
    view.background = background;

    Session session{display, delete_atom, settings, sensors, controls, view, redraw};
    run_loop(session);

    // Nothing may talk to the server after this; the controls and the rest are freed afterwards.
    connection.close();
    return kExitDone;
}

}  // namespace calorix
