// GtkScale: value mapping and press logic (pure), then painting in both orientations.

#include "toolkit/widgets/scale.h"

#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/shapes.h"
#include "toolkit/text.h"
#include "toolkit/paint/themes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace calorix {

namespace {

constexpr const char* kClassName = "GtkScale";

constexpr int kTrackThickness = 5;
constexpr int kKnobFlatRadius = 5;
constexpr int kTickLength = 5;
constexpr int kKnobHalfLength = 7;   // the knob spans 15 pixels along the track, centred on the value
constexpr int kFocusInset = 1;       // the focus rectangle lies one pixel inside the box

// Horizontal: the track lies above the centre line, the ticks hang from just below it, the knob
// reaches further up than down, and the value text is centred in a box under the knob.
constexpr int kTrackAboveCentre = 6;
constexpr int kTickBelowCentre = 1;
constexpr int kKnobAboveCentre = 15;
constexpr int kKnobBelowCentre = 8;
constexpr int kValueTextHalfWidth = 24;

// Vertical: the track is centred on the centre column, the ticks stand to its right, the knob
// reaches one pixel further right than left, and the value text is centred beside the knob.
constexpr int kTickRightOfCentre = 5;
constexpr int kKnobLeftOfCentre = 11;
constexpr int kKnobRightOfCentre = 12;
constexpr int kValueTextHalfHeight = 10;

// Pixel offsets stay far inside int so that the coordinate arithmetic after them cannot
// overflow, whatever a mark or range value the owner sets; X coordinates are 16 bits anyway.
constexpr double kOffsetLimit = 1 << 28;

double fraction(const GtkScale& scale, double v) {
    if (!(scale.maximum > scale.minimum)) return 0.0;
    return (v - scale.minimum) / (scale.maximum - scale.minimum);
}

// trunc(fraction(v) * length): toward zero, unclamped within the range of real pixels.
int offset(const GtkScale& scale, double v, int length) {
    const double d = std::trunc(fraction(scale, v) * length);
    if (std::isnan(d)) return 0;
    return static_cast<int>(std::clamp(d, -kOffsetLimit, kOffsetLimit));
}

int track_width(const GtkScale& s) { return (s.right - s.left) - 2 * s.inset; }
int track_height(const GtkScale& s) { return (s.bottom - s.top) - 2 * s.inset; }
int px(const GtkScale& s, double v) { return s.left + s.inset + offset(s, v, track_width(s)); }
int py(const GtkScale& s, double v) { return s.bottom - s.inset - offset(s, v, track_height(s)); }

// Marks stand on the track: a mark outside the range is not drawn at all.
bool mark_shown(const GtkScale& s, double mark) { return mark >= s.minimum && mark <= s.maximum; }
// A mark's place along the track, never past its last pixel: the end of the range that lies one
// pixel beyond the track (the maximum, or vertically the minimum) gets its tick on the track's
// last pixel instead.
int mark_x(const GtkScale& s, double mark) {
    const int last = s.left + s.inset + track_width(s) - 1;
    return std::max(std::min(px(s, mark), last), s.left + s.inset);
}
int mark_y(const GtkScale& s, double mark) {
    const int last = s.bottom - s.inset - 1;
    return std::max(std::min(py(s, mark), last), s.top + s.inset);
}

}  // namespace

std::string value_text(const GtkScale& scale) {
    char buffer[32];
    if (scale.step >= 1.0) {
        const double rounded = std::trunc(scale.value + 0.5);
        // Beyond int the whole number is printed as a double: the conversion would be undefined.
        if (rounded >= INT_MIN && rounded <= INT_MAX) {
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(rounded));
        } else {
            std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
        }
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f", scale.value);
    }
    return buffer;
}

GtkScale::GtkScale(Display* display, int screen, Window window, GC gc, ToolkitContext* toolkit, int x, int y,
                   int width, int height) {
    init_widget_base(*this, display, screen, window, gc, toolkit, x, y, width, height, kClassName);
    disabled_text_rgb = theme_colour(kSlotOutline, kFallbackDisabledText);
    track_rgb = theme_colour(kSlotSurface, kFallbackTrack);
    fill_rgb = kSliderFill;
}

void set_value(GtkScale& scale, double value) {
    // A NaN would slip past both limits and leave the slider outside its range for good.
    if (std::isnan(value)) return;
    value = std::min(value, scale.maximum);
    value = std::max(value, scale.minimum);
    if (value == scale.value) return;
    scale.value = value;
    fire(scale.on_change);
}

double value_at(const GtkScale& scale, int x, int y) {
    int d = scale.vertical ? track_height(scale) : track_width(scale);
    if (d <= 0) d = 1;
    const double along = scale.vertical ? static_cast<double>(scale.bottom) - scale.inset - y
                                        : static_cast<double>(x) - scale.left - scale.inset;
    const double t = std::clamp(along / d, 0.0, 1.0);
    double v = scale.minimum + (scale.maximum - scale.minimum) * t;
    v = std::min(v, scale.maximum);
    v = std::max(v, scale.minimum);
    return v;
}

bool press(GtkScale& scale, int x, int y, int button) {
    if (!scale.visible) return false;
    if (x < scale.left || x > scale.right || y < scale.top || y > scale.bottom) return false;
    if (in_cut_off_corner(scale, x, y)) return false;
    if (!scale.enabled) return false;
    scale.focused = true;
    switch (button) {
        case 4: set_value(scale, scale.value + scale.step); break;
        case 5: set_value(scale, scale.value - scale.step); break;
        case 1:
            // A press anywhere on the widget jumps to the pointer; the owner carries the drag on.
            scale.dragging = true;
            set_value(scale, value_at(scale, x, y));
            break;
        default: return false;
    }
    return true;
}

void paint(GtkScale& scale, Frame& frame) {
    if (!paint_wanted(scale)) return;
    const WidgetStyle style = paint_style(scale, scale.disabled_text_rgb);
    WidgetStyle knob_style = style;
    knob_style.flat_radius = kKnobFlatRadius;
    Display* display = scale.display;
    GC gc = scale.gc;
    const int inset = scale.inset;
    const std::string shown = scale.show_value ? value_text(scale) : std::string();

    if (!scale.vertical) {
        const int w = track_width(scale);
        const int cy = (scale.top + scale.bottom) / 2;
        const int track_x = scale.left + inset;
        const int kx = px(scale, scale.value);
        const int track_y = cy - kTrackAboveCentre;
        const int knob_bottom = cy + kKnobBelowCentre;
        fill_rect_rgb(frame, scale, scale.track_rgb, track_x, track_y, w, kTrackThickness);
        fill_rect_rgb(frame, scale, scale.fill_rgb, track_x, track_y, kx - track_x, kTrackThickness);
        if (scale.range_shown) {
            const int lo = offset(scale, scale.range_low, w);
            const int hi = offset(scale, scale.range_high, w);
            fill_rect_pixel(frame, scale, style.outline_pixel, track_x + lo, track_y, hi - lo, kTrackThickness);
        }
        XSetForeground(display, gc, style.outline_pixel);
        const int tick_y = cy + kTickBelowCentre;
        for (double mark : scale.marks) {
            if (!mark_shown(scale, mark)) continue;
            const int mx = mark_x(scale, mark);
            draw_line(frame, gc, mx, tick_y, mx, tick_y + kTickLength);
        }
        draw_control_box(frame, gc, knob_style, kx - kKnobHalfLength, cy - kKnobAboveCentre,
                         kx + kKnobHalfLength, knob_bottom);
        if (scale.show_value) {
            draw_text_centred(frame, gc, style, kx - kValueTextHalfWidth, knob_bottom,
                              kx + kValueTextHalfWidth, scale.bottom, shown);
        }
    } else {
        const int h = track_height(scale);
        const int cx = (scale.left + scale.right) / 2;
        const int track_end = scale.bottom - inset;
        const int ky = py(scale, scale.value);
        const int track_x = cx - kTrackThickness / 2;
        const int knob_right = cx + kKnobRightOfCentre;
        fill_rect_rgb(frame, scale, scale.track_rgb, track_x, scale.top + inset, kTrackThickness, h);
        fill_rect_rgb(frame, scale, scale.fill_rgb, track_x, ky, kTrackThickness, track_end - ky);
        if (scale.range_shown) {
            const int lo = offset(scale, scale.range_low, h);
            const int hi = offset(scale, scale.range_high, h);
            fill_rect_pixel(frame, scale, style.outline_pixel, track_x, track_end - hi, kTrackThickness, hi - lo);
        }
        XSetForeground(display, gc, style.outline_pixel);
        const int tick_x = cx + kTickRightOfCentre;
        for (double mark : scale.marks) {
            if (!mark_shown(scale, mark)) continue;
            const int my = mark_y(scale, mark);
            draw_line(frame, gc, tick_x, my, tick_x + kTickLength, my);
        }
        draw_control_box(frame, gc, knob_style, cx - kKnobLeftOfCentre, ky - kKnobHalfLength, knob_right,
                         ky + kKnobHalfLength);
        if (scale.show_value) {
            draw_text_centred(frame, gc, style, knob_right, ky - kValueTextHalfHeight, scale.right,
                              ky + kValueTextHalfHeight, shown);
        }
    }

    if (scale.focused) {
        XSetForeground(display, gc, style.outline_pixel);
        draw_rectangle(frame, gc, scale.left + kFocusInset, scale.top + kFocusInset,
                       static_cast<unsigned>(std::max(scale.right - scale.left - 2 * kFocusInset, 0)),
                       static_cast<unsigned>(std::max(scale.bottom - scale.top - 2 * kFocusInset, 0)));
    }
    XFlush(display);
}

void paint(GtkScale& scale) {
    if (!paint_wanted(scale)) return;
    draw_now(scale.display, paint_drawable(scale), [&scale](Frame& frame) { paint(scale, frame); });
    XFlush(scale.display);
}

}  // namespace calorix
