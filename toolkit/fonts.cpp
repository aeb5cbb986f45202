#include "toolkit/fonts.h"

#include "toolkit/colours.h"
#include "toolkit/display_close.h"
#include "toolkit/toolkit_state.h"

#include <cstdint>
#include <map>
#include <utility>

namespace calorix {

namespace {

std::map<FontKey, XFontStruct*>& font_cache() { return toolkit_state().caches.fonts; }

// The first of a connection's fonts (keys sort by connection first), or end().
std::map<FontKey, XFontStruct*>::iterator first_font_of(std::uintptr_t display) {
    auto it = font_cache().lower_bound(FontKey{display, std::string()});
    return it != font_cache().end() && it->first.first == display ? it : font_cache().end();
}

// A closed connection's fonts go with it: the server drops them, and their client records are
// freed here, so the next connection at the same address loads its own.
int forget_fonts(Display* display, XExtCodes*) {
    const auto address = reinterpret_cast<std::uintptr_t>(display);
    auto& cache = font_cache();
    auto it = first_font_of(address);
    while (it != cache.end() && it->first.first == address) {
        XFreeFont(display, it->second);
        it = cache.erase(it);
    }
    auto& uncached = toolkit_state().caches.uncached_fonts;
    for (auto u = uncached.begin(); u != uncached.end();) {
        if (u->first != address) {
            ++u;
            continue;
        }
        XFreeFont(display, u->second);
        u = uncached.erase(u);
    }
    return 0;
}

bool has_fonts(std::uintptr_t display) {
    if (first_font_of(display) != font_cache().end()) return true;
    for (const auto& entry : toolkit_state().caches.uncached_fonts) {
        if (entry.first == display) return true;
    }
    return false;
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
    if (font) {
        if (!has_fonts(key.first)) call_at_close(display, forget_fonts);
        if (cached) {
            font_cache()[std::move(key)] = font;
        } else {
            // Not to be found again, but freed with the connection like every other.
            toolkit_state().caches.uncached_fonts.emplace_back(key.first, font);
        }
    }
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
