// Measuring and drawing the widgets' texts with the style's font.
#pragma once

#include "toolkit/frame/frame_recording.h"
#include "toolkit/paint/styles.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace calorix {

// Width in pixels; 8 per byte without a font. Cached per (font, text) for fonts that load_font
// loaded, with the font's connection (and forgotten when it closes); all connections' entries
// emptied when they hold more than kTextWidthCacheLimit together before an insert. Other fonts
// are measured each time.
int text_width(XFontStruct* font, std::string_view text);
// Entries in the width caches of all connections (tests and benchmarks).
std::size_t text_width_cache_size();
inline constexpr std::size_t kTextWidthCacheLimit = 8192;

// text_width summed over the bytes: the same width for core fonts, which have no kerning, while
// the width cache holds single-byte entries only, however many parts of a text are tried.
int text_width_by_bytes(XFontStruct* font, std::string_view text);
// `text` as it fits in `width` pixels: whole when it does, else its longest leading part that
// fits with "..." after it (spaces before the "..." dropped), or nothing when not even "..." fits.
// Widths as text_width gives them; the parts are measured a byte at a time, so a cut text adds at
// most a few hundred single-byte entries to the width cache.
std::string fit_text(XFontStruct* font, std::string_view text, int width);

// Baseline of a text centred vertically between top and bottom: the font's ascent - descent
// added to the slack, halved truncating toward zero (draw_text_left) or flooring
// (draw_text_centred).
int left_text_baseline(const XFontStruct& font, int top, int bottom);
int centred_text_baseline(const XFontStruct& font, int top, int bottom);

// Both appended to a frame (frame_recording.h), and drawn at once on a drawable (a frame of their
// own, drawing.h draw_now).
// Text from x, centred vertically between top and bottom (truncating halving). Nothing without
// a font or text; otherwise leaves the GC with the style's font and text pixel.
void draw_text_left(Frame& frame, GC gc, const WidgetStyle& style, int x, int top, int bottom, std::string_view text);
void draw_text_left(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x, int top,
                    int bottom, std::string_view text);
// Text centred in the box (flooring halvings; a box narrower than the text starts left of it).
// Nothing without a font or text; otherwise leaves the GC with the style's font and text pixel.
void draw_text_centred(Frame& frame, GC gc, const WidgetStyle& style, int left, int top, int right, int bottom,
                       std::string_view text);
void draw_text_centred(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int left, int top,
                       int right, int bottom, std::string_view text);

}  // namespace calorix
