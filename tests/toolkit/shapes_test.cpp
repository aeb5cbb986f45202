// Panels and control boxes on a real X server: the rounded surface composited over what the
// drawable showed (checked pixel for pixel against the sprite and the blend rule), clipping,
// the flat fallbacks, the records that link a shape to the caller's next step, the fallback for
// drawables that cannot be read back, windows partly off the screen, and MIT-SHM against plain
// requests.
#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/frame/sprite.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/x_errors.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace calorix {

namespace {

using Pixels = std::vector<std::uint32_t>;

// github-dark: a dark theme, so shadow opacity 0.45; its background (the backdrop) is 0D1117.
constexpr int kDarkTheme = 0;
constexpr std::uint32_t kWindowBackground = 0x336699;

constexpr std::uint32_t pixel_of(Rgb c) {
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) |
           static_cast<std::uint32_t>(c.b);
}

// A window (mapped at the screen's origin, or unmapped) destroyed at the end of the test.
struct TestWindow {
    Display* display;
    Window window;
    TestWindow(Display* d, int width, int height, bool mapped = true)
        : display(d), window(make_test_window(d, width, height, kWindowBackground, mapped)) {}
    ~TestWindow() {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
};

struct TestPixmap {
    Display* display;
    Pixmap pixmap;
    TestPixmap(Display* d, int width, int height)
        : display(d),
          pixmap(XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(width), static_cast<unsigned>(height),
                               static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))))) {}
    ~TestPixmap() { XFreePixmap(display, pixmap); }
    TestPixmap(const TestPixmap&) = delete;
    TestPixmap& operator=(const TestPixmap&) = delete;
};

// Every pixel different from its neighbours, so a read-back or put-back one pixel off shows.
std::uint32_t pattern_at(int x, int y) {
    return (static_cast<std::uint32_t>((x * 7 + y) & 0xFF) << 16) | (static_cast<std::uint32_t>((y * 5) & 0xFF) << 8) |
           static_cast<std::uint32_t>(((x + y) * 3) & 0xFF);
}

void paint_pattern(Display* display, Drawable drawable, GC gc, int width, int height) {
    Pixels pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = pattern_at(x, y);
    }
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    ASSERT_NE(image, nullptr);
    image->byte_order = LSBFirst;
    XPutImage(display, drawable, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    image->data = nullptr;
    XDestroyImage(image);
    XSync(display, False);
}

// The drawable's pixels as 0xRRGGBB, row after row.
Pixels grab(Display* display, Drawable drawable, int x, int y, int width, int height) {
    XSync(display, False);
    Pixels pixels;
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            pixels[static_cast<std::size_t>(row) * width + col] =
                static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// github-dark's rounded style, worked out from its table: a one-pixel border, a shadow 6 pixels
// down blurred over 16, the dark themes' opacity 0.45, and its background 0D1117 as the backdrop.
constexpr int kBorderWidth = 1;
constexpr int kShadowOffset = 6;
constexpr int kShadowBlur = 16;
constexpr double kShadowOpacity = 0.45;
constexpr Rgb kBackdrop{13, 17, 23};

// The key of a width x height surface under that style; `radius` as the surface must get it,
// already limited to half the smaller side.
SurfaceKey key_for(int width, int height, int radius, Rgb top, Rgb bottom, Rgb border, double strength) {
    SurfaceKey key;
    key.width = width;
    key.height = height;
    key.radius = radius;
    key.border_width = kBorderWidth;
    key.shadow_offset = kShadowOffset;
    key.shadow_blur = kShadowBlur;
    key.shadow_alpha = strength * kShadowOpacity;
    key.top = top;
    key.bottom = bottom;
    key.border = border;
    key.backdrop = kBackdrop;
    return key;
}

// What `before` (width x height) must become when `sprite` for a shape at (x1, y1) is composited
// over it: the blend rule inside the sprite's area, unchanged outside.
Pixels composite(const Pixels& before, int width, int height, const SurfaceSprite& sprite, int x1, int y1) {
    Pixels after = before;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = x - (x1 - sprite.margin);
            const int sy = y - (y1 - sprite.margin);
            if (sx < 0 || sy < 0 || sx >= sprite.sprite_width || sy >= sprite.sprite_height) continue;
            std::uint32_t& p = after[static_cast<std::size_t>(y) * width + x];
            p = blend_pixel(sprite.pixels[static_cast<std::size_t>(sy) * sprite.sprite_width + sx], p);
        }
    }
    return after;
}

// Index of the first differing pixel as "x,y: got vs want", or empty when equal.
std::string first_difference(const Pixels& got, const Pixels& want, int width) {
    if (got.size() != want.size()) return "sizes differ: " + std::to_string(got.size()) + " vs " +
                                          std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "%d,%d: got %06X want %06X", static_cast<int>(i % width),
                          static_cast<int>(i / width), got[i], want[i]);
            return text;
        }
    }
    return "";
}

class ShapesTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_x_error_handler();
        display = test_display();
        ASSERT_NE(display, nullptr);
        screen = DefaultScreen(display);
        gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
        unsetenv("QUORVEL_ROUNDED");
        reset_toolkit_state_for_tests();
        apply_rounded_style(&kThemes[kDarkTheme]);
        ASSERT_TRUE(rounded_style_active());
        surface_transport().shared_memory_enabled = true;

        style.surface = {60, 120, 180};
        style.outline = {200, 190, 180};
        style.highlight = {10, 10, 10};
        style.text = {250, 250, 250};
        style.surface_pixel = rgb_pixel(display, screen, style.surface);
        style.outline_pixel = 0xFF00FF;  // not the outline Rgb, so a flat outline is told apart
        style.has_colours = true;
        style.flat_radius = 0;
        style.line_width = 1;
    }
    void TearDown() override {
        unsetenv("QUORVEL_ROUNDED");
        reset_toolkit_state_for_tests();
        surface_transport().shared_memory_enabled = true;
        XFreeGC(display, gc);
    }

    // The sprite draw_panel makes for a panel in the style's surface colour (60, 120, 180) of
    // width x height with corner radius `radius`: top mix(fill, white, 0.07) = (74, 129, 185),
    // bottom mix(fill, black, 0.05) = (57, 114, 171), border the style's outline.
    SurfaceSprite panel_sprite(int width, int height, int radius, double strength) const {
        return render_sprite(key_for(width, height, radius, {74, 129, 185}, {57, 114, 171}, style.outline, strength));
    }

    Display* display = nullptr;
    int screen = 0;
    GC gc = nullptr;
    WidgetStyle style;
};

TEST_F(ShapesTest, CornerRadiusTable) {
    struct Case {
        int width, height, font_height, expected;
    };
    const Case cases[] = {
        {300, 40, 13, 18},   // large by width: base 16 (the floor), round(17.6)
        {100, 24, 13, 8},    // small: round(16 * 0.5)
        {20, 10, 13, 5},     // 8 limited to half the smaller side
        {200, 90, 13, 18},   // large by height
        {299, 89, 13, 8},    // just below both thresholds
        {300, 100, 50, 44},  // a 50-pixel font: base capped at 40, round(44.0)
        {100, 60, 50, 20},   // the same base, small factor
        {300, 100, 20, 22},  // base 20 from the font, round(22.0)
        {100, 60, 17, 9},    // round(8.5) rounds away from zero
        {10, 2, 13, 1},
        {0, 0, 13, 0},
        {-5, 40, 13, 0},     // never negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corner_radius(c.width, c.height, c.font_height), c.expected)
            << c.width << "x" << c.height << " font " << c.font_height;
    }
}

// The rounded panel over a patterned window and a patterned pixmap, through shared memory and
// through plain requests: every pixel in and around the sprite is the blend rule's.
struct CompositeCase {
    bool pixmap;
    bool shared_memory;
};

class RoundedCompositeTest : public ShapesTest, public ::testing::WithParamInterface<CompositeCase> {};

TEST_P(RoundedCompositeTest, PanelIsTheSpriteBlendedOverWhatWasThere) {
    const CompositeCase param = GetParam();
    constexpr int kWidth = 300;
    constexpr int kHeight = 220;
    TestWindow window(display, kWidth, kHeight);
    TestPixmap pixmap(display, kWidth, kHeight);
    const Drawable target = param.pixmap ? pixmap.pixmap : window.window;
    surface_transport().shared_memory_enabled = param.shared_memory;
    paint_pattern(display, target, gc, kWidth, kHeight);
    const Pixels before = grab(display, target, 0, 0, kWidth, kHeight);
    ASSERT_FALSE(before.empty());

    const Rgb fill{60, 120, 180};
    const SurfaceDrawStats stats = surface_transport().stats;
    draw_panel(display, target, gc, style, fill, true, 1.0, 40, 30, 240, 150, true);
    EXPECT_TRUE(last_panel_rounded());
    if (param.shared_memory) {
        EXPECT_EQ(surface_transport().stats.shared_memory, stats.shared_memory + 1) << "Xvfb offers MIT-SHM";
    } else {
        EXPECT_EQ(surface_transport().stats.plain, stats.plain + 1);
    }

    // 200 x 120: large by height, radius round(16 * 1.1) = 18; margin 6 + 16 + 2 = 24.
    const SurfaceSprite sprite = panel_sprite(200, 120, 18, 1.0);
    ASSERT_EQ(sprite.margin, 24);
    const Pixels want = composite(before, kWidth, kHeight, sprite, 40, 30);
    const Pixels got = grab(display, target, 0, 0, kWidth, kHeight);
    EXPECT_EQ(first_difference(got, want, kWidth), "");

    // A few pixels by name. Interior at row 60 of 120: top (74, 129, 185) = mix(fill, white,
    // 0.07), bottom (57, 114, 171) = mix(fill, black, 0.05), f = 60/119 = 0.5042:
    // round(74 - 17f) = 65, round(129 - 15f) = 121, round(185 - 14f) = 178.
    const auto at = [&](int x, int y) { return got[static_cast<std::size_t>(y) * kWidth + x]; };
    EXPECT_EQ(at(140, 90), pixel_of({65, 121, 178}));
    // Just outside the left edge, level with the middle: no coverage, only shadow.
    EXPECT_NE(at(39, 90), before[90 * kWidth + 39]);
    // Far from the sprite: untouched.
    EXPECT_EQ(at(5, 5), before[5 * kWidth + 5]);
    EXPECT_EQ(at(290, 210), before[210 * kWidth + 290]);
}

INSTANTIATE_TEST_SUITE_P(Drawables, RoundedCompositeTest,
                         ::testing::Values(CompositeCase{false, true}, CompositeCase{false, false},
                                           CompositeCase{true, true}, CompositeCase{true, false}),
                         [](const ::testing::TestParamInfo<CompositeCase>& info) {
                             return std::string(info.param.pixmap ? "Pixmap" : "Window") +
                                    (info.param.shared_memory ? "SharedMemory" : "Plain");
                         });

TEST_F(ShapesTest, SharedMemoryAndPlainRequestsGiveTheSamePixels) {
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    Pixels results[2];
    for (int pass = 0; pass < 2; ++pass) {
        const bool shared = pass == 0;
        surface_transport().shared_memory_enabled = shared;
        TestWindow window(display, kWidth, kHeight);
        paint_pattern(display, window.window, gc, kWidth, kHeight);
        const SurfaceDrawStats stats = surface_transport().stats;
        // A small box first, then a panel large enough to make the shared segment grow, then a
        // box partly outside.
        draw_control_box(display, window.window, gc, style, 10, 10, 60, 34);
        draw_panel(display, window.window, gc, style, {90, 40, 20}, true, 1.0, 20, 50, 300, 220, true);
        draw_control_box(display, window.window, gc, style, 280, 200, 360, 260);
        const SurfaceDrawStats& now = surface_transport().stats;
        EXPECT_EQ(now.shared_memory - stats.shared_memory, shared ? 3u : 0u);
        EXPECT_EQ(now.plain - stats.plain, shared ? 0u : 3u);
        results[pass] = grab(display, window.window, 0, 0, kWidth, kHeight);
    }
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(first_difference(results[0], results[1], kWidth), "");
}

TEST_F(ShapesTest, SurfacePartlyOutsideTheWindowCompositesItsVisiblePart) {
    constexpr int kWidth = 200;
    constexpr int kHeight = 150;
    TestWindow window(display, kWidth, kHeight);
    paint_pattern(display, window.window, gc, kWidth, kHeight);
    Pixels expected = grab(display, window.window, 0, 0, kWidth, kHeight);
    const SurfaceDrawStats stats = surface_transport().stats;

    const Rgb top{200, 60, 60};
    const Rgb bottom{120, 30, 30};
    const Rgb border{250, 250, 250};
    struct Rect {
        int x1, y1, x2, y2;
    };
    const Rect rects[] = {{-30, -20, 90, 60}, {150, 100, 260, 190}};
    for (const Rect& r : rects) {
        ASSERT_TRUE(draw_rounded_surface(display, window.window, gc, r.x1, r.y1, r.x2, r.y2, 12, top, bottom, border,
                                         1.0));
        const SurfaceSprite sprite = render_sprite(key_for(r.x2 - r.x1, r.y2 - r.y1, 12, top, bottom, border, 1.0));
        expected = composite(expected, kWidth, kHeight, sprite, r.x1, r.y1);
    }
    EXPECT_EQ(first_difference(grab(display, window.window, 0, 0, kWidth, kHeight), expected, kWidth), "");
    // Read back, not painted over the theme background.
    EXPECT_EQ(surface_transport().stats.opaque_fallback, stats.opaque_fallback);
}

TEST_F(ShapesTest, SurfaceWhollyOutsideDrawsNothingAndCountsAsDrawn) {
    constexpr int kWidth = 200;
    constexpr int kHeight = 150;
    TestWindow window(display, kWidth, kHeight);
    paint_pattern(display, window.window, gc, kWidth, kHeight);
    const Pixels before = grab(display, window.window, 0, 0, kWidth, kHeight);
    const SurfaceDrawStats stats = surface_transport().stats;
    // Beyond the right edge even with the shadow's margin of 24, and above the top.
    EXPECT_TRUE(draw_rounded_surface(display, window.window, gc, 230, 20, 330, 80, 8, kWhite, kWhite, kBlack, 1.0));
    EXPECT_TRUE(draw_rounded_surface(display, window.window, gc, 20, -100, 120, -25, 8, kWhite, kWhite, kBlack, 1.0));
    const SurfaceDrawStats& now = surface_transport().stats;
    EXPECT_EQ(now.shared_memory, stats.shared_memory);
    EXPECT_EQ(now.plain, stats.plain);
    EXPECT_EQ(now.opaque_fallback, stats.opaque_fallback);
    EXPECT_EQ(first_difference(grab(display, window.window, 0, 0, kWidth, kHeight), before, kWidth), "");
}

TEST_F(ShapesTest, TwoPixelHighSurfaceFallsBackToFlatAndThreeByThreeIsRounded) {
    TestWindow window(display, 100, 60);
    EXPECT_FALSE(draw_rounded_surface(display, window.window, gc, 10, 10, 60, 12, 4, kWhite, kWhite, kBlack, 1.0));
    EXPECT_FALSE(draw_rounded_surface(display, window.window, gc, 10, 10, 12, 40, 4, kWhite, kWhite, kBlack, 1.0));

    XSetForeground(display, gc, 0x00FF00);
    draw_panel(display, window.window, gc, style, {60, 120, 180}, true, 1.0, 10, 20, 60, 22, true);
    EXPECT_FALSE(last_panel_rounded());
    EXPECT_EQ(read_pixel(display, window.window, 30, 20), 0x00FF00u);
    EXPECT_EQ(read_pixel(display, window.window, 30, 21), 0x00FF00u);
    EXPECT_EQ(read_pixel(display, window.window, 30, 22), kWindowBackground);

    draw_panel(display, window.window, gc, style, {60, 120, 180}, true, 1.0, 70, 30, 73, 33, true);
    EXPECT_TRUE(last_panel_rounded());
    // The centre of a 3 x 3 surface is opaque: the row colour of row 1 of 3, half-way between
    // top (74, 129, 185) and bottom (57, 114, 171), halves rounded up: (66, 122, 178).
    EXPECT_EQ(read_pixel(display, window.window, 71, 31), pixel_of({66, 122, 178}));
}

// Each surface operation over a patterned window, against the sprite its colours, radius and
// strength call for: the panel's border from the style or darkened from the fill, the white
// fill adopted only with the style's colours, the control box at full strength and its fill at
// half, and the radius from the style's font.
TEST_F(ShapesTest, EachOperationCompositesTheSpriteOfItsColoursRadiusAndStrength) {
    constexpr int kWidth = 360;
    constexpr int kHeight = 200;
    // Ascent + descent 22, above the radius floor of 16: small boxes get round(22 * 0.5) = 11,
    // large panels round(22 * 1.1) = 24. Only the two metrics are read.
    XFontStruct font{};
    font.ascent = 17;
    font.descent = 5;
    // Gradients worked out by hand: top = fill + (255 - fill) * 0.07, bottom = fill * 0.95, each
    // rounded half away from zero (85.5 gives 86); the darkened border is fill * 0.78.
    const Rgb fill{90, 40, 20};
    const Rgb kFillTop{102, 55, 36};
    const Rgb kFillBottom{86, 38, 19};
    const Rgb kSurfaceTop{74, 129, 185};      // the style's surface (60, 120, 180)
    const Rgb kSurfaceBottom{57, 114, 171};

    enum class Op { Panel, ControlBox, ControlFill };
    struct Case {
        const char* name;
        Op op;
        bool has_colours;
        Rgb fill;             // draw_panel only
        bool adopt_surface;   // draw_panel only
        int x1, y1, x2, y2;
        int radius;
        Rgb top, bottom, border;
        double strength;
    };
    const Case cases[] = {
        {"panel in the style's outline", Op::Panel, true, fill, true, 40, 30, 340, 150, 24, kFillTop, kFillBottom,
         style.outline, 1.0},
        {"panel without style colours: border darkened by 0.22", Op::Panel, false, fill, true, 40, 30, 140, 80, 11,
         kFillTop, kFillBottom, {70, 31, 16}, 0.6},
        {"white panel adopts the style's surface", Op::Panel, true, kWhite, true, 40, 30, 140, 80, 11, kSurfaceTop,
         kSurfaceBottom, style.outline, 1.0},
        {"white panel without style colours stays white", Op::Panel, false, kWhite, true, 40, 30, 140, 80, 11,
         kWhite, {242, 242, 242}, {199, 199, 199}, 1.0},
        {"control box at full strength", Op::ControlBox, true, {}, false, 41, 31, 141, 61, 11, kSurfaceTop,
         kSurfaceBottom, style.outline, 1.0},
        {"control box fill at half strength", Op::ControlFill, true, {}, false, 41, 31, 141, 61, 11, kSurfaceTop,
         kSurfaceBottom, style.outline, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(display, kWidth, kHeight);
        paint_pattern(display, window.window, gc, kWidth, kHeight);
        const Pixels before = grab(display, window.window, 0, 0, kWidth, kHeight);
        WidgetStyle s = style;
        s.has_colours = c.has_colours;
        s.font = &font;
        switch (c.op) {
        case Op::Panel:
            draw_panel(display, window.window, gc, s, c.fill, true, c.strength, c.x1, c.y1, c.x2, c.y2,
                       c.adopt_surface);
            EXPECT_TRUE(last_panel_rounded());
            break;
        case Op::ControlBox:
            draw_control_box(display, window.window, gc, s, c.x1, c.y1, c.x2, c.y2);
            break;
        case Op::ControlFill:
            fill_control_box(display, window.window, gc, s, c.x1, c.y1, c.x2, c.y2);
            EXPECT_TRUE(last_box_fill().set);
            break;
        }
        EXPECT_EQ(corner_radius(c.x2 - c.x1, c.y2 - c.y1, 22), c.radius);
        const SurfaceSprite sprite =
            render_sprite(key_for(c.x2 - c.x1, c.y2 - c.y1, c.radius, c.top, c.bottom, c.border, c.strength));
        EXPECT_EQ(first_difference(grab(display, window.window, 0, 0, kWidth, kHeight),
                                   composite(before, kWidth, kHeight, sprite, c.x1, c.y1), kWidth),
                  "");
    }
}

TEST_F(ShapesTest, PanelsOfOneSizeAndColourShareOneSpriteAndAnotherStrengthRendersASecond) {
    TestWindow window(display, 300, 200);
    // Nothing cached; the reset switched the rounded style off with the rest, so back on.
    reset_toolkit_state_for_tests();
    apply_rounded_style(&kThemes[kDarkTheme]);
    const Rgb fill{60, 120, 180};
    const std::size_t renders = sprites_rendered();
    draw_panel(display, window.window, gc, style, fill, true, 1.0, 20, 20, 120, 80, true);
    draw_panel(display, window.window, gc, style, fill, true, 1.0, 150, 100, 250, 160, true);  // moved only
    EXPECT_EQ(sprites_rendered(), renders + 1);
    draw_panel(display, window.window, gc, style, fill, true, 0.5, 20, 20, 120, 80, true);
    EXPECT_EQ(sprites_rendered(), renders + 2);
    draw_panel(display, window.window, gc, style, fill, true, 1.0, 20, 100, 120, 160, true);
    EXPECT_EQ(sprites_rendered(), renders + 2);
    draw_panel(display, window.window, gc, style, {60, 120, 181}, true, 1.0, 20, 100, 120, 160, true);
    EXPECT_EQ(sprites_rendered(), renders + 3);
    reset_toolkit_state_for_tests();
}

TEST_F(ShapesTest, LastPanelRoundedIsSetByARoundedPanelAndClearedByTheNext) {
    TestWindow window(display, 200, 120);
    XSetForeground(display, gc, 0x00FF00);
    draw_panel(display, window.window, gc, style, {60, 120, 180}, true, 1.0, 20, 20, 120, 80, true);
    EXPECT_TRUE(last_panel_rounded());
    draw_panel(display, window.window, gc, style, {60, 120, 180}, false, 1.0, 20, 20, 120, 80, true);
    EXPECT_FALSE(last_panel_rounded());
    EXPECT_EQ(read_pixel(display, window.window, 20, 20), 0x00FF00u);  // flat: the corner is filled

    draw_panel(display, window.window, gc, style, {60, 120, 180}, true, 1.0, 20, 20, 120, 80, true);
    ASSERT_TRUE(last_panel_rounded());
    setenv("QUORVEL_ROUNDED", "off", 1);  // read at every call
    draw_panel(display, window.window, gc, style, {60, 120, 180}, true, 1.0, 20, 20, 120, 80, true);
    EXPECT_FALSE(last_panel_rounded());
}

TEST_F(ShapesTest, WhiteFillAdoptsTheStyleSurfaceWhenRoundedButAFlatPanelUsesTheForeground) {
    TestWindow window(display, 240, 140);
    XSetForeground(display, gc, 0x00FF00);
    paint_pattern(display, window.window, gc, 240, 140);
    const Pixels before = grab(display, window.window, 0, 0, 240, 140);
    draw_panel(display, window.window, gc, style, kWhite, true, 1.0, 30, 30, 130, 90, true);
    ASSERT_TRUE(last_panel_rounded());
    const SurfaceSprite adopted = panel_sprite(100, 60, 8, 1.0);   // small: round(16 * 0.5)
    EXPECT_EQ(first_difference(grab(display, window.window, 0, 0, 240, 140),
                               composite(before, 240, 140, adopted, 30, 30), 240),
              "");

    // Without adopt_surface white stays white: the top row of the interior is white mixed
    // with white.
    draw_panel(display, window.window, gc, style, kWhite, true, 1.0, 150, 30, 230, 90, false);
    EXPECT_EQ(read_pixel(display, window.window, 190, 32), 0xFFFFFFu);

    setenv("QUORVEL_ROUNDED", "off", 1);
    XSetForeground(display, gc, 0x00FF00);
    draw_panel(display, window.window, gc, style, kWhite, true, 1.0, 30, 100, 130, 130, true);
    EXPECT_FALSE(last_panel_rounded());
    for (const auto& [x, y] : {std::pair{30, 100}, std::pair{80, 115}, std::pair{129, 129}}) {
        EXPECT_EQ(read_pixel(display, window.window, x, y), 0x00FF00u) << x << "," << y;
    }
    EXPECT_EQ(read_pixel(display, window.window, 130, 115), pattern_at(130, 115));
}

TEST_F(ShapesTest, FlatControlBoxHasQuarterCircleCornersAndAnOutlineOfLinesAndArcs) {
    setenv("QUORVEL_ROUNDED", "off", 1);
    style.flat_radius = 6;
    style.surface_pixel = 0x00AA00;
    TestWindow window(display, 120, 80);

    // 40 x 20 at (10, 10): 2r = 12 < 20, so two rectangles and four 12 x 12 quarter circles.
    fill_control_box(display, window.window, gc, style, 10, 10, 50, 30);
    EXPECT_FALSE(last_box_fill().set);
    struct Probe {
        int x, y;
        std::uint32_t expected;
    };
    const std::uint32_t bg = kWindowBackground;
    const std::uint32_t fill = 0x00AA00;
    const Probe fill_probes[] = {
        {10, 10, bg},    // outside the top-left quarter circle (centre 16,16; distance 7.8)
        {12, 12, fill},  // inside it (distance 4.9)
        {47, 12, fill},  // inside the top-right one (centre 44, 16), outside both rectangles
        {12, 27, fill},  // inside the bottom-left one (centre 16, 24)
        {30, 10, fill},  // top edge: the tall rectangle (16, 10, 28, 20)
        {10, 20, fill},  // left edge: the wide rectangle (10, 16, 40, 8)
        {49, 10, bg},    // top-right corner
        {49, 29, bg},    // bottom-right corner
        {47, 27, fill},  // inside the bottom-right quarter circle (centre 44, 24)
        {10, 29, bg},    // bottom-left corner
        {30, 20, fill},
        {50, 20, bg},    // x2 itself is outside the fill
    };
    for (const Probe& p : fill_probes) {
        EXPECT_EQ(read_pixel(display, window.window, p.x, p.y), p.expected) << "fill " << p.x << "," << p.y;
    }

    // The whole box: the outline's lines run along the edges between the corners.
    draw_control_box(display, window.window, gc, style, 10, 40, 50, 60);
    const std::uint32_t line = 0xFF00FF;
    const Probe box_probes[] = {
        {10, 40, bg},    // the corner pixel stays background
        {30, 40, line},  // middle of the top edge (16,40)-(44,40)
        {30, 60, line},  // middle of the bottom edge, on y2
        {10, 50, line},  // middle of the left edge (10,46)-(10,54)
        {50, 50, line},  // middle of the right edge, on x2
        {30, 50, fill},  // inside
    };
    for (const Probe& p : box_probes) {
        EXPECT_EQ(read_pixel(display, window.window, p.x, p.y), p.expected) << "box " << p.x << "," << p.y;
    }
    // Each corner's quarter of the outline circle is drawn: the arc, not a line, crosses the
    // 6 x 6 square between the corner pixel and the circle's centre.
    const Pixels box = grab(display, window.window, 10, 40, 41, 21);
    ASSERT_FALSE(box.empty());
    const auto arc_pixels = [&](int left, int top) {
        int count = 0;
        for (int y = top; y < top + 6; ++y) {
            for (int x = left; x < left + 6; ++x) count += box[static_cast<std::size_t>(y) * 41 + x] == line;
        }
        return count;
    };
    EXPECT_GT(arc_pixels(0, 0), 0) << "top left";
    EXPECT_GT(arc_pixels(35, 0), 0) << "top right";
    EXPECT_GT(arc_pixels(35, 15), 0) << "bottom right";
    EXPECT_GT(arc_pixels(0, 15), 0) << "bottom left";
    XGCValues values{};
    ASSERT_TRUE(XGetGCValues(display, gc, GCLineWidth | GCForeground, &values));
    EXPECT_EQ(values.line_width, 1);
    EXPECT_EQ(values.foreground, line);

    // 10 x 10: twice the radius is not below 10, so a plain rectangle, corners included.
    fill_control_box(display, window.window, gc, style, 70, 10, 80, 20);
    EXPECT_EQ(read_pixel(display, window.window, 70, 10), fill);
    EXPECT_EQ(read_pixel(display, window.window, 79, 19), fill);

    // Radius 0: the outline is one rectangle, in the style's line width.
    style.flat_radius = 0;
    style.line_width = 3;
    outline_control_box(display, window.window, gc, style, 70, 40, 110, 70);
    EXPECT_EQ(read_pixel(display, window.window, 70, 40), line);
    EXPECT_EQ(read_pixel(display, window.window, 71, 55), line);  // 3 wide, centred on x1
    EXPECT_EQ(read_pixel(display, window.window, 90, 55), bg);
    ASSERT_TRUE(XGetGCValues(display, gc, GCLineWidth, &values));
    EXPECT_EQ(values.line_width, 3);
}

TEST_F(ShapesTest, OutlineAfterARoundedFillIsSkippedForThinLinesOnly) {
    TestWindow window(display, 200, 100);
    const int x1 = 20, y1 = 20, x2 = 120, y2 = 60;

    fill_control_box(display, window.window, gc, style, x1, y1, x2, y2);
    ASSERT_TRUE(last_box_fill().set);
    EXPECT_EQ(last_box_fill().x1, x1);
    EXPECT_EQ(last_box_fill().y1, y1);
    EXPECT_EQ(last_box_fill().x2, x2);
    EXPECT_EQ(last_box_fill().y2, y2);
    const Pixels filled = grab(display, window.window, 0, 0, 200, 100);
    outline_control_box(display, window.window, gc, style, x1, y1, x2, y2);
    EXPECT_FALSE(last_box_fill().set);
    EXPECT_EQ(first_difference(grab(display, window.window, 0, 0, 200, 100), filled, 200), "");

    // The record is spent: a second outline of the same box is drawn.
    outline_control_box(display, window.window, gc, style, x1, y1, x2, y2);
    EXPECT_EQ(read_pixel(display, window.window, 70, y1), 0xFF00FFu);

    // Line width 2: the outline goes over the rounded fill.
    style.line_width = 2;
    fill_control_box(display, window.window, gc, style, x1, y1, x2, y2);
    EXPECT_NE(read_pixel(display, window.window, 70, y1), 0xFF00FFu);
    outline_control_box(display, window.window, gc, style, x1, y1, x2, y2);
    EXPECT_EQ(read_pixel(display, window.window, 70, y1), 0xFF00FFu);
    EXPECT_FALSE(last_box_fill().set);

    // Another rectangle does not match the record: drawn, and the record cleared.
    style.line_width = 1;
    fill_control_box(display, window.window, gc, style, x1, 70, x2, 90);
    ASSERT_TRUE(last_box_fill().set);
    outline_control_box(display, window.window, gc, style, x1, 70, x2, 91);
    EXPECT_FALSE(last_box_fill().set);
    EXPECT_EQ(read_pixel(display, window.window, 70, 70), 0xFF00FFu);

    // A flat fill clears it as well.
    fill_control_box(display, window.window, gc, style, x1, y1, x2, y2);
    ASSERT_TRUE(last_box_fill().set);
    fill_control_box(display, window.window, gc, style, x1, y1, x1 + 2, y2);  // too narrow: flat
    EXPECT_FALSE(last_box_fill().set);
}

TEST_F(ShapesTest, PanelInAnUnmappedWindowFallsBackToTheOpaqueVariant) {
    TestWindow window(display, 200, 120, false);
    const SurfaceDrawStats stats = surface_transport().stats;
    draw_panel(display, window.window, gc, style, {60, 120, 180}, true, 1.0, 20, 20, 180, 100, true);
    XSync(display, False);
    EXPECT_TRUE(last_panel_rounded());
    EXPECT_EQ(surface_transport().stats.opaque_fallback, stats.opaque_fallback + 1);
    // The shared segment is still good for the next readable drawable.
    TestWindow mapped(display, 200, 120);
    const SurfaceDrawStats after = surface_transport().stats;
    draw_panel(display, mapped.window, gc, style, {60, 120, 180}, true, 1.0, 20, 20, 180, 100, true);
    EXPECT_EQ(surface_transport().stats.shared_memory, after.shared_memory + 1);
}

TEST_F(ShapesTest, UnreadableDrawableDoesNotEndTheProgramEvenWithXlibsOwnHandler) {
    // Xlib's default handler ends the process on the BadMatch of such a read-back.
    ChildResult child = run_in_child([this]() -> std::string {
        XSetErrorHandler(nullptr);
        Display* own = XOpenDisplay(test_xvfb().display_name.c_str());
        if (own == nullptr) return "no display in the child";
        GC own_gc = XCreateGC(own, DefaultRootWindow(own), 0, nullptr);
        Window unmapped = make_test_window(own, 200, 120, kWindowBackground, false);
        const bool drawn = draw_rounded_surface(own, unmapped, own_gc, 20, 20, 180, 100, 8, style.surface,
                                                style.surface, style.outline, 1.0);
        XSync(own, False);
        // An unknown drawable: the geometry query fails, and the caller is told to draw flat.
        const bool bogus = draw_rounded_surface(own, 0, own_gc, 20, 20, 180, 100, 8, style.surface,
                                                style.surface, style.outline, 1.0);
        XSync(own, False);
        if (!drawn) return "the unmapped window was not drawn";
        if (bogus) return "a bad drawable counted as drawn";
        return "";
    });
    EXPECT_TRUE(child.returned) << child.report;
    EXPECT_EQ(child.report, "");
}

// The read-back of a window area that lies off the screen fails; a surface crossing the screen's
// edge is composited over the part on the screen only, as if the window were wholly visible, and
// a surface wholly off the screen draws nothing. Through shared memory and plain requests.
TEST_F(ShapesTest, SurfaceCrossingTheScreensEdgeIsCompositedOverItsPartOnTheScreen) {
    constexpr int kWidth = 300;
    constexpr int kHeight = 140;
    const int screen_width = DisplayWidth(display, screen);
    const int screen_height = DisplayHeight(display, screen);
    struct Case {
        const char* name;
        int window_x, window_y;   // where the window goes on the screen
        int x1, y1, x2, y2;       // the surface, in window coordinates
        bool drawn;               // some of it lies on the screen
    };
    const Case cases[] = {
        {"right edge", screen_width - 100, 200, 10, 10, 200, 80, true},
        {"top edge", 200, -50, 20, 20, 180, 110, true},
        {"left edge", -120, 200, 60, 30, 250, 110, true},
        {"bottom-right corner", screen_width - 150, screen_height - 60, 100, 20, 240, 120, true},
        {"wholly off the screen", screen_width - 100, 200, 150, 20, 280, 100, false},
    };
    const Rgb top{200, 60, 60};
    const Rgb bottom{120, 30, 30};
    const Rgb border{250, 250, 250};
    for (const bool shared : {true, false}) {
        surface_transport().shared_memory_enabled = shared;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (shared ? ", shared memory" : ", plain requests"));
            TestWindow window(display, kWidth, kHeight);
            XMoveWindow(display, window.window, c.window_x, c.window_y);
            XSync(display, False);
            // The window's part on the screen, in window coordinates.
            const int left = std::max(0, -c.window_x);
            const int top_row = std::max(0, -c.window_y);
            const int right = std::min(kWidth, screen_width - c.window_x);
            const int bottom_row = std::min(kHeight, screen_height - c.window_y);
            const int width = right - left;
            const int height = bottom_row - top_row;
            ASSERT_TRUE(width < kWidth || height < kHeight) << "the window must leave the screen";
            paint_pattern(display, window.window, gc, kWidth, kHeight);
            const Pixels before = grab(display, window.window, left, top_row, width, height);
            ASSERT_FALSE(before.empty());

            const SurfaceDrawStats stats = surface_transport().stats;
            ASSERT_TRUE(draw_rounded_surface(display, window.window, gc, c.x1, c.y1, c.x2, c.y2, 12, top, bottom,
                                             border, 1.0));
            XSync(display, False);
            const SurfaceDrawStats& now = surface_transport().stats;
            EXPECT_EQ(now.opaque_fallback, stats.opaque_fallback) << "not painted over the theme background";
            EXPECT_EQ(now.shared_memory + now.plain - stats.shared_memory - stats.plain, c.drawn ? 1u : 0u);
            if (c.drawn) {
                EXPECT_EQ(now.shared_memory - stats.shared_memory, shared ? 1u : 0u);
            }

            const SurfaceSprite sprite = render_sprite(key_for(c.x2 - c.x1, c.y2 - c.y1, 12, top, bottom, border, 1.0));
            ASSERT_EQ(sprite.margin, 24);
            const Pixels want = composite(before, width, height, sprite, c.x1 - left, c.y1 - top_row);
            if (c.drawn) {
                ASSERT_NE(want, before) << "the surface must show on the screen";
            }
            EXPECT_EQ(first_difference(grab(display, window.window, left, top_row, width, height), want, width), "");
        }
    }
}

TEST_F(ShapesTest, ErrorsOfEarlierRequestsStillReachTheProgramsHandler) {
    TestWindow window(display, 100, 60);
    const unsigned long before = x_error_count();
    XFreePixmap(display, 0);  // BadPixmap, answered while the surface waits for its geometry
    EXPECT_TRUE(draw_rounded_surface(display, window.window, gc, 10, 10, 60, 40, 8, kWhite, kWhite, kBlack, 1.0));
    XSync(display, False);
    EXPECT_EQ(x_error_count(), before + 1);
    EXPECT_EQ(x_last_error_code(), BadPixmap);
}

}  // namespace

}  // namespace calorix
