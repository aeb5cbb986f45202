// A dashboard window built the way the application builds it: the toolkit context with the
// default style, the four controls at their places, one graph-style drop-down per sensor and
// the view over all of it. Tests and the frame benchmark pick the sensors, the ticks, the layout
// and a theme. Free of gtest, so the benchmark can use it; tests include gtest first.
#pragma once

#include "dashboard/frame.h"
#include "dashboard/screen_layout.h"
#include "tests/support/xvfb.h"
#include "toolkit/colours.h"
#include "toolkit/themes.h"
#include "toolkit/toolkit_state.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

struct DashboardWindow {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    ToolkitContext toolkit;
    WidgetStyle style;
    unsigned long background = 0xFFFFFF;

    std::vector<Sensor> sensors;
    TCheckComboBox sensor_picker;
    TComboBox layout_combo;
    GtkScale interval_slider;
    GtkScale threshold_slider;
    std::vector<TComboBox> graph_combos;
    std::vector<char> panel_shown;
    double interval = 1.0;
    LayoutMode layout = LayoutMode::Stacked;
    GraphMode graph_mode = GraphMode::Both;
    DashboardView view;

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

        view.text_colour = theme_colour(kSlotText, Rgb{20, 20, 20});
        view.muted_colour = theme_colour(kSlotOutline, Rgb{100, 100, 100});
        view.surface_colour = theme_colour(kSlotSurface, Rgb{240, 240, 240});
        view.border_colour = theme_colour(kSlotHighlight, Rgb{160, 160, 160});
        view.accent_colour = theme_colour(kSlotAccent, Rgb{90, 90, 200});
    }

    ~DashboardWindow() {
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XSync(display, False);
        reset_toolkit_state_for_tests();
    }

    // Creates the controls for `list`, ticking the sensors whose entry in `ticked` is true.
    void build(std::vector<Sensor> list, const std::vector<bool>& ticked) {
        sensors = std::move(list);
        sensor_picker = TCheckComboBox(display, screen, window, gc, &toolkit, 36, 118, 252, 36);
        clear_items(sensor_picker);
        sensor_picker.item_height = 24;
        sensor_picker.arrow_width = 28;
        sensor_picker.box_rgb = view.surface_colour;
        sensor_picker.list_rgb = view.surface_colour;
        sensor_picker.check_rgb = view.accent_colour;
        for (std::size_t i = 0; i < sensors.size(); ++i)
            add_item(sensor_picker, sensors[i].name, i < ticked.size() && ticked[i]);

        layout_combo = TComboBox(display, screen, window, gc, &toolkit, 36, 206, 252, 36);
        clear(layout_combo);
        layout_combo.items = {"Stacked panels (default)", "Grid panels", "Overlay - all on one axis"};
        select(layout_combo, static_cast<int>(layout));
        layout_combo.background_rgb = view.surface_colour;

        interval_slider = GtkScale(display, screen, window, gc, &toolkit, 36, 312, 252, 36);
        interval_slider.minimum = 0.25;
        interval_slider.maximum = 10;
        interval_slider.step = 0.25;
        set_value(interval_slider, interval);
        interval_slider.show_value = false;

        threshold_slider = GtkScale(display, screen, window, gc, &toolkit, 36, 404, 252, 36);
        threshold_slider.minimum = 50;
        threshold_slider.maximum = 100;
        threshold_slider.step = 1;
        set_value(threshold_slider, 80);
        threshold_slider.show_value = false;

        graph_combos.clear();
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            TComboBox combo(display, screen, window, gc, &toolkit, 0, 0, 150, 26);
            clear(combo);
            combo.items = {"Line", "Bars", "Bars + line"};
            select(combo, static_cast<int>(graph_mode));
            combo.visible = false;
            combo.background_rgb = view.surface_colour;
            graph_combos.push_back(combo);
        }
        panel_shown.assign(sensors.size(), 0);

        view.display = display;
        view.window = window;
        view.gc = gc;
        view.painter = TextPainter{&style, display, gc, &toolkit, window};
        view.toolkit = &toolkit;
        view.default_style = &style;
        view.sensors = &sensors;
        view.sensor_picker = &sensor_picker;
        view.layout_combo = &layout_combo;
        view.interval_slider = &interval_slider;
        view.threshold_slider = &threshold_slider;
        view.interval = &interval;
        view.layout = &layout;
        view.overlay_graph_mode = &graph_mode;
        view.graph_combos = &graph_combos;
        view.panel_shown = &panel_shown;
    }

    void draw() {
        draw_frame(view);
        XSync(display, False);
    }
};
