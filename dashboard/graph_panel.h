// One graph panel: a sensor history (or several) on the fixed 0-100 C axis, with grid, dashed
// threshold and an optional legend.
#pragma once

#include "dashboard/computed_geometry.h"
#include "dashboard/view_modes.h"
#include "dashboard/painter.h"
#include "dashboard/sensor_colours.h"
#include "sensors/sensor.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/paint/rgb.h"

#include <X11/Xlib.h>

#include <vector>

namespace calorix {

struct GraphContext {
    double scale_max = 100.0;
    Display* display = nullptr;
    GC gc = nullptr;
    ToolkitContext* toolkit = nullptr;
    Rgb grid_colour{};
    Drawable drawable = 0;                // drawn at once there when it has no frame
    Frame* frame = nullptr;               // the frame the panel is appended to
    char* text_buffer = nullptr;          // 128 bytes of scratch
    const TextPainter* painter = nullptr;
    const WidgetStyle* style = nullptr;
    Rgb axis_label_colour{};
    double threshold = 80.0;
    const std::vector<Sensor>* sensors = nullptr;
    Rgb legend_colour{};
    // The plain way sends one rectangle per bar, the plain requests whose pixels the merged and
    // trimmed bars of the program's way must match exactly.
    FrameWay way = FrameWay::off_screen;
};

inline constexpr int kTextBufferSize = 128;

// Draws the plot area (x, y, width, height) for the listed sensors: grid, labels left of x, the
// dashed threshold, each sensor's bars (cut at the plot's left and right edges) and/or line,
// and with `show_legend` one legend line per sensor with a history: at `texts`' legend when given,
// else above the plot (legend_above_plot). The line "[category] name  value C" is fitted to its room
// by fit_legend_line, in the style's text widths, with `texts`' name parts. With `texts` giving a
// band of rows, the scale labels are kept inside it and those that would overlap are left out. Indexes outside the sensor list are skipped. Each
// line drawn leaves the GC at line width 1, LineSolid, CapButt, JoinMiter.
void draw_graph_panel(const GraphContext& context, int x, int y, int width, int height,
                      const std::vector<int>& sensor_indices, bool show_legend, GraphMode mode,
                      const PanelTexts* texts = nullptr);

}  // namespace calorix
