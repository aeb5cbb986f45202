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

// The typical desktop of the test fixture with its two identical GPUs: each chip's inputs in the
// order of their numbers (temp2 before temp10), hwmon2 before hwmon10, the CPU list headed by the
// package, and the names two sensors would share told apart by the GPU's index or the drive.
const std::string kTypicalDesktopReport =
    "sensors=34 interval=1.00 graph=2 layout=stacked\n"
    "[GPU] NVIDIA GeForce RTX 3080 Ti #0 45.0C nvidia-smi\n"
    "[GPU] NVIDIA GeForce RTX 3080 Ti #1 52.0C nvidia-smi\n"
    "[GPU] amdgpu edge 44.0C /sys/class/hwmon/hwmon4/temp1_input\n"
    "[GPU] amdgpu junction 47.0C /sys/class/hwmon/hwmon4/temp2_input\n"
    "[GPU] amdgpu mem 50.0C /sys/class/hwmon/hwmon4/temp3_input\n"
    "[CPU] coretemp Package id 0 61.0C /sys/class/hwmon/hwmon1/temp1_input\n"
    "[CPU] coretemp Core 0 48.0C /sys/class/hwmon/hwmon1/temp2_input\n"
    "[CPU] coretemp Core 4 49.0C /sys/class/hwmon/hwmon1/temp6_input\n"
    "[CPU] coretemp Core 8 50.0C /sys/class/hwmon/hwmon1/temp10_input\n"
    "[CPU] coretemp Core 12 51.0C /sys/class/hwmon/hwmon1/temp14_input\n"
    "[CPU] coretemp Core 16 52.0C /sys/class/hwmon/hwmon1/temp18_input\n"
    "[CPU] coretemp Core 20 53.0C /sys/class/hwmon/hwmon1/temp22_input\n"
    "[CPU] coretemp Core 24 54.0C /sys/class/hwmon/hwmon1/temp26_input\n"
    "[CPU] coretemp Core 28 55.0C /sys/class/hwmon/hwmon1/temp30_input\n"
    "[CPU] coretemp Core 32 43.2C /sys/class/hwmon/hwmon1/temp34_input\n"
    "[CPU] coretemp Core 33 43.3C /sys/class/hwmon/hwmon1/temp35_input\n"
    "[CPU] coretemp Core 34 43.4C /sys/class/hwmon/hwmon1/temp36_input\n"
    "[CPU] coretemp Core 35 43.5C /sys/class/hwmon/hwmon1/temp37_input\n"
    "[CPU] coretemp Core 36 43.6C /sys/class/hwmon/hwmon1/temp38_input\n"
    "[CPU] coretemp Core 37 43.7C /sys/class/hwmon/hwmon1/temp39_input\n"
    "[CPU] coretemp Core 38 43.8C /sys/class/hwmon/hwmon1/temp40_input\n"
    "[CPU] coretemp Core 39 43.9C /sys/class/hwmon/hwmon1/temp41_input\n"
    "[CPU] nct6798 CPUTIN 39.5C /sys/class/hwmon/hwmon3/temp2_input\n"
    "[Motherboard] nct6798 SYSTIN 33.0C /sys/class/hwmon/hwmon3/temp1_input\n"
    "[Motherboard] nct6798 AUXTIN0 31.0C /sys/class/hwmon/hwmon3/temp3_input\n"
    "[Motherboard] nct6798 AUXTIN1 -62.0C /sys/class/hwmon/hwmon3/temp4_input\n"
    "[Motherboard] nct6798 AUXTIN2 29.5C /sys/class/hwmon/hwmon3/temp5_input\n"
    "[Motherboard] nct6798 AUXTIN3 127.0C /sys/class/hwmon/hwmon3/temp6_input\n"
    "[Motherboard] nct6798 PECI Agent 0 58.0C /sys/class/hwmon/hwmon3/temp7_input\n"
    "[Other] nvme0 Composite 38.9C /sys/class/hwmon/hwmon2/temp1_input\n"
    "[Other] nvme0 Sensor 1 36.9C /sys/class/hwmon/hwmon2/temp2_input\n"
    "[Other] nvme1 Composite 41.9C /sys/class/hwmon/hwmon10/temp1_input\n"
    "[Other] nvme1 Sensor 1 39.9C /sys/class/hwmon/hwmon10/temp2_input\n"
    "[Other] x86_pkg_temp 61.0C /sys/class/thermal/thermal_zone1/temp\n"
    "categories gpu=1 cpu=1 motherboard=1\n";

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
    {"a typical desktop", [](SysfsFixture& sys) { add_typical_desktop(sys); }, GpuToolCase::TwoIdenticalGpus,
     {"--selftest"}, kTypicalDesktopReport, 0},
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
