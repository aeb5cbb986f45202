// The built program left alone on a made-up machine, and what its idle frames cost: the link's
// traffic per frame as a counting proxy sees it, and the CPU the program and its X server use.
// Plain C++ (no test framework): the end-to-end test, the benchmarks and the remote-cost tool
// share it.
#pragma once

#include "tests/support/x_client.h"
#include "tests/support/x_proxy.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace calorix {

// Requests that mark one frame each on the window: the clear a frame drawn straight into the
// window starts with, or the one copy that shows a frame drawn off screen. Idle frames make
// nothing else of either kind there (a repair copies onto the window only after an exposure).
std::uint64_t frame_markers(const XTraffic& traffic, std::uint32_t window);

// Waits until nothing has crossed the link for `quiet_seconds`: the program is between frames.
// False when the deadline came first.
bool wait_for_quiet_link(const XProxy& proxy, double quiet_seconds, double timeout_seconds);

// Like wait_for_quiet_link; `last_change` gets the moment (monotonic seconds) anything last crossed.
bool wait_for_quiet_link_since(const XProxy& proxy, double quiet_seconds, double timeout_seconds, double& last_change);

// What crossed the link for one drawing: from the program's start to its first whole frame on the
// window, or from one action (a wheel step, a click) to the frame that answers it.
struct LinkStep {
    XTraffic traffic;
    double seconds = 0.0;   // from the start or the action to the last byte of the frame
    std::string failure;    // empty when measured
};

// From `start` (a snapshot and its moment) until the window got at least one frame and the link
// went quiet for `quiet_seconds`. A negative start_seconds counts from the first byte after `start`.
LinkStep measure_link_step(const XProxy& proxy, std::uint32_t window, const XTraffic& start, double start_seconds,
                           double quiet_seconds, double timeout_seconds);
// The PutImage and ShmPutImage bytes in `traffic`: the pixels the client sent.
std::uint64_t image_bytes_up(const XTraffic& traffic);

// What crossed the link during whole idle frames, from one quiet moment to another.
struct IdleFrames {
    std::uint64_t frames = 0;   // frame markers seen in between
    double seconds = 0.0;       // wall time from the first quiet moment to the last
    XTraffic traffic;
    std::string failure;        // why the measurement did not happen; empty when it did
};

// Skips `warm_up` frames, then counts at least `frames` more between two quiet moments. The
// quiet must be shorter than the gap between two frames (the interval less a frame's time).
IdleFrames measure_idle_frames(const XProxy& proxy, std::uint32_t window, int warm_up, int frames, double quiet_seconds,
                               double timeout_seconds);

// CPU time a process has used so far (every thread, user and system), in nanoseconds from the
// scheduler's own account; -1 when it cannot be read.
std::int64_t process_cpu_ns(pid_t pid);

// The CPU an idle program and its X server use over a stretch of time.
struct IdleCpu {
    double seconds = 0.0;
    std::int64_t client_ns = 0;
    std::int64_t server_ns = 0;
    std::string failure;   // empty when measured
};

// Waits until the client has used no CPU for `quiet_seconds` (its start-up is over and it waits
// for its next pass), then counts both processes' CPU over `seconds` of wall time.
IdleCpu measure_idle_cpu(pid_t client, pid_t server, double quiet_seconds, double seconds, double timeout_seconds);

// How the program is started: its arguments, the display it draws on, and the display where
// its window is looked for (the same server reached without the proxy, so looking costs the
// link nothing).
struct IdleLaunch {
    std::string binary;
    std::vector<std::string> args;
    std::string program_display;   // DISPLAY for the program
    Display* watch = nullptr;      // a direct connection to the same server
    std::string title;             // the window's title
    std::string sysfs_root;        // bind-mounted as /sys; empty: the machine's own
    double window_timeout = 30.0;
    std::string path;              // PATH for the program; empty: this one without any GPU tool
    std::vector<std::pair<std::string, std::string>> env;   // more variables set for the program
};

// Starts the program, by default without any GPU tool on PATH (a pass then draws its frame at
// once), always without the look's environment variables, and waits for its window to be
// viewable. 0 and `failure` set when it did not come up; `child` holds the process either way.
Window start_idle_program(ChildProcess& child, const IdleLaunch& launch, std::string& failure);

}  // namespace calorix
