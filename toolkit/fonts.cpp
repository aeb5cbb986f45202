#include "toolkit/fonts.h"

#include "toolkit/colours.h"

#include <cstdint>
#include <map>
#include <utility>

namespace {

using FontKey = std::pair<std::uintptr_t, std::string>;

std::map<FontKey, XFontStruct*>& font_cache() {
    // The fonts are never freed by us (the server drops them with the connection), so the map
    // that holds them is never destroyed either: it stays reachable until the process ends.
    static auto* cache = new std::map<FontKey, XFontStruct*>;
    return *cache;
}

}  // namespace

XFontStruct* load_font(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool cached = !caching_disabled();
    FontKey key{reinterpret_cast<std::uintptr_t>(display), name};
    if (cached) {
        auto hit = font_cache().find(key);
        if (hit != font_cache().end()) return hit->second;
    }
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    // Only successes are kept, so a font that appears on the font path later is still found.
    if (font && cached) font_cache()[std::move(key)] = font;
    return font;
}

std::string font_failure_message(std::span<const char* const> candidates) {
    std::string message = "Failed to load any font (tried: ";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string name = candidates[i] ? candidates[i] : "";
        if (i == 0 && name.empty()) continue;
        message += name;
        if (i + 1 < candidates.size()) message += ", ";
    }
    message += ")\n";
    return message;
}

XFontStruct* load_first_font(Display* display, std::span<const char* const> candidates, std::FILE* out) {
    for (const char* name : candidates) {
        if (XFontStruct* font = load_font(display, name ? name : "")) return font;
    }
    std::fputs(font_failure_message(candidates).c_str(), out);
    return nullptr;
}

XFontStruct* load_startup_font(Display* display, std::FILE* out) {
    return load_first_font(display, kStartupFonts, out);
}

int font_height(const XFontStruct* font) { return font ? font->ascent + font->descent : 0; }
