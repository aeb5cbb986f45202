// What an idle frame costs, drawn by the dashboard's own code in this process:
// - BM_IdleFrameLink: round trips and bytes each way per frame on the link, through a counting
//   proxy to a private Xvfb with MIT-SHM and to one without (a server as `ssh -X` gives it), flat
//   and under nord, drawn the plain way ("reference": each surface asks its geometry and
//   reads its area back) and the program's own. The window is the program's default one on a
//   24-input machine: three panels stacked. The XSync that ends each frame is taken off.
// - BM_Grid24Frame: the frame time of the Grid layout with 24 panels, flat and under nord, on both
//   paths, on the runner's display (local, with MIT-SHM). Real time: most of the work is the
//   server's.
#include <benchmark/benchmark.h>

#include "tests/dashboard/frame_fixture.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <X11/Xlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace calorix {

namespace {

constexpr int kFlat = -1;

int theme_index(const char* name) {
    for (std::size_t i = 0; i < kThemes.size(); ++i) {
        if (std::strcmp(kThemes[i].name, name) == 0) return static_cast<int>(i);
    }
    return kFlat;
}

const int kNord = theme_index("nord");

// A private Xvfb seen through a counting proxy, kept for the whole run.
struct ProxiedServer {
    XvfbServer server;
    XProxy proxy;
    Display* display = nullptr;
    std::string why;

    explicit ProxiedServer(bool shared_memory) {
        XvfbOptions options;
        if (!shared_memory) options.extra = {"-extension", "MIT-SHM"};
        server = start_xvfb(options);
        if (server.pid <= 0) {
            why = "cannot start Xvfb";
            return;
        }
        if (!proxy.start(server.display_name, why)) return;
        display = XOpenDisplay(proxy.display_name().c_str());
        if (display == nullptr) why = "cannot open " + proxy.display_name();
    }
    ~ProxiedServer() {
        if (display != nullptr) XCloseDisplay(display);
        proxy.stop();
        stop_xvfb(server);
    }
};

ProxiedServer& proxied_server(bool shared_memory) {
    static ProxiedServer with(true);
    static ProxiedServer without(false);
    return shared_memory ? with : without;
}

const char* look_name(int theme) { return theme == kFlat ? "flat" : kThemes[static_cast<std::size_t>(theme)].name; }

// The program's first frames: its window's state kept from events, the back buffer asked for by the
// first exposure, the caches filled.
void warm_up(DashboardWindow& w, FrameWay way) {
    w.track_like_the_program();
    repair_from_back_buffer(w.display, w.window, 0, 0, kWindowWidth, kWindowHeight);
    for (int i = 0; i < 3; ++i) w.draw(way);
}

void BM_IdleFrameLink(benchmark::State& state) {
    const int theme = state.range(0) == 0 ? kFlat : kNord;
    const bool shared_memory = state.range(1) != 0;
    const bool reference = state.range(2) != 0;
    ProxiedServer& remote = proxied_server(shared_memory);
    if (remote.display == nullptr) {
        state.SkipWithError(remote.why.c_str());
        return;
    }
    DashboardWindow w(remote.display, theme);
    const FrameWay way = reference ? FrameWay::plain : FrameWay::off_screen;
    // The default start on a 24-input machine: the first GPU, CPU and motherboard input ticked.
    w.build(numbered_sensors(24), {true, true, true});
    warm_up(w, way);

    const XTraffic before = remote.proxy.snapshot();
    for (auto _ : state) w.draw(way);
    const XTraffic spent = traffic_between(before, remote.proxy.snapshot());

    // Each frame's XSync is one GetInputFocus: 4 bytes up, a 32-byte reply down.
    const auto frames = static_cast<double>(state.iterations());
    const double round_trips = static_cast<double>(spent.replies) - frames;
    state.counters["round_trips"] = benchmark::Counter(round_trips, benchmark::Counter::kAvgIterations);
    state.counters["bytes_up"] =
        benchmark::Counter(static_cast<double>(spent.bytes_up) - 4 * frames, benchmark::Counter::kAvgIterations);
    state.counters["bytes_down"] =
        benchmark::Counter(static_cast<double>(spent.bytes_down) - 32 * frames, benchmark::Counter::kAvgIterations);
    state.SetLabel(std::string(look_name(theme)) + (shared_memory ? ", MIT-SHM" : ", no MIT-SHM") +
                   (reference ? ", plain way" : ", program's path"));
}

BENCHMARK(BM_IdleFrameLink)
    ->ArgNames({"themed", "shm", "reference"})
    ->ArgsProduct({{0, 1}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

Display* runner_display() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

void BM_Grid24Frame(benchmark::State& state) {
    Display* display = runner_display();
    if (display == nullptr) {
        state.SkipWithError("no display: run under scripts/run-benchmarks");
        return;
    }
    const int theme = state.range(0) == 0 ? kFlat : kNord;
    const bool reference = state.range(1) != 0;
    DashboardWindow w(display, theme);
    const FrameWay way = reference ? FrameWay::plain : FrameWay::off_screen;
    w.layout = LayoutMode::Grid;
    w.build(numbered_sensors(24), std::vector<bool>(24, true));
    warm_up(w, way);
    for (auto _ : state) w.draw(way);
    state.SetLabel(std::string(look_name(theme)) + (reference ? ", plain way" : ", program's path"));
}

BENCHMARK(BM_Grid24Frame)
    ->ArgNames({"themed", "reference"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace calorix
