// The toolkit's surfaces: panels and control boxes, rounded with a soft shadow when the rounded
// style is on (rendered on the client and composited over the drawable), flat otherwise.
// Rectangles are two corners (x1, y1) inclusive and (x2, y2); width x2 - x1, height y2 - y1.
#pragma once

#include "toolkit/rgb.h"
#include "toolkit/styles.h"

#include <X11/Xlib.h>

// Corner radius for a surface; also the widgets' hit-test radius (font height 0).
int corner_radius(int width, int height, int font_height);

// Draws one rounded surface; true when drawn (or wholly outside the drawable), false when the
// caller must draw flat (too small, no TrueColor >= 24 screen, geometry or image failure).
bool draw_rounded_surface(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2, int radius,
                          Rgb top, Rgb bottom, Rgb border, double strength);

// A panel filled with `fill` (rounded when allowed), or flat in the GC's current foreground.
void draw_panel(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, Rgb fill, bool rounded,
                double strength, int x1, int y1, int x2, int y2, bool adopt_surface);
// A raised control box: rounded surface, or flat fill plus outline.
void draw_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2);
void fill_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2);
void outline_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1,
                         int x2, int y2);

// Set when the last draw_panel drew the rounded surface.
bool last_panel_rounded();

struct BoxFillRecord {
    bool set = false;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};
// Set by a rounded fill_control_box, with its rectangle; cleared by flat fills and outlines.
const BoxFillRecord& last_box_fill();

// Whether the read-back and put-back go through MIT-SHM when the server offers it (default on;
// benchmarks compare both).
void set_shared_memory_enabled(bool enabled);
