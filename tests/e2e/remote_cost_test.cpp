// What an idle calorix costs a remote display: the built program on a made-up machine of 24
// inputs, drawing through a counting proxy onto an Xvfb without MIT-SHM, as over `ssh -X`. An
// idle frame (nothing changed but the clock) must not wait for a single reply, flat or themed:
// every reply is a round trip of the link. A reply is what the protocol does, not a timing, so
// the count is exact. And what a themed window's first frame sends, by request kind, in bytes.
#include <gtest/gtest.h>

#include "app/window.h"
#include "tests/support/idle_run.h"
#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

#include <ostream>
#include <string>
#include <vector>

namespace calorix {

namespace {

struct RemoteLook {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const RemoteLook& look, std::ostream* os) { *os << look.name; }

class RemoteIdleFrame : public ::testing::TestWithParam<RemoteLook> {};

// Frames come once a second; a frame's requests follow each other far closer than this.
constexpr double kQuietBetweenFrames = 0.3;
// Start-up draws frames of its own (before the map, on the first exposure); they are skipped.
constexpr int kWarmUpFrames = 3;
constexpr int kIdleFrames = 4;

TEST_P(RemoteIdleFrame, WaitsForNoReply) {
    std::string why;
    if (!can_use_mount_namespace(why)) GTEST_SKIP() << why;

    XvfbServer server = start_xvfb({.extra = {"-extension", "MIT-SHM"}});
    ASSERT_GT(server.pid, 0) << "cannot start an Xvfb without MIT-SHM";
    struct StopServer {
        XvfbServer& s;
        ~StopServer() { stop_xvfb(s); }
    } stop_server{server};
    XProxy proxy;
    ASSERT_TRUE(proxy.start(server.display_name, why)) << why;
    Display* watch = XOpenDisplay(server.display_name.c_str());
    ASSERT_NE(watch, nullptr);
    struct CloseWatch {
        Display* d;
        ~CloseWatch() { XCloseDisplay(d); }
    } close_watch{watch};
    install_tolerant_x_error_handler();

    SysfsFixture sys;
    add_generated_hwmon_inputs(sys, 24);
    IdleLaunch launch;
    launch.binary = calorix_binary();
    launch.args = {"--interval", "1"};
    launch.args.insert(launch.args.end(), GetParam().args.begin(), GetParam().args.end());
    launch.program_display = proxy.display_name();
    launch.watch = watch;
    launch.title = kWindowTitle;
    launch.sysfs_root = sys.root();
    ChildProcess child;
    const Window window = start_idle_program(child, launch, why);
    ASSERT_NE(window, 0u) << why;

    const IdleFrames idle = measure_idle_frames(proxy, static_cast<std::uint32_t>(window), kWarmUpFrames, kIdleFrames,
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
    XvfbServer server = start_xvfb({.extra = {"-extension", "MIT-SHM"}});
    ASSERT_GT(server.pid, 0) << "cannot start an Xvfb without MIT-SHM";
    struct StopServer {
        XvfbServer& s;
        ~StopServer() { stop_xvfb(s); }
    } stop_server{server};
    XProxy proxy;
    ASSERT_TRUE(proxy.start(server.display_name, why)) << why;
    Display* watch = XOpenDisplay(server.display_name.c_str());
    ASSERT_NE(watch, nullptr);
    struct CloseWatch {
        Display* d;
        ~CloseWatch() { XCloseDisplay(d); }
    } close_watch{watch};
    install_tolerant_x_error_handler();

    SysfsFixture sys;
    add_generated_hwmon_inputs(sys, 24);
    IdleLaunch launch;
    launch.binary = calorix_binary();
    // Passes far apart: the first frame ends well before the second begins.
    launch.args = {"--interval", "10"};
    launch.args.insert(launch.args.end(), GetParam().args.begin(), GetParam().args.end());
    launch.program_display = proxy.display_name();
    launch.watch = watch;
    launch.title = kWindowTitle;
    launch.sysfs_root = sys.root();
    ChildProcess child;
    const double started = monotonic_seconds();
    const Window window = start_idle_program(child, launch, why);
    ASSERT_NE(window, 0u) << why;
    const LinkStep first =
        measure_link_step(proxy, static_cast<std::uint32_t>(window), XTraffic{}, started, kQuietBetweenFrames, 60.0);
    ASSERT_EQ(first.failure, "") << "stderr: " << child_stderr(child);
    const XTraffic& t = first.traffic;
    // The case happened: a themed frame of rounded surfaces, some of their pixels as images, and
    // the frame shown in the window.
    ASSERT_GT(t.of("PutImage").requests, 0u);
    ASSERT_GE(frame_markers(t, static_cast<std::uint32_t>(window)), 1u);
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
    XvfbServer server = start_xvfb({.extra = {"-extension", "MIT-SHM"}});
    ASSERT_GT(server.pid, 0) << "cannot start an Xvfb without MIT-SHM";
    struct StopServer {
        XvfbServer& s;
        ~StopServer() { stop_xvfb(s); }
    } stop_server{server};
    XProxy proxy;
    ASSERT_TRUE(proxy.start(server.display_name, why)) << why;
    Display* watch = XOpenDisplay(server.display_name.c_str());
    ASSERT_NE(watch, nullptr);
    struct CloseWatch {
        Display* d;
        ~CloseWatch() { XCloseDisplay(d); }
    } close_watch{watch};
    install_tolerant_x_error_handler();

    SysfsFixture sys;
    const GeneratedInputs inputs = add_generated_hwmon_inputs(sys, 24);
    IdleLaunch launch;
    launch.binary = calorix_binary();
    launch.args = {"--interval", "1", "--theme", "nord", "--layout", "grid", "--sensors", "all"};
    launch.program_display = proxy.display_name();
    launch.watch = watch;
    launch.title = kWindowTitle;
    launch.sysfs_root = sys.root();
    ChildProcess child;
    const Window window = start_idle_program(child, launch, why);
    ASSERT_NE(window, 0u) << why;
    const auto id = static_cast<std::uint32_t>(window);
    // The first frame and the pass after it, whatever they wait for.
    for (int warm_up = 0; warm_up < 2; ++warm_up) {
        const LinkStep step = measure_link_step(proxy, id, proxy.snapshot(), -1.0, kQuietBetweenFrames, 30.0);
        ASSERT_EQ(step.failure, "") << "stderr: " << child_stderr(child);
    }
    constexpr int kReadings = 3;
    XTraffic readings;
    for (int step = 1; step <= kReadings; ++step) {
        ASSERT_TRUE(write_generated_readings(inputs, step));
        // The frame of the next pass that read them (a pass may have begun before the write).
        LinkStep frame = measure_link_step(proxy, id, proxy.snapshot(), -1.0, kQuietBetweenFrames, 30.0);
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

INSTANTIATE_TEST_SUITE_P(
    Layouts, RemoteFirstFrame,
    ::testing::Values(FirstFrameBound{"nord", {"--theme", "nord"}, 128 * 1024, 350 * 1024, 2},
                      FirstFrameBound{"grid_nord", {"--theme", "nord", "--layout", "grid", "--sensors", "all"},
                                      128 * 1024, 500 * 1024, 2}),
    [](const ::testing::TestParamInfo<FirstFrameBound>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace calorix
