#include "toolkit/paint/colours.h"

#include "toolkit/paint/connection.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace calorix {

namespace {

std::uint32_t pack(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) & 255u) << 16 | (static_cast<std::uint32_t>(g) & 255u) << 8 |
           (static_cast<std::uint32_t>(b) & 255u);
}

// XColor channels are 16 bits; the 8-bit value goes in the high byte (255 becomes 65280).
unsigned short wide_channel(int channel) { return static_cast<unsigned short>((channel & 255) << 8); }

}  // namespace

CacheSwitch& cache_switch() {
    static CacheSwitch read = CacheSwitch::Unread;
    return read;
}

bool caching_disabled() {
    CacheSwitch& read = cache_switch();
    if (read == CacheSwitch::Unread) {
        const char* value = std::getenv("QUORVEL_NO_CACHE");
        bool off = value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "on") == 0);
        read = off ? CacheSwitch::Off : CacheSwitch::On;
    }
    return read == CacheSwitch::Off;
}

unsigned long colour_pixel(Display* display, int screen, int r, int g, int b) {
    const bool cached = !caching_disabled();
    // The pixels of a colormap are never freed while the connection is up; they go with it.
    const std::pair<int, std::uint32_t> key{screen, pack(r, g, b)};
    if (cached) {
        const auto& pixels = connection_record(display).pixels;
        auto hit = pixels.find(key);
        if (hit != pixels.end()) return hit->second;
    }
    XColor colour{};
    colour.red = wide_channel(r);
    colour.green = wide_channel(g);
    colour.blue = wide_channel(b);
    colour.flags = DoRed | DoGreen | DoBlue;
    Status allocated = 0;
    {
        // The allocation draws nothing: the frame's record stays in step across it.
        QuietRequest quiet(display);
        allocated = XAllocColor(display, DefaultColormap(display, screen), &colour);
    }
    // A refusal is not remembered: a colormap that was full may have room on the next frame.
    if (allocated == 0) return BlackPixel(display, screen);
    const auto pixel = static_cast<std::uint32_t>(colour.pixel);
    if (cached) connection_record(display).pixels[key] = pixel;
    return pixel;
}

unsigned long rgb_pixel(Display* display, int screen, Rgb colour) {
    return colour_pixel(display, screen, colour.r, colour.g, colour.b);
}

}  // namespace calorix
