#include "toolkit/text.h"

#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/paint/text_fit.h"
#include "toolkit/paint/connection.h"

#include <string>
#include <unordered_map>

namespace calorix {

namespace {

// The width cache of the connection whose font cache holds `font`, or null for a font the toolkit
// did not load (it is measured each time: nothing says which connection its id belongs to, and
// ids come back on the next connection).
std::unordered_map<std::string, int>* width_cache_of(const XFontStruct* font) {
    for (ConnectionRecord& record : connection_records()) {
        for (const auto& [name, loaded] : record.fonts) {
            if (loaded == font) return &record.text_widths;
        }
    }
    return nullptr;
}

// Empties every connection's width cache; the widgets re-measure their few texts on the next frame.
void empty_width_caches() {
    for (ConnectionRecord& record : connection_records()) record.text_widths.clear();
}

// The server's font id names the font within its connection; the zero byte keeps "1" + "23"
// apart from "12" + "3".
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
    auto* cache = width_cache_of(font);
    if (cache == nullptr) return measure(font, text);
    std::string key = width_key(*font, text);
    auto hit = cache->find(key);
    if (hit != cache->end()) return hit->second;
    const int width = measure(font, text);
    // Emptied whole rather than evicted, all connections' entries counted together.
    if (text_width_cache_size() > kTextWidthCacheLimit) empty_width_caches();
    cache->emplace(std::move(key), width);
    return width;
}

int text_width_by_bytes(XFontStruct* font, std::string_view text) {
    int used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) used += text_width(font, text.substr(i, 1));
    return used;
}

std::string fit_text(XFontStruct* font, std::string_view text, int width) {
    if (text_width(font, text) <= width) return std::string(text);
    const int room = width - text_width(font, kEllipsis);
    if (room < 0) return std::string();
    const auto by_bytes = [font](std::string_view part) { return text_width_by_bytes(font, part); };
    std::string cut(text.substr(0, fitting_start(text, room, by_bytes)));
    cut += kEllipsis;
    return cut;
}

std::size_t text_width_cache_size() {
    // A connection or two: counted when asked rather than kept in step with every close.
    std::size_t entries = 0;
    for (const ConnectionRecord& record : connection_records()) entries += record.text_widths.size();
    return entries;
}

int left_text_baseline(const XFontStruct& font, int top, int bottom) {
    return top + (bottom - top + font.ascent - font.descent) / 2;
}

int centred_text_baseline(const XFontStruct& font, int top, int bottom) {
    return top + floor_half(bottom - top + font.ascent - font.descent);
}

void draw_text_left(Frame& frame, GC gc, const WidgetStyle& style, int x, int top, int bottom, std::string_view text) {
    if (!style.font || text.empty()) return;
    prepare_gc(frame.display, gc, style);
    draw_string(frame, gc, style.font, x, left_text_baseline(*style.font, top, bottom), text);
}

void draw_text_centred(Frame& frame, GC gc, const WidgetStyle& style, int left, int top, int right, int bottom,
                       std::string_view text) {
    if (!style.font || text.empty()) return;
    prepare_gc(frame.display, gc, style);
    const int x = left + floor_half(right - left - text_width(style.font, text));
    draw_string(frame, gc, style.font, x, centred_text_baseline(*style.font, top, bottom), text);
}

void draw_text_left(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x, int top,
                    int bottom, std::string_view text) {
    draw_now(display, drawable, [&](Frame& f) { draw_text_left(f, gc, style, x, top, bottom, text); });
}

void draw_text_centred(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int left, int top,
                       int right, int bottom, std::string_view text) {
    draw_now(display, drawable, [&](Frame& f) { draw_text_centred(f, gc, style, left, top, right, bottom, text); });
}

}  // namespace calorix
