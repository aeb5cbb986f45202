// One whole frame (draw_frame, then XSync so the server's share of the work is counted) on the
// dashboard-sized window: 3, 24 and 64 shown sensors with full histories, each layout, flat and
// under a theme with the rounded style. The back buffer is requested first, so every frame ends
// with its copy as in a real run. Real time, as most of the work happens in the X server.
#include <benchmark/benchmark.h>

#include "tests/dashboard/frame_fixture.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace calorix {

namespace {

constexpr int kFlat = -1;
constexpr int kDarkTheme = 0;   // github-dark: rounded panels with shadows

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Display* bench_display() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// The display the benchmarks draw on; null, and the benchmark skipped, without one.
Display* display_or_skip(benchmark::State& state) {
    Display* display = bench_display();
    if (!display) state.SkipWithError("no display: run under scripts/run-benchmarks");
    return display;
}

// A frame benchmark's first three arguments: sensors shown, layout, theme (-1 flat).
struct FrameArgs {
    int shown;
    LayoutMode layout;
    int theme;
};

FrameArgs frame_args(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<LayoutMode>(state.range(1)), static_cast<int>(state.range(2))};
}

void BM_DrawFrame(benchmark::State& state) {
    Display* display = display_or_skip(state);
    if (!display) return;
    const auto [shown, layout, theme] = frame_args(state);
    // 1: the frame drawn the plain way (the one the program's frames are compared with: every
    // rounded surface asks its size and reads its whole area back), for a before-and-after in one run.
    const bool reference = state.range(3) != 0;
    const FrameWay way = reference ? FrameWay::plain : FrameWay::off_screen;

    DashboardWindow w(display, theme);
    w.layout = layout;
    w.build(numbered_sensors(shown), std::vector<bool>(static_cast<std::size_t>(shown), true));
    repair_from_back_buffer(display, w.window, 0, 0, kWindowWidth, kWindowHeight);
    w.draw();   // first frame: fills the colour, width and sprite caches

    for (auto _ : state) {
        draw_frame(w.view, way);
        XSync(display, False);
    }
    state.SetLabel(std::string(theme == kFlat ? "flat" : "themed") + (reference ? ", plain way" : ""));
}

BENCHMARK(BM_DrawFrame)
    ->ArgNames({"shown", "layout", "theme", "reference"})
    ->ArgsProduct({{3, 24, 64}, {0, 1, 2}, {kFlat, kDarkTheme}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame of a new reading, as the program draws one every pass once the histories are full:
// every shown sensor's history moves on by one reading with a value of its own, and the frame is
// drawn (only where it changed) and synced. 3 and 24 shown, stacked and grid, flat and themed;
// `client_ms` is this process's CPU per frame, the rest of the time is mostly the X server's.
void BM_NewReadingFrame(benchmark::State& state) {
    Display* display = display_or_skip(state);
    if (!display) return;
    const auto [shown, layout, theme] = frame_args(state);
    DashboardWindow w(display, theme);
    w.layout = layout;
    w.build(numbered_sensors(shown), std::vector<bool>(static_cast<std::size_t>(shown), true));
    // The window's size and mapping known from its events, as the program knows them: what lets
    // a frame be compared with the last one and drawn only where it changed.
    if (!w.track_like_the_program()) {
        state.SkipWithError("the window did not map");
        return;
    }
    repair_from_back_buffer(display, w.window, 0, 0, kWindowWidth, kWindowHeight);
    w.draw();
    w.draw();
    const std::size_t damaged_before = frame_connection(display).listing.damaged_frames;
    unsigned step = 0;
    double client_seconds = 0.0;
    const SurfaceDrawStats before = surface_transport().stats;
    for (auto _ : state) {
        for (std::size_t i = 0; i < w.sensors.size(); ++i) {
            Sensor& sensor = w.sensors[i];
            // A wander of a few tenths, different for every sensor and pass.
            sensor.value = 45.0 + static_cast<double>((step * 7 + i * 13) % 40) / 4.0;
            sensor.history.pop_front();
            sensor.history.push_back(sensor.value);
        }
        ++step;
        const double started = process_cpu_seconds();
        draw_frame(w.view);
        client_seconds += process_cpu_seconds() - started;
        XSync(display, False);
    }
    const double frames = static_cast<double>(state.iterations());
    const SurfaceDrawStats& after = surface_transport().stats;
    state.counters["client_ms"] = benchmark::Counter(client_seconds * 1e3 / frames);
    // The share of frames drawn only where they changed (the rest were drawn whole).
    state.counters["in_part"] = benchmark::Counter(
        static_cast<double>(frame_connection(display).listing.damaged_frames - damaged_before) / frames);
    // What the surfaces of a frame cost the link: waits for a read-back, and blends sent anew.
    state.counters["read_backs"] = benchmark::Counter(static_cast<double>(after.read_backs - before.read_backs) / frames);
    state.counters["blends"] = benchmark::Counter(static_cast<double>(after.from_record - before.from_record) / frames);
    state.counters["kept_copies"] =
        benchmark::Counter(static_cast<double>(after.kept_copies - before.kept_copies) / frames);
    state.SetLabel(theme == kFlat ? "flat" : "themed");
}

BENCHMARK(BM_NewReadingFrame)
    ->ArgNames({"shown", "layout", "theme"})
    ->ArgsProduct({{3, 24}, {0, 1}, {kFlat, kDarkTheme}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame with the Sensors list open over the control column: 41 and 64 sensors in the list (24
// rows shown), three of them ticked, stacked, flat and themed. What the open list adds to a frame is
// this against BM_DrawFrame with 3 shown.
void BM_DrawFrameSensorListOpen(benchmark::State& state) {
    Display* display = display_or_skip(state);
    if (!display) return;
    const int items = static_cast<int>(state.range(0));
    const int theme = static_cast<int>(state.range(1));
    DashboardWindow w(display, theme);
    std::vector<bool> ticked(static_cast<std::size_t>(items), false);
    for (std::size_t i = 0; i < 3; ++i) ticked[i] = true;
    w.build(numbered_sensors(items), ticked);
    w.sensor_picker.open = true;
    repair_from_back_buffer(display, w.window, 0, 0, kWindowWidth, kWindowHeight);
    w.draw();
    for (auto _ : state) {
        draw_frame(w.view);
        XSync(display, False);
    }
    state.SetLabel(theme == kFlat ? "flat" : "themed");
}

BENCHMARK(BM_DrawFrameSensorListOpen)
    ->ArgNames({"items", "theme"})
    ->ArgsProduct({{41, 64}, {kFlat, kDarkTheme}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace calorix
