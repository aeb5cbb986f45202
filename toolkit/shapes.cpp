// The toolkit's surfaces on the X server: rounded sprites composited over what the drawable
// already shows (surface_composite.h), and the flat shapes drawn with plain requests when that is
// not possible.
//
// Map, top to bottom:
//   corner_radius
//   draw_rounded_surface: the surface's key and sprite, appended to the frame
//   panels and control boxes: draw_panel, draw_control_box, fill_control_box, outline_control_box
//   the same drawn at once on a drawable: each a frame of its own (drawing.h draw_now)
#include "toolkit/shapes.h"

#include "toolkit/frame/drawing.h"
#include "toolkit/paint/fonts.h"
#include "toolkit/paint/pixel_format.h"
#include "toolkit/frame/sprite.h"
#include "toolkit/frame/surface_composite.h"
#include "toolkit/paint/themes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace calorix {

namespace {

// Results one call leaves for the caller's next step, for the whole process.
struct HandOffs {
    // Written by draw_panel: cleared first, set when it drew the rounded surface. Read by the
    // frame right after each panel: it outlines a panel itself only when this is clear.
    bool last_panel_rounded = false;
    // Written by fill_control_box: its rectangle, set when it drew rounded, clear when flat.
    // Read and cleared by outline_control_box, which skips a thin outline over a rounded fill of
    // the same box.
    BoxFillRecord last_box_fill;
    // Written with last_panel_rounded: the entry of the rounded panel, whose flat look the caller
    // may add to (FlatFallback).
    std::uint32_t last_panel_surface = 0;
};

HandOffs& hand_offs() {
    static HandOffs handed;
    return handed;
}

// The entry appended last: a surface just recorded.
std::uint32_t last_entry(const Frame& frame) { return static_cast<std::uint32_t>(frame.recording->entries.size() - 1); }

// A large font does not make corners rounder than this.
constexpr int kMaxRadiusBase = 40;
// The panel border when the style brings no outline colour: the fill darkened by this much.
constexpr double kPanelBorderShade = 0.22;
// Control boxes cast a full shadow when drawn whole, half of one when only filled.
constexpr double kControlBoxStrength = 1.0;
constexpr double kControlFillStrength = 0.5;
// X arc angles are in 1/64 degree; the corners are quarter circles.
constexpr int kQuarterTurn = 90 * 64;

// The root visual's pixel layout when it takes sprites: TrueColor, depth 24 or more, and masks
// the blend can split; otherwise not usable and the surfaces draw flat.
PixelFormat screen_pixel_format(Display* display) {
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    if (visual == nullptr || visual->c_class != TrueColor || DefaultDepth(display, screen) < 24) return PixelFormat{};
    return pixel_format_from_masks(visual->red_mask, visual->green_mask, visual->blue_mask);
}

// The gradient and border of a control box in the style's colours.
struct BoxColours {
    Rgb top;
    Rgb bottom;
    Rgb border;
};

BoxColours control_box_colours(const WidgetStyle& style) {
    const RoundedStyle& rs = rounded_style();
    return {mix_colour(style.surface, kWhite, rs.highlight_mix), mix_colour(style.surface, kBlack, rs.shade_mix),
            style.outline};
}

bool draw_rounded_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2, double strength) {
    const BoxColours colours = control_box_colours(style);
    const int radius = corner_radius(x2 - x1, y2 - y1, font_height(style.font));
    return draw_rounded_surface(frame, gc, x1, y1, x2, y2, radius, colours.top, colours.bottom,
                                colours.border, strength);
}

// The four quarter circles of a flat box with corner radius r, as (x, y, start angle).
struct Corner {
    int x;
    int y;
    int angle;
};

std::array<Corner, 4> flat_corners(int x1, int y1, int x2, int y2, int r) {
    return {{{x1, y1, kQuarterTurn},
             {x2 - 2 * r, y1, 0},
             {x2 - 2 * r, y2 - 2 * r, 3 * kQuarterTurn},
             {x1, y2 - 2 * r, 2 * kQuarterTurn}}};
}

// A control box's flat fill in surface_pixel with flat_radius corners.
void fill_flat_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2) {
    const int width = x2 - x1;
    const int height = y2 - y1;
    const int r = style.flat_radius;
    XSetForeground(frame.display, gc, style.surface_pixel);
    if (r > 0 && 2 * r < std::min(width, height)) {
        fill_rectangle(frame, gc, x1 + r, y1, static_cast<unsigned>(width - 2 * r), static_cast<unsigned>(height));
        fill_rectangle(frame, gc, x1, y1 + r, static_cast<unsigned>(width), static_cast<unsigned>(height - 2 * r));
        for (const Corner& c : flat_corners(x1, y1, x2, y2, r)) {
            fill_arc(frame, gc, c.x, c.y, static_cast<unsigned>(2 * r), static_cast<unsigned>(2 * r), c.angle,
                     kQuarterTurn);
        }
        return;
    }
    fill_rectangle(frame, gc, x1, y1, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// A control box's outline in outline_pixel and line_width, with flat_radius corners.
void outline_flat_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2) {
    XSetForeground(frame.display, gc, style.outline_pixel);
    XGCValues values{};
    values.line_width = style.line_width;
    XChangeGC(frame.display, gc, GCLineWidth, &values);
    const int r = style.flat_radius;
    if (r <= 0) {
        draw_rectangle(frame, gc, x1, y1, static_cast<unsigned>(x2 - x1), static_cast<unsigned>(y2 - y1));
        return;
    }
    draw_line(frame, gc, x1 + r, y1, x2 - r, y1);
    draw_line(frame, gc, x2, y1 + r, x2, y2 - r);
    draw_line(frame, gc, x1, y1 + r, x1, y2 - r);
    draw_line(frame, gc, x1 + r, y2, x2 - r, y2);
    for (const Corner& c : flat_corners(x1, y1, x2, y2, r)) {
        draw_arc(frame, gc, c.x, c.y, static_cast<unsigned>(2 * r), static_cast<unsigned>(2 * r), c.angle,
                 kQuarterTurn);
    }
}

}  // namespace

int corner_radius(int width, int height, int font_height) {
    const RoundedStyle& rs = rounded_style();
    const int base = std::min(std::max(font_height, rs.radius_floor), kMaxRadiusBase);
    const double factor = height >= 90 || width >= 300 ? rs.radius_factor_large : rs.radius_factor_small;
    int r = static_cast<int>(std::round(base * factor));
    r = std::min(r, std::min(width, height) / 2);
    return std::max(r, 0);
}

bool draw_rounded_surface(Frame& frame, GC gc, int x1, int y1, int x2, int y2, int radius,
                          Rgb top, Rgb bottom, Rgb border, double strength) {
    const int width = x2 - x1;
    const int height = y2 - y1;
    if (width <= 2 || height <= 2) return false;
    const PixelFormat format = screen_pixel_format(frame.display);
    if (!format.usable) return false;

    const RoundedStyle& rs = rounded_style();
    SurfaceKey key;
    key.width = width;
    key.height = height;
    key.radius = std::min(radius, std::min(width, height) / 2);
    key.border_width = rs.border_width;
    key.shadow_offset = rs.shadow_offset;
    key.shadow_blur = rs.shadow_blur;
    key.shadow_alpha = strength * rs.shadow_opacity;
    key.top = top;
    key.bottom = bottom;
    key.border = border;
    key.backdrop = rs.backdrop;
    const SurfaceSprite& sprite = cached_sprite(key);

    record_rounded_surface(frame, gc, format, key, sprite, x1, y1);
    return true;
}

void draw_panel(Frame& frame, GC gc, const WidgetStyle& style, Rgb fill, bool rounded, double strength, int x1,
                int y1, int x2, int y2, bool adopt_surface) {
    HandOffs& handed = hand_offs();
    handed.last_panel_rounded = false;
    const bool active = rounded_style_active();
    if (adopt_surface && rounded && active && style.has_colours && fill == kWhite) fill = style.surface;
    // Flat: in whatever foreground the caller set, so the panel matches its own outline.
    const auto flat = [&] {
        fill_rectangle(frame, gc, x1, y1, static_cast<unsigned>(x2 - x1), static_cast<unsigned>(y2 - y1));
    };
    if (active && rounded) {
        const RoundedStyle& rs = rounded_style();
        const Rgb border = style.has_colours ? style.outline : mix_colour(fill, kBlack, kPanelBorderShade);
        const Rgb bottom = mix_colour(fill, kBlack, rs.shade_mix);
        const Rgb top = mix_colour(fill, kWhite, rs.highlight_mix);
        const int radius = corner_radius(x2 - x1, y2 - y1, font_height(style.font));
        if (draw_rounded_surface(frame, gc, x1, y1, x2, y2, radius, top, bottom, border, strength)) {
            handed.last_panel_rounded = true;
            handed.last_panel_surface = last_entry(frame);
            const FlatFallback fallback(frame, gc, handed.last_panel_surface);
            flat();
            return;
        }
    }
    flat();
}

void draw_control_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2) {
    if (rounded_style_active() && style.has_colours &&
        draw_rounded_box(frame, gc, style, x1, y1, x2, y2, kControlBoxStrength)) {
        // Its flat look, filled and outlined: a box whose image cannot be made gets no other
        // rounded surface in its place.
        const FlatFallback fallback(frame, gc, last_entry(frame));
        fill_flat_box(frame, gc, style, x1, y1, x2, y2);
        outline_flat_box(frame, gc, style, x1, y1, x2, y2);
        return;
    }
    fill_control_box(frame, gc, style, x1, y1, x2, y2);
    outline_control_box(frame, gc, style, x1, y1, x2, y2);
}

void fill_control_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2) {
    if (rounded_style_active() && style.has_colours &&
        draw_rounded_box(frame, gc, style, x1, y1, x2, y2, kControlFillStrength)) {
        hand_offs().last_box_fill = {true, x1, y1, x2, y2, frame.recording, last_entry(frame)};
        const FlatFallback fallback(frame, gc, last_entry(frame));
        fill_flat_box(frame, gc, style, x1, y1, x2, y2);
        return;
    }
    hand_offs().last_box_fill = {false, x1, y1, x2, y2, nullptr, 0};
    fill_flat_box(frame, gc, style, x1, y1, x2, y2);
}

void outline_control_box(Frame& frame, GC gc, const WidgetStyle& style, int x1, int y1, int x2, int y2) {
    BoxFillRecord& record = hand_offs().last_box_fill;
    const BoxFillRecord fill = record;
    record.set = false;
    const bool same_box = fill.set && fill.x1 == x1 && fill.y1 == y1 && fill.x2 == x2 && fill.y2 == y2;
    // The rounded fill already carries a one-pixel border; only a wider line is drawn over it.
    // Drawn flat instead, the fill needs the outline.
    if (same_box && style.line_width < 2) {
        if (fill.in == frame.recording) {
            const FlatFallback fallback(frame, gc, fill.surface);
            outline_flat_box(frame, gc, style, x1, y1, x2, y2);
        }
        return;
    }
    outline_flat_box(frame, gc, style, x1, y1, x2, y2);
}

bool draw_rounded_surface(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2, int radius,
                          Rgb top, Rgb bottom, Rgb border, double strength) {
    FrameRecording recording;
    Frame frame{display, drawable, &recording, kDrawnAlways};
    bool recorded = false;
    record_frame(frame, [&](Frame& f) {
        recorded = draw_rounded_surface(f, gc, x1, y1, x2, y2, radius, top, bottom, border, strength);
    });
    return recorded && send_recorded_frame(display, recording);
}

void draw_panel(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, Rgb fill, bool rounded,
                double strength, int x1, int y1, int x2, int y2, bool adopt_surface) {
    if (!draw_now(display, drawable, [&](Frame& f) {
            draw_panel(f, gc, style, fill, rounded, strength, x1, y1, x2, y2, adopt_surface);
        })) {
        hand_offs().last_panel_rounded = false;
    }
}

void draw_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2) {
    draw_now(display, drawable, [&](Frame& f) { draw_control_box(f, gc, style, x1, y1, x2, y2); });
}

void fill_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2) {
    if (!draw_now(display, drawable, [&](Frame& f) { fill_control_box(f, gc, style, x1, y1, x2, y2); })) {
        hand_offs().last_box_fill.set = false;
    }
}

void outline_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1,
                         int x2, int y2) {
    draw_now(display, drawable, [&](Frame& f) { outline_control_box(f, gc, style, x1, y1, x2, y2); });
}

bool last_panel_rounded() { return hand_offs().last_panel_rounded; }

std::uint32_t last_panel_surface() { return hand_offs().last_panel_surface; }

const BoxFillRecord& last_box_fill() { return hand_offs().last_box_fill; }

void clear_hand_offs() { hand_offs() = HandOffs{}; }

}  // namespace calorix
