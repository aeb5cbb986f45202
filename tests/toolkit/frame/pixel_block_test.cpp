// Sending a block of pixel values as fills and images: the plan gives back every value of the
// block, no two fills overlap, a fill holds only its own value, and a rounded panel's result
// travels as fills but for its corners. No X server involved.
#include <gtest/gtest.h>

#include "toolkit/frame/pixel_block.h"
#include "toolkit/frame/sprite.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace calorix {

namespace {

struct Block {
    std::string what;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    int stride = 0;
};

// Every pixel made by `value(x, y)`, in a buffer with `pad` spare words a row.
template <typename Value>
Block make_block(const std::string& what, int width, int height, int pad, Value value) {
    Block b{what, width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width + pad) * height), width + pad};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.pixels[static_cast<std::size_t>(y) * b.stride + x] = value(x, y);
    return b;
}

// A rounded surface's sprite blended over `backdrop(x, y)` in its reach, as a frame's record holds
// the result.
template <typename Backdrop>
Block surface_result(const std::string& what, const SurfaceKey& key, Backdrop backdrop) {
    const SurfaceSprite sprite = render_sprite(key);
    const SpriteReach& r = sprite.reach;
    return make_block(what, r.right - r.left, r.bottom - r.top, 0, [&](int x, int y) {
        const std::uint32_t s =
            sprite.pixels[static_cast<std::size_t>(y + r.top) * sprite.sprite_width + x + r.left];
        return blend_pixel(s, backdrop(x, y));
    });
}

SurfaceKey panel_key(int width, int height, int radius, double shadow) {
    SurfaceKey key;
    key.width = width;
    key.height = height;
    key.radius = radius;
    key.border_width = 1;
    key.shadow_offset = 6;
    key.shadow_blur = 16;
    key.shadow_alpha = shadow;
    key.top = Rgb{67, 76, 94};
    key.bottom = Rgb{46, 52, 64};
    key.border = Rgb{76, 86, 106};
    return key;
}

std::vector<Block> blocks() {
    std::vector<Block> all;
    // Rows of one colour each, a new colour every 3 rows, and the row ends of another colour.
    all.push_back(make_block("a gradient with ends", 120, 40, 7, [](int x, int y) -> std::uint32_t {
        return x < 5 || x >= 113 ? 0x101010u + static_cast<std::uint32_t>(x * 7 + y) : 0x404060u + static_cast<std::uint32_t>(y / 3);
    }));
    // Columns of one colour down, rows all different.
    all.push_back(make_block("columns", 30, 50, 0, [](int x, int) { return 0x200000u + static_cast<std::uint32_t>(x); }));
    std::mt19937 random(7);
    all.push_back(make_block("noise", 40, 25, 3, [&random](int, int) { return static_cast<std::uint32_t>(random()) & 0x3FFFFFFFu; }));
    all.push_back(make_block("one pixel", 1, 1, 0, [](int, int) { return 0xABCDEFu; }));
    all.push_back(make_block("runs just too short", 7, 7, 1, [](int, int) { return 5u; }));
    all.push_back(make_block("runs just long enough", 8, 8, 0, [](int, int) { return 1u; }));
    // Two runs in a row with a short one between, and a value that changes the rows' join.
    all.push_back(make_block("runs side by side", 50, 12, 0, [](int x, int y) -> std::uint32_t {
        if (x < 20) return 9u;
        if (x < 23) return static_cast<std::uint32_t>(100 + x);
        return y == 6 ? 8u : 9u;
    }));
    all.push_back(surface_result("a panel over an even backdrop", panel_key(300, 200, 18, 0.45),
                                 [](int, int) { return 0x2E3440u; }));
    all.push_back(surface_result("a panel over stripes", panel_key(300, 200, 18, 0.45),
                                 [](int x, int y) { return (x / 5 + y / 9) % 2 ? 0x88C0D0u : 0x2E3440u; }));
    all.push_back(surface_result("a small box without a shadow", panel_key(19, 18, 8, 0.0),
                                 [](int x, int) { return 0x3B4252u + static_cast<std::uint32_t>(x); }));
    // 30-bit pixel values, 10 bits a channel.
    all.push_back(make_block("deep values", 64, 20, 0, [](int x, int y) -> std::uint32_t {
        return (static_cast<std::uint32_t>(y * 40) << 20) | (x < 60 ? 0x3FFu : static_cast<std::uint32_t>(x));
    }));
    return all;
}

TEST(PixelBlock, APlanGivesBackEveryValueWithFillsThatDoNotOverlap) {
    for (const Block& b : blocks()) {
        SCOPED_TRACE(b.what);
        const BlockPlan plan = plan_pixel_block(b.pixels.data(), b.stride, b.width, b.height);
        // What the server ends up with: the fills, then the images of the block's own values.
        std::vector<int> fills_over(static_cast<std::size_t>(b.width) * b.height, 0);
        std::vector<std::uint32_t> made(fills_over.size(), 0xDEADBEEFu);
        std::vector<bool> set(fills_over.size(), false);
        for (const BlockFill& f : plan.fills) {
            ASSERT_FALSE(f.box.empty());
            ASSERT_GE(f.box.left, 0);
            ASSERT_GE(f.box.top, 0);
            ASSERT_LE(f.box.right, b.width);
            ASSERT_LE(f.box.bottom, b.height);
            for (int y = f.box.top; y < f.box.bottom; ++y)
                for (int x = f.box.left; x < f.box.right; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * b.width + x;
                    ++fills_over[i];
                    made[i] = f.pixel;
                    set[i] = true;
                }
        }
        for (const CanvasBox& box : plan.images) {
            ASSERT_FALSE(box.empty());
            ASSERT_GE(box.left, 0);
            ASSERT_GE(box.top, 0);
            ASSERT_LE(box.right, b.width);
            ASSERT_LE(box.bottom, b.height);
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * b.width + x;
                    made[i] = b.pixels[static_cast<std::size_t>(y) * b.stride + x];
                    set[i] = true;
                }
        }
        int wrong = 0;
        int overlapping = 0;
        int unset = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * b.width + x;
                wrong += made[i] != b.pixels[static_cast<std::size_t>(y) * b.stride + x];
                overlapping += fills_over[i] > 1;
                unset += !set[i];
            }
        EXPECT_EQ(unset, 0) << "pixels neither filled nor in an image";
        EXPECT_EQ(wrong, 0) << "pixels the plan makes otherwise than the block holds";
        EXPECT_EQ(overlapping, 0) << "pixels under two fills";
    }
}

// Pixels a plan sends as images.
long long image_pixels(const BlockPlan& plan) {
    long long n = 0;
    for (const CanvasBox& box : plan.images) n += box.area();
    return n;
}

// A 300 x 200 panel with a radius of 18 and the dark themes' shadow, over an even backdrop: its
// reach is 314 x 214 pixels (7 columns each side, a row above and 13 below), its inside rows of one colour each and the sides of its
// shadow columns of one colour down. Only its four corners, where the outline curves and the
// shadow fades around it (about 420 pixels each), go as images: under 4% of its pixels.
TEST(PixelBlock, APanelOverAnEvenBackdropGoesAsFillsButForItsCorners) {
    const Block b = surface_result("panel", panel_key(300, 200, 18, 0.45), [](int, int) { return 0x2E3440u; });
    ASSERT_EQ(b.width, 314);
    ASSERT_EQ(b.height, 214);
    const BlockPlan plan = plan_pixel_block(b.pixels.data(), b.stride, b.width, b.height);
    EXPECT_LE(image_pixels(plan), 2500) << plan.images.size() << " images";
    EXPECT_LE(plan.fills.size(), 250u);
    // A block of noise has no run: all of it goes as images, once.
    const Block noise = blocks()[2];
    const BlockPlan all_images = plan_pixel_block(noise.pixels.data(), noise.stride, noise.width, noise.height);
    EXPECT_TRUE(all_images.fills.empty());
    EXPECT_EQ(image_pixels(all_images), static_cast<long long>(noise.width) * noise.height);
}

}  // namespace

}  // namespace calorix
