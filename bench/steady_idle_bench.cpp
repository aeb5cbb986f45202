// What the built program costs when it is left alone for minutes, side by side with GKrellM on the
// same made-up machine, once every history is full (the steady state, which the first minutes
// never show). Every program runs at the same time, each on a private Xvfb of its own, so the
// ratios between them hold on a machine that is busy with other work. The readings change on
// every step (once a second), as on a real machine.
//
// Two machines: one of 24 generated hwmon inputs and a GPU, and a desktop of 41 inputs (a 24-core
// coretemp, an nct6798, two NVMe drives, amdgpu, two thermal zones and an NVIDIA GPU). Each
// program of the first runs twice: on an Xvfb with MIT-SHM for its CPU and memory, and through a
// counting proxy to one without MIT-SHM (a display as `ssh -X` gives it) for what crosses the
// link; the desktop's programs run for CPU and memory only. GKrellM shows three or all of the
// hwmon sensors and nothing else, and once three sensors with its default monitors as well (those
// watch this machine's own CPUs, disks and network, so that figure moves with its load).
//
// Per program: CPU of the program and of its X server (ms per second of wall time, from the
// scheduler's account of each process), the GPU tool runs it started and reaped (ms per second,
// not in the total), peak RSS (VmHWM), round trips and KiB per second on the link and KiB per new
// reading, and for calorix the drawing requests of one redraw with nothing changed (a key that
// does nothing). Ratios between programs come last.
//
//   steady_idle_bench [--steady_wait=S] [--steady_window=S] [--steady_set=peers|desktop|all]
//                     [benchmark flags]
// The same settings may come from CALORIX_STEADY_WAIT, CALORIX_STEADY_WINDOW, CALORIX_STEADY_SET.
// The wait (default 245 s: 240 readings at --interval 1 and some) runs from the moment the last
// program is up; the window (default 60 s) is the stretch measured after it.
#include <benchmark/benchmark.h>

#include "app/window.h"
#include "bench/idle_machines.h"
#include "sensors/discovery.h"
#include "tests/support/idle_run.h"
#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <csignal>
#include <unistd.h>

namespace calorix {

namespace {

// GKrellM reads its sensors every 5 s by default; its cost per new reading is taken per update.
constexpr double kGkrellmSensorSeconds = 5.0;
constexpr double kInterval = 1.0;

struct Settings {
    double wait = 245.0;
    double window = 60.0;
    std::string set = "all";
};

Settings& settings() {
    static Settings s;
    return s;
}

enum class Program { Calorix, Gkrellm };

// One program as it is measured: which machine, which arguments, and for GKrellM how many of its
// sensors it shows.
struct Setup {
    std::string name;      // "flat", "grid all nord", "GKrellM 3"
    std::string machine;   // "24" or "desktop"
    Program program = Program::Calorix;
    std::vector<std::string> args;
    std::size_t gkrellm_shown = 0;
    bool link = false;     // measured through the proxy rather than for CPU
    bool gkrellm_sensors_only = true;
};

std::vector<std::string> with_theme(std::vector<std::string> args, bool themed) {
    if (themed) args.insert(args.end(), {"--theme", "nord"});
    return args;
}

std::vector<Setup> setups_of(const std::string& set) {
    std::vector<Setup> setups;
    if (set == "peers" || set == "all") {
        for (bool link : {false, true}) {
            setups.push_back({"flat", "24", Program::Calorix, {}, 0, link});
            setups.push_back({"nord", "24", Program::Calorix, with_theme({}, true), 0, link});
            setups.push_back({"grid all flat", "24", Program::Calorix, {"--layout", "grid", "--sensors", "all"}, 0, link});
            setups.push_back({"grid all nord", "24", Program::Calorix,
                              with_theme({"--layout", "grid", "--sensors", "all"}, true), 0, link});
            setups.push_back({"GKrellM 3", "24", Program::Gkrellm, {}, 3, link});
            setups.push_back({"GKrellM all", "24", Program::Gkrellm, {}, 24, link});
            setups.push_back({"GKrellM 3 + default monitors", "24", Program::Gkrellm, {}, 3, link, false});
        }
    }
    if (set == "desktop" || set == "all") {
        for (bool themed : {false, true}) {
            const char* look = themed ? "nord" : "flat";
            setups.push_back({std::string("default 3 ") + look, "desktop", Program::Calorix, with_theme({}, themed), 0, false});
            setups.push_back({std::string("grid all ") + look, "desktop", Program::Calorix,
                              with_theme({"--layout", "grid", "--sensors", "all"}, themed), 0, false});
            setups.push_back({std::string("stacked all ") + look, "desktop", Program::Calorix,
                              with_theme({"--layout", "stacked", "--sensors", "all"}, themed), 0, false});
        }
    }
    return setups;
}

std::string setup_key(const Setup& setup) {
    return setup.machine + "/" + setup.name + (setup.link ? "/link" : "/cpu");
}

// What one program cost over the window.
struct Figures {
    bool measured = false;
    std::string failure;
    double seconds = 0.0;
    double client_ms = 0.0;    // per second
    double server_ms = 0.0;
    double tool_ms = 0.0;      // GPU tool runs, reaped by the program
    double peak_rss_mib = 0.0;
    double round_trips = 0.0;  // per second
    double kib = 0.0;          // per second, both ways
    double kib_per_reading = 0.0;
    double passes = 0.0;       // new readings per second
    std::string replies;       // the round trips of the window by request, "GetImage 2890, ..."
    std::string sent;          // bytes up per new reading by request, "PolySegment 5.6 KiB, ..."
    // One redraw with nothing changed: drawing requests, all requests, KiB up.
    double idle_drawing = -1.0;
    double idle_requests = -1.0;
    double idle_kib = -1.0;
};

// CPU of the children a process has waited for (user and system), in milliseconds; -1 when
// unreadable. The kernel counts in clock ticks.
double reaped_children_ms(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f;) field.push_back(f);
    // After the command: state is field 3, cutime 16 and cstime 17.
    if (field.size() < 15) return -1.0;
    const double ticks = std::stod(field[13]) + std::stod(field[14]);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peak resident set of a process (VmHWM), in MiB; 0 when unreadable.
double peak_rss_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

std::uint64_t drawing_requests(const XTraffic& traffic) {
    std::uint64_t count = 0;
    for (const auto& [key, n] : traffic.by_destination) count += n;
    return count;
}

// One program running: its server (and proxy), its GPU tool or home, the process.
struct Running {
    Setup setup;
    XvfbServer xvfb;
    Display* watch = nullptr;
    std::unique_ptr<XProxy> proxy;
    std::unique_ptr<FakeGpuTool> tool;
    std::unique_ptr<TempDir> home;
    ChildProcess child;
    Window window = 0;
    std::string failure;
    // At the start of the window.
    std::int64_t client_ns = 0;
    std::int64_t server_ns = 0;
    double tool_ms = 0.0;
    XTraffic traffic;
    std::size_t calls = 0;
    double started = 0.0;
    Figures figures;

    ~Running() {
        if (child.pid > 0 && !child.reaped) stop_child(child, SIGTERM);
        if (watch != nullptr) XCloseDisplay(watch);
        if (proxy) proxy->stop();
        stop_xvfb(xvfb);
    }
};

std::size_t sampling_calls(const FakeGpuTool& tool) {
    const std::vector<std::string> calls = gpu_tool_calls(tool);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "sampling"));
}

// What a program needs before it starts: its own GPU tool (so its runs can be counted) or its
// own GKrellM home. Done before the readings start changing.
void prepare(Running& r, const IdleMachine& machine) {
    if (r.setup.program == Program::Calorix) {
        r.tool = std::make_unique<FakeGpuTool>(gpu_answers_at(machine));
        return;
    }
    r.home = std::make_unique<TempDir>("gkrellm-home");
    if (!write_gkrellm_home(r.home->path, machine, r.setup.gkrellm_shown, r.setup.gkrellm_sensors_only)) r.failure = "cannot write GKrellM's configuration";
}

void start(Running& r, const IdleMachine& machine) {
    if (!r.failure.empty()) return;
    XvfbOptions options;
    if (r.setup.link) options.extra = {"-extension", "MIT-SHM"};
    // GKrellM's column of monitors is taller than 1024 rows on a machine of many CPUs.
    if (r.setup.program == Program::Gkrellm) options.screen = "1280x2048x24";
    r.xvfb = start_xvfb(options);
    if (r.xvfb.pid > 0) r.watch = XOpenDisplay(r.xvfb.display_name.c_str());
    if (r.watch == nullptr) {
        r.failure = "cannot start Xvfb";
        return;
    }
    std::string display = r.xvfb.display_name;
    if (r.setup.link) {
        r.proxy = std::make_unique<XProxy>();
        if (!r.proxy->start(r.xvfb.display_name, r.failure)) return;
        display = r.proxy->display_name();
    }
    IdleLaunch launch;
    launch.program_display = display;
    launch.watch = r.watch;
    launch.sysfs_root = machine.sys.root();
    launch.window_timeout = 120.0;
    if (r.setup.program == Program::Calorix) {
        launch.binary = calorix_binary();
        launch.args = {"--interval", "1"};
        launch.args.insert(launch.args.end(), r.setup.args.begin(), r.setup.args.end());
        launch.title = kWindowTitle;
        launch.path = path_with_gpu_tool(*r.tool);
    } else {
        launch.binary = "gkrellm";
        launch.title = "gkrellm";
        launch.env = {{"HOME", r.home->path}};
    }
    r.window = start_idle_program(r.child, launch, r.failure);
}

// Steps every machine's readings once a second until stopped.
class ReadingStepper {
public:
    ReadingStepper(std::map<std::string, std::unique_ptr<IdleMachine>>& machines, std::vector<std::unique_ptr<Running>>& runs)
        : machines_(machines), runs_(runs), thread_([this] { loop(); }) {}
    ~ReadingStepper() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void loop() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!wake_.wait_for(hold, std::chrono::duration<double>(kInterval), [this] { return stop_; })) {
            for (auto& [name, machine] : machines_) advance_readings(*machine);
            for (auto& r : runs_) {
                if (r->tool) write_gpu_sampling(*r->tool, *machines_.at(r->setup.machine));
            }
        }
    }

    std::map<std::string, std::unique_ptr<IdleMachine>>& machines_;
    std::vector<std::unique_ptr<Running>>& runs_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// Where a new reading's bytes go: the request kinds that sent the most, in KiB up per reading.
std::string sent_per_reading(const XTraffic& spent, double passes) {
    if (passes <= 0) return "no new readings";
    std::vector<std::pair<std::uint64_t, std::string>> kinds;
    for (const auto& [name, tally] : spent.by_request) kinds.emplace_back(tally.request_bytes, name);
    std::sort(kinds.rbegin(), kinds.rend());
    std::string text;
    for (std::size_t i = 0; i < kinds.size() && i < 8; ++i) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.2f KiB", text.empty() ? "" : ", ", kinds[i].second.c_str(),
                      static_cast<double>(kinds[i].first) / 1024.0 / passes);
        text += part;
    }
    return text.empty() ? "nothing sent" : text;
}

void open_window(Running& r) {
    r.client_ns = process_cpu_ns(r.child.pid);
    r.server_ns = process_cpu_ns(r.xvfb.pid);
    r.tool_ms = reaped_children_ms(r.child.pid);
    if (r.proxy) r.traffic = r.proxy->snapshot();
    if (r.tool) r.calls = sampling_calls(*r.tool);
    r.started = monotonic_seconds();
}

void close_window(Running& r) {
    Figures& f = r.figures;
    f.seconds = monotonic_seconds() - r.started;
    const std::int64_t client = process_cpu_ns(r.child.pid);
    const std::int64_t server = process_cpu_ns(r.xvfb.pid);
    const double tool = reaped_children_ms(r.child.pid);
    if (client < 0 || server < 0 || r.client_ns < 0 || r.server_ns < 0) {
        f.failure = "cannot read the CPU times (the program or its server ended?); stderr: " + child_stderr(r.child);
        return;
    }
    f.client_ms = static_cast<double>(client - r.client_ns) / 1e6 / f.seconds;
    f.server_ms = static_cast<double>(server - r.server_ns) / 1e6 / f.seconds;
    f.tool_ms = tool >= 0 && r.tool_ms >= 0 ? (tool - r.tool_ms) / f.seconds : 0.0;
    f.peak_rss_mib = peak_rss_mib(r.child.pid);
    const double passes = r.tool ? static_cast<double>(sampling_calls(*r.tool) - r.calls)
                                 : f.seconds / kGkrellmSensorSeconds;
    f.passes = passes / f.seconds;
    if (r.proxy) {
        const XTraffic spent = traffic_between(r.traffic, r.proxy->snapshot());
        f.round_trips = static_cast<double>(spent.replies) / f.seconds;
        const double kib = static_cast<double>(spent.bytes_up + spent.bytes_down) / 1024.0;
        f.kib = kib / f.seconds;
        f.kib_per_reading = passes > 0 ? kib / passes : 0.0;
        f.replies = describe_replies(spent);
        f.sent = sent_per_reading(spent, passes);
    }
    f.measured = true;
}

// A key that does nothing (Shift) makes the program redraw a frame in which nothing changed. The
// key goes in right after a pass's frame, once the link is quiet, so the next pass is most of an
// interval away; the least of a few tries is taken, in case a pass came in between all the same.
void measure_idle_redraw(Running& r) {
    Figures& f = r.figures;
    const std::uint32_t window = static_cast<std::uint32_t>(r.window);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const XTraffic before_frame = r.proxy->snapshot();
        if (!wait_until([&] { return frame_markers(traffic_between(before_frame, r.proxy->snapshot()), window) > 0; },
                        5.0 * kInterval) ||
            !wait_for_quiet_link(*r.proxy, 0.1, kInterval)) {
            continue;
        }
        const XTraffic before = r.proxy->snapshot();
        XKeyEvent key{};
        key.type = KeyPress;
        key.display = r.watch;
        key.window = r.window;
        key.root = DefaultRootWindow(r.watch);
        key.keycode = XKeysymToKeycode(r.watch, XK_Shift_L);
        key.same_screen = True;
        XSendEvent(r.watch, r.window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
        XSync(r.watch, False);
        if (!wait_for_quiet_link(*r.proxy, 0.15, kInterval)) continue;
        const XTraffic spent = traffic_between(before, r.proxy->snapshot());
        const double drawing = static_cast<double>(drawing_requests(spent));
        if (f.idle_drawing < 0 || drawing < f.idle_drawing) {
            f.idle_drawing = drawing;
            f.idle_requests = static_cast<double>(spent.requests);
            f.idle_kib = static_cast<double>(spent.bytes_up) / 1024.0;
        }
    }
}

std::map<std::string, Figures>& results() {
    static std::map<std::string, Figures> figures;
    return figures;
}

void print_tables(const std::vector<Setup>& setups);

void note_load(const char* when) {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    std::fprintf(stderr, "%s: load average %s %s %s\n", when, one.c_str(), five.c_str(), fifteen.c_str());
}

// Lets `seconds` pass, noting the machine's load every `every` seconds, for judging the figures.
void wait_noting_load(double seconds, const char* what, int every) {
    const double end = monotonic_seconds() + seconds;
    for (int second = 1; monotonic_seconds() < end; ++second) {
        const double left = end - monotonic_seconds();
        usleep(static_cast<useconds_t>(std::min(1.0, left) * 1e6));
        if (second % every == 0) note_load(what);
    }
}

// Starts every program, waits for the steady state, measures all of them over the same window.
void measure_all() {
    static bool done = false;
    if (done) return;
    done = true;
    const Settings& s = settings();
    const std::vector<Setup> setups = setups_of(s.set);
    std::string why;
    if (!can_use_mount_namespace(why)) {
        for (const Setup& setup : setups) results()[setup_key(setup)].failure = why;
        return;
    }
    install_tolerant_x_error_handler();
    std::map<std::string, std::unique_ptr<IdleMachine>> machines;
    for (const Setup& setup : setups) {
        if (machines.count(setup.machine) != 0) continue;
        auto machine = std::make_unique<IdleMachine>();
        if (setup.machine == "desktop") {
            build_desktop_machine(*machine);
        } else {
            build_generated_machine(*machine, 24);
        }
        {
            // What the program will find there, GPU included, as a check on the made-up machine.
            FakeGpuTool tool(gpu_answers_at(*machine));
            ScopedPath path(path_with_gpu_tool(tool));
            std::fprintf(stderr, "machine %s: %zu sensors\n", setup.machine.c_str(),
                         discover_sensors(machine->sys.hwmon_dir(), machine->sys.thermal_dir()).size());
        }
        machines[setup.machine] = std::move(machine);
    }
    const bool have_gkrellm = run_program({"sh", "-c", "command -v gkrellm"}).status == 0;
    std::vector<std::unique_ptr<Running>> runs;
    for (const Setup& setup : setups) {
        if (setup.program == Program::Gkrellm && !have_gkrellm) {
            results()[setup_key(setup)].failure = "gkrellm is not installed";
            continue;
        }
        auto r = std::make_unique<Running>();
        r->setup = setup;
        prepare(*r, *machines.at(setup.machine));
        runs.push_back(std::move(r));
    }
    {
        ReadingStepper stepper(machines, runs);
        for (auto& r : runs) {
            start(*r, *machines.at(r->setup.machine));
            XWindowAttributes shown{};
            if (r->window != 0) XGetWindowAttributes(r->watch, r->window, &shown);
            std::fprintf(stderr, "started %s: %s\n", setup_key(r->setup).c_str(),
                         r->failure.empty() ? (std::to_string(shown.width) + "x" + std::to_string(shown.height) + " window").c_str()
                                            : r->failure.c_str());
        }
        std::fprintf(stderr, "steady-state wait %.0f s, then a window of %.0f s\n", s.wait, s.window);
        note_load("all started");
        wait_noting_load(s.wait, "waiting", 60);
        for (auto& r : runs) {
            if (r->failure.empty()) open_window(*r);
        }
        wait_noting_load(s.window, "measuring", 30);
        for (auto& r : runs) {
            if (r->failure.empty()) close_window(*r);
        }
        note_load("window over");
        for (auto& r : runs) {
            if (r->failure.empty() && r->figures.measured && r->proxy && r->setup.program == Program::Calorix) {
                measure_idle_redraw(*r);
            }
        }
        for (auto& r : runs) {
            Figures f = r->figures;
            if (!r->failure.empty()) f.failure = r->failure;
            results()[setup_key(r->setup)] = f;
        }
    }
    runs.clear();
    print_tables(setups);
}

const Figures* find(const std::string& machine, const std::string& name, bool link) {
    auto it = results().find(machine + "/" + name + (link ? "/link" : "/cpu"));
    return it == results().end() || !it->second.measured ? nullptr : &it->second;
}

double total(const Figures& f) { return f.client_ms + f.server_ms; }

struct Ratio {
    std::string name;
    std::string machine;
    std::string over;
    std::string under;
};

const std::vector<Ratio>& ratios() {
    static const std::vector<Ratio> list = {
        {"flat / GKrellM 3", "24", "flat", "GKrellM 3"},
        {"nord / flat", "24", "nord", "flat"},
        {"grid all nord / GKrellM all", "24", "grid all nord", "GKrellM all"},
        {"grid all flat / GKrellM all", "24", "grid all flat", "GKrellM all"},
        {"grid all flat / flat", "24", "grid all flat", "flat"},
        {"flat / GKrellM 3 + default monitors", "24", "flat", "GKrellM 3 + default monitors"},
        {"desktop grid all flat / default 3 flat", "desktop", "grid all flat", "default 3 flat"},
        {"desktop stacked all flat / default 3 flat", "desktop", "stacked all flat", "default 3 flat"},
        {"desktop grid all nord / default 3 nord", "desktop", "grid all nord", "default 3 nord"},
        {"desktop stacked all nord / default 3 nord", "desktop", "stacked all nord", "default 3 nord"},
        {"desktop default 3 nord / default 3 flat", "desktop", "default 3 nord", "default 3 flat"},
    };
    return list;
}

void print_tables(const std::vector<Setup>& setups) {
    std::printf("\nIdle cost in the steady state (wait %.0f s, window %.0f s, --interval 1, readings changing every "
                "second; ms of CPU per second)\n\n",
                settings().wait, settings().window);
    std::printf("| machine | program | client | X server | total | GPU tool runs | peak RSS MiB |\n|---|---|---|---|---|---|---|\n");
    for (const Setup& setup : setups) {
        if (setup.link) continue;
        const Figures& f = results()[setup_key(setup)];
        if (!f.measured) {
            std::printf("| %s | %s | failed: %s | | | | |\n", setup.machine.c_str(), setup.name.c_str(), f.failure.c_str());
            continue;
        }
        std::printf("| %s | %s | %.2f | %.2f | %.2f | %.2f | %.1f |\n", setup.machine.c_str(), setup.name.c_str(),
                    f.client_ms, f.server_ms, total(f), f.tool_ms, f.peak_rss_mib);
    }
    bool any_link = false;
    for (const Setup& setup : setups) any_link = any_link || setup.link;
    if (any_link) {
        std::printf("\nThrough a counting proxy to Xvfb -extension MIT-SHM (GKrellM: per %.0f s sensor update)\n\n",
                    kGkrellmSensorSeconds);
        std::printf("| machine | program | round trips / s | KiB / s | new readings / s | KiB / new reading | idle redraw: "
                    "drawing requests | requests | KiB up |\n|---|---|---|---|---|---|---|---|---|\n");
        for (const Setup& setup : setups) {
            if (!setup.link) continue;
            const Figures& f = results()[setup_key(setup)];
            if (!f.measured) {
                std::printf("| %s | %s | failed: %s | | | | | | |\n", setup.machine.c_str(), setup.name.c_str(),
                            f.failure.c_str());
                continue;
            }
            std::printf("| %s | %s | %.2f | %.2f | %.2f | %.2f |", setup.machine.c_str(), setup.name.c_str(),
                        f.round_trips, f.kib, f.passes, f.kib_per_reading);
            if (f.idle_drawing >= 0) {
                std::printf(" %.0f | %.0f | %.2f |\n", f.idle_drawing, f.idle_requests, f.idle_kib);
            } else {
                std::printf(" %s | | |\n", setup.program == Program::Calorix ? "not measured" : "");
            }
        }
    }
    if (any_link) {
        std::printf("\nRound trips over the window, by request:\n");
        for (const Setup& setup : setups) {
            const Figures& f = results()[setup_key(setup)];
            if (setup.link && f.measured) std::printf("- %s %s: %s\n", setup.machine.c_str(), setup.name.c_str(), f.replies.c_str());
        }
        std::printf("\nBytes up per new reading, by request (the largest):\n");
        for (const Setup& setup : setups) {
            const Figures& f = results()[setup_key(setup)];
            if (setup.link && f.measured) std::printf("- %s %s: %s\n", setup.machine.c_str(), setup.name.c_str(), f.sent.c_str());
        }
    }
    std::printf("\nRatios of total CPU (client + X server), in the same run\n\n| ratio | value |\n|---|---|\n");
    for (const Ratio& ratio : ratios()) {
        const Figures* over = find(ratio.machine, ratio.over, false);
        const Figures* under = find(ratio.machine, ratio.under, false);
        if (over != nullptr && under != nullptr && total(*under) > 0) {
            std::printf("| %s | %.2f |\n", ratio.name.c_str(), total(*over) / total(*under));
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Each program's figures as one benchmark's counters; the time is the window measured.
void BM_SteadyIdle(benchmark::State& state, const Setup& setup) {
    measure_all();
    const Figures& f = results()[setup_key(setup)];
    for (auto _ : state) state.SetIterationTime(f.measured ? f.seconds : 1.0);
    if (!f.measured) {
        state.SkipWithError(f.failure.empty() ? "not measured" : f.failure.c_str());
        return;
    }
    if (setup.link) {
        state.counters["round_trips_per_s"] = f.round_trips;
        state.counters["KiB_per_s"] = f.kib;
        state.counters["KiB_per_reading"] = f.kib_per_reading;
        if (f.idle_drawing >= 0) state.counters["idle_redraw_drawing"] = f.idle_drawing;
    } else {
        state.counters["client_ms_per_s"] = f.client_ms;
        state.counters["server_ms_per_s"] = f.server_ms;
        state.counters["total_ms_per_s"] = total(f);
        state.counters["peak_rss_MiB"] = f.peak_rss_mib;
    }
}

void BM_SteadyIdleRatio(benchmark::State& state, const Ratio& ratio) {
    measure_all();
    const Figures* over = find(ratio.machine, ratio.over, false);
    const Figures* under = find(ratio.machine, ratio.under, false);
    for (auto _ : state) state.SetIterationTime(1.0);
    if (over == nullptr || under == nullptr || total(*under) <= 0) {
        state.SkipWithError("one side not measured");
        return;
    }
    state.counters["ratio"] = total(*over) / total(*under);
}

bool take_flag(const char* arg, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
    value = arg + length + 1;
    return true;
}

}  // namespace

}  // namespace calorix

int main(int argc, char** argv) {
    using namespace calorix;
    Settings& s = settings();
    if (const char* v = std::getenv("CALORIX_STEADY_WAIT")) s.wait = std::atof(v);
    if (const char* v = std::getenv("CALORIX_STEADY_WINDOW")) s.window = std::atof(v);
    if (const char* v = std::getenv("CALORIX_STEADY_SET")) s.set = v;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string value;
        if (i > 0 && take_flag(argv[i], "--steady_wait", value)) {
            s.wait = std::atof(value.c_str());
        } else if (i > 0 && take_flag(argv[i], "--steady_window", value)) {
            s.window = std::atof(value.c_str());
        } else if (i > 0 && take_flag(argv[i], "--steady_set", value)) {
            s.set = value;
        } else {
            rest.push_back(argv[i]);
        }
    }
    s.window = std::max(2.0, s.window);
    s.wait = std::max(0.0, s.wait);
    const std::vector<Setup> setups = setups_of(s.set);
    if (setups.empty()) {
        std::fprintf(stderr, "unknown --steady_set=%s (peers, desktop or all)\n", s.set.c_str());
        return 2;
    }
    for (const Setup& setup : setups) {
        benchmark::RegisterBenchmark(("BM_SteadyIdle/" + setup_key(setup)).c_str(), BM_SteadyIdle, setup)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    for (const Ratio& ratio : ratios()) {
        bool both = false;
        for (const Setup& a : setups) {
            for (const Setup& b : setups) {
                both = both || (!a.link && !b.link && a.machine == ratio.machine && b.machine == ratio.machine &&
                                a.name == ratio.over && b.name == ratio.under);
            }
        }
        if (!both) continue;
        benchmark::RegisterBenchmark(("BM_SteadyIdleRatio/" + ratio.name).c_str(), BM_SteadyIdleRatio, ratio)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
