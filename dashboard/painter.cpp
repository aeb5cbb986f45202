#include "dashboard/painter.h"

#include "toolkit/colours.h"
#include "toolkit/drawing.h"

namespace calorix {

namespace {
constexpr int kFallbackCharWidth = 7;
}  // namespace

int measure_text(const WidgetStyle* style, std::string_view text) {
    if (style && style->font) return XTextWidth(style->font, text.data(), static_cast<int>(text.size()));
    return static_cast<int>(text.size()) * kFallbackCharWidth;
}

void draw_text(const TextPainter& painter, int x, int y, std::string_view text, Rgb colour) {
    if (!painter.display) return;
    Display* display = painter.toolkit && painter.toolkit->display ? painter.toolkit->display : painter.display;
    int screen = painter.toolkit ? painter.toolkit->screen : DefaultScreen(painter.display);
    XSetForeground(painter.display, painter.gc, colour_pixel(display, screen, colour.r, colour.g, colour.b));
    const XFontStruct* font = painter.style ? painter.style->font : nullptr;
    draw_string(painter.display, painter.drawable, painter.gc, font, x, y, text);
}

}  // namespace calorix
