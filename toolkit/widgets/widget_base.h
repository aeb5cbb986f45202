// What the three widgets share: the leading fields, the callback type, construction and the
// start of every paint.
#pragma once

#include "toolkit/rgb.h"
#include "toolkit/styles.h"

#include <X11/Xlib.h>

#include <functional>
#include <string>

// A widget's notification: no arguments, no result, empty by default; fired synchronously after
// the widget's own fields are updated.
using Notify = std::function<void()>;

inline void fire(const Notify& notify) {
    if (notify) notify();
}

struct WidgetBase {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    ToolkitContext* toolkit = nullptr;
    int left = 0;
    int top = 0;
    int right = 0;      // left + width
    int bottom = 0;     // top + height
    std::string class_name;
    std::string text;
    std::string style_name;
    bool visible = true;
    bool enabled = true;
    bool focused = false;
};

// Common construction: the box from (x, y, width, height), visible, enabled, not focused.
void init_widget_base(WidgetBase& widget, Display* display, int screen, Window window, GC gc,
                      ToolkitContext* toolkit, int x, int y, int width, int height, const char* class_name);

// The common paint start after the visibility check: the style copy from find_style, with the
// text colour replaced by `disabled_text` while the widget is disabled.
WidgetStyle paint_style(const WidgetBase& widget, Rgb disabled_text);

// True when (x, y) lies in a corner that the rounded style cuts off the widget's box.
bool in_cut_off_corner(const WidgetBase& widget, int x, int y);

// Fills (x, y, width, height) in an Rgb colour through the toolkit's pixel cache.
void fill_rect_rgb(const WidgetBase& widget, Rgb colour, int x, int y, int width, int height);
