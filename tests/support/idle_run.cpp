/*
 * Measures what a running program costs while it draws or idles, from differences between counters
 * read at two moments. The link measurements poll proxy snapshots, wait until enough frames have
 * appeared on the window, then wait for the link to fall quiet so that no frame is cut in half.
 * The CPU measurement does the same with the scheduler's per-thread times from /proc. A launcher
 * starts the program and returns the window that the frame counts need. Failures come back as text
 * in the result or an out parameter, so callers must look at that text before using the numbers.
 */
#include "tests/support/idle_run.h"

#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"

#include <dirent.h>
#include <fstream>
#include <time.h>

namespace calorix {

// The counts are totals for whatever span the traffic covers, so callers here pass the difference
// of two snapshots. A frame that made both a clear and a copy on the window would count twice.
std::uint64_t frame_markers(const XTraffic& traffic, std::uint32_t window) {
    return traffic.requests_to("ClearArea", window) + traffic.requests_to("CopyArea", window);
}

namespace {

// Sets the polling step to 10 ms. A signal can end the sleep early, which only makes the caller's
// next look come sooner.
void pause_briefly() {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
}

// A viewable top-level window titled `title`. A program may name an unmapped window of its own
// (a group leader) the same, so each one is looked at, not only the first.
Window viewable_window_titled(Display* display, const std::string& title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists the direct children of the root window only. Zero means the query failed and is
    // reported like no match, so a caller that polls simply tries again.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
        XWindowAttributes attributes{};
        // The title is compared first, so the further request to the server is made only for
        // windows whose name matches.
        if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            found = children[i];
        }
        XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

bool wait_for_quiet_link(const XProxy& proxy, double quiet_seconds, double timeout_seconds) {
    double last_change = 0.0;
    return wait_for_quiet_link_since(proxy, quiet_seconds, timeout_seconds, last_change);
}

// Compares the byte totals of both directions every 10 ms and restarts the quiet period at each
// change. Quiet is counted from the call at the earliest, so success takes at least quiet_seconds
// even on a silent link. With 0.2 s of quiet and a last change seen at 5.00, it returns at about
// 5.20 and sets last_change to 5.00. On a timeout last_change is left untouched.
bool wait_for_quiet_link_since(const XProxy& proxy, double quiet_seconds, double timeout_seconds, double& last_change) {
    const double deadline = monotonic_seconds() + timeout_seconds;
    XTraffic last = proxy.snapshot();
    double since = monotonic_seconds();
    while (monotonic_seconds() < deadline) {
        pause_briefly();
        XTraffic now = proxy.snapshot();
        if (now.bytes_up != last.bytes_up || now.bytes_down != last.bytes_down) {
            last = std::move(now);
            since = monotonic_seconds();
        } else if (monotonic_seconds() - since >= quiet_seconds) {
            last_change = since;
            return true;
        }
    }
    return false;
}

LinkStep measure_link_step(const XProxy& proxy, std::uint32_t window, const XTraffic& start, double start_seconds,
                           double quiet_seconds, double timeout_seconds) {
    LinkStep step;
    const double deadline = monotonic_seconds() + timeout_seconds;
    if (start_seconds < 0.0) {
        // From the first byte that crosses: a frame the program starts by itself.
        if (!wait_until([&] { return proxy.snapshot().bytes_up != start.bytes_up; }, timeout_seconds)) {
            step.failure = "nothing crossed the link";
            return step;
        }
        // The start is the moment the poll noticed the first bytes, so it lies slightly after they
        // crossed.
        start_seconds = monotonic_seconds();
    }
    // Counting from the caller's snapshot means a frame drawn before this call but after the
    // snapshot is still seen.
    if (!wait_until([&] { return frame_markers(traffic_between(start, proxy.snapshot()), window) >= 1; },
                    timeout_seconds)) {
        step.failure = "no frame reached the window";
        return step;
    }
    double last_change = 0.0;
    if (!wait_for_quiet_link_since(proxy, quiet_seconds, deadline - monotonic_seconds(), last_change)) {
        step.failure = "the link never went quiet after the frame";
        return step;
    }
    step.traffic = traffic_between(start, proxy.snapshot());
    // Ends at the last change, not now, so the quiet wait is not charged to the step. Starting at
    // 10.0 with the last byte at 10.3 and 0.5 s of quiet, the wait ends near 10.8 but the step
    // took 0.3 s.
    step.seconds = last_change - start_seconds;
    return step;
}

std::uint64_t image_bytes_up(const XTraffic& traffic) {
    return traffic.of("PutImage").request_bytes + traffic.of("ShmPutImage").request_bytes;
}

IdleFrames measure_idle_frames(const XProxy& proxy, std::uint32_t window, int warm_up, int frames, double quiet_seconds,
                               double timeout_seconds) {
    IdleFrames result;
    const double deadline = monotonic_seconds() + timeout_seconds;
    // The four waits below share one deadline, so time spent warming up is taken from what the
    // later waits may use.
    auto left = [&] { return deadline - monotonic_seconds(); };
    auto wait_for_frames = [&](const XTraffic& from, int count) {
        return wait_until(
            [&] { return frame_markers(traffic_between(from, proxy.snapshot()), window) >= static_cast<std::uint64_t>(count); },
            left());
    };
    const XTraffic start = proxy.snapshot();
    if (!wait_for_frames(start, warm_up)) {
        result.failure = "fewer than " + std::to_string(warm_up) + " frames drawn to warm up";
        return result;
    }
    // The baseline snapshot must fall between two frames. Taken in the middle of one, it would
    // count that frame's remaining bytes without its marker.
    if (!wait_for_quiet_link(proxy, quiet_seconds, left())) {
        result.failure = "the link never went quiet between frames";
        return result;
    }
    const XTraffic first = proxy.snapshot();
    const double first_seconds = monotonic_seconds();
    if (!wait_for_frames(first, frames)) {
        result.failure = "fewer than " + std::to_string(frames) + " idle frames drawn in time";
        return result;
    }
    if (!wait_for_quiet_link(proxy, quiet_seconds, left())) {
        result.failure = "the link never went quiet after the idle frames";
        return result;
    }
    result.traffic = traffic_between(first, proxy.snapshot());
    result.seconds = monotonic_seconds() - first_seconds;
    // More frames than asked for may have been drawn by the time the link is quiet, so a cost per
    // frame must be divided by this count and not by the argument.
    result.frames = frame_markers(result.traffic, window);
    return result;
}

// Adds up the run time of each thread listed under the process. A thread that ends between the
// listing and the read is skipped, and the total is -1 only if no thread could be read, which
// keeps a true 0 apart from a failure.
std::int64_t process_cpu_ns(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    std::int64_t total = 0;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // The first field is the time the thread has run, in nanoseconds.
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        std::int64_t ran = 0;
        if (stat >> ran) {
            total += ran;
            any = true;
        }
    }
    closedir(dir);
    return any ? total : -1;
}

IdleCpu measure_idle_cpu(pid_t client, pid_t server, double quiet_seconds, double seconds, double timeout_seconds) {
    IdleCpu result;
    std::int64_t last = process_cpu_ns(client);
    double since = monotonic_seconds();
    // An unreadable client yields -1 each time, which looks like no change and passes this wait.
    // The check for negative times after the measurement is what reports it.
    const bool settled = wait_until(
        [&] {
            const std::int64_t now = process_cpu_ns(client);
            if (now != last) {
                last = now;
                since = monotonic_seconds();
            }
            return monotonic_seconds() - since >= quiet_seconds;
        },
        timeout_seconds);
    if (!settled) {
        result.failure = "the program never went quiet";
        return result;
    }
    const std::int64_t client_start = process_cpu_ns(client);
    const std::int64_t server_start = process_cpu_ns(server);
    const double start = monotonic_seconds();
    // The stretch measured is wall time, the program left to itself.
    const double end = start + seconds;
    // A signal can cut the sleep short, so the time left is worked out again until the end is
    // reached.
    while (monotonic_seconds() < end) {
        const double left = end - monotonic_seconds();
        // Splits the seconds into the whole and fractional parts timespec wants: 2.25 becomes 2 s
        // and 250000000 ns.
        timespec pause{static_cast<time_t>(left), static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
        nanosleep(&pause, nullptr);
    }
    const std::int64_t client_end = process_cpu_ns(client);
    const std::int64_t server_end = process_cpu_ns(server);
    result.seconds = monotonic_seconds() - start;
    // Must come before the subtractions, because a -1 on either side would give a plausible but
    // meaningless difference.
    if (client_start < 0 || server_start < 0 || client_end < 0 || server_end < 0) {
        result.failure = "cannot read the processes' CPU times";
        return result;
    }
    result.client_ns = client_end - client_start;
    result.server_ns = server_end - server_start;
    return result;
}

Window start_idle_program(ChildProcess& child, const IdleLaunch& launch, std::string& failure) {
    if (launch.watch == nullptr) {
        failure = "no connection to watch the window on";
        return 0;
    }
    std::vector<std::string> argv = {launch.binary};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    if (!launch.sysfs_root.empty()) argv = with_fixture_as_sys(launch.sysfs_root, argv);
    RunOptions options;
    options.set_env = {{"DISPLAY", launch.program_display},
                       {"PATH", launch.path.empty() ? path_without_gpu_tool() : launch.path}};
    // Appended after DISPLAY and PATH, so where the pairs are set in order, as exec_with_options
    // does, a caller's own value for either wins.
    options.set_env.insert(options.set_env.end(), launch.env.begin(), launch.env.end());
    options.unset_env = {"QUORVEL_THEME", "QUORVEL_ROUNDED", "QUORVEL_RENDER_MODE", "QUORVEL_NO_CACHE"};
    start_child(child, argv, options);
    if (child.pid <= 0) {
        failure = "cannot start " + launch.binary;
        return 0;
    }
    Window window = 0;
    // The lambda stores each result in window, so after a timeout it is still 0 and the failure
    // text is built from that.
    wait_until([&] { return (window = viewable_window_titled(launch.watch, launch.title)) != 0; }, launch.window_timeout);
    if (window == 0) failure = "no viewable window titled '" + launch.title + "'; stderr: " + child_stderr(child);
    return window;
}

}  // namespace calorix
