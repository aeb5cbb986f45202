// The rounded-surface sprite as pixels: values worked out by hand from the geometry, the
// opaque variant, the blend rule and the sprite cache. No X server involved.
#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "toolkit/frame/sprite.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace calorix {

namespace {

constexpr Rgb kTop{100, 100, 100};
constexpr Rgb kBottom{200, 0, 50};
constexpr Rgb kBorder{0, 0, 255};
constexpr Rgb kBackdrop{10, 20, 30};

// 20 x 11 with radius 4: half sizes hw = 10, hh = 5.5, and with height 11 the row gradient is
// f = y / 10, so row 5 is exactly halfway between top and bottom: (150, 50, 75).
SurfaceKey plain_key() {
    SurfaceKey key;
    key.width = 20;
    key.height = 11;
    key.radius = 4;
    key.border_width = 1;
    key.shadow_offset = 6;
    key.shadow_blur = 16;
    key.shadow_alpha = 0.0;
    key.top = kTop;
    key.bottom = kBottom;
    key.border = kBorder;
    key.backdrop = kBackdrop;
    return key;
}

SurfaceKey shadow_key() {
    SurfaceKey key = plain_key();
    key.shadow_alpha = 0.5;
    return key;
}

constexpr std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The sprite pixel at shape coordinates (x, y); the margin may put them outside the shape.
std::uint32_t at(const SurfaceSprite& sprite, int x, int y) {
    const int sx = x + sprite.margin;
    const int sy = y + sprite.margin;
    EXPECT_GE(sx, 0);
    EXPECT_GE(sy, 0);
    EXPECT_LT(sx, sprite.sprite_width);
    EXPECT_LT(sy, sprite.sprite_height);
    return sprite.pixels[static_cast<std::size_t>(sy) * sprite.sprite_width + sx];
}

}  // namespace

TEST(SpriteTest, MarginIsTwoWithoutShadowAndGrowsByOffsetAndBlurWithIt) {
    SurfaceKey key = plain_key();
    EXPECT_EQ(sprite_margin(key), 2);
    key.shadow_alpha = 0.45;
    EXPECT_EQ(sprite_margin(key), 6 + 16 + 2);
    key.shadow_offset = -6;  // a shadow cast upwards needs the same room
    EXPECT_EQ(sprite_margin(key), 24);

    const SurfaceSprite sprite = render_sprite(shadow_key());
    EXPECT_EQ(sprite.margin, 24);
    EXPECT_EQ(sprite.sprite_width, 20 + 48);
    EXPECT_EQ(sprite.sprite_height, 11 + 48);
    EXPECT_EQ(sprite.pixels.size(), static_cast<std::size_t>(68 * 59));
}

TEST(SpriteTest, PixelsMatchTheGeometryWorkedByHand) {
    const SurfaceSprite sprite = render_sprite(plain_key());
    ASSERT_EQ(sprite.margin, 2);

    struct Case {
        int x, y;
        std::uint32_t expected;
        const char* why;
    };
    const Case cases[] = {
        // Interior shortcut: row 5's colour, opaque.
        {10, 5, argb(255, 150, 50, 75), "interior"},
        // Corner (0,0): qx = |0.5 - 10| - 6 = 3.5, qy = |0.5 - 5.5| - 1.5 = 3.5,
        // d = sqrt(3.5^2 + 3.5^2) - 4 = 0.9497, so coverage 0.5 - d < 0: transparent.
        {0, 0, 0, "corner outside the arc"},
        // (1,1): qx = qy = 2.5, d = 3.5355 - 4 = -0.4645, c = 0.9645. Row 1 is (110, 90, 95);
        // in the border band k = d + 1 = 0.5355: r = round(110 - 110k) = 51,
        // g = round(90 - 90k) = 42, b = round(95 + 160k) = 181; alpha round(255c) = 246.
        {1, 1, argb(246, 51, 42, 181), "anti-aliased corner"},
        // (0,1): qx = 3.5, qy = 2.5, d = 4.3012 - 4 = 0.3012, c = 0.1988, k = 1 (all border);
        // alpha round(255 * 0.1988) = 51.
        {0, 1, argb(51, 0, 0, 255), "faint corner edge"},
        // Middle of the top edge: qy = 3.5, qx < 0, d = 3.5 - 4 = -0.5, c = 1, k = 0.5:
        // (50, 50, round(177.5) = 178) - the half rounds away from zero.
        {10, 0, argb(255, 50, 50, 178), "top border band"},
        // Middle of the bottom edge: row 10 is the bottom colour, half-way to the border:
        // (100, 0, round(152.5) = 153).
        {10, 10, argb(255, 100, 0, 153), "bottom border band"},
        // Left of the shape: qx = 4.5, d = 0.5, no coverage, no shadow.
        {-1, 5, 0, "outside"},
        {-2, -2, 0, "margin corner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(at(sprite, c.x, c.y), c.expected) << std::hex << at(sprite, c.x, c.y);
    }
}

TEST(SpriteTest, EveryPixelOutsideTheShapeIsTransparentWithoutShadow) {
    SurfaceKey key = plain_key();  // offset and blur set, but strength 0
    const SurfaceSprite sprite = render_sprite(key);
    EXPECT_EQ(sprite.margin, 2);
    int edge_pixels = 0;
    for (int y = -2; y < key.height + 2; ++y) {
        for (int x = -2; x < key.width + 2; ++x) {
            const std::uint32_t p = at(sprite, x, y);
            const bool inside = x >= 0 && x < key.width && y >= 0 && y < key.height;
            if (!inside) {
                EXPECT_EQ(p, 0u) << x << "," << y;
            }
            const std::uint32_t alpha = p >> 24;
            if (alpha > 0 && alpha < 255) ++edge_pixels;
        }
    }
    // Only the four rounded corners are partly covered.
    EXPECT_GT(edge_pixels, 0);
}

TEST(SpriteTest, ShadowIsBlackAtItsOpacityWhereTheMovedShapeReaches) {
    const SurfaceSprite sprite = render_sprite(shadow_key());
    // (10, 11), the row under the shape: d = 0.5 (no coverage). The shadow shape is 6 rows
    // lower, so d_s is the distance at (10, 5): -5.5. t = 0.5 + 5.5/16 = 0.84375,
    // s = t^2 (3 - 2t) = 0.93439, shadow = 0.5 s = 0.46719, alpha round(119.13) = 119.
    EXPECT_EQ(at(sprite, 10, 11), argb(119, 0, 0, 0));
    // (10, 16): y - 6 = 10 gives qy = |10.5 - 5.5| - 1.5 = 3.5, d_s = -0.5, t = 0.53125,
    // s = 0.54682, shadow = 0.27341, alpha round(69.72) = 70.
    EXPECT_EQ(at(sprite, 10, 16), argb(70, 0, 0, 0));
    // Above the shape the shadow is faint: (10, -1) has d_s = 6.5, t = 0.09375,
    // s = 0.02472, alpha round(3.15) = 3.
    EXPECT_EQ(at(sprite, 10, -1), argb(3, 0, 0, 0));
    // Far below, beyond the blur: t <= 0, nothing.
    EXPECT_EQ(at(sprite, 10, 30), 0u);
    // A corner edge pixel sits on its own shadow: (0, 1) has c = 0.1988 and d_s = 5.192
    // (t = 0.1755, shadow 0.0408), alpha = 0.0408 (1 - c) + c = 0.2315 -> 59; the border
    // blue is unpremultiplied: round(255 c / alpha) = 219.
    EXPECT_EQ(at(sprite, 0, 1), argb(59, 0, 0, 219));
    // The interior is unchanged by the shadow.
    EXPECT_EQ(at(sprite, 10, 5), argb(255, 150, 50, 75));
}

TEST(SpriteTest, ThreeByThreeSurfaceRenders) {
    SurfaceKey key = plain_key();
    key.width = 3;
    key.height = 3;
    key.radius = 1;
    const SurfaceSprite sprite = render_sprite(key);
    EXPECT_EQ(sprite.sprite_width, 7);
    EXPECT_EQ(sprite.sprite_height, 7);
    // Centre: not in the shortcut (radius < x fails), d = -1.5, outside the border band:
    // row 1 with f = 0.5 is (150, 50, 75), opaque.
    EXPECT_EQ(at(sprite, 1, 1), argb(255, 150, 50, 75));
    // Top middle: d = -0.5, c = 1, half-way to the border: (50, 50, 178).
    EXPECT_EQ(at(sprite, 1, 0), argb(255, 50, 50, 178));
    // Corner: d = -0.2929, c = 0.7929 -> alpha round(202.2) = 202.
    EXPECT_EQ(at(sprite, 0, 0) >> 24, 202u);
}

TEST(SpriteTest, OpaqueVariantComposesOverTheBackdrop) {
    const SurfaceSprite plain = render_opaque_sprite(plain_key());
    // Interior: the row colour, no alpha bits.
    EXPECT_EQ(at(plain, 10, 5), argb(0, 150, 50, 75));
    // Outside: the backdrop.
    EXPECT_EQ(at(plain, 0, 0), argb(0, 10, 20, 30));
    // (1,1): c = 0.9645 over the backdrop toward the border-mixed (51, 42, 181):
    // round(10 + 41c) = 50, round(20 + 22c) = 41, round(30 + 151c) = 176.
    EXPECT_EQ(at(plain, 1, 1), argb(0, 50, 41, 176));

    const SurfaceSprite shadowed = render_opaque_sprite(shadow_key());
    // Under the shape the backdrop is darkened by shadow 0.46719:
    // round(10 * 0.53281) = 5, round(20 * 0.53281) = 11, round(30 * 0.53281) = 16.
    EXPECT_EQ(at(shadowed, 10, 11), argb(0, 5, 11, 16));
    // Same geometry as the alpha sprite: every pixel is opaque-free and sizes agree.
    const SurfaceSprite alpha = render_sprite(shadow_key());
    EXPECT_EQ(shadowed.sprite_width, alpha.sprite_width);
    EXPECT_EQ(shadowed.sprite_height, alpha.sprite_height);
    for (std::uint32_t p : shadowed.pixels) ASSERT_EQ(p >> 24, 0u);
}

TEST(SpriteTest, OpaqueInteriorAgreesWithBlendingTheAlphaSpriteOverTheBackdrop) {
    // Where the alpha sprite is opaque or empty, both variants must give the same colour.
    const SurfaceKey key = shadow_key();
    const SurfaceSprite alpha = render_sprite(key);
    const SurfaceSprite opaque = render_opaque_sprite(key);
    const std::uint32_t backdrop = argb(0, 10, 20, 30);
    for (std::size_t i = 0; i < alpha.pixels.size(); ++i) {
        const std::uint32_t a = alpha.pixels[i] >> 24;
        if (a == 255) {
            ASSERT_EQ(opaque.pixels[i], alpha.pixels[i] & 0xFFFFFF) << i;
        }
        if (alpha.pixels[i] == 0) {
            ASSERT_EQ(opaque.pixels[i], backdrop) << i;
        }
    }
}

TEST(SpriteTest, BlendPixelRule) {
    // a = 0: the destination's colour, without whatever sits in its top byte.
    EXPECT_EQ(blend_pixel(argb(0, 200, 100, 0), 0xAB123456u), 0x123456u);
    // a = 255: the sprite's colour.
    EXPECT_EQ(blend_pixel(argb(255, 200, 100, 0), 0x00FFFFFFu), 0xC86400u);
    // a = 128 over (0, 50, 255): r = 200*128/255 = 100 (100.39), g = (12800 + 6350)/255 = 75
    // (75.10), b = 255*127/255 = 127; integer division truncates.
    EXPECT_EQ(blend_pixel(argb(128, 200, 100, 0), 0x0032FFu), 0x644B7Fu);
    // a = 1 over white: (0 + 255*254)/255 = 254 in every channel.
    EXPECT_EQ(blend_pixel(argb(1, 0, 0, 0), 0xFFFFFFu), 0xFEFEFEu);
}

TEST(SpriteTest, HashDependsOnEveryKeyField) {
    const SurfaceKey base = shadow_key();
    const SurfaceKeyHash hash;
    std::set<std::size_t> seen{hash(base)};
    auto vary = [&](auto change) {
        SurfaceKey key = base;
        change(key);
        EXPECT_FALSE(key == base);
        seen.insert(hash(key));
    };
    vary([](SurfaceKey& k) { k.width += 1; });
    vary([](SurfaceKey& k) { k.height += 1; });
    vary([](SurfaceKey& k) { k.radius += 1; });
    vary([](SurfaceKey& k) { k.border_width += 1; });
    vary([](SurfaceKey& k) { k.shadow_offset += 1; });
    vary([](SurfaceKey& k) { k.shadow_blur += 1; });
    vary([](SurfaceKey& k) { k.shadow_alpha = 0.25; });
    vary([](SurfaceKey& k) { k.top.g += 1; });
    vary([](SurfaceKey& k) { k.bottom.b += 1; });
    vary([](SurfaceKey& k) { k.border.r += 1; });
    vary([](SurfaceKey& k) { k.backdrop.b += 1; });
    EXPECT_EQ(seen.size(), 12u);

    SurfaceKey negative_zero = plain_key();
    negative_zero.shadow_alpha = -0.0;
    EXPECT_TRUE(negative_zero == plain_key());
    EXPECT_EQ(hash(negative_zero), hash(plain_key()));
}

// The cache is process-wide: each test starts it empty, so what it finds cached is what it put
// there itself, whatever ran before (in any order, or the same test again with --gtest_repeat).
class SpriteCacheTest : public ::testing::Test {
protected:
    void SetUp() override { reset_toolkit_state_for_tests(); }
    void TearDown() override { reset_toolkit_state_for_tests(); }
};

// Every row of a sprite, as compositing reads it (coded or not).
std::vector<std::uint32_t> rows_of(const SurfaceSprite& sprite) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(sprite.sprite_width) * sprite.sprite_height);
    std::vector<std::uint32_t> scratch(static_cast<std::size_t>(sprite.sprite_width));
    for (int sy = 0; sy < sprite.sprite_height; ++sy) {
        const std::uint32_t* row = sprite_row(sprite, sy, scratch.data());
        std::copy_n(row, sprite.sprite_width, pixels.begin() + static_cast<std::ptrdiff_t>(sy) * sprite.sprite_width);
    }
    return pixels;
}

void expect_same_runs(const SurfaceSprite& a, const SurfaceSprite& b) {
    ASSERT_EQ(a.opaque_runs.size(), b.opaque_runs.size());
    for (std::size_t i = 0; i < a.opaque_runs.size(); ++i) {
        EXPECT_EQ(a.opaque_runs[i].begin, b.opaque_runs[i].begin) << i;
        EXPECT_EQ(a.opaque_runs[i].end, b.opaque_runs[i].end) << i;
    }
}

// A panel's cached sprite is the rendered one, row for row, in a small part of its raw size.
TEST_F(SpriteCacheTest, ACachedPanelSpriteIsTheRenderedOneCoded) {
    SurfaceKey key = shadow_key();
    key.width = 860;
    key.height = 540;
    const SurfaceSprite& cached = cached_sprite(key);
    const SurfaceSprite rendered = render_sprite(key);
    ASSERT_EQ(cached.sprite_width, rendered.sprite_width);
    ASSERT_EQ(cached.sprite_height, rendered.sprite_height);
    EXPECT_EQ(rows_of(cached), rendered.pixels);
    expect_same_runs(cached, rendered);
    EXPECT_TRUE(cached.pixels.empty()) << "the cache keeps no raw copy";
    EXPECT_LT(cached.coded.size() * 8, rendered.pixels.size()) << "coded in under an eighth of its raw size";
}

TEST_F(SpriteCacheTest, EqualKeysRenderOnceAndAChangedStrengthRendersAgain) {
    SurfaceKey key = shadow_key();
    key.width = 31;
    ASSERT_EQ(sprite_cache_size(), 0u);
    const std::size_t before = sprites_rendered();
    const SurfaceSprite& first = cached_sprite(key);
    EXPECT_EQ(rows_of(first), render_sprite(key).pixels);
    cached_sprite(key);
    EXPECT_EQ(sprites_rendered(), before + 1);

    key.shadow_alpha = 0.25;
    const SurfaceSprite& second = cached_sprite(key);
    EXPECT_EQ(sprites_rendered(), before + 2);
    EXPECT_EQ(rows_of(second), render_sprite(key).pixels);
}

TEST_F(SpriteCacheTest, CacheHoldsUpTo1025SpritesThenStartsAfresh) {
    // Tiny sprites so a thousand renders stay cheap, told apart by their top colour.
    int next = 0;
    auto distinct_key = [&] {
        SurfaceKey key = plain_key();
        key.width = 3;
        key.height = 3;
        key.radius = 1;
        key.top = {next % 256, next / 256, 7};
        ++next;
        return key;
    };
    const std::size_t start = sprites_rendered();
    for (int i = 0; i < 1024; ++i) cached_sprite(distinct_key());
    ASSERT_EQ(sprite_cache_size(), 1024u);
    ASSERT_EQ(sprites_rendered(), start + 1024);

    const SurfaceKey the_1025th = distinct_key();
    std::size_t renders = sprites_rendered();
    cached_sprite(the_1025th);
    EXPECT_EQ(sprite_cache_size(), 1025u);  // inserted normally
    EXPECT_EQ(sprites_rendered(), renders + 1);
    cached_sprite(the_1025th);
    EXPECT_EQ(sprites_rendered(), renders + 1);  // and found again

    const SurfaceKey the_next = distinct_key();
    cached_sprite(the_next);
    EXPECT_EQ(sprite_cache_size(), 1u);  // emptied first, then inserted
    renders = sprites_rendered();
    cached_sprite(the_next);
    EXPECT_EQ(sprites_rendered(), renders);
    cached_sprite(the_1025th);  // gone with the rest
    EXPECT_EQ(sprites_rendered(), renders + 1);
    EXPECT_EQ(sprite_cache_size(), 2u);
}

TEST(SpriteTest, OpaqueRunsHoldOnlyOpaquePixelsAndCoverTheInterior) {
    // Compositing copies these runs without blending, so a non-opaque pixel inside one would
    // be drawn wrong.
    const SurfaceKey key = shadow_key();
    const SurfaceSprite sprite = render_sprite(key);
    ASSERT_EQ(sprite.opaque_runs.size(), static_cast<std::size_t>(sprite.sprite_height));
    for (int sy = 0; sy < sprite.sprite_height; ++sy) {
        const OpaqueRun& run = sprite.opaque_runs[static_cast<std::size_t>(sy)];
        ASSERT_LE(0, run.begin);
        ASSERT_LE(run.begin, run.end);
        ASSERT_LE(run.end, sprite.sprite_width);
        int longest = 0;
        int current = 0;
        for (int sx = 0; sx < sprite.sprite_width; ++sx) {
            const std::uint32_t alpha = sprite.pixels[static_cast<std::size_t>(sy) * sprite.sprite_width + sx] >> 24;
            if (sx >= run.begin && sx < run.end) {
                ASSERT_EQ(alpha, 255u) << sx << "," << sy;
            }
            current = alpha == 255 ? current + 1 : 0;
            longest = std::max(longest, current);
        }
        EXPECT_EQ(run.end - run.begin, longest) << "row " << sy;
    }
    // Row 5 of the shape: everything from x = 0 to 19 is covered (the straight sides).
    const OpaqueRun& middle = sprite.opaque_runs[static_cast<std::size_t>(5 + sprite.margin)];
    EXPECT_EQ(middle.begin, sprite.margin);
    EXPECT_EQ(middle.end, sprite.margin + key.width);
}

namespace {

// The surface worked out the slow way: every pixel of the sprite through the distance,
// shadow, coverage and border formulas, one at a time, with no interior shortcut and no runs.
// Inside the shortcut's area the distance is at most -border_width - 1.5, so coverage is 1, the
// alpha 1 and no border mix applies: the general path gives the row colour at alpha 255 there
// too, and the fast renderer must agree with this one everywhere.
int reference_round(double v) { return static_cast<int>(std::round(v)); }

double reference_clamp(double v, double low, double high) { return std::min(std::max(v, low), high); }

double reference_distance(const SurfaceKey& key, double x, double y) {
    const double hw = key.width / 2.0;
    const double hh = key.height / 2.0;
    const double qx = std::fabs(x + 0.5 - hw) - (hw - key.radius);
    const double qy = std::fabs(y + 0.5 - hh) - (hh - key.radius);
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - key.radius;
}

Rgb reference_mix(Rgb from, Rgb to, double t) {
    return {reference_round(from.r + (to.r - from.r) * t), reference_round(from.g + (to.g - from.g) * t),
            reference_round(from.b + (to.b - from.b) * t)};
}

// Sprite pixel (sx, sy) of the alpha sprite (opaque = false) or of the variant composed over
// the backdrop (opaque = true).
std::uint32_t reference_pixel(const SurfaceKey& key, int sx, int sy, bool opaque) {
    const int margin = key.shadow_alpha > 0.0 ? std::abs(key.shadow_offset) + key.shadow_blur + 2 : 2;
    const int x = sx - margin;
    const int y = sy - margin;

    const double f = key.height < 2 ? 0.0 : reference_clamp(static_cast<double>(y) / (key.height - 1), 0.0, 1.0);
    const Rgb row = reference_mix(key.top, key.bottom, f);

    const double d = reference_distance(key, x, y);
    double shadow = 0.0;
    if (key.shadow_alpha > 0.0) {
        const double ds = reference_distance(key, x, y - key.shadow_offset);
        const double t = 0.5 - ds / std::max(key.shadow_blur, 1);
        double s = 0.0;
        if (t >= 1.0) {
            s = 1.0;
        } else if (t > 0.0) {
            s = t * t * (3.0 - 2.0 * t);
        }
        shadow = key.shadow_alpha * s;
    }
    const double c = reference_clamp(0.5 - d, 0.0, 1.0);
    Rgb colour = row;
    if (key.border_width > 0 && d > -key.border_width) {
        colour = reference_mix(row, key.border, reference_clamp((d + key.border_width) / key.border_width, 0.0, 1.0));
    }

    if (opaque) {
        const Rgb shadowed{reference_round(key.backdrop.r * (1.0 - shadow)),
                           reference_round(key.backdrop.g * (1.0 - shadow)),
                           reference_round(key.backdrop.b * (1.0 - shadow))};
        const Rgb out = c == 0.0 ? shadowed : reference_mix(shadowed, colour, c);
        return argb(0, static_cast<std::uint32_t>(out.r), static_cast<std::uint32_t>(out.g),
                    static_cast<std::uint32_t>(out.b));
    }
    if (c == 0.0) {
        return shadow > 0.0 ? argb(static_cast<std::uint32_t>(reference_round(255.0 * shadow)), 0, 0, 0) : 0u;
    }
    const double alpha = shadow * (1.0 - c) + c;
    return argb(static_cast<std::uint32_t>(reference_round(255.0 * alpha)),
                static_cast<std::uint32_t>(reference_round(colour.r * c / alpha)),
                static_cast<std::uint32_t>(reference_round(colour.g * c / alpha)),
                static_cast<std::uint32_t>(reference_round(colour.b * c / alpha)));
}

// "" when `sprite` is pixel for pixel the reference, else the first difference and a count.
std::string compare_with_reference(const SurfaceKey& key, const SurfaceSprite& sprite, bool opaque) {
    const int margin = key.shadow_alpha > 0.0 ? std::abs(key.shadow_offset) + key.shadow_blur + 2 : 2;
    char text[160];
    if (sprite.margin != margin || sprite.sprite_width != key.width + 2 * margin ||
        sprite.sprite_height != key.height + 2 * margin ||
        sprite.pixels.size() != static_cast<std::size_t>(sprite.sprite_width) * sprite.sprite_height) {
        std::snprintf(text, sizeof text, "geometry: margin %d, %d x %d, %zu pixels", sprite.margin,
                      sprite.sprite_width, sprite.sprite_height, sprite.pixels.size());
        return text;
    }
    std::string first;
    int differences = 0;
    for (int sy = 0; sy < sprite.sprite_height; ++sy) {
        for (int sx = 0; sx < sprite.sprite_width; ++sx) {
            const std::uint32_t got = sprite.pixels[static_cast<std::size_t>(sy) * sprite.sprite_width + sx];
            const std::uint32_t want = reference_pixel(key, sx, sy, opaque);
            if (got == want) continue;
            if (differences++ == 0) {
                std::snprintf(text, sizeof text, "shape pixel %d,%d: got %08X want %08X", sx - margin, sy - margin,
                              got, want);
                first = text;
            }
        }
    }
    return differences == 0 ? "" : first + " (" + std::to_string(differences) + " pixels differ)";
}

struct ReferenceCase {
    const char* name;
    int width, height, radius, border_width, shadow_offset, shadow_blur;
    double shadow_alpha;
    Rgb top, bottom, border, backdrop;
};

constexpr Rgb kDarkTop{38, 45, 56};
constexpr Rgb kDarkBottom{21, 26, 33};
constexpr Rgb kDarkBorder{48, 54, 61};
constexpr Rgb kDarkBackdrop{13, 17, 23};

// Sizes odd and even, tiny and as large as the main panel; radius 0, ordinary and at the
// half-size limit; border bands of 0, 1, 2 and 3; no shadow, shadows cast down and up, a
// blur of 0 (divides by 1) and shadows larger than the shape.
const ReferenceCase kReferenceCases[] = {
    {"hand-worked 20x11", 20, 11, 4, 1, 6, 16, 0.5, kTop, kBottom, kBorder, kBackdrop},
    {"main panel 820x440", 820, 440, 18, 1, 6, 16, 0.45, kDarkTop, kDarkBottom, kDarkBorder, kDarkBackdrop},
    {"control box, half shadow", 120, 24, 8, 1, 6, 16, 0.225, {240, 240, 240}, {200, 210, 220}, {90, 90, 90},
     {255, 255, 255}},
    {"3x3 radius 1", 3, 3, 1, 1, 6, 16, 0.45, kTop, kBottom, kBorder, kBackdrop},
    {"3x3 square, no shadow", 3, 3, 0, 0, 6, 16, 0.0, {0, 0, 0}, {255, 255, 255}, kBorder, kBackdrop},
    {"3x3 border 2", 3, 3, 1, 2, -4, 3, 0.3, kTop, kBottom, kBorder, kBackdrop},
    {"4x4 radius 2", 4, 4, 2, 2, 2, 5, 0.6, kTop, kBottom, kBorder, kBackdrop},
    {"odd 301x97 at the radius limit", 301, 97, 48, 2, -6, 9, 0.45, kTop, kBottom, kBorder, kBackdrop},
    {"even 300x96 at the radius limit", 300, 96, 48, 1, 6, 16, 0.18, kDarkTop, kDarkBottom, kDarkBorder,
     kDarkBackdrop},
    {"circle 50x50", 50, 50, 25, 1, 6, 16, 0.0, kTop, kBottom, kBorder, kBackdrop},
    {"odd circle 51x51", 51, 51, 25, 2, 0, 7, 0.45, kTop, kBottom, kBorder, kBackdrop},
    {"square corners, border 2", 17, 40, 0, 2, 0, 5, 0.45, kTop, kBottom, kBorder, kBackdrop},
    {"square corners, no border", 64, 33, 0, 0, 3, 16, 0.45, kTop, kBottom, kBorder, kBackdrop},
    {"no border band, shadow up", 64, 33, 16, 0, -3, 0, 0.2, kTop, kBottom, kBorder, kBackdrop},
    {"border 3 on a small box", 9, 12, 4, 3, 6, 16, 0.45, {10, 250, 128}, {250, 10, 127}, {128, 128, 128},
     {60, 60, 60}},
    {"shadow far larger than the shape", 5, 6, 2, 1, 20, 30, 1.0, kTop, kBottom, kBorder, {255, 255, 255}},
    {"tall and thin", 7, 200, 3, 1, 6, 16, 0.45, kDarkTop, kDarkBottom, kDarkBorder, kDarkBackdrop},
};

SurfaceKey key_of(const ReferenceCase& c) {
    SurfaceKey key;
    key.width = c.width;
    key.height = c.height;
    key.radius = c.radius;
    key.border_width = c.border_width;
    key.shadow_offset = c.shadow_offset;
    key.shadow_blur = c.shadow_blur;
    key.shadow_alpha = c.shadow_alpha;
    key.top = c.top;
    key.bottom = c.bottom;
    key.border = c.border;
    key.backdrop = c.backdrop;
    return key;
}

}  // namespace

TEST(SpriteTest, BothVariantsEqualTheFormulasPixelForPixel) {
    for (const ReferenceCase& c : kReferenceCases) {
        SCOPED_TRACE(c.name);
        const SurfaceKey key = key_of(c);
        EXPECT_EQ(compare_with_reference(key, render_sprite(key), false), "");
        EXPECT_EQ(compare_with_reference(key, render_opaque_sprite(key), true), "");
    }
}

TEST(SpriteTest, ShapeIsMirrorSymmetricForOddAndEvenWidths) {
    // The shadow moves only down or up, so every row reads the same from both ends; without a
    // shadow the coverage is also the same from the top and from the bottom.
    for (const ReferenceCase& c : kReferenceCases) {
        SCOPED_TRACE(c.name);
        const SurfaceSprite sprite = render_sprite(key_of(c));
        const int w = sprite.sprite_width;
        const int h = sprite.sprite_height;
        for (int sy = 0; sy < h; ++sy) {
            for (int sx = 0; sx < w / 2; ++sx) {
                const std::uint32_t left = sprite.pixels[static_cast<std::size_t>(sy) * w + sx];
                const std::uint32_t right = sprite.pixels[static_cast<std::size_t>(sy) * w + (w - 1 - sx)];
                ASSERT_EQ(left, right) << "columns " << sx << " and " << w - 1 - sx << ", row " << sy;
                if (c.shadow_alpha == 0.0) {
                    const std::uint32_t below = sprite.pixels[static_cast<std::size_t>(h - 1 - sy) * w + sx];
                    ASSERT_EQ(left >> 24, below >> 24) << "rows " << sy << " and " << h - 1 - sy << ", column " << sx;
                }
            }
        }
    }
}

}  // namespace calorix

namespace calorix {

namespace {

// The reach: every pixel with any alpha lies inside it, and each of its edge rows and columns
// holds one, for the sprite rendered whole and the cache's coded one alike. A 100 x 60 surface's
// shadow (moved down 6, blurred over 16) reaches 7 columns beside it, one row above and 13 below:
// with its margin of 24 that is sprite columns 17 to 130 and rows 23 to 96.
TEST(SpriteReach, HoldsEveryPixelWithAlphaAndNothingMore) {
    struct Case {
        const char* what;
        int width, height, radius, offset;
        double shadow;
        SpriteReach want;   // left < 0: only the two properties are checked
    };
    const Case cases[] = {
        {"a panel with the dark shadow", 100, 60, 10, 6, 0.45, {17, 23, 131, 97}},
        {"the same with the light shadow", 100, 60, 10, 6, 0.18, {17, 23, 131, 97}},
        {"no shadow: the shape and its anti-aliased edge", 100, 60, 10, 6, 0.0, {2, 2, 102, 62}},
        {"a shadow moved up", 40, 30, 8, -6, 0.45, {-1, 0, 0, 0}},
        {"a drop-down's arrow button", 19, 18, 8, 6, 0.45, {-1, 0, 0, 0}},
        {"three by three", 3, 3, 1, 6, 0.45, {-1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceKey key = plain_key();
        key.width = c.width;
        key.height = c.height;
        key.radius = c.radius;
        key.shadow_offset = c.offset;
        key.shadow_alpha = c.shadow;
        const SurfaceSprite sprite = render_sprite(key);
        const SpriteReach& r = sprite.reach;
        if (c.want.left >= 0) {
            EXPECT_EQ(r.left, c.want.left);
            EXPECT_EQ(r.top, c.want.top);
            EXPECT_EQ(r.right, c.want.right);
            EXPECT_EQ(r.bottom, c.want.bottom);
        }
        ASSERT_LT(r.left, r.right);
        ASSERT_LT(r.top, r.bottom);
        auto alpha = [&](int x, int y) {
            return sprite.pixels[static_cast<std::size_t>(y) * sprite.sprite_width + x] >> 24;
        };
        int outside = 0;
        bool top_row = false, bottom_row = false, left_column = false, right_column = false;
        for (int y = 0; y < sprite.sprite_height; ++y)
            for (int x = 0; x < sprite.sprite_width; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                if (alpha(x, y) == 0) continue;
                outside += !inside;
                top_row |= y == r.top;
                bottom_row |= y == r.bottom - 1;
                left_column |= x == r.left;
                right_column |= x == r.right - 1;
            }
        EXPECT_EQ(outside, 0) << "pixels with alpha outside the reach";
        EXPECT_TRUE(top_row && bottom_row && left_column && right_column) << "an edge of the reach holds nothing";
        empty_sprite_cache();
        const SurfaceSprite& cached = cached_sprite(key);
        EXPECT_EQ(cached.reach.left, r.left);
        EXPECT_EQ(cached.reach.top, r.top);
        EXPECT_EQ(cached.reach.right, r.right);
        EXPECT_EQ(cached.reach.bottom, r.bottom);
    }
    empty_sprite_cache();
}

}  // namespace

}  // namespace calorix
