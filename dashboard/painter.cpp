/*
 * Turns a colour into an X pixel, measures a string and writes it; writing sets the pixel in the
 * painter's GC first, then hands the string to a frame or to a drawable.
 */
#include "dashboard/painter.h"

#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/text.h"

namespace calorix {

namespace {
constexpr int kFallbackCharWidth = 7;
}  // namespace

unsigned long drawing_pixel(Display* display, const ToolkitContext* toolkit, Rgb colour) {
    Display* on = toolkit && toolkit->display ? toolkit->display : display;
    const int screen = toolkit ? toolkit->screen : DefaultScreen(display);
    return colour_pixel(on, screen, colour.r, colour.g, colour.b);
}

int measure_text(const WidgetStyle* style, std::string_view text) {
    // The toolkit's cached widths: legend lines measure several starts of every name each frame.
    if (style && style->font) return text_width(style->font, text);
    // Counts bytes, not characters: "45.0 C" is 6 bytes and gives 42, while one two-byte UTF-8
    // character gives 14.
    return static_cast<int>(text.size()) * kFallbackCharWidth;
}

void draw_text(const TextPainter& painter, int x, int y, std::string_view text, Rgb colour) {
    // Without a display the GC stays untouched; with one, the painter must also carry a valid GC.
    if (!painter.display) return;
    XSetForeground(painter.display, painter.gc, drawing_pixel(painter.display, painter.toolkit, colour));
    const XFontStruct* font = painter.style ? painter.style->font : nullptr;
    // The frame wins when both targets are set, so the drawable may stay 0 then.
    if (painter.frame != nullptr) {
        draw_string(*painter.frame, painter.gc, font, x, y, text);
    } else {
        draw_string(painter.display, painter.drawable, painter.gc, font, x, y, text);
    }
}

}  // namespace calorix
