// One run of the built calorix for the reliability tests: a fixture tree as its /sys, a fake GPU
// tool first on PATH, its window found on an X server, the cards read off the screen, and the
// checks of a clean quit. Shared by faults_test.cpp, monkey_test.cpp and scale_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include "app/window.h"
#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace calorix {

// Its own namespace: the other end-to-end tests of this binary have helpers of their own.
namespace reliability {

// The card values are drawn in this colour at or above the threshold (80 at start).
inline constexpr unsigned long kAlertPixel = 0xE63C32;

// Whether fixtures can be bind-mounted as /sys; asked once per test binary.
inline bool mount_namespace_available(std::string& why) {
    static std::string reason;
    static const bool available = can_use_mount_namespace(reason);
    why = reason;
    return available;
}

#define SKIP_WITHOUT_MOUNT_NAMESPACE()                                          \
    do {                                                                        \
        std::string why_not;                                                    \
        if (!reliability::mount_namespace_available(why_not)) GTEST_SKIP() << why_not; \
    } while (0)

struct CalorixRun {
    ChildProcess child;
    Display* display = nullptr;   // the connection the window was found on
    Window window = 0;
    WindowProbe probe;
};

struct CalorixLaunch {
    std::string sysfs_root;             // bind-mounted as /sys; empty: the machine's own /sys
    const FakeGpuTool* gpu_tool = nullptr;   // first on PATH; none: no nvidia-smi reachable
    std::vector<std::string> args;      // calorix's arguments
    std::vector<std::pair<std::string, std::string>> env;
    Display* display = nullptr;         // where to look for the window; the test's Xvfb when null
    double window_timeout = 30.0;       // discovery of a big fixture under a sanitizer takes a while
    bool child_signal_ignored = false;  // started with SIGCHLD ignored and blocked (RunOptions)
    std::vector<int> ignored_signals;   // started with these ignored (RunOptions)
    // Runs first, with calorix's command line as its arguments, and ends by exec'ing them (a
    // wrapper that starts something of its own before `exec calorix`); empty: calorix itself.
    std::vector<std::string> launcher;
};

// Starts calorix and waits until its window is viewable.
inline ::testing::AssertionResult start_calorix(CalorixRun& run, const CalorixLaunch& launch) {
    run.display = launch.display != nullptr ? launch.display : test_display();
    if (run.display == nullptr) return ::testing::AssertionFailure() << "no connection to the X server";
    install_tolerant_x_error_handler();
    // A window of an earlier run that was killed goes away with its connection; wait for that so
    // the title finds this run's window.
    if (!wait_until([&] { return find_window_by_title(run.display, kWindowTitle, 0) == 0; }, 5.0)) {
        return ::testing::AssertionFailure() << "a calorix window of an earlier run is still there";
    }
    std::vector<std::string> argv = launch.launcher;
    argv.push_back(calorix_binary());
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    if (!launch.sysfs_root.empty()) argv = with_fixture_as_sys(launch.sysfs_root, argv);
    RunOptions options;
    options.set_env = launch.env;
    options.child_signal_ignored = launch.child_signal_ignored;
    options.ignored_signals = launch.ignored_signals;
    options.set_env.emplace_back("PATH", launch.gpu_tool != nullptr ? path_with_gpu_tool(*launch.gpu_tool)
                                                                    : path_without_gpu_tool());
    start_child(run.child, argv, options);
    if (run.child.pid <= 0) return ::testing::AssertionFailure() << "cannot start " << argv[0];
    run.window = wait_for_viewable_window(run.display, kWindowTitle, launch.window_timeout);
    if (run.window == 0) {
        return ::testing::AssertionFailure() << "no viewable calorix window; stderr: " << child_stderr(run.child);
    }
    if (!make_window_probe(run.display, run.window, run.probe)) {
        return ::testing::AssertionFailure() << "cannot place the window on the screen";
    }
    return ::testing::AssertionSuccess();
}

// Starts an X server of the run's own (so that killing it leaves the test binary's server alone)
// and calorix on it. The test's connection to that server is closed again once the window is
// there: it must not be the one to notice the server's end, and run.display is left null.
inline ::testing::AssertionResult start_calorix_on_own_server(CalorixRun& run, CalorixLaunch launch,
                                                              XvfbServer& server) {
    server = start_xvfb();
    if (server.pid <= 0) return ::testing::AssertionFailure() << "cannot start a second Xvfb";
    Display* display = XOpenDisplay(server.display_name.c_str());
    if (display == nullptr) return ::testing::AssertionFailure() << "cannot connect to " << server.display_name;
    launch.env.emplace_back("DISPLAY", server.display_name);
    launch.display = display;
    ::testing::AssertionResult started = start_calorix(run, launch);
    XCloseDisplay(display);
    run.display = nullptr;
    return started;
}

// CPU time the process has used so far, in clock ticks (user plus system); -1 when unreadable.
inline long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; the fields follow its closing one.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// Waits until the program has used no CPU for `quiet` seconds: its start-up frames are done and
// the server has had time to carry out what they asked for.
inline bool wait_until_idle(const CalorixRun& run, double quiet = 0.3, double timeout = 20.0) {
    long last = cpu_ticks(run.child.pid);
    double since = monotonic_seconds();
    return wait_until(
        [&] {
            long now = cpu_ticks(run.child.pid);
            if (now != last) {
                last = now;
                since = monotonic_seconds();
            }
            return monotonic_seconds() - since >= quiet;
        },
        timeout);
}

// Still running (not ended, not a zombie waiting to be reaped).
inline bool still_running(CalorixRun& run) { return !wait_child(run.child, 0.0); }

// q over the window: the keyboard goes to the window under the pointer (no window manager).
inline bool press_quit_key(CalorixRun& run) {
    return move_to(run.probe, 640, 40) && run_xdotool({"key", "q"}).status == 0;
}

// q ends the run with status 0, with nothing on standard error and, when `quiet_stdout`, nothing on
// standard output either.
inline void expect_clean_quit(CalorixRun& run, bool quiet_stdout = true, double timeout = 30.0) {
    ASSERT_TRUE(still_running(run)) << "calorix ended early, status " << run.child.result.status
                                    << ", stderr: " << run.child.result.err;
    ASSERT_TRUE(press_quit_key(run));
    ASSERT_TRUE(wait_child(run.child, timeout)) << "q did not end calorix; stderr: " << child_stderr(run.child);
    EXPECT_EQ(run.child.result.status, 0);
    EXPECT_EQ(run.child.result.err, "");
    if (quiet_stdout) {
        EXPECT_EQ(run.child.result.out, "");
    }
}

// Pixels of `colour` in the window rectangle (x, y, width, height) as the screen shows it now.
inline int count_colour(const WindowProbe& probe, int x, int y, int width, int height, unsigned long colour) {
    ScreenImage image = probe.grab(x, y, width, height);
    if (image.image == nullptr) return -1;
    int count = 0;
    for (int py = y; py < y + height; ++py) {
        for (int px = x; px < x + width; ++px) {
            if (probe.at(image, px, py) == colour) ++count;
        }
    }
    return count;
}

// Whether summary card `k` (0 to 3) shows its reading in the alert colour.
inline bool card_alert(const WindowProbe& probe, int k) {
    return count_colour(probe, kCardsLeft + kCardPitch * k + 8, 160, 180, 24, kAlertPixel) > 0;
}

// Waits until card `k` shows (or stops showing) the alert colour.
inline bool wait_card_alert(const WindowProbe& probe, int k, bool alert, double timeout = 10.0) {
    return wait_until([&] { return card_alert(probe, k) == alert; }, timeout);
}

// Whether the layout drop-down's list is open: its selected row, whichever of the three it is,
// is filled in the default style's highlight colour (no theme).
inline bool layout_list_open(const WindowProbe& probe) {
    return count_colour(probe, 46, 246, 170, 54, 0x787878) > 200;
}
// Where a click opens it: on its arrow button.
inline constexpr int kLayoutArrowX = kLayoutComboBox.x + kLayoutComboBox.width - 10;
inline constexpr int kLayoutArrowY = kLayoutComboBox.y + kLayoutComboBox.height / 2;

// Waits until the fake GPU tool has answered `more` further sampling queries: the loop samples on.
inline bool wait_sampling_runs(const FakeGpuTool& tool, std::size_t more, double timeout = 15.0) {
    auto sampling_runs = [&] {
        std::size_t n = 0;
        for (const std::string& call : gpu_tool_calls(tool)) n += call == "sampling";
        return n;
    };
    const std::size_t start = sampling_runs();
    return wait_until([&] { return sampling_runs() >= start + more; }, timeout);
}

}  // namespace reliability

}  // namespace calorix
