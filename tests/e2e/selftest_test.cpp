// `calorix --selftest` on made-up machines: a fixture tree bind-mounted as /sys in a private
// mount namespace and a fake nvidia-smi first on PATH. The whole report and the exit status are
// compared; the run has no X display, since the self-test must not need one.
#include <gtest/gtest.h>

#include "tests/support/run_binary.h"
#include "tests/support/sysfs_fixture.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calorix {

namespace {

// Asked once per binary: making the namespace costs a process or two.
bool namespaces_usable(std::string& why) {
    static std::string reason;
    static const bool usable = can_use_mount_namespace(reason);
    why = reason;
    return usable;
}

struct SelftestCase {
    const char* what;
    std::function<void(SysfsFixture&)> build;   // fills the fixture tree
    std::optional<GpuToolCase> tool;            // none: no nvidia-smi on PATH
    std::vector<std::string> args;              // after the program name
    std::string out;
    int status;
};

void desktop_machine(SysfsFixture& sys) {
    add_hwmon_chip(sys, {"hwmon0", "k10temp\n", {{"temp1_input", "52100\n", "Tctl\n"}}});
    add_hwmon_chip(sys, {"hwmon1", "nct6798\n", {{"temp1_input", "33000\n", "SYSTIN\n"}, {"temp2_input", "abc\n"}}});
    add_hwmon_chip(sys, {"hwmon2", "nvme\n", {{"temp1_input", "38500\n", "Composite\n"}}});
    add_hwmon_chip(sys, {"hwmon10", "gigabyte_wmi\n", {{"temp1_input", "35000\n"}}});
    add_thermal_zone(sys, "thermal_zone0", "acpitz\n", "27800\n");
    add_thermal_zone(sys, "thermal_zone1", "x86_pkg_temp\n", "55000\n");
}

const std::string kDesktopSensors =
    "[GPU] Example GPU 1 45.0C nvidia-smi\n"
    "[CPU] k10temp Tctl 52.1C /sys/class/hwmon/hwmon0/temp1_input\n"
    "[Motherboard] gigabyte_wmi temp1 35.0C /sys/class/hwmon/hwmon10/temp1_input\n"
    "[Motherboard] nct6798 SYSTIN 33.0C /sys/class/hwmon/hwmon1/temp1_input\n"
    "[Other] nvme Composite 38.5C /sys/class/hwmon/hwmon2/temp1_input\n"
    "[Other] x86_pkg_temp 55.0C /sys/class/thermal/thermal_zone1/temp\n";

const SelftestCase kCases[] = {
    {"a desktop with one GPU", desktop_machine, GpuToolCase::OneGpu, {"--selftest"},
     "sensors=6 interval=1.00 graph=2 layout=stacked\n" + kDesktopSensors +
         "categories gpu=1 cpu=1 motherboard=1\n",
     0},
    {"settings in the first line", desktop_machine, GpuToolCase::OneGpu,
     {"--interval", "0.1", "--graph=bars", "--layout", "GRID", "--selftest"},
     "sensors=6 interval=0.25 graph=1 layout=grid\n" + kDesktopSensors + "categories gpu=1 cpu=1 motherboard=1\n",
     0},
    {"a gigabyte-named GPU sorts before the others", [](SysfsFixture&) {}, GpuToolCase::GigabyteFirst,
     {"--selftest"},
     "sensors=2 interval=1.00 graph=2 layout=stacked\n"
     "[GPU] gigabyte Example GPU 2 52.0C nvidia-smi\n"
     "[GPU] Example GPU 1 45.0C nvidia-smi\n"
     "categories gpu=1 cpu=0 motherboard=0\n",
     0},
    {"only a thermal zone, the tool fails", [](SysfsFixture& sys) {
         add_thermal_zone(sys, "thermal_zone0", "", "41000\n");
     },
     GpuToolCase::FailsSilently, {"--selftest"},
     "sensors=1 interval=1.00 graph=2 layout=stacked\n"
     "[Other] thermal_zone0 41.0C /sys/class/thermal/thermal_zone0/temp\n"
     "categories gpu=0 cpu=0 motherboard=0\n",
     0},
    {"an empty machine", [](SysfsFixture&) {}, std::nullopt, {"--selftest"},
     "sensors=0 interval=1.00 graph=2 layout=stacked\ncategories gpu=0 cpu=0 motherboard=0\n", 1},
};

TEST(Selftest, ReportAndStatusOfMadeUpMachines) {
    std::string why;
    if (!namespaces_usable(why)) GTEST_SKIP() << why;
    for (const SelftestCase& c : kCases) {
        SysfsFixture sys;
        ASSERT_FALSE(sys.root().empty());
        c.build(sys);
        std::unique_ptr<FakeGpuTool> tool;
        if (c.tool) tool = std::make_unique<FakeGpuTool>(gpu_tool_answers(*c.tool));
        RunOptions options;
        options.set_env = {{"PATH", tool ? path_with_gpu_tool(*tool) : path_without_gpu_tool()}};
        options.unset_env = {"DISPLAY"};
        std::vector<std::string> argv = {calorix_binary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult run = run_program(with_fixture_as_sys(sys.root(), argv), options);
        EXPECT_FALSE(run.timed_out) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
        // Unreadable inputs, a skipped zone and a failing tool are all silent.
        EXPECT_EQ(run.err, "") << c.what;
        if (tool) {
            EXPECT_EQ(gpu_tool_calls(*tool), std::vector<std::string>{"discovery"}) << c.what;
        }
    }
}

}  // namespace

// A tool without persistence mode sets the GPU up for every run and may take seconds to answer;
// discovery waits for it, so its GPU is found as from a quick one.
TEST(Selftest, ASlowGpuToolIsWaitedForAtDiscovery) {
    std::string why;
    if (!namespaces_usable(why)) GTEST_SKIP() << why;
    SysfsFixture sys;
    ASSERT_FALSE(sys.root().empty());
    desktop_machine(sys);
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.discovery_seconds = 2.5;
    FakeGpuTool tool(answers);
    RunOptions options;
    options.set_env = {{"PATH", path_with_gpu_tool(tool)}};
    options.unset_env = {"DISPLAY"};
    const RunResult run = run_program(with_fixture_as_sys(sys.root(), {calorix_binary(), "--selftest"}), options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, kCases[0].out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<GpuToolRunTimes> runs = gpu_tool_runs(tool);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].answered.has_value()) << "the tool was not let finish";
    EXPECT_GE(*runs[0].answered - runs[0].started, 2.5) << "the tool did not take its time";
}


// Started with PATH unset (as some service managers start programs), calorix looks for the tool
// where the shell does then, in its default path: a tool in /usr/local/sbin, the first directory
// of it, is found and run. The fixture's bin takes the place of /usr/local/sbin in a private mount
// namespace, so nothing of the machine changes.
TEST(Selftest, WithPathUnsetTheToolIsFoundOnTheShellsDefaultPath) {
    std::string why;
    if (!namespaces_usable(why)) GTEST_SKIP() << why;
    SysfsFixture sys;
    ASSERT_FALSE(sys.root().empty());
    desktop_machine(sys);
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    RunOptions options;
    options.set_env = {{"PATH", path_without_gpu_tool()}};
    options.unset_env = {"DISPLAY"};
    const std::vector<std::string> command = {
        "unshare", "-m", "sh", "-c",
        "mount --bind \"$0\" /sys && mount --bind \"$1\" /usr/local/sbin && shift && exec env -u PATH \"$@\"",
        sys.root(), tool.bin_dir(), calorix_binary(), "--selftest"};
    const RunResult run = run_program(command, options);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, kCases[0].out) << run.err;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(gpu_tool_calls(tool), std::vector<std::string>{"discovery"});
}

}  // namespace calorix
