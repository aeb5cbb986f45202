// Discovery and sampling on generated hwmon trees of 8, 64 and 512 inputs, per sensor.
// "per_sensor" is the CPU time per sensor (CPU time / sensors); discovery also pays a fixed
// cost for starting the shell that looks for the GPU tool (mostly in the child, so wall time),
// which BM_DiscoverEmptyMachine shows alone.
#include "sensors/discovery.h"
#include "sensors/sampling.h"
#include "tests/support/sysfs_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

void count_sensors(benchmark::State& state, std::size_t sensors) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sensors));
    state.counters["per_sensor"] = benchmark::Counter(static_cast<double>(sensors),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_DiscoverEmptyMachine(benchmark::State& state) {
    ScopedPath no_tool(path_without_gpu_tool());
    SysfsFixture sys;
    for (auto _ : state) {
        auto sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
        benchmark::DoNotOptimize(sensors.data());
    }
}
BENCHMARK(BM_DiscoverEmptyMachine)->Unit(benchmark::kMicrosecond);

void BM_Discover(benchmark::State& state) {
    ScopedPath no_tool(path_without_gpu_tool());
    SysfsFixture sys;
    const auto count = static_cast<std::size_t>(state.range(0));
    add_generated_hwmon_inputs(sys, count);
    for (auto _ : state) {
        auto sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
        if (sensors.size() != count) state.SkipWithError("discovery missed generated inputs");
        benchmark::DoNotOptimize(sensors.data());
    }
    count_sensors(state, count);
}
BENCHMARK(BM_Discover)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_SampleSysfs(benchmark::State& state) {
    ScopedPath no_tool(path_without_gpu_tool());
    SysfsFixture sys;
    const auto count = static_cast<std::size_t>(state.range(0));
    const GeneratedInputs generated = add_generated_hwmon_inputs(sys, count);
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    // Full histories, so every pass also drops the oldest reading, as in a long run.
    for (int step = 0; step < static_cast<int>(kHistoryLength); ++step) sample_sensors(sensors);
    write_generated_readings(generated, 1);
    for (auto _ : state) {
        sample_sensors(sensors);
        benchmark::DoNotOptimize(sensors.data());
    }
    if (sensors.size() != count || sensors.front().history.size() != kHistoryLength) {
        state.SkipWithError("sampling did not read every generated input");
    }
    count_sensors(state, count);
}
BENCHMARK(BM_SampleSysfs)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// The floor under BM_SampleSysfs: only the open, read and close of each input file, nothing
// parsed or stored. Compare the two within one run; their ratio holds on a noisy machine.
void BM_OpenReadCloseFloor(benchmark::State& state) {
    SysfsFixture sys;
    const auto count = static_cast<std::size_t>(state.range(0));
    const GeneratedInputs generated = add_generated_hwmon_inputs(sys, count);
    char buffer[64];
    for (auto _ : state) {
        for (const std::string& path : generated.paths) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(read(fd, buffer, sizeof buffer));
            close(fd);
        }
    }
    count_sensors(state, count);
}
BENCHMARK(BM_OpenReadCloseFloor)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// One run of the tool through the shell per GPU-tool sensor and pass: what a GPU costs a pass.
void BM_SampleGpuTool(benchmark::State& state) {
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::TwoGpus));
    ScopedPath path(path_with_gpu_tool(tool));
    SysfsFixture sys;
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    for (auto _ : state) {
        sample_sensors(sensors);
        benchmark::DoNotOptimize(sensors.data());
    }
    // The fake tool logs each run; keep that log from growing without end.
    remove_file(tool.calls_file());
    if (sensors.size() != 2) state.SkipWithError("the fake GPU tool was not found");
    count_sensors(state, sensors.size());
}
BENCHMARK(BM_SampleGpuTool)->Unit(benchmark::kMillisecond);

}  // namespace
