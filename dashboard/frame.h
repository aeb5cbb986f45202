// One whole frame of the dashboard window: header, control column, cards, panels, widgets.
#pragma once

#include "dashboard/graph_panel.h"
#include "dashboard/view_modes.h"
#include "sensors/sensor.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/frame_recording.h"
#include "toolkit/paint/styles.h"
#include "toolkit/widgets/check_combo.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/scale.h"

#include <X11/Xlib.h>

#include <vector>

namespace calorix {

// The five colours the frame and the controls share; a theme overrides each, these are the
// window's own when no theme gives one.
struct Palette {
    Rgb text_colour{20, 20, 20};
    Rgb muted_colour{100, 100, 100};
    Rgb surface_colour{240, 240, 240};
    Rgb border_colour{160, 160, 160};
    Rgb accent_colour{90, 90, 200};
};
inline constexpr Palette kDefaultPalette{};

// References through which the frame reads the window, the controls and the sensors. The
// application owns everything; the frame writes only panel_shown and the graph-style
// drop-downs' placement and visibility. painter draws with the default style (on the frame's
// target while a frame is drawn); background is the window's background pixel, which every frame
// starts from;
// graph_combos and panel_shown hold one entry per sensor (a sensor without both gets no
// drop-down on its panel).
struct DashboardView {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    unsigned long background = 0;
    TextPainter painter;
    ToolkitContext* toolkit = nullptr;
    const WidgetStyle* default_style = nullptr;
    Rgb text_colour = kDefaultPalette.text_colour;
    Rgb muted_colour = kDefaultPalette.muted_colour;
    Rgb surface_colour = kDefaultPalette.surface_colour;
    Rgb border_colour = kDefaultPalette.border_colour;
    Rgb accent_colour = kDefaultPalette.accent_colour;
    const std::vector<Sensor>* sensors = nullptr;
    TCheckComboBox* sensor_picker = nullptr;
    TComboBox* layout_combo = nullptr;
    GtkScale* interval_slider = nullptr;
    GtkScale* threshold_slider = nullptr;
    const double* interval = nullptr;
    const LayoutMode* layout = nullptr;
    const GraphMode* overlay_graph_mode = nullptr;
    std::vector<TComboBox>* graph_combos = nullptr;
    std::vector<char>* panel_shown = nullptr;
};

// The indexes of the ticked sensors, valid in both the list and the picker, in increasing order.
std::vector<int> shown_sensors(const DashboardView& view);
// How many of `shown` sensors the main panel draws in `layout`: those with a panel (stacked,
// grid), or all of them (overlay). The status line's "shown".
std::size_t drawn_sensors(LayoutMode layout, std::size_t shown);

// Builds the frame into `frame`, as data: every request of it, from the title to the sensor
// picker, appended in drawing order for `frame`'s drawable, nothing sent (a colour first used is
// allocated). `way` plain: a graph's bars one rectangle each. Expects a complete view.
void build_frame(DashboardView& view, FrameWay way, Frame& frame);

// Draws the whole frame off screen and shows it in the window in one copy (drawn the plain way,
// back_buffer.h: clears the window and repaints it), then keeps the back buffer as the copy that repairs exposures.
// Draws nothing when the display, window, GC, toolkit, sensors, the four controls, interval,
// layout or overlay mode is unset.
void draw_frame(DashboardView& view, FrameWay way = FrameWay::off_screen);

}  // namespace calorix
