// The rounded surface of the main panel (full shadow, github-dark): rendering its sprite from
// scratch, and drawing it warm (sprite cached) into a window of the dashboard's size through
// MIT-SHM and through plain XGetImage/XPutImage in the same run. Each draw is followed by
// XSync so the server's part of the read-back and put-back is counted; real time.
#include <benchmark/benchmark.h>

#include "dashboard/window_geometry.h"
#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "toolkit/paint/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/frame/sprite.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/x_errors.h"

#include <X11/Xlib.h>

namespace calorix {

namespace {

constexpr int kDarkTheme = 0;
// The main panel's size in the window; where it sits only matters for staying inside.
constexpr int kPanelX1 = kMainPanel.x1;
constexpr int kPanelY1 = 290;
constexpr int kPanelX2 = kPanelX1 + (kMainPanel.x2 - kMainPanel.x1);
constexpr int kPanelY2 = kPanelY1 + (kMainPanel.y2 - kMainPanel.y1);
constexpr int kFontHeight = 13;

Display* bench_display() {
    static Display* display = [] {
        Display* d = XOpenDisplay(nullptr);
        if (d) install_x_error_handler();
        return d;
    }();
    return display;
}

void use_dark_theme() {
    reset_toolkit_state_for_tests();
    apply_rounded_style(&kThemes[kDarkTheme]);
}

WidgetStyle panel_style(Display* display) {
    WidgetStyle style;
    const int screen = DefaultScreen(display);
    style.surface = theme_slot_rgb(kThemes[kDarkTheme], kSlotSurface);
    style.outline = theme_slot_rgb(kThemes[kDarkTheme], kSlotOutline);
    style.surface_pixel = rgb_pixel(display, screen, style.surface);
    style.outline_pixel = rgb_pixel(display, screen, style.outline);
    style.has_colours = true;
    style.flat_radius = 6;
    return style;
}

void BM_RenderMainPanelSprite(benchmark::State& state) {
    use_dark_theme();
    const RoundedStyle& rs = rounded_style();
    const Rgb fill = theme_slot_rgb(kThemes[kDarkTheme], kSlotSurface);
    SurfaceKey key;
    key.width = kPanelX2 - kPanelX1;
    key.height = kPanelY2 - kPanelY1;
    key.radius = corner_radius(key.width, key.height, kFontHeight);
    key.border_width = rs.border_width;
    key.shadow_offset = rs.shadow_offset;
    key.shadow_blur = rs.shadow_blur;
    key.shadow_alpha = 1.0 * rs.shadow_opacity;
    key.top = mix_colour(fill, kWhite, rs.highlight_mix);
    key.bottom = mix_colour(fill, kBlack, rs.shade_mix);
    key.border = theme_slot_rgb(kThemes[kDarkTheme], kSlotOutline);
    key.backdrop = rs.backdrop;
    for (auto _ : state) {
        SurfaceSprite sprite = render_sprite(key);
        benchmark::DoNotOptimize(sprite.pixels.data());
    }
}
BENCHMARK(BM_RenderMainPanelSprite)->Unit(benchmark::kMillisecond);

void BM_DrawMainPanelWarm(benchmark::State& state) {
    Display* display = bench_display();
    if (!display) {
        state.SkipWithError("no display: run under scripts/run-benchmarks");
        return;
    }
    const bool shared = state.range(0) != 0;
    use_dark_theme();
    surface_transport().shared_memory_enabled = shared;
    const WidgetStyle style = panel_style(display);
    Window window = make_test_window(display, kWindowWidth, kWindowHeight, rgb_pixel(display, DefaultScreen(display),
                                                                                    rounded_style().backdrop));
    GC gc = XCreateGC(display, window, 0, nullptr);
    const SurfaceDrawStats before = surface_transport().stats;
    // First draw renders and caches the sprite (and attaches the shared segment).
    draw_panel(display, window, gc, style, style.surface, true, 1.0, kPanelX1, kPanelY1, kPanelX2, kPanelY2, true);
    XSync(display, False);
    if (!last_panel_rounded()) state.SkipWithError("the panel was not drawn rounded");

    for (auto _ : state) {
        draw_panel(display, window, gc, style, style.surface, true, 1.0, kPanelX1, kPanelY1, kPanelX2, kPanelY2, true);
        XSync(display, False);
    }
    const SurfaceDrawStats& after = surface_transport().stats;
    const std::size_t via_shared = after.shared_memory - before.shared_memory;
    state.SetLabel(shared ? (via_shared > 0 ? "MIT-SHM" : "MIT-SHM unavailable: plain") : "plain");
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
    surface_transport().shared_memory_enabled = true;
}
BENCHMARK(BM_DrawMainPanelWarm)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace calorix
