// Idle CPU of the built program plus its X server, flat and under nord side by side: each run
// starts a private Xvfb (local, with MIT-SHM) and calorix on a made-up machine of 24 inputs at
// --interval 1, lets its start-up pass, then reads both processes' CPU time over a few seconds.
// Counters are milliseconds of CPU per second of wall time; "total" is client plus server.
#include <benchmark/benchmark.h>

#include "app/window.h"
#include "tests/support/idle_run.h"
#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace calorix {

namespace {

constexpr double kIdleSeconds = 3.0;

void BM_IdleCpu(benchmark::State& state) {
    std::string why;
    if (!can_use_mount_namespace(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const bool themed = state.range(0) != 0;
    SysfsFixture sys;
    add_generated_hwmon_inputs(sys, 24);
    IdleCpu cpu;
    for (auto _ : state) {
        XvfbServer server = start_xvfb();
        Display* watch = server.pid > 0 ? XOpenDisplay(server.display_name.c_str()) : nullptr;
        if (watch == nullptr) {
            stop_xvfb(server);
            state.SkipWithError("cannot start Xvfb");
            return;
        }
        IdleLaunch launch;
        launch.binary = calorix_binary();
        launch.args = {"--interval", "1"};
        if (themed) launch.args.insert(launch.args.end(), {"--theme", "nord"});
        launch.program_display = server.display_name;
        launch.watch = watch;
        launch.title = kWindowTitle;
        launch.sysfs_root = sys.root();
        {
            ChildProcess child;
            if (start_idle_program(child, launch, why) == 0) {
                cpu.failure = why;
            } else {
                cpu = measure_idle_cpu(child.pid, server.pid, 0.3, kIdleSeconds, 30.0);
            }
            state.SetIterationTime(cpu.seconds);
        }
        XCloseDisplay(watch);
        stop_xvfb(server);
        if (!cpu.failure.empty()) {
            state.SkipWithError(cpu.failure.c_str());
            return;
        }
    }
    const double per_second = 1e-6 / cpu.seconds;   // ns over the stretch -> ms per second
    state.counters["client_ms_per_s"] = static_cast<double>(cpu.client_ns) * per_second;
    state.counters["server_ms_per_s"] = static_cast<double>(cpu.server_ns) * per_second;
    state.counters["total_ms_per_s"] = static_cast<double>(cpu.client_ns + cpu.server_ns) * per_second;
    state.SetLabel(themed ? "nord" : "flat");
}

BENCHMARK(BM_IdleCpu)
    ->ArgNames({"themed"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

}  // namespace calorix
