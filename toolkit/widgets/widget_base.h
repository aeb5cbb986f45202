// What the three widgets share: the leading fields, the callback type, construction, the
// rounded-corner hit test and the start of every paint.
#pragma once

#include "toolkit/frame/frame_recording.h"
#include "toolkit/paint/rgb.h"
#include "toolkit/paint/styles.h"

#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace calorix {

// A widget's notification: no arguments, no result, empty by default; fired synchronously after
// the widget's own fields are updated.
using Notify = std::function<void()>;

// Calls `notify` when it holds a callable; an empty one does nothing.
inline void fire(const Notify& notify) {
    if (notify) notify();
}

// The disabled text's grey of every widget when no theme gives an outline colour.
inline constexpr Rgb kFallbackDisabledText{140, 140, 140};

struct WidgetBase {
    Display* display = nullptr;
    int screen = 0;                       // stored only; colours go through toolkit->screen
    Window window = 0;
    GC gc = nullptr;
    ToolkitContext* toolkit = nullptr;    // not owned; outlives the widget
    int left = 0;
    int top = 0;
    int right = 0;      // left + width; hit tests include this edge
    int bottom = 0;     // top + height; hit tests include this edge
    std::string class_name;
    std::string text;
    std::string style_name;               // empty: the toolkit's current style
    bool visible = true;
    bool enabled = true;
    bool focused = false;                 // set by press; nothing clears it
};

// Common construction: the box from (x, y, width, height), visible, enabled, not focused, no
// style name. Talks to no server.
void init_widget_base(WidgetBase& widget, Display* display, int screen, Window window, GC gc,
                      ToolkitContext* toolkit, int x, int y, int width, int height, const char* class_name);

// Whether paint has anything to do: the widget is visible and has a connection and a toolkit
// to draw through.
bool paint_wanted(const WidgetBase& widget);

// Where the widget paints: the frame's back buffer while a full frame of its window is drawn off
// screen, else the window itself.
Drawable paint_drawable(const WidgetBase& widget);

// The common paint start after the visibility check: a copy of find_style(toolkit, style_name)
// (the empty style without a toolkit); while the widget is disabled its text colour, pixel and
// Rgb, is `disabled_text` and has_colours is set.
WidgetStyle paint_style(const WidgetBase& widget, Rgb disabled_text);

// True when the rounded style is active and (x, y) lies outside the quarter circles that round
// the box's corners (radius corner_radius(width, height, 0), at most half the smaller side).
bool in_cut_off_corner(const WidgetBase& widget, int x, int y);

// The helpers below append to the frame being painted (frame_recording.h).
// Fills (x, y, width, height) in an Rgb colour through the toolkit's pixel cache; an empty
// rectangle (width or height 0 or less) draws nothing.
void fill_rect_rgb(Frame& frame, const WidgetBase& widget, Rgb colour, int x, int y, int width, int height);
// The same with a pixel the caller already has (a style colour).
void fill_rect_pixel(Frame& frame, const WidgetBase& widget, unsigned long pixel, int x, int y, int width,
                     int height);
// Sets the GC's line width (XChangeGC), which the widgets' outlines and ticks depend on.
void set_line_width(const WidgetBase& widget, int width);

// The open list of either drop-down starts on the pixel row right under its box.
constexpr int kDropListTop = 1;

// The downward arrow both drop-downs draw in their arrow cell: horizontal lines from
// centre_x - n to centre_x + n for n = half_width down to 1, one row lower each, the 3-pixel tip
// just below the middle row of the box; in `pixel`.
void draw_drop_arrow(Frame& frame, const WidgetBase& widget, unsigned long pixel, int centre_x, int half_width);
// A triangle of horizontal lines in `pixel`: its widest line (centre_x - half_width to
// centre_x + half_width) at `widest_y`, each next line one pixel narrower at both ends and one row
// further in `direction` (+1: pointing down, -1: pointing up), down to the 3-pixel tip.
void draw_arrow_rows(Frame& frame, const WidgetBase& widget, unsigned long pixel, int centre_x, int widest_y, int half_width,
                     int direction);

}  // namespace calorix
