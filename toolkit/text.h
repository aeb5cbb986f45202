// Measuring and drawing the widgets' texts with the style's font.
#pragma once

#include "toolkit/styles.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <string_view>

// Width in pixels; 8 per byte without a font. Cached per (font, text), the cache emptied when
// it holds more than 8192 entries before an insert.
int text_width(XFontStruct* font, std::string_view text);
// Entries in the width cache (tests and benchmarks).
std::size_t text_width_cache_size();

// Text from x, centred vertically between top and bottom (truncating halving).
void draw_text_left(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x, int top,
                    int bottom, std::string_view text);
// Text centred in the box (flooring halvings).
void draw_text_centred(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int left, int top,
                       int right, int bottom, std::string_view text);
