// remote-cost BINARY [SECONDS]: what a built calorix costs a remote display when left alone, flat
// and under nord, as a table. The program runs on a made-up machine of 24 inputs at --interval 1,
// first through a counting proxy onto an Xvfb without MIT-SHM (a server as `ssh -X` gives it):
// round trips and bytes per idle frame and per second, and the replies by request; then on a
// local Xvfb with MIT-SHM: the CPU the program and the X server use per second. SECONDS (default
// 20) is how long each look is watched. Needs a private mount namespace (root or user
// namespaces) to give the program the made-up machine as its /sys.
#include "app/window.h"
#include "dashboard/window_geometry.h"
#include "tests/support/idle_run.h"
#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace calorix;

namespace {

// launch_for passes the same interval as the text "1", so the two must change together. main uses
// this number to turn SECONDS into frames and per-frame figures into per-second ones.
constexpr double kInterval = 1.0;
constexpr int kInputs = 24;
constexpr double kQuietBetweenFrames = 0.3;
// Start-up draws a few frames of its own (before the map, on the first exposure); these are skipped.
constexpr int kWarmUpFrames = 3;

// name labels the table rows; args go to the program after the interval option.
struct Look {
    const char* name;
    std::vector<std::string> args;
};

// An empty failure means the run worked; idle is to be read only then.
struct LinkFigures {
    IdleFrames idle;
    std::string failure;
};

// One Xvfb and a direct connection to it, which bypasses any proxy, so what the tool itself asks
// is not counted. A null watch covers both a server that did not start and one that refused the
// connection, so callers test nothing else.
struct Server {
    XvfbServer xvfb;
    Display* watch = nullptr;
    explicit Server(const std::vector<std::string>& args) {
        xvfb = start_xvfb({.extra = args});
        if (xvfb.pid > 0) watch = XOpenDisplay(xvfb.display_name.c_str());
    }
    ~Server() {
        // The connection closes first: Xlib treats a server that has gone away as a fatal I/O
        // error.
        if (watch != nullptr) XCloseDisplay(watch);
        stop_xvfb(xvfb);
    }
};

// display is what the program connects to and watch is the tool's own connection. Through a proxy
// the two take different routes to the same server.
IdleLaunch launch_for(const std::string& binary, const Look& look, const std::string& display, Display* watch,
                      const std::string& sysfs_root) {
    IdleLaunch launch;
    launch.binary = binary;
    // The interval's value must stay at index 1, where measure_steps replaces it.
    launch.args = {"--interval", "1"};
    launch.args.insert(launch.args.end(), look.args.begin(), look.args.end());
    launch.program_display = display;
    launch.watch = watch;
    launch.title = kWindowTitle;
    launch.sysfs_root = sysfs_root;
    return launch;
}

LinkFigures measure_link(const std::string& binary, const Look& look, const std::string& sysfs_root, int frames) {
    LinkFigures figures;
    Server server({"-extension", "MIT-SHM"});
    if (server.watch == nullptr) {
        figures.failure = "cannot start Xvfb";
        return figures;
    }
    XProxy proxy;
    if (!proxy.start(server.xvfb.display_name, figures.failure)) return figures;
    // Declared after the server and the proxy, so it is destroyed before them on each return path.
    ChildProcess child;
    const Window window =
        start_idle_program(child, launch_for(binary, look, proxy.display_name(), server.watch, sysfs_root), figures.failure);
    if (window == 0) return figures;
    // The last argument grows with the run: 20 frames give 20 * 1.0 * 3 + 30 = 90, three times the
    // expected length plus a fixed 30.
    figures.idle = measure_idle_frames(proxy, static_cast<std::uint32_t>(window), kWarmUpFrames, frames, kQuietBetweenFrames,
                                       frames * kInterval * 3 + 30.0);
    // Lifted out of idle so that main has one failure field to check, whichever stage failed.
    figures.failure = figures.idle.failure;
    return figures;
}

// No proxy stands between program and server here, so relaying adds nothing to the path being
// measured. Both processes are watched by pid over the same stretch.
IdleCpu measure_cpu(const std::string& binary, const Look& look, const std::string& sysfs_root, double seconds) {
    Server server({});
    IdleCpu cpu;
    if (server.watch == nullptr) {
        cpu.failure = "cannot start Xvfb";
        return cpu;
    }
    ChildProcess child;
    if (start_idle_program(child, launch_for(binary, look, server.xvfb.display_name, server.watch, sysfs_root),
                           cpu.failure) == 0) {
        return cpu;
    }
    return measure_idle_cpu(child.pid, server.xvfb.pid, kQuietBetweenFrames, seconds, 30.0);
}

// One way's delay of the link the first frame and the steps are timed on: a 30 ms round trip.
constexpr double kLinkDelay = 0.015;
// Passes this far apart leave room for a step between two of them.
constexpr const char* kStepInterval = "3";

// The first frame and the steps a user takes, each as the link carries it.
struct StepFigures {
    std::vector<std::pair<std::string, LinkStep>> steps;   // "first frame", "second frame", ...
    std::string failure;
};

// One run of the program goes through all the steps in order, and each step starts from the state
// the last one left. Removing or reordering an act therefore changes what the later clicks land
// on.
StepFigures measure_steps(const std::string& binary, const Look& look, const std::string& sysfs_root) {
    StepFigures figures;
    Server server({"-extension", "MIT-SHM"});
    if (server.watch == nullptr) {
        figures.failure = "cannot start Xvfb";
        return figures;
    }
    XProxy proxy;
    // Set before the proxy starts, so the program's very first exchange is delayed too.
    proxy.set_one_way_delay(kLinkDelay);
    if (!proxy.start(server.xvfb.display_name, figures.failure)) return figures;
    IdleLaunch launch = launch_for(binary, look, proxy.display_name(), server.watch, sysfs_root);
    launch.args[1] = kStepInterval;
    ChildProcess child;
    // Taken before the launch, so the first frame's seconds include process start-up and
    // connecting.
    const double started = monotonic_seconds();
    const Window window = start_idle_program(child, launch, figures.failure);
    if (window == 0) return figures;
    const auto id = static_cast<std::uint32_t>(window);
    // Measures from the traffic baseline `from` and files the result under name. A failed step is
    // still appended and the later ones still run, but only the first failure is kept.
    // from_seconds is -1.0 where no action marks the start.
    auto record = [&](const std::string& name, const XTraffic& from, double from_seconds) {
        LinkStep step = measure_link_step(proxy, id, from, from_seconds, kQuietBetweenFrames, 30.0);
        if (!step.failure.empty() && figures.failure.empty()) figures.failure = name + ": " + step.failure;
        figures.steps.emplace_back(name, step);
    };
    // A zero baseline counts all traffic since the program connected; the next call starts from a
    // fresh snapshot and so leaves start-up out.
    record("first frame", XTraffic{}, started);
    record("second frame", proxy.snapshot(), -1.0);
    WindowProbe probe;
    if (!make_window_probe(server.watch, window, probe)) {
        figures.failure = "cannot place the window";
        return figures;
    }
    // xdotool talks to Xvfb itself, not to the proxy, so its own requests are neither counted nor
    // delayed.
    const std::string display = server.xvfb.display_name;
    // Clicks at a point given relative to the window; the probe's origin turns it into screen
    // coordinates. Button 1 is the left button and 5 is one wheel notch down.
    auto act = [&](const std::string& name, int x, int y, int button, bool measured) {
        // Right after a pass's frame, so the next pass comes well after the step.
        record("", proxy.snapshot(), -1.0);
        // The wait was only for timing, so its entry is dropped.
        figures.steps.pop_back();
        // Baseline and clock are read after the wait and before xdotool starts, so the step's
        // seconds include the time xdotool takes to run.
        const XTraffic from = proxy.snapshot();
        const double at = monotonic_seconds();
        run_xdotool({"mousemove", std::to_string(probe.origin_x + x), std::to_string(probe.origin_y + y), "click",
                     std::to_string(button)},
                    display);
        record(name, from, at);
        // Even an unmeasured act goes through record, which waits for its effect before the next
        // act; only its row is thrown away.
        if (!measured) figures.steps.pop_back();
    };
    act("wheel step", kThresholdSliderBox.x + kThresholdSliderBox.width / 2,
        kThresholdSliderBox.y + kThresholdSliderBox.height / 2, 5, true);
    act("list opened", kLayoutComboBox.x + kLayoutComboBox.width / 2, kLayoutComboBox.y + kLayoutComboBox.height / 2,
        1, true);
    // Clicks the same box again before moving on to the picker, and then opens that; neither gets
    // a row.
    act("", kLayoutComboBox.x + kLayoutComboBox.width / 2, kLayoutComboBox.y + kLayoutComboBox.height / 2, 1, false);
    act("", kSensorPickerBox.x + kSensorPickerBox.width / 2, kSensorPickerBox.y + kSensorPickerBox.height / 2, 1,
        false);
    // Aims below the picker's box: a gap of 2, four whole rows, then half a row, which is the
    // middle of the fifth item.
    act("tick", kSensorPickerBox.x + kSensorPickerBox.width / 2,
        kSensorPickerBox.y + kSensorPickerBox.height + 2 + 4 * kPickerItemHeight + kPickerItemHeight / 2, 1, true);
    return figures;
}

// "GetGeometry 13, GetImage 12" per frame; fractions show when frames differed.
std::string replies_per_frame(const XTraffic& traffic, std::uint64_t frames) {
    std::string text;
    for (const auto& [name, count] : replies_by_request(traffic)) {
        char number[32];
        const double per_frame = static_cast<double>(count) / static_cast<double>(frames);
        // Over 2 frames, 26 replies print as "13" and 25 as "12.50". frames must not be zero, for
        // the remainder as much as for the division; main skips such a run.
        std::snprintf(number, sizeof number, count % frames == 0 ? "%.0f" : "%.2f", per_frame);
        text += (text.empty() ? "" : ", ") + name + " " + number;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

// Returns 2 for wrong usage, 1 when a look failed in some part, otherwise 0. A failed look gets a
// row of its own and the rest are still measured.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s BINARY [SECONDS] [idle|steps|all]\n", argv[0]);
        return 2;
    }
    const std::string parts = argc == 4 ? argv[3] : "all";
    const bool idle_part = parts == "idle" || parts == "all";
    const bool steps_part = parts == "steps" || parts == "all";
    const std::string binary = argv[1];
    // atof gives 0 for text that is not a number, which is then raised to 2 seconds.
    const double seconds = argc >= 3 ? std::max(2.0, std::atof(argv[2])) : 20.0;
    const int frames = std::max(2, static_cast<int>(seconds / kInterval));
    std::string why;
    std::string sysfs_root;
    // Lives until main returns, since each launch is given its root.
    SysfsFixture sys;
    if (can_use_mount_namespace(why)) {
        add_generated_hwmon_inputs(sys, kInputs);
        sysfs_root = sys.root();
    } else {
        std::fprintf(stderr, "note: the machine's own sensors are used, not %d made-up inputs: %s\n", kInputs,
                     why.c_str());
    }
    // Xlib's default handler ends the process on an X error; this one goes in before the first
    // display is opened.
    install_tolerant_x_error_handler();
    const std::vector<Look> looks = {{"flat", {}}, {"--theme nord", {"--theme", "nord"}}};

    int status = 0;
    if (idle_part) {
    std::printf("Idle through a counting proxy to Xvfb -extension MIT-SHM (%d inputs, --interval 1, %d frames)\n\n",
                kInputs, frames);
    std::printf("| look | round trips / s | KiB / s on the link | round trips / frame | KiB up / frame | KiB down / frame |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::vector<std::string> details;
    for (const Look& look : looks) {
        const LinkFigures f = measure_link(binary, look, sysfs_root, frames);
        // Zero frames counts as a failure too, because the figures below divide by it.
        if (!f.failure.empty() || f.idle.frames == 0) {
            std::printf("| %s | failed: %s | | | | |\n", look.name, f.failure.c_str());
            status = 1;
            continue;
        }
        const double n = static_cast<double>(f.idle.frames);
        const XTraffic& t = f.idle.traffic;
        // One idle frame a pass: a frame's figures times the passes a second.
        const double per_second = 1.0 / kInterval;
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f |\n", look.name, t.replies / n * per_second,
                    static_cast<double>(t.bytes_up + t.bytes_down) / 1024.0 / n * per_second, t.replies / n,
                    static_cast<double>(t.bytes_up) / 1024.0 / n, static_cast<double>(t.bytes_down) / 1024.0 / n);
        // Kept back until the table is finished, as a line in between would break it.
        details.push_back(std::string(look.name) + ": " + replies_per_frame(t, f.idle.frames) + " (over " +
                          std::to_string(f.idle.frames) + " frames)");
    }
    std::printf("\nReplies per idle frame, by request:\n");
    for (const std::string& line : details) std::printf("- %s\n", line.c_str());
    }
    if (steps_part) {

    std::printf("\nThe first frame and each step, through a proxy of a %.0f ms round trip to Xvfb -extension "
                "MIT-SHM (--interval %s)\n\n",
                2000.0 * kLinkDelay, kStepInterval);
    std::printf("| look | step | KiB up | of it images | KiB down | round trips | seconds |\n|---|---|---|---|---|---|---|\n");
    const std::vector<Look> step_looks = {
        {"flat", {}},
        {"--theme nord", {"--theme", "nord"}},
        {"flat, every sensor in the grid", {"--layout", "grid", "--sensors", "all"}},
        {"--theme nord, every sensor in the grid", {"--theme", "nord", "--layout", "grid", "--sensors", "all"}}};
    std::vector<std::string> first_replies;
    for (const Look& look : step_looks) {
        const StepFigures f = measure_steps(binary, look, sysfs_root);
        // Empty when the server, the proxy or the program did not start; otherwise the front entry
        // is the first frame.
        if (!f.steps.empty()) {
            first_replies.push_back(std::string(look.name) + ": " + describe_replies(f.steps.front().second.traffic));
        }
        for (const auto& [name, step] : f.steps) {
            const XTraffic& t = step.traffic;
            std::printf("| %s | %s | %.1f | %.1f | %.1f | %llu | %.3f |\n", look.name, name.c_str(),
                        static_cast<double>(t.bytes_up) / 1024.0, static_cast<double>(image_bytes_up(t)) / 1024.0,
                        static_cast<double>(t.bytes_down) / 1024.0, static_cast<unsigned long long>(t.replies),
                        step.seconds);
        }
        // Comes after the rows of the steps that were recorded, so a late failure does not hide
        // them.
        if (!f.failure.empty()) {
            std::printf("| %s | failed: %s | | | | | |\n", look.name, f.failure.c_str());
            status = 1;
        }
    }

    std::printf("\nReplies up to the first frame, by request:\n");
    for (const std::string& line : first_replies) std::printf("- %s\n", line.c_str());
    }
    // The CPU table belongs to the idle part but is printed last, after the steps.
    if (!idle_part) return status;
    std::printf("\nIdle CPU on a local Xvfb with MIT-SHM, %.0f s each (milliseconds of CPU per second)\n\n", seconds);
    std::printf("| look | calorix | X server | both | both, times flat |\n|---|---|---|---|---|\n");
    double flat_total = 0.0;
    for (const Look& look : looks) {
        const IdleCpu cpu = measure_cpu(binary, look, sysfs_root, seconds);
        if (!cpu.failure.empty()) {
            std::printf("| %s | failed: %s | | | |\n", look.name, cpu.failure.c_str());
            status = 1;
            continue;
        }
        // Nanoseconds to milliseconds, then per second watched: 50,000,000 ns over 20 s is 50 / 20
        // = 2.5.
        const double client = static_cast<double>(cpu.client_ns) / 1e6 / cpu.seconds;
        const double server = static_cast<double>(cpu.server_ns) / 1e6 / cpu.seconds;
        // Comparing addresses picks out the first look, so look must stay a reference and flat
        // must stay first. With flat at 10 and nord at 15, nord shows 1.50; if flat failed, the
        // total stays 0 and the column prints 0.00.
        if (&look == &looks.front()) flat_total = client + server;
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f |\n", look.name, client, server, client + server,
                    flat_total > 0.0 ? (client + server) / flat_total : 0.0);
    }
    return status;
}
