// The toolkit's surfaces: panels and control boxes, rounded with a soft shadow when the rounded
// style is on (rendered on the client and composited over the drawable), flat otherwise.
// Rectangles are two corners (x1, y1) inclusive and (x2, y2); width x2 - x1, height y2 - y1.
#pragma once

#include "toolkit/frame/frame_recording.h"
#include "toolkit/paint/rgb.h"
#include "toolkit/paint/styles.h"

#include <X11/Xlib.h>

#include <cstdint>


namespace calorix {

// Corner radius in pixels for a width x height surface with the given font height (0 without a
// font); also the widgets' hit-test radius (font height 0). Never above half the smaller side.
int corner_radius(int width, int height, int font_height);

// Draws one rounded surface with the rounded style's border, shadow and backdrop; true when
// drawn (or wholly outside the drawable), false when the caller must draw flat (too small, no
// TrueColor >= 24 screen whose channel masks the blend can split, geometry or image failure).
// Within a frame (frame_canvas.h) the backdrop comes from the frame's record, only its unknown
// places read back, and a result whose sprite, place and backdrop recur is copied from the server
// (kept_surfaces.h); outside a frame's record (a frame drawn the plain way keeps none) the
// drawable's size is asked and the whole area read back. Of a window partly off the screen only the part on the
// screen is drawn. A drawable that cannot be read back (an unmapped window) gets the surface
// composed over the theme background; X errors of these requests never reach the program's
// error handler.
bool draw_rounded_surface(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2, int radius,
                          Rgb top, Rgb bottom, Rgb border, double strength);

// The calls on a (display, drawable) draw at once: each is a frame of its own, sent whole.
// A panel filled with `fill` (rounded when allowed), or flat in the GC's current foreground.
void draw_panel(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, Rgb fill, bool rounded,
                double strength, int x1, int y1, int x2, int y2, bool adopt_surface);
// A raised control box in the style's colours: rounded surface with a full shadow, or
// fill_control_box then outline_control_box.
void draw_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2);
// The box's fill: rounded with half a shadow (recorded in last_box_fill), else flat in
// surface_pixel with flat_radius corners. Changes the GC foreground.
void fill_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2);
// The box's outline in outline_pixel and line_width (set on the GC); skipped right after a
// rounded fill of the same box when the line is thinner than 2.
void outline_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1,
                         int x2, int y2);

// The same appended to a frame (frame_recording.h): the rounded surface is listed by its sprite's
// key and place and composited when the frame is sent; false when it must be drawn flat now (too
// small, no usable screen, or the frame asks for it flat: its image could not be made).
bool draw_rounded_surface(Frame& frame, GC gc, int x1, int y1, int x2, int y2, int radius, Rgb top, Rgb bottom,
                          Rgb border, double strength);
void draw_panel(Frame& frame, GC gc, const WidgetStyle& style, Rgb fill, bool rounded, double strength, int x1,
                int y1, int x2, int y2, bool adopt_surface);
void draw_control_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2);
void fill_control_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2);
void outline_control_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2);

// Set when the last draw_panel drew the rounded surface (into a frame: recorded it, its flat
// look recorded as its fallback, to which the caller adds its own with last_panel_surface).
bool last_panel_rounded();
std::uint32_t last_panel_surface();

struct BoxFillRecord {
    bool set = false;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    // Into a frame: the recording and its rounded surface's entry, whose flat look the outline
    // of the same box joins.
    const FrameRecording* in = nullptr;
    std::uint32_t surface = 0;
};
// Set by a rounded fill_control_box, with its rectangle; cleared by flat fills and outlines.
const BoxFillRecord& last_box_fill();
// Both hand-offs as at start: none pending.
void clear_hand_offs();

}  // namespace calorix
