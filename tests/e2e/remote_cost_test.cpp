// What an idle calorix costs a remote display: the built program on a made-up machine of 24
// inputs, drawing through a counting proxy onto an Xvfb without MIT-SHM, as over `ssh -X`. An
// idle frame (nothing changed but the clock) must not wait for a single reply, flat or themed:
// every reply is a round trip of the link. A reply is what the protocol does, not a timing, so
// the count is exact. And what a themed window's first frame sends, by request kind, in bytes.
#include <gtest/gtest.h>

#include "app/window.h"
#include "dashboard/window_geometry.h"
#include "tests/support/idle_run.h"
#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace calorix {

namespace {

// Frames come once a second; a frame's requests follow each other far closer than this.
constexpr double kQuietBetweenFrames = 0.3;

// calorix on a made-up machine of 24 inputs, drawing through the counting proxy onto an Xvfb
// without MIT-SHM, and a direct connection to the same server to find its window. Members end in
// the reverse order: the program first, the server last.
struct RemoteRun {
    struct Server {
        XvfbServer s;
        ~Server() {
            if (s.pid > 0) stop_xvfb(s);
        }
    } server;
    XProxy proxy;
    struct Watch {
        Display* d = nullptr;
        ~Watch() {
            if (d) XCloseDisplay(d);
        }
    } watch;
    SysfsFixture sys;
    GeneratedInputs inputs;
    ChildProcess child;
    double started = 0.0;   // just before the program was started
    std::uint32_t window = 0;
};

// Starts `run` with `args`; empty when its window is up, else why not.
std::string start_remote_run(RemoteRun& run, const std::vector<std::string>& args) {
    run.server.s = start_xvfb({.extra = {"-extension", "MIT-SHM"}});
    if (run.server.s.pid <= 0) return "cannot start an Xvfb without MIT-SHM";
    std::string why;
    if (!run.proxy.start(run.server.s.display_name, why)) return why;
    run.watch.d = XOpenDisplay(run.server.s.display_name.c_str());
    if (!run.watch.d) return "cannot open " + run.server.s.display_name;
    install_tolerant_x_error_handler();
    run.inputs = add_generated_hwmon_inputs(run.sys, 24);
    IdleLaunch launch;
    launch.binary = calorix_binary();
    launch.args = args;
    launch.program_display = run.proxy.display_name();
    launch.watch = run.watch.d;
    launch.title = kWindowTitle;
    launch.sysfs_root = run.sys.root();
    run.started = monotonic_seconds();
    run.window = static_cast<std::uint32_t>(start_idle_program(run.child, launch, why));
    return run.window != 0 ? std::string() : why;
}

// `base` followed by `more`.
std::vector<std::string> joined(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

struct RemoteLook {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const RemoteLook& look, std::ostream* os) { *os << look.name; }

class RemoteIdleFrame : public ::testing::TestWithParam<RemoteLook> {};

// Start-up draws frames of its own (before the map, on the first exposure); they are skipped.
constexpr int kWarmUpFrames = 3;
constexpr int kIdleFrames = 4;

TEST_P(RemoteIdleFrame, WaitsForNoReply) {
    std::string why;
    if (!can_use_mount_namespace(why)) GTEST_SKIP() << why;
    RemoteRun run;
    ASSERT_EQ(start_remote_run(run, joined({"--interval", "1"}, GetParam().args)), "");
    ChildProcess& child = run.child;

    const IdleFrames idle = measure_idle_frames(run.proxy, run.window, kWarmUpFrames, kIdleFrames,
                                                kQuietBetweenFrames, 60.0);
    ASSERT_EQ(idle.failure, "") << "stderr: " << child_stderr(child);
    // The case happened: whole frames were drawn through the proxy while it counted.
    ASSERT_GE(idle.frames, static_cast<std::uint64_t>(kIdleFrames));
    EXPECT_EQ(idle.traffic.replies, 0u)
        << idle.traffic.replies << " replies over " << idle.frames << " idle frames ("
        << static_cast<double>(idle.traffic.replies) / static_cast<double>(idle.frames)
        << " a frame): " << describe_replies(idle.traffic) << "; " << idle.traffic.bytes_up << " bytes up and "
        << idle.traffic.bytes_down << " down";
    EXPECT_EQ(idle.traffic.errors, 0u);
    EXPECT_FALSE(wait_child(child, 0.0)) << "calorix ended: " << child_stderr(child);
}

// Every sensor in the grid too: each cell's drop-down lies by a graph that moves with every
// reading, and blends over what the frame itself drew there instead of reading it back.
INSTANTIATE_TEST_SUITE_P(Looks, RemoteIdleFrame,
                         ::testing::Values(RemoteLook{"flat", {}}, RemoteLook{"nord", {"--theme", "nord"}},
                                           RemoteLook{"grid_flat", {"--layout", "grid", "--sensors", "all"}},
                                           RemoteLook{"grid_nord", {"--theme", "nord", "--layout", "grid", "--sensors", "all"}}),
                         [](const ::testing::TestParamInfo<RemoteLook>& info) { return std::string(info.param.name); });

// What a themed window's first frame puts up on a link without MIT-SHM, from the program's start
// to the end of that frame: its rounded surfaces' insides go as fills, only the blended corners
// and edges as images, a surface with the same pixels as one already sent is copied on the
// server, and hardly anything is read back (a grid's drop-downs end beside its separators). The
// whole window as one image would be 3.4 MiB; the bounds are what a user on a slow link can wait
// for.
struct FirstFrameBound {
    const char* name;
    std::vector<std::string> args;
    std::uint64_t max_image_bytes;   // PutImage requests, headers and pixels
    std::uint64_t max_bytes_up;      // everything the program sent, its connection setup included
    // GetImage replies: places under a surface that hold text or lines the frame drew itself; two,
    // where a control's raised part lies over its own outline or marks (the sensor picker's arrow
    // cell over its box's outline), not one a drop-down.
    std::uint64_t max_read_backs;
};

void PrintTo(const FirstFrameBound& bound, std::ostream* os) { *os << bound.name; }

class RemoteFirstFrame : public ::testing::TestWithParam<FirstFrameBound> {};

TEST_P(RemoteFirstFrame, SendsItsSurfacesOnceAndOnlyWhatTheServerCannotMake) {
    std::string why;
    if (!can_use_mount_namespace(why)) GTEST_SKIP() << why;
    RemoteRun run;
    // Passes far apart: the first frame ends well before the second begins.
    ASSERT_EQ(start_remote_run(run, joined({"--interval", "10"}, GetParam().args)), "");
    ChildProcess& child = run.child;
    const LinkStep first =
        measure_link_step(run.proxy, run.window, XTraffic{}, run.started, kQuietBetweenFrames, 60.0);
    ASSERT_EQ(first.failure, "") << "stderr: " << child_stderr(child);
    const XTraffic& t = first.traffic;
    // The case happened: a themed frame of rounded surfaces, some of their pixels as images, and
    // the frame shown in the window.
    ASSERT_GT(t.of("PutImage").requests, 0u);
    ASSERT_GE(frame_markers(t, run.window), 1u);
    EXPECT_EQ(t.of("ShmPutImage").requests, 0u) << "the server has no MIT-SHM";
    EXPECT_LE(t.of("PutImage").request_bytes, GetParam().max_image_bytes)
        << t.of("PutImage").requests << " images; " << t.bytes_up << " bytes up in all";
    EXPECT_LE(t.bytes_up, GetParam().max_bytes_up) << "images " << t.of("PutImage").request_bytes << " bytes, fills "
                                                    << t.of("PolyFillRectangle").request_bytes << " bytes";
    EXPECT_LE(t.replies_to("GetImage"), GetParam().max_read_backs) << describe_replies(t);
    EXPECT_EQ(t.errors, 0u);
}

// Every sensor in the grid under a theme, with new readings every pass as on a real machine: each
// cell's drop-down lies beside a graph that moves with every reading, and a frame still waits for
// no reply (the drop-down's shadow blends only over what the frame itself drew).
TEST(RemoteGridFrame, ANewReadingWaitsForNoReply) {
    std::string why;
    if (!can_use_mount_namespace(why)) GTEST_SKIP() << why;
    RemoteRun run;
    ASSERT_EQ(start_remote_run(run, {"--interval", "1", "--theme", "nord", "--layout", "grid", "--sensors", "all"}),
              "");
    ChildProcess& child = run.child;
    // The first frame and the pass after it, whatever they wait for.
    for (int warm_up = 0; warm_up < 2; ++warm_up) {
        const LinkStep step = measure_link_step(run.proxy, run.window, run.proxy.snapshot(), -1.0, kQuietBetweenFrames, 30.0);
        ASSERT_EQ(step.failure, "") << "stderr: " << child_stderr(child);
    }
    constexpr int kReadings = 3;
    XTraffic readings;
    for (int step = 1; step <= kReadings; ++step) {
        ASSERT_TRUE(write_generated_readings(run.inputs, step));
        // The frame of the next pass that read them (a pass may have begun before the write).
        LinkStep frame = measure_link_step(run.proxy, run.window, run.proxy.snapshot(), -1.0, kQuietBetweenFrames, 30.0);
        ASSERT_EQ(frame.failure, "") << "stderr: " << child_stderr(child);
        for (const auto& [name, tally] : frame.traffic.by_request) {
            RequestTally& sum = readings.by_request[name];
            sum.requests += tally.requests;
            sum.replies += tally.replies;
        }
        readings.replies += frame.traffic.replies;
        readings.bytes_up += frame.traffic.bytes_up;
    }
    // The case happened: the frames drew the graphs anew (their lines) and rounded surfaces (kept
    // results copied), through the proxy.
    ASSERT_GT(readings.of("PolySegment").requests + readings.of("PolyLine").requests, 0u);
    ASSERT_GT(readings.of("CopyArea").requests, static_cast<std::uint64_t>(kReadings));
    EXPECT_EQ(readings.replies, 0u) << readings.replies << " replies over " << kReadings
                                    << " frames of new readings: " << describe_replies(readings) << "; "
                                    << readings.bytes_up << " bytes up";
    EXPECT_FALSE(wait_child(child, 0.0)) << "calorix ended: " << child_stderr(child);
}

// Xlib widens the server's 16-bit sequence numbers by the last reply it read, so a program that
// waits for no reply makes Xlib ask for one itself every 61,000 requests or so (a themed grid of
// new readings every second: every minute or two). Landing inside a frame, the request Xlib slips
// in leaves the frame's record knowing nothing, and every drop-down after it would be read back,
// a round trip each. Readings four times a second take the program well past that point.
TEST(RemoteGridFrame, ReadingsPastXlibsSequenceLimitReadNothingBack) {
    std::string why;
    if (!can_use_mount_namespace(why)) GTEST_SKIP() << why;
    RemoteRun run;
    ASSERT_EQ(start_remote_run(run, {"--interval", "0.25", "--theme", "nord", "--layout", "grid", "--sensors", "all"}),
              "");
    // The first frames, whatever they wait for; passes come every 0.25 s, each in far less.
    constexpr double kQuietBetweenQuickFrames = 0.1;
    LinkStep first = measure_link_step(run.proxy, run.window, XTraffic{}, run.started, kQuietBetweenQuickFrames, 60.0);
    ASSERT_EQ(first.failure, "") << "stderr: " << child_stderr(run.child);
    const XTraffic from = run.proxy.snapshot();
    // Past the point twice over, from the last reply of the start.
    constexpr std::uint64_t kRequests = 2 * 65536;
    const double deadline = monotonic_seconds() + 600.0;
    int step = 1;
    while (run.proxy.snapshot().requests - from.requests < kRequests) {
        ASSERT_LT(monotonic_seconds(), deadline) << run.proxy.snapshot().requests - from.requests << " requests";
        ASSERT_FALSE(wait_child(run.child, 0.0)) << "calorix ended: " << child_stderr(run.child);
        const std::uint64_t before = run.proxy.snapshot().requests;
        ASSERT_TRUE(write_generated_readings(run.inputs, step++));
        // Until a pass drew them.
        while (run.proxy.snapshot().requests == before && monotonic_seconds() < deadline) usleep(20000);
    }
    const XTraffic spent = run.proxy.snapshot();
    auto replies_since = [&](const char* request) { return spent.replies_to(request) - from.replies_to(request); };
    // The case happened: Xlib asked for a reply of its own (GetInputFocus) on the way.
    ASSERT_GE(replies_since("GetInputFocus"), 1u);
    EXPECT_EQ(replies_since("GetImage"), 0u) << describe_replies(spent);
    EXPECT_LE(spent.replies - from.replies, 2 * kRequests / 40000) << describe_replies(spent);
}

// What a tick in the sensor picker puts up: the list opened, then its fifth sensor ticked, which
// shows a fourth graph and lays the stacked graphs out anew. Empty failure when measured.
LinkStep measure_tick(const std::vector<std::string>& look) {
    LinkStep tick;
    RemoteRun run;
    tick.failure = start_remote_run(run, joined({"--interval", "3"}, look));
    if (!tick.failure.empty()) return tick;
    WindowProbe probe;
    if (!make_window_probe(run.watch.d, run.window, probe)) {
        tick.failure = "cannot place the window";
        return tick;
    }
    // A click right after a pass's frame, so the next pass comes well after it; the frame it
    // brings, measured.
    auto click = [&](int x, int y) {
        LinkStep pass = measure_link_step(run.proxy, run.window, run.proxy.snapshot(), -1.0, kQuietBetweenFrames, 30.0);
        if (!pass.failure.empty()) return pass;
        const XTraffic from = run.proxy.snapshot();
        const double at = monotonic_seconds();
        run_xdotool({"mousemove", std::to_string(probe.origin_x + x), std::to_string(probe.origin_y + y), "click", "1"},
                    run.server.s.display_name);
        return measure_link_step(run.proxy, run.window, from, at, kQuietBetweenFrames, 30.0);
    };
    const int x = kSensorPickerBox.x + kSensorPickerBox.width / 2;
    const LinkStep opened = click(x, kSensorPickerBox.y + kSensorPickerBox.height / 2);
    if (!opened.failure.empty()) return opened;
    tick = click(x, kSensorPickerBox.y + kSensorPickerBox.height + 2 + 4 * kPickerItemHeight + kPickerItemHeight / 2);
    if (tick.failure.empty() && !wait_child(run.child, 0.0)) return tick;
    if (tick.failure.empty()) tick.failure = "calorix ended";
    tick.failure += "; stderr: " + child_stderr(run.child);
    return tick;
}

// A tick costs a themed window at most twice what it costs the flat look (4 KiB allowed): the
// drop-downs of the graphs laid out anew land on other rows of their panel's gradient, and each
// is made from one like it already on the server, only where their pixels differ sent.
TEST(RemoteTick, SendsAtMostTwiceTheFlatLooksBytes) {
    std::string why;
    if (!can_use_mount_namespace(why)) GTEST_SKIP() << why;
    const LinkStep flat = measure_tick({});
    ASSERT_EQ(flat.failure, "");
    const LinkStep nord = measure_tick({"--theme", "nord"});
    ASSERT_EQ(nord.failure, "");
    // The case happened: the tick drew a frame with a fourth graph, and under the theme made new
    // surfaces (their blended corners as images).
    ASSERT_GT(flat.traffic.requests_of("PolySegment"), 0u);
    ASSERT_GT(nord.traffic.of("PutImage").requests, 0u);
    EXPECT_LE(nord.traffic.bytes_up, std::max<std::uint64_t>(2 * flat.traffic.bytes_up, 4096))
        << "flat " << flat.traffic.bytes_up << " bytes; nord images " << nord.traffic.of("PutImage").request_bytes
        << " bytes, fills " << nord.traffic.of("PolyFillRectangle").request_bytes << ", copies "
        << nord.traffic.of("CopyArea").request_bytes;
    EXPECT_LE(nord.traffic.replies, flat.traffic.replies) << describe_replies(nord.traffic);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RemoteFirstFrame,
    ::testing::Values(FirstFrameBound{"nord", {"--theme", "nord"}, 128 * 1024, 350 * 1024, 2},
                      FirstFrameBound{"grid_nord", {"--theme", "nord", "--layout", "grid", "--sensors", "all"},
                                      128 * 1024, 500 * 1024, 2}),
    [](const ::testing::TestParamInfo<FirstFrameBound>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace calorix
