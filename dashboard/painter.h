// How the frame and the graphs write and measure their texts, and allocate the colours they
// draw in.
#pragma once

#include "toolkit/frame/frame_recording.h"
#include "toolkit/paint/rgb.h"
#include "toolkit/paint/styles.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <string_view>

namespace calorix {

// The pixel of `colour` as the texts and the graphs set it: allocated on the toolkit's display
// and screen when there is a toolkit (and its display is set), else on `display`'s default screen.
unsigned long drawing_pixel(Display* display, const ToolkitContext* toolkit, Rgb colour);

struct TextPainter {
    const WidgetStyle* style = nullptr;   // its font, when it has one
    Display* display = nullptr;
    GC gc = nullptr;
    ToolkitContext* toolkit = nullptr;
    Drawable drawable = 0;   // drawn at once there when it has no frame
    Frame* frame = nullptr;   // the frame its texts are appended to
};

// Draws `text` with its baseline's left end at (x, y) in `colour` (appended to the painter's
// frame; without one drawn at once into its drawable), in the style's font when it
// has one (else in the GC's current font). Leaves the font and colour set in the GC.
void draw_text(const TextPainter& painter, int x, int y, std::string_view text, Rgb colour);

// Width of `text` in pixels as the frame and the graphs measure it: the style's font's width
// (XTextWidth, cached by the toolkit); 7 pixels per byte without a font (or without a style).
int measure_text(const WidgetStyle* style, std::string_view text);

}  // namespace calorix
