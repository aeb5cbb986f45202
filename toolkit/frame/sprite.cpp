// Rounded-surface sprites: a vertical gradient inside an anti-aliased rounded rectangle, a
// one-pixel inner border band and a soft drop shadow, computed on the client as pixels with
// alpha. Everything here is a function of the SurfaceKey; the Xlib half lives in shapes.cpp.
//
// Map: shape geometry (distance to the outline, shadow, row colours) -> render_sprite and
// render_opaque_sprite, which share one per-pixel walk -> blend_pixel -> the sprite cache.
#include "toolkit/frame/mix_hash.h"
#include "toolkit/frame/sprite.h"

#include "toolkit/frame/coded_pixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace calorix {

namespace {

// More sprites than this and the next insert starts the cache afresh (a window being resized
// asks for a new size every frame).
constexpr std::size_t kSpriteCacheLimit = 1024;

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Nearest integer, halves away from zero (std::round's rule).
int round_int(double v) { return static_cast<int>(std::round(v)); }

std::uint32_t pack(int alpha, int r, int g, int b) {
    return (static_cast<std::uint32_t>(alpha) << 24) | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// The constants of one shape's rounded outline.
struct Outline {
    double half_width;
    double half_height;
    double radius;
};

// Signed distance from the centre of shape pixel (x, y) to the rounded outline, negative inside.
double outline_distance(const Outline& o, double x, double y) {
    double qx = std::fabs(x + 0.5 - o.half_width) - (o.half_width - o.radius);
    double qy = std::fabs(y + 0.5 - o.half_height) - (o.half_height - o.radius);
    double ox = std::max(qx, 0.0);
    double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - o.radius;
}

// What one pixel outside the interior shortcut is made of.
struct EdgeSample {
    double coverage;   // of the shape, 0..1
    double shadow;     // shadow opacity under the pixel, 0..shadow_alpha
    Rgb colour;        // the row colour, mixed toward the border inside the border band
};

// Walks every sprite pixel once: interior(pixel, row colour) for pixels the interior shortcut
// covers, edge(pixel, sample) for all others. Both variants of the sprite share this walk so
// their geometry cannot drift apart.
// Each row goes to row_done(sprite, sy, row) as soon as it is made, so a caller may keep it in
// whatever form it wants.
template <typename Interior, typename Edge, typename RowDone>
SurfaceSprite walk_sprite(const SurfaceKey& key, Interior interior, Edge edge, RowDone row_done) {
    SurfaceSprite sprite;
    sprite.margin = sprite_margin(key);
    sprite.sprite_width = std::max(key.width + 2 * sprite.margin, 0);
    sprite.sprite_height = std::max(key.height + 2 * sprite.margin, 0);
    std::vector<std::uint32_t> row_buffer(static_cast<std::size_t>(sprite.sprite_width), 0);

    const Outline outline{key.width / 2.0, key.height / 2.0, static_cast<double>(key.radius)};
    const bool has_shadow = key.shadow_alpha > 0.0;
    const double blur = static_cast<double>(std::max(key.shadow_blur, 1));
    const int bw = key.border_width;

    for (int sy = 0; sy < sprite.sprite_height; ++sy) {
        const int y = sy - sprite.margin;
        const double f = key.height < 2 ? 0.0 : clamp01(static_cast<double>(y) / (key.height - 1));
        const Rgb row{round_int(key.top.r + (key.bottom.r - key.top.r) * f),
                      round_int(key.top.g + (key.bottom.g - key.top.g) * f),
                      round_int(key.top.b + (key.bottom.b - key.top.b) * f)};
        std::uint32_t* const row_pixels = row_buffer.data();
        std::fill(row_buffer.begin(), row_buffer.end(), 0u);

        // The interior shortcut, radius < x < width - radius - 1 and border_width < x <
        // width - border_width - 1 on rows border_width < y < height - border_width - 1, is one
        // run of columns per row: those pixels skip the distance computation.
        int interior_begin = 0;
        int interior_end = 0;
        if (bw < y && y < key.height - bw - 1) {
            const int first = std::max(key.radius, bw) + 1;
            const int last = std::min(key.width - key.radius - 1, key.width - bw - 1);  // exclusive
            if (first < last) {
                interior_begin = std::clamp(first + sprite.margin, 0, sprite.sprite_width);
                interior_end = std::clamp(last + sprite.margin, interior_begin, sprite.sprite_width);
            }
        }

        auto edge_pixel = [&](int sx) {
            const int x = sx - sprite.margin;
            const double d = outline_distance(outline, x, y);
            double shadow = 0.0;
            if (has_shadow) {
                // The shadow is the same shape moved down by the offset, with a smoothstep edge.
                const double ds = outline_distance(outline, x, static_cast<double>(y) - key.shadow_offset);
                const double t = 0.5 - ds / blur;
                const double s = t >= 1.0 ? 1.0 : (t > 0.0 ? t * t * (3.0 - 2.0 * t) : 0.0);
                shadow = key.shadow_alpha * s;
            }
            EdgeSample sample{clamp01(0.5 - d), shadow, row};
            if (sample.coverage > 0.0 && bw > 0 && d > -bw) {
                const double k = clamp01((d + bw) / bw);
                sample.colour = {round_int(row.r + (key.border.r - row.r) * k),
                                 round_int(row.g + (key.border.g - row.g) * k),
                                 round_int(row.b + (key.border.b - row.b) * k)};
            }
            edge(row_pixels[sx], sample);
        };
        for (int sx = 0; sx < interior_begin; ++sx) edge_pixel(sx);
        for (int sx = interior_begin; sx < interior_end; ++sx) interior(row_pixels[sx], row);
        for (int sx = std::max(interior_end, interior_begin); sx < sprite.sprite_width; ++sx) edge_pixel(sx);
        row_done(sprite, sy, row_pixels);
    }
    return sprite;
}

// A row's longest run of alpha-255 pixels.
OpaqueRun opaque_run(const std::uint32_t* row, int width) {
    OpaqueRun best;
    int x = 0;
    while (x < width) {
        if ((row[x] >> 24) != 255) {
            ++x;
            continue;
        }
        const int begin = x;
        while (x < width && (row[x] >> 24) == 255) ++x;
        if (x - begin > best.end - best.begin) best = {begin, x};
    }
    return best;
}

// Keeps each row whole, in `pixels`.
void keep_row(SurfaceSprite& sprite, int sy, const std::uint32_t* row) {
    if (sprite.pixels.empty()) sprite.pixels.resize(static_cast<std::size_t>(sprite.sprite_width) * sprite.sprite_height);
    std::copy_n(row, sprite.sprite_width, sprite.pixels.data() + static_cast<std::size_t>(sy) * sprite.sprite_width);
}

// Keeps each row coded, with its opaque run.
void code_sprite_row(SurfaceSprite& sprite, int /*sy: rows come in order*/, const std::uint32_t* row) {
    sprite.row_start.push_back(static_cast<std::uint32_t>(sprite.coded.size()));
    const std::size_t at = sprite.coded.size();
    sprite.coded.resize(at + code_row(row, sprite.sprite_width, nullptr));
    code_row(row, sprite.sprite_width, sprite.coded.data() + at);
    sprite.opaque_runs.push_back(opaque_run(row, sprite.sprite_width));
}

// Takes row `sy`'s pixels with any alpha into the sprite's reach.
void widen_reach(SurfaceSprite& sprite, int sy, const std::uint32_t* row) {
    int first = 0;
    while (first < sprite.sprite_width && (row[first] >> 24) == 0) ++first;
    if (first == sprite.sprite_width) return;
    int last = sprite.sprite_width;
    while ((row[last - 1] >> 24) == 0) --last;
    SpriteReach& r = sprite.reach;
    if (r.right <= r.left) {
        r = {first, sy, last, sy + 1};
        return;
    }
    r.left = std::min(r.left, first);
    r.right = std::max(r.right, last);
    r.bottom = sy + 1;
}

// The sprite with alpha, each row as `row_done` keeps it, and its reach.
template <typename RowDone>
SurfaceSprite walk_alpha_sprite(const SurfaceKey& key, RowDone keep) {
    auto row_done = [keep](SurfaceSprite& sprite, int sy, const std::uint32_t* row) {
        widen_reach(sprite, sy, row);
        keep(sprite, sy, row);
    };
    return walk_sprite(
        key, [](std::uint32_t& pixel, Rgb row) { pixel = pack(255, row.r, row.g, row.b); },
        [](std::uint32_t& pixel, const EdgeSample& s) {
            if (s.coverage <= 0.0) {
                // Outside the shape: the shadow alone, black at its opacity, or nothing.
                pixel = s.shadow > 0.0 ? pack(round_int(255.0 * s.shadow), 0, 0, 0) : 0;
                return;
            }
            // The shape over its own shadow; the colour is stored unpremultiplied.
            const double alpha = s.shadow * (1.0 - s.coverage) + s.coverage;
            pixel = pack(round_int(255.0 * alpha), round_int(s.colour.r * s.coverage / alpha),
                         round_int(s.colour.g * s.coverage / alpha), round_int(s.colour.b * s.coverage / alpha));
        },
        row_done);
}

std::uint64_t rgb_bits(Rgb c) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.r)) << 42) ^
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.g)) << 21) ^
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.b));
}

using SpriteCache = std::unordered_map<SurfaceKey, SurfaceSprite, SurfaceKeyHash>;

// The process-wide cache: sprites depend on their key only, whatever the connection.
SpriteCache& sprite_cache() {
    static auto* cache = new SpriteCache;
    return *cache;
}

std::size_t rendered_for_cache = 0;   // sprites rendered for the cache since start

}  // namespace

std::size_t SurfaceKeyHash::operator()(const SurfaceKey& key) const {
    // -0.0 == 0.0 as keys, so both must hash alike.
    const double alpha = key.shadow_alpha == 0.0 ? 0.0 : key.shadow_alpha;
    std::uint64_t h = 0;
    h = mix_hash(h, static_cast<std::uint32_t>(key.width));
    h = mix_hash(h, static_cast<std::uint32_t>(key.height));
    h = mix_hash(h, static_cast<std::uint32_t>(key.radius));
    h = mix_hash(h, static_cast<std::uint32_t>(key.border_width));
    h = mix_hash(h, static_cast<std::uint32_t>(key.shadow_offset));
    h = mix_hash(h, static_cast<std::uint32_t>(key.shadow_blur));
    h = mix_hash(h, std::bit_cast<std::uint64_t>(alpha));
    h = mix_hash(h, rgb_bits(key.top));
    h = mix_hash(h, rgb_bits(key.bottom));
    h = mix_hash(h, rgb_bits(key.border));
    h = mix_hash(h, rgb_bits(key.backdrop));
    return static_cast<std::size_t>(h);
}

int sprite_margin(const SurfaceKey& key) {
    return key.shadow_alpha > 0.0 ? std::abs(key.shadow_offset) + key.shadow_blur + 2 : 2;
}

SurfaceSprite render_sprite(const SurfaceKey& key) {
    SurfaceSprite sprite = walk_alpha_sprite(key, keep_row);
    sprite.opaque_runs.clear();
    for (int sy = 0; sy < sprite.sprite_height; ++sy) {
        sprite.opaque_runs.push_back(
            opaque_run(sprite.pixels.data() + static_cast<std::size_t>(sy) * sprite.sprite_width, sprite.sprite_width));
    }
    return sprite;
}

const std::uint32_t* sprite_row(const SurfaceSprite& sprite, int sy, std::uint32_t* scratch) {
    if (sprite.row_start.empty()) return sprite.pixels.data() + static_cast<std::size_t>(sy) * sprite.sprite_width;
    decode_row(sprite.coded.data() + sprite.row_start[static_cast<std::size_t>(sy)], sprite.sprite_width, scratch);
    return scratch;
}

SurfaceSprite render_opaque_sprite(const SurfaceKey& key) {
    const Rgb backdrop = key.backdrop;
    return walk_sprite(
        key, [](std::uint32_t& pixel, Rgb row) { pixel = pack(0, row.r, row.g, row.b); },
        [backdrop](std::uint32_t& pixel, const EdgeSample& s) {
            // The backdrop darkened by the shadow, then the shape over it by its coverage.
            const Rgb shadowed{round_int(backdrop.r * (1.0 - s.shadow)), round_int(backdrop.g * (1.0 - s.shadow)),
                               round_int(backdrop.b * (1.0 - s.shadow))};
            if (s.coverage <= 0.0) {
                pixel = pack(0, shadowed.r, shadowed.g, shadowed.b);
                return;
            }
            pixel = pack(0, round_int(shadowed.r + (s.colour.r - shadowed.r) * s.coverage),
                         round_int(shadowed.g + (s.colour.g - shadowed.g) * s.coverage),
                         round_int(shadowed.b + (s.colour.b - shadowed.b) * s.coverage));
        },
        keep_row);
}

const SurfaceSprite& cached_sprite(const SurfaceKey& key) {
    SpriteCache& cache = sprite_cache();
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    SurfaceSprite sprite = walk_alpha_sprite(key, code_sprite_row);
    sprite.coded.shrink_to_fit();
    ++rendered_for_cache;
    if (cache.size() > kSpriteCacheLimit) cache.clear();
    return cache.emplace(key, std::move(sprite)).first->second;
}

std::size_t sprite_cache_size() { return sprite_cache().size(); }

std::size_t sprites_rendered() { return rendered_for_cache; }

void empty_sprite_cache() { sprite_cache().clear(); }

}  // namespace calorix
