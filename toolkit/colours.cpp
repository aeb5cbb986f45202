#include "toolkit/colours.h"

#include "toolkit/display_close.h"
#include "toolkit/frame_canvas.h"
#include "toolkit/toolkit_state.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace calorix {

namespace {

// Pixels of a colormap are never freed while the connection is up.
std::map<PixelKey, std::uint32_t>& pixel_cache() { return toolkit_state().caches.pixels; }

// The first of a connection's entries (keys sort by connection first), or end().
std::map<PixelKey, std::uint32_t>::iterator first_entry_of(std::uintptr_t display) {
    auto it = pixel_cache().lower_bound(PixelKey{display, INT_MIN, 0});
    return it != pixel_cache().end() && it->first.display == display ? it : pixel_cache().end();
}

// A closed connection's pixels mean nothing to the next connection at its address.
int forget_pixels(Display* display, XExtCodes*) {
    const auto address = reinterpret_cast<std::uintptr_t>(display);
    auto& cache = pixel_cache();
    auto it = first_entry_of(address);
    while (it != cache.end() && it->first.display == address) it = cache.erase(it);
    return 0;
}

std::uint32_t pack(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) & 255u) << 16 | (static_cast<std::uint32_t>(g) & 255u) << 8 |
           (static_cast<std::uint32_t>(b) & 255u);
}

// XColor channels are 16 bits; the 8-bit value goes in the high byte (255 becomes 65280).
unsigned short wide_channel(int channel) { return static_cast<unsigned short>((channel & 255) << 8); }

}  // namespace

bool caching_disabled() {
    CacheSwitch& cache_switch = toolkit_state().caches.cache_switch;
    if (cache_switch == CacheSwitch::Unread) {
        const char* value = std::getenv("QUORVEL_NO_CACHE");
        bool off = value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "on") == 0);
        cache_switch = off ? CacheSwitch::Off : CacheSwitch::On;
    }
    return cache_switch == CacheSwitch::Off;
}

unsigned long colour_pixel(Display* display, int screen, int r, int g, int b) {
    const bool cached = !caching_disabled();
    const PixelKey key{reinterpret_cast<std::uintptr_t>(display), screen, pack(r, g, b)};
    if (cached) {
        auto hit = pixel_cache().find(key);
        if (hit != pixel_cache().end()) return hit->second;
    }
    XColor colour{};
    colour.red = wide_channel(r);
    colour.green = wide_channel(g);
    colour.blue = wide_channel(b);
    colour.flags = DoRed | DoGreen | DoBlue;
    Status allocated = 0;
    {
        // The allocation draws nothing: the frame's record stays in step across it.
        CanvasQuietRequest quiet(display);
        allocated = XAllocColor(display, DefaultColormap(display, screen), &colour);
    }
    // A refusal is not remembered: a colormap that was full may have room on the next frame.
    if (allocated == 0) return BlackPixel(display, screen);
    const auto pixel = static_cast<std::uint32_t>(colour.pixel);
    if (cached) {
        if (first_entry_of(key.display) == pixel_cache().end()) call_at_close(display, forget_pixels);
        pixel_cache()[key] = pixel;
    }
    return pixel;
}

unsigned long rgb_pixel(Display* display, int screen, Rgb colour) {
    return colour_pixel(display, screen, colour.r, colour.g, colour.b);
}

}  // namespace calorix
