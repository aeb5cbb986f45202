// A dashboard window built by the application's own code: the toolkit context with the default
// style, and the controls and the view from create_controls with the palette of make_palette.
// Tests and the frame benchmark pick the sensors, the ticks, the layout and a theme. Free of
// gtest, so the benchmark can use it; tests include gtest first.
#pragma once

#include "app/controls.h"
#include "app/options.h"
#include "dashboard/frame.h"
#include "dashboard/window_geometry.h"
#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace calorix {

inline Sensor frame_sensor(std::string name, SensorCategory category, double value, std::size_t samples = 240) {
    Sensor sensor;
    sensor.name = std::move(name);
    sensor.category = category;
    sensor.value = value;
    for (std::size_t j = 0; j < samples; ++j) sensor.history.push_back(30.0 + static_cast<double>(j % 40));
    return sensor;
}

// `count` sensors named "sensor N", every category in turn, values 40 + N.
inline std::vector<Sensor> numbered_sensors(int count, std::size_t samples = 240) {
    std::vector<Sensor> sensors;
    const SensorCategory categories[] = {SensorCategory::GPU, SensorCategory::CPU, SensorCategory::Motherboard,
                                         SensorCategory::Other};
    for (int i = 0; i < count; ++i)
        sensors.push_back(frame_sensor("sensor " + std::to_string(i), categories[i % 4], 40.0 + i, samples));
    return sensors;
}

// The toolkit context with the default style on a test window, the controls and the view that the
// application's own create_controls makes from its make_palette: the window the program draws.
struct DashboardWindow {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    ToolkitContext toolkit;
    WidgetStyle style;
    unsigned long background = 0xFFFFFF;

    std::vector<Sensor> sensors;
    AppSettings settings;
    Controls controls;
    bool redraw = false;
    DashboardView view;

    // What the tests set before build() and change between frames, under shorter names.
    double& interval = settings.interval;
    LayoutMode& layout = settings.layout;
    GraphMode& graph_mode = settings.graph_mode;
    TCheckComboBox& sensor_picker = controls.sensor_picker;
    TComboBox& layout_combo = controls.layout_combo;
    GtkScale& interval_slider = controls.interval_slider;
    GtkScale& threshold_slider = controls.threshold_slider;
    std::vector<TComboBox>& graph_combos = controls.graph_combos;
    std::vector<char>& panel_shown = controls.panel_shown;

    DashboardWindow(const DashboardWindow&) = delete;
    DashboardWindow& operator=(const DashboardWindow&) = delete;

    // theme: an index into kThemes, or -1 for none (flat drawing, default colours).
    DashboardWindow(Display* d, int theme) : display(d), screen(DefaultScreen(d)) {
        reset_toolkit_state_for_tests();
        if (theme >= 0) {
            std::FILE* quiet = std::fopen("/dev/null", "w");
            ThemeSelection selection =
                select_theme({"calorix", std::string("--theme=") + kThemes[static_cast<std::size_t>(theme)].name},
                             quiet, quiet);
            if (quiet) std::fclose(quiet);
            apply_rounded_style(selection.theme);
            background = rgb_pixel(display, screen, theme_colour(kSlotBackground, Rgb{255, 255, 255}));
        }
        window = make_test_window(display, kWindowWidth, kWindowHeight, background);
        gc = XCreateGC(display, window, 0, nullptr);
        toolkit.display = display;
        toolkit.window = window;
        toolkit.screen = screen;
        toolkit.gc = gc;
        style = register_default_style(toolkit, stdout);
    }

    ~DashboardWindow() {
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XSync(display, False);
        reset_toolkit_state_for_tests();
    }

    // Creates the controls for `list` as the application does, then ticks the sensors whose entry
    // in `ticked` is true (in place of the start-up filter).
    void build(std::vector<Sensor> list, const std::vector<bool>& ticked) {
        sensors = std::move(list);
        create_controls(controls, toolkit, make_palette(), settings, sensors, redraw, style, view);
        view.background = background;
        for (std::size_t i = 0; i < sensor_picker.items.size(); ++i)
            sensor_picker.items[i].checked = i < ticked.size() && ticked[i];
    }

    void draw(FrameWay way = FrameWay::off_screen) {
        draw_frame(view, way);
        XSync(display, False);
    }

    // The frame drawn the plain way into the window, as the test's reference, not the
    // program's frame: it is not copied into the back buffer, so the back buffer keeps the program's
    // frame whatever exposures earlier tests on the display asked for.
    void draw_reference() {
        BackBuffer& back = back_buffer(display);
        const bool asked = back.present_requested;
        back.present_requested = false;
        draw(FrameWay::plain);
        back.present_requested = asked;
    }

    // Has the toolkit keep the window's size and map state from its events, as the program does
    // for its window: shown again so that its MapNotify is the one that says it shows. False when
    // that MapNotify did not come.
    bool track_like_the_program() {
        XSelectInput(display, window, StructureNotifyMask);
        track_window(display, window, kWindowWidth, kWindowHeight, DefaultDepth(display, screen));
        XUnmapWindow(display, window);
        XMapWindow(display, window);
        XSync(display, False);
        for (XEvent event; XPending(display) > 0;) {
            XNextEvent(display, &event);
            note_window_event(event);
        }
        const WindowState* state = tracked_window(display, window);
        return state != nullptr && state->viewable;
    }
};

}  // namespace calorix
