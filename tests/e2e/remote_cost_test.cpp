// What an idle calorix costs a remote display: the built program on a made-up machine of 24
// inputs, drawing through a counting proxy onto an Xvfb without MIT-SHM, as over `ssh -X`. An
// idle frame (nothing changed but the clock) must not wait for a single reply, flat or themed:
// every reply is a round trip of the link. A reply is what the protocol does, not a timing, so
// the count is exact.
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

INSTANTIATE_TEST_SUITE_P(Looks, RemoteIdleFrame,
                         ::testing::Values(RemoteLook{"flat", {}}, RemoteLook{"nord", {"--theme", "nord"}}),
                         [](const ::testing::TestParamInfo<RemoteLook>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace calorix
