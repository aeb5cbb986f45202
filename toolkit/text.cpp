#include "toolkit/text.h"

#include "toolkit/colours.h"
#include "toolkit/drawing.h"
#include "toolkit/toolkit_state.h"

#include <string>
#include <unordered_map>

namespace calorix {

namespace {

std::unordered_map<std::string, int>& width_cache() { return toolkit_state().caches.text_widths; }

// The server's font id names the font; the zero byte keeps "1" + "23" apart from "12" + "3".
std::string width_key(const XFontStruct& font, std::string_view text) {
    std::string key = std::to_string(font.fid);
    key.push_back('\0');
    key.append(text);
    return key;
}

int measure(XFontStruct* font, std::string_view text) {
    return XTextWidth(font, text.data(), static_cast<int>(text.size()));
}

int floor_half(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

// The GC state both drawing operations leave behind: the text pixel here, the font by draw_string.
void prepare_gc(Display* display, GC gc, const WidgetStyle& style) { XSetForeground(display, gc, style.text_pixel); }

}  // namespace

int text_width(XFontStruct* font, std::string_view text) {
    if (!font) return 8 * static_cast<int>(text.size());
    if (caching_disabled()) return measure(font, text);
    std::string key = width_key(*font, text);
    auto& cache = width_cache();
    auto hit = cache.find(key);
    if (hit != cache.end()) return hit->second;
    const int width = measure(font, text);
    // Emptied whole rather than evicted: the widgets re-measure their few texts on the next frame.
    if (cache.size() > kTextWidthCacheLimit) cache.clear();
    cache.emplace(std::move(key), width);
    return width;
}

std::size_t text_width_cache_size() { return width_cache().size(); }

int left_text_baseline(const XFontStruct& font, int top, int bottom) {
    return top + (bottom - top + font.ascent - font.descent) / 2;
}

int centred_text_baseline(const XFontStruct& font, int top, int bottom) {
    return top + floor_half(bottom - top + font.ascent - font.descent);
}

void draw_text_left(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x, int top,
                    int bottom, std::string_view text) {
    if (!style.font || text.empty()) return;
    prepare_gc(display, gc, style);
    draw_string(display, drawable, gc, style.font, x, left_text_baseline(*style.font, top, bottom), text);
}

void draw_text_centred(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int left, int top,
                       int right, int bottom, std::string_view text) {
    if (!style.font || text.empty()) return;
    prepare_gc(display, gc, style);
    const int x = left + floor_half(right - left - text_width(style.font, text));
    draw_string(display, drawable, gc, style.font, x, centred_text_baseline(*style.font, top, bottom), text);
}

}  // namespace calorix
