/*
 * Sets up the fields widgets share, decides whether and in which style they paint, and draws
 * filled boxes and arrows into a Frame. A paint first asks paint_wanted, then takes its style from
 * paint_style, and only then calls the drawing helpers, which hand widget.display to Xlib
 * unchecked. Those helpers leave the GC's foreground changed, so later line drawing has to set its
 * own colour.
 */
#include "toolkit/widgets/widget_base.h"

#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/shapes.h"
#include "toolkit/paint/themes.h"

#include <algorithm>
#include <cstdint>

namespace calorix {

void init_widget_base(WidgetBase& widget, Display* display, int screen, Window window, GC gc,
                      ToolkitContext* toolkit, int x, int y, int width, int height, const char* class_name) {
    widget.display = display;
    widget.screen = screen;
    widget.window = window;
    widget.gc = gc;
    widget.toolkit = toolkit;
    widget.left = x;
    widget.top = y;
    // With x = 10 and width = 100 this is 110, so a hit test that counts both edges accepts 101
    // columns.
    widget.right = x + width;
    widget.bottom = y + height;
    widget.class_name = class_name;
    widget.style_name.clear();
    widget.visible = true;
    widget.enabled = true;
    widget.focused = false;
}

Drawable paint_drawable(const WidgetBase& widget) { return frame_drawable(widget.display, widget.window); }

bool paint_wanted(const WidgetBase& widget) {
    // Widgets built without a connection (the press logic works without one) have nowhere to draw.
    return widget.visible && widget.display != nullptr && widget.toolkit != nullptr;
}

WidgetStyle paint_style(const WidgetBase& widget, Rgb disabled_text) {
    // Held by value, so the disabled colours written below last for this paint and don't reach the
    // toolkit's style.
    WidgetStyle style = widget.toolkit ? find_style(*widget.toolkit, widget.style_name) : WidgetStyle{};
    if (!widget.enabled) {
        const int screen = widget.toolkit ? widget.toolkit->screen : widget.screen;
        style.text = disabled_text;
        style.text_pixel = rgb_pixel(widget.display, screen, disabled_text);
        style.has_colours = true;
    }
    return style;
}

bool in_cut_off_corner(const WidgetBase& widget, int x, int y) {
    if (!rounded_style_active()) return false;
    const int width = widget.right - widget.left;
    const int height = widget.bottom - widget.top;
    // The cap at half the smaller side keeps each clamp's lower bound at or below its upper one,
    // as std::clamp requires: a width of 21 allows r = 10, giving left + 10 and right - 10 = left
    // + 11.
    const int r = std::min(corner_radius(width, height, 0), std::min(width, height) / 2);
    if (r <= 0) return false;
    // The nearest point of the box shrunk by r; beyond r from it lies outside the rounded corner.
    const std::int64_t nx = std::clamp(x, widget.left + r, widget.right - r);
    const std::int64_t ny = std::clamp(y, widget.top + r, widget.bottom - r);
    const std::int64_t dx = x - nx;
    const std::int64_t dy = y - ny;
    // For a box from 0 to 100 with r = 10, (1, 1) gives 81 + 81 = 162 > 100 and is cut off, while
    // (3, 3) gives 98 and counts as inside. The 64-bit operands keep the squares from overflowing
    // int.
    return dx * dx + dy * dy > static_cast<std::int64_t>(r) * r;
}

void fill_rect_pixel(Frame& frame, const WidgetBase& widget, unsigned long pixel, int x, int y, int width,
                     int height) {
    // Xlib takes the size unsigned: a negative one would become a huge rectangle.
    if (width <= 0 || height <= 0) return;
    XSetForeground(widget.display, widget.gc, pixel);
    fill_rectangle(frame, widget.gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void fill_rect_rgb(Frame& frame, const WidgetBase& widget, Rgb colour, int x, int y, int width, int height) {
    // Tested here as well so that an empty rectangle returns before any pixel lookup.
    if (width <= 0 || height <= 0) return;
    const int screen = widget.toolkit ? widget.toolkit->screen : widget.screen;
    fill_rect_pixel(frame, widget, rgb_pixel(widget.display, screen, colour), x, y, width, height);
}

void draw_drop_arrow(Frame& frame, const WidgetBase& widget, unsigned long pixel, int centre_x, int half_width) {
    // Line n lies at base - n, so the tip (n = 1) is one row below the middle row.
    constexpr int kBaseBelowMiddle = 2;
    // For top 0, bottom 20 and half_width 4, base is 12: the rows run from 8 to 11.
    const int base = widget.top + (widget.bottom - widget.top) / 2 + kBaseBelowMiddle;
    draw_arrow_rows(frame, widget, pixel, centre_x, base - half_width, half_width, 1);
}

void draw_arrow_rows(Frame& frame, const WidgetBase& widget, unsigned long pixel, int centre_x, int widest_y, int half_width,
                     int direction) {
    XSetForeground(widget.display, widget.gc, pixel);
    // A half_width of 0 or less draws no line.
    for (int n = half_width; n >= 1; --n) {
        const int y = widest_y + direction * (half_width - n);
        draw_line(frame, widget.gc, centre_x - n, y, centre_x + n, y);
    }
}

void set_line_width(const WidgetBase& widget, int width) {
    XGCValues values{};
    values.line_width = width;
    // The mask names the line width alone, so the zeroed members of values leave the GC's other
    // settings untouched.
    XChangeGC(widget.display, widget.gc, GCLineWidth, &values);
}

}  // namespace calorix
