// One graph panel: a sensor history (or several) on the fixed 0-100 C axis, with grid, dashed
// threshold and an optional legend; plus the text routine and colours the frame shares.
#pragma once

#include "dashboard/modes.h"
#include "sensors/sensor.h"
#include "toolkit/rgb.h"
#include "toolkit/styles.h"

#include <X11/Xlib.h>

#include <array>
#include <string_view>
#include <vector>

inline constexpr std::array<Rgb, 8> sensor_palette = {{
    {255, 105, 180}, {80, 200, 255}, {120, 255, 140}, {255, 200, 80},
    {180, 140, 255}, {255, 120, 90}, {90, 255, 220}, {255, 255, 140},
}};
// The threshold line, a card value at or above the threshold, the overlay's limit label.
inline constexpr Rgb kAlertColour{230, 60, 50};

// Sensor i's colour everywhere: its palette entry by list index.
inline Rgb sensor_colour(std::size_t index) { return sensor_palette[index % sensor_palette.size()]; }

struct TextPainter {
    const WidgetStyle* style = nullptr;   // its font, when it has one
    Display* display = nullptr;
    GC gc = nullptr;
    ToolkitContext* toolkit = nullptr;
    Drawable drawable = 0;
};

// Draws `text` with its baseline's left end at (x, y) in `colour`, in the style's font when it
// has one (else in the GC's current font). Leaves the font and colour set in the GC.
void draw_text(const TextPainter& painter, int x, int y, std::string_view text, Rgb colour);

// Width of `text` in pixels as the frame and the graphs measure it: XTextWidth with the style's
// font; 7 pixels per byte without a font (or without a style).
int measure_text(const WidgetStyle* style, std::string_view text);

struct GraphContext {
    double scale_max = 100.0;
    Display* display = nullptr;
    GC gc = nullptr;
    ToolkitContext* toolkit = nullptr;
    Rgb grid_colour{};
    Drawable drawable = 0;
    char* text_buffer = nullptr;          // 128 bytes of scratch
    const TextPainter* painter = nullptr;
    const WidgetStyle* style = nullptr;
    Rgb axis_label_colour{};
    double threshold = 80.0;
    const std::vector<Sensor>* sensors = nullptr;
    Rgb legend_colour{};
};

inline constexpr int kTextBufferSize = 128;

// Draws the plot area (x, y, width, height) for the listed sensors: grid, labels left of x, the
// dashed threshold, each sensor's bars and/or line, and with `show_legend` one line 40 px above
// y. Indexes outside the sensor list are skipped. Each line drawn leaves the GC at line width
// 1, LineSolid, CapButt, JoinMiter.
void draw_graph_panel(const GraphContext& context, int x, int y, int width, int height,
                      const std::vector<int>& sensor_indices, bool show_legend, GraphMode mode);

// Tests only: with `on`, the panel sends one rectangle per bar, the plain requests whose pixels
// the merged and trimmed bars must match exactly.
void set_graph_reference_requests_for_tests(bool on);
