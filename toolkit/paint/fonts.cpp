#include "toolkit/paint/fonts.h"

#include "toolkit/paint/colours.h"
#include "toolkit/paint/connection.h"

namespace calorix {

XFontStruct* load_font(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool cached = !caching_disabled();
    if (cached) {
        const auto& fonts = connection_record(display).fonts;
        auto hit = fonts.find(name);
        if (hit != fonts.end()) return hit->second;
    }
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    // Only successes are kept, so a font that appears on the font path later is still found.
    // The connection's close frees them with the rest of its record, those loaded with the caches
    // off too.
    if (font && cached) connection_record(display).fonts[name] = font;
    if (font && !cached) connection_record(display).uncached_fonts.push_back(font);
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

}  // namespace calorix
