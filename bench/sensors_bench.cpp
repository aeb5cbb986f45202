// Discovery and sampling on generated hwmon trees of 8, 64 and 512 inputs, per sensor, and what
// the GPU tool costs a sampling pass. "per_sensor" is the CPU time per sensor (CPU time /
// sensors). BM_DiscoverEmptyMachine is the fixed cost of discovery on a machine without the GPU
// tool, which looks along PATH and starts nothing.
#include "app/sampling_pass.h"
#include "sensors/discovery.h"
#include "sensors/gpu_tool_leftovers.h"
#include "sensors/sampling.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/whole_pass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace calorix {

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

// What the GPU tool costs a sampling pass, with three GPU-tool sensors and a tool that burns
// about 20 ms of CPU per run (as nvidia-smi does with persistence mode on). Counters per pass:
//   cpu_ms      CPU of calorix and of the tool's processes together
//   blocked_ms  time the loop cannot handle input because the pass holds it
//   tool_runs   runs of the tool
// BM_GpuPassOneRunPerSensor is how passes were made before: the tool run and waited for once per
// GPU-tool sensor, the loop held meanwhile. BM_GpuPassInTheLoop is the loop's pass now: one run,
// begun and taken up as its output arrives, the waiting done in the loop's poll.
constexpr int kBurnMegabytes = 5;

double cpu_ms_so_far() {
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct GpuPassFixture {
    FakeGpuTool tool;
    ScopedPath path;
    SysfsFixture sys;
    std::vector<Sensor> sensors;

    GpuPassFixture() : tool(answers()), path(path_with_gpu_tool(tool)) {
        sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    }
    static GpuToolAnswers answers() {
        GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::ThreeGpus);
        answers.sampling_work_megabytes = kBurnMegabytes;
        return answers;
    }
    std::size_t sampling_runs() const {
        std::size_t runs = 0;
        for (const std::string& call : gpu_tool_calls(tool)) runs += call == "sampling";
        return runs;
    }
};

void report_gpu_pass(benchmark::State& state, const GpuPassFixture& fixture, double cpu_ms, double blocked_ms) {
    if (fixture.sensors.size() != 3) state.SkipWithError("the fake GPU tool was not found");
    for (const Sensor& sensor : fixture.sensors) {
        if (sensor.history.empty()) state.SkipWithError("a GPU-tool sensor got no reading");
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
    state.counters["blocked_ms"] = benchmark::Counter(blocked_ms, benchmark::Counter::kAvgIterations);
    state.counters["tool_runs"] =
        benchmark::Counter(static_cast<double>(fixture.sampling_runs()), benchmark::Counter::kAvgIterations);
}

// The pass as calorix made it before: one run of the tool per GPU-tool sensor, each waited for.
void pass_with_one_run_per_sensor(std::vector<Sensor>& sensors) {
    for (Sensor& sensor : sensors) {
        GpuToolRun run;
        const auto line = static_cast<std::size_t>(sensor.gpu_line);
        if (!start_gpu_tool(run, kGpuToolSamplingQuery, kGpuToolDeadline, kMaxGpuToolSamplingOutput, line + 1)) continue;
        wait_for_gpu_tool(run);
        const std::vector<std::string_view> lines = gpu_tool_lines(run);
        const std::optional<double> value = line < lines.size() ? parse_gpu_temperature(lines[line]) : std::nullopt;
        if (!value) continue;
        sensor.value = *value;
        sensor.history.push_back(*value);
        while (sensor.history.size() > kHistoryLength) sensor.history.pop_front();
    }
}

// A pass that holds the loop from start to end: all of its time counts as blocked.
template <typename Pass>
void measure_waited_pass(benchmark::State& state, Pass pass) {
    GpuPassFixture fixture;
    double cpu = 0.0;
    double blocked = 0.0;
    for (auto _ : state) {
        const double cpu_before = cpu_ms_so_far();
        const double start = now_ms();
        pass(fixture.sensors);
        blocked += now_ms() - start;
        cpu += cpu_ms_so_far() - cpu_before;
    }
    report_gpu_pass(state, fixture, cpu, blocked);
}

void BM_GpuPassOneRunPerSensor(benchmark::State& state) { measure_waited_pass(state, pass_with_one_run_per_sensor); }
BENCHMARK(BM_GpuPassOneRunPerSensor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole pass at once (the tests' way): one run, waited for.
void BM_GpuPassWhole(benchmark::State& state) {
    measure_waited_pass(state, [](std::vector<Sensor>& sensors) { sample_sensors(sensors); });
}
BENCHMARK(BM_GpuPassWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loop's pass: the time inside step_sampling_pass is what holds the loop; the waits in poll
// between the steps are where the loop handles input. A pass lasts until the tool's lines are in;
// the run is ended by the next pass's first step.
void BM_GpuPassInTheLoop(benchmark::State& state) {
    GpuPassFixture fixture;
    double cpu = 0.0;
    double blocked = 0.0;
    for (auto _ : state) {
        const double cpu_before = cpu_ms_so_far();
        SamplingPass pass;
        double start = now_ms();
        step_sampling_pass(pass, fixture.sensors, PassClock::now());
        blocked += now_ms() - start;
        while (pass.state == PassState::FrameWaiting || pass.state == PassState::RunOutlasting) {
            pollfd watched{pass_wait_fd(pass), POLLIN, 0};
            if (watched.fd >= 0) poll(&watched, 1, 1000);
            start = now_ms();
            // Never at the grace's end: the pass is measured to its readings.
            step_sampling_pass(pass, fixture.sensors, pass.frame_due - std::chrono::nanoseconds(1));
            blocked += now_ms() - start;
        }
        start = now_ms();
        end_gpu_tool(pass.run);   // as the next pass does with a run that lingers
        blocked += now_ms() - start;
        cpu += cpu_ms_so_far() - cpu_before;
    }
    report_gpu_pass(state, fixture, cpu, blocked);
}
BENCHMARK(BM_GpuPassInTheLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// What the look for the runs' leftovers costs the pass after a run's end. With no child left but
// the runs (the usual case) it is one system call and reads nothing of /proc
// (BM_LeftoverLookNothingLeft). With a child there that is none of the runs' (a launcher's job),
// it reads the kernel's children list and that child's files; without the children list it reads
// a bounded slice of /proc, so its time stays flat however many processes the machine has: the
// argument is the number of extra processes started for the benchmark (children of one holder,
// which is the benchmark's child as well). "table_reads" is files of /proc opened per look.
struct ExtraProcesses {
    pid_t holder = -1;
    explicit ExtraProcesses(int count) {
        if (count == 0) return;
        int ready[2];
        if (pipe(ready) != 0) return;
        holder = fork();
        if (holder == 0) {
            // A group of their own, killed as one; nothing of the benchmark's output held open.
            setpgid(0, 0);
            const int null_device = open("/dev/null", O_RDWR);
            dup2(null_device, STDOUT_FILENO);
            dup2(null_device, STDERR_FILENO);
            close(ready[0]);
            for (int i = 0; i < count; ++i) {
                if (fork() == 0) {
                    for (;;) pause();
                }
            }
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            for (;;) pause();
        }
        if (holder > 0) setpgid(holder, holder);
        close(ready[1]);
        char byte = 0;
        if (holder > 0 && read(ready[0], &byte, 1) != 1) holder = -1;
        close(ready[0]);
    }
    ~ExtraProcesses() {
        if (holder <= 0) return;
        kill(-holder, SIGKILL);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    ExtraProcesses(const ExtraProcesses&) = delete;
    ExtraProcesses& operator=(const ExtraProcesses&) = delete;
};

void measure_look(benchmark::State& state) {
    const std::size_t before = gpu_tool_process_table_reads();
    for (auto _ : state) account_for_ended_run(0, true);
    state.counters["table_reads"] = benchmark::Counter(static_cast<double>(gpu_tool_process_table_reads() - before),
                                                       benchmark::Counter::kAvgIterations);
}

void BM_LeftoverLookNothingLeft(benchmark::State& state) { measure_look(state); }
BENCHMARK(BM_LeftoverLookNothingLeft)->Unit(benchmark::kMicrosecond);

void BM_LeftoverLook(benchmark::State& state) {
    const bool children_list = state.range(0) != 0;
    ExtraProcesses extra(static_cast<int>(state.range(1)));
    if (state.range(1) > 0 && extra.holder <= 0) state.SkipWithError("cannot start the extra processes");
    // The child that makes the look happen: a job of the benchmark's own, in a group of its own.
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        const int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, STDOUT_FILENO);
        dup2(null_device, STDERR_FILENO);
        for (;;) pause();
    }
    setpgid(job, job);
    set_gpu_tool_process_table({"/proc", children_list});
    measure_look(state);
    set_gpu_tool_process_table({});
    kill(job, SIGKILL);
    waitpid(job, nullptr, 0);
}
BENCHMARK(BM_LeftoverLook)
    ->ArgNames({"children_list", "extra_processes"})
    ->Args({1, 0})
    ->Args({1, 2000})
    ->Args({0, 0})
    ->Args({0, 500})
    ->Args({0, 2000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace calorix
