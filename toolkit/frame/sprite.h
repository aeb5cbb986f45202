// Rendering a rounded surface into pixels with alpha: a pure function of its key, no X involved.
#pragma once

#include "toolkit/paint/rgb.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace calorix {

struct SurfaceKey {
    int width = 0;
    int height = 0;
    int radius = 0;          // already limited to half the smaller side
    int border_width = 0;
    int shadow_offset = 0;
    int shadow_blur = 0;
    double shadow_alpha = 0.0;   // strength x opacity; 0 = no shadow
    Rgb top{};
    Rgb bottom{};
    Rgb border{};
    Rgb backdrop{};
    friend bool operator==(const SurfaceKey&, const SurfaceKey&) = default;
};

struct SurfaceKeyHash {
    std::size_t operator()(const SurfaceKey& key) const;
};

// Columns [begin, end) of one sprite row that are all opaque (alpha 255); empty when equal.
struct OpaqueRun {
    int begin = 0;
    int end = 0;
};

struct SpriteReach {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct SurfaceSprite {
    std::vector<std::uint32_t> pixels;   // row after row, alpha<<24 | R<<16 | G<<8 | B, not premultiplied
    int sprite_width = 0;
    int sprite_height = 0;
    int margin = 0;
    // Per row, its longest opaque run, so compositing copies the interior instead of blending
    // it (filled by render_sprite; empty for the opaque variant).
    std::vector<OpaqueRun> opaque_runs;
    // The cache's sprites keep their rows run-length coded instead (coded_pixels.h), pixels
    // empty: a surface's rows are one colour across but for their ends, so a large panel's sprite
    // takes a few words a row. Row sy starts at word row_start[sy] of `coded`.
    std::vector<std::uint32_t> coded;
    std::vector<std::uint32_t> row_start;
    // The box around every pixel with any alpha, in sprite pixels (right and bottom exclusive;
    // filled by render_sprite and the cache). Outside it the sprite leaves what lies below as it
    // is: above a surface its shadow, moved down, reaches a few rows only, so most of the margin
    // there, and some of it at the sides and below, blends nothing.
    SpriteReach reach;
};

// Row `sy` of the sprite, sprite_width values: in place, or decoded into `scratch` (that many
// words) for a coded one.
const std::uint32_t* sprite_row(const SurfaceSprite& sprite, int sy, std::uint32_t* scratch);

// |shadow_offset| + shadow_blur + 2 with a shadow, else 2.
int sprite_margin(const SurfaceKey& key);
// The sprite with alpha, for compositing over read-back pixels. Uncached; any key is accepted
// (sizes of 2 or less give a sprite too, the drawing code just never asks for one).
SurfaceSprite render_sprite(const SurfaceKey& key);
// The same surface composed over key.backdrop, every pixel opaque (alpha bits 0).
SurfaceSprite render_opaque_sprite(const SurfaceKey& key);
// One sprite pixel s over a destination 0xRRGGBB: the blend rule of the read-back path. Gives
// 0xRRGGBB: s's colour at alpha 255, the destination's at 0, else per channel
// (s * a + d * (255 - a)) / 255 with integer division. Inline: it runs for every pixel drawn.
inline std::uint32_t blend_pixel(std::uint32_t sprite_pixel, std::uint32_t destination) {
    const std::uint32_t a = sprite_pixel >> 24;
    if (a == 255) return sprite_pixel & 0xFFFFFFu;
    if (a == 0) return destination & 0xFFFFFFu;
    const std::uint32_t na = 255 - a;
    const std::uint32_t r = (((sprite_pixel >> 16) & 0xFF) * a + ((destination >> 16) & 0xFF) * na) / 255;
    const std::uint32_t g = (((sprite_pixel >> 8) & 0xFF) * a + ((destination >> 8) & 0xFF) * na) / 255;
    const std::uint32_t b = ((sprite_pixel & 0xFF) * a + (destination & 0xFF) * na) / 255;
    return (r << 16) | (g << 8) | b;
}

// The process-wide sprite cache: renders on a miss (coded, row by row, so no sprite is ever held
// whole), empties itself when it holds more than 1024 sprites before an insert. The reference
// stays valid until the next lookup.
const SurfaceSprite& cached_sprite(const SurfaceKey& key);
std::size_t sprite_cache_size();
// Sprites rendered for the cache since start.
std::size_t sprites_rendered();
// Drops every cached sprite (tests start from an empty cache).
void empty_sprite_cache();

}  // namespace calorix
