// The windowed run. Start reading at run_window: it opens the display and the window, builds the
// controls and then runs the one loop of the program (run_loop), which waits on the X connection
// and the GPU tool's output, hands input to the controls and steps the sampling pass
// (app/sampling_pass.h), whose first frame is the first the window shows.
#include "app/window.h"

#include "app/controls.h"
#include "app/exit_signals.h"
#include "app/sampling_pass.h"
#include "dashboard/frame.h"
#include "sensors/gpu_tool.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/paint/styles.h"
#include "toolkit/paint/themes.h"
#include "toolkit/paint/window_state.h"
#include "toolkit/paint/x_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace calorix {

namespace {

constexpr long kWindowEvents =
    KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
static_assert(kWindowEvents == 0x2804D);

// WM_CLASS: desktop entries and window managers match the window on these.
constexpr const char* kResourceName = "calorix";
constexpr const char* kResourceClass = "Calorix";

// XLookupString may write at most this many bytes; the buffer keeps one more for the terminator.
constexpr int kKeyTextLimit = 31;

// Owns the connection; close() ends it early, because at shutdown the display goes first. While
// it is open, an ending signal's watchdog may shut it (see exit_signals.h).
struct DisplayConnection {
    Display* display = nullptr;
    explicit DisplayConnection(Display* opened) : display(opened) {
        if (display != nullptr) watch_connection(ConnectionNumber(display));
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
    ~DisplayConnection() { close(); }
    void close() {
        if (display != nullptr) XCloseDisplay(display);
        watch_connection(-1);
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

// The layout is drawn for one size only: the window manager is asked to keep it at that size (no
// resizing, no maximising) and, since calorix chose the place itself, told so (PPosition, not the
// user's USPosition).
XSizeHints fixed_size_hints() {
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PMinSize | PMaxSize;
    hints.x = kWindowX;
    hints.y = kWindowY;
    hints.width = kWindowWidth;
    hints.height = kWindowHeight;
    hints.min_width = kWindowWidth;
    hints.min_height = kWindowHeight;
    hints.max_width = kWindowWidth;
    hints.max_height = kWindowHeight;
    return hints;
}

// Whose window it is, for window managers and task bars, over ssh -X too: the machine the program
// runs on (WM_CLIENT_MACHINE, which XSetWMProperties sets to the host name) and its process
// (_NET_WM_PID, which means something only with the machine beside it).
void set_owner_properties(Display* display, Window window, XSizeHints& size_hints, XClassHint& class_hint) {
    XSetWMProperties(display, window, nullptr, nullptr, nullptr, 0, &size_hints, nullptr, &class_hint);
    const long pid = static_cast<long>(getpid());   // format 32 properties are passed as longs
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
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
    XSizeHints size_hints = fixed_size_hints();
    set_owner_properties(display, window, size_hints, class_hint);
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
    SamplingPass pass{};
    bool shown = false;   // the first pass's frame is drawn: until then nothing is
};

// Before the first pass's frame nothing is drawn, so the window's first frame already shows the
// first readings; what input changes meanwhile shows in that frame.
void redraw_now(Session& session) {
    if (!session.shown) return;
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
            if (repair_from_back_buffer(session.display, session.view.window, expose.x, expose.y, expose.width,
                                 expose.height)) {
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
            // map state are kept for the frames. A part of the window the last copy into the back buffer could not
            // copy (covered, off screen) voids it.
            note_window_event(event);
            note_back_buffer_event(event);
            redraw_if_flagged(session);
            return false;
    }
}

// Takes the queued events until none is left or the sampling deadline has passed; true when one
// of them ends the run (the rest stay unread). While a slider is dragged, motion can arrive faster
// than frames are drawn, so the queue may never run dry; the deadline lets the sample in between.
bool drain_events(Session& session, PassClock::time_point deadline) {
    while (XPending(session.display) > 0) {
        XEvent event;
        XNextEvent(session.display, &event);
        if (handle_event(session, event)) return true;
        if (PassClock::now() >= deadline) return false;
    }
    return false;
}

// Steps the sampling pass and draws the frame it calls for. The pass's frame shows everything
// flagged until then; the next pass counts from the moment it is drawn.
void step_pass(Session& session) {
    switch (step_sampling_pass(session.pass, session.sensors, PassClock::now())) {
        case PassFrame::Pass:
            session.shown = true;
            redraw_now(session);
            pass_frame_drawn(session.pass, PassClock::now(), session.settings.interval);
            break;
        case PassFrame::Readings:
            draw_frame(session.view);
            break;
        case PassFrame::Nothing:
            break;
    }
}

// Waits until the X connection or the tool's run has something, an ending signal arrives, or
// `wake` comes; gives whether X input is there to handle. Every round trip of a redraw lets Xlib
// read pending events off the socket into its own queue, where poll cannot see them; waiting on
// the socket then would leave a click unanswered until the next wake. Events already read are
// handled without waiting.
bool wait_for_input(Session& session, PassClock::time_point wake) {
    if (XPending(session.display) > 0) return true;
    pollfd watched[3] = {{ConnectionNumber(session.display), POLLIN, 0},
                         {ending_signal_fd(), POLLIN, 0},
                         {pass_wait_fd(session.pass), POLLIN, 0}};
    const nfds_t count = watched[2].fd >= 0 ? 3 : 2;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - PassClock::now()).count();
    const int ready = poll(watched, count, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    return ready > 0 && watched[0].revents != 0;
}

// Wait, handle input, step the pass. The first step begins the first pass, whose frame is the
// first the window shows. An ending signal ends the loop as the quit does.
void run_loop(Session& session) {
    step_pass(session);
    while (ending_signal() == 0) {
        const PassClock::time_point wake = pass_wake_time(session.pass);
        // A steady stream of input (a slider being dragged) may never let the wait time out, so
        // the drain stops at the wake and the pass is stepped after input as well.
        const bool input = wait_for_input(session, wake);
        if (ending_signal() != 0) return;
        if (input && drain_events(session, wake)) return;
        step_pass(session);
        redraw_if_flagged(session);
    }
}

// A lost connection ends the run with status 1, or by the ending signal that came first. Xlib's
// own report names the broken connection only when the failed call left EPIPE. A server killed
// while frame requests were still unread resets the connection instead (ECONNRESET), and an end
// of file sets no errno at all, leaving 0 or what the last non-blocking read left (EAGAIN, or
// EINTR after a signal). All of these are the display gone, and are told as such; any other
// failure keeps Xlib's wording.
bool display_went_away(int error) {
    return error == 0 || error == EPIPE || error == ECONNRESET || error == EAGAIN || error == EWOULDBLOCK ||
           error == EINTR;
}

[[noreturn]] int report_lost_display(Display* display) {
    const int error = errno;
    const char* name = DisplayString(display);
    if (connection_cut_at_ending()) {
        // Shut by calorix itself on its way out: the server did not answer in time, and the
        // user who sent the signal learns nothing from a lost-connection message.
    } else if (display_went_away(error)) {
        std::fprintf(stderr, "X connection to %s broken (explicit kill or server shutdown).\n", name);
    } else {
        std::fprintf(stderr, "XIO:  fatal IO error %d (%s) on X server \"%s\"\n", error, std::strerror(error), name);
    }
    // Xlib lets no handler return into the program: the tool's run still going ends here, as at
    // the quit. An ending signal that came first still decides how calorix ends, as it does on
    // the normal way out: the display went while calorix was already on its way out.
    end_every_gpu_tool_run();
    if (ending_signal() != 0) end_by_signal(ending_signal());
    std::exit(kExitFailed);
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
    // a lost connection still ends the program.
    install_x_error_handler();
    XSetIOErrorHandler(report_lost_display);
    catch_broken_pipe();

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
    // On an ending signal's way out the runs go first: the close may wait on a server that does
    // not answer (until the watchdog cuts it), and what the runs left must not wait with it.
    if (ending_signal() != 0) end_sampling(session.pass);

    // Nothing may talk to the server after this; the controls and the rest are freed afterwards.
    connection.close();
    end_sampling(session.pass);
    return kExitDone;
}

}  // namespace calorix
