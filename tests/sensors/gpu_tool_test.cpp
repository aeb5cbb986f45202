// GPU-tool sensors through a fake nvidia-smi first on PATH, reached through the shell exactly as
// the program runs it: discovery, sampling, and the tool's faults.
#include <gtest/gtest.h>

#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"
#include "sensors/sampling.h"
#include "tests/support/sysfs_fixture.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// True when every child this process started has been waited for (pclose after each popen).
bool no_child_left() {
    int status = 0;
    errno = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

struct Expected {
    std::string name;
    double discovered;
    int gpu_line;
    double sampled;    // the reading after one sampling pass
    bool sample_ok;    // whether that pass gave a reading (else the value stays discovered)
};

struct ToolCase {
    const char* what;
    GpuToolCase tool;
    std::vector<Expected> sensors;   // in list order
};

const ToolCase kToolCases[] = {
    {"one GPU", GpuToolCase::OneGpu, {{"Example GPU 1", 45.0, 0, 47.0, true}}},
    {"two GPUs", GpuToolCase::TwoGpus,
     {{"Example GPU 1", 45.0, 0, 47.0, true}, {"Example GPU 2", 52.0, 1, 53.0, true}}},
    {"comma in the name", GpuToolCase::CommaInName, {{"Example GPU, Rev 2", 61.0, 0, 62.0, true}}},
    {"a line without a comma adds nothing", GpuToolCase::LineWithoutComma,
     {{"Example GPU 1", 45.0, 0, 47.0, true}, {"Example GPU 2", 52.0, 1, 53.0, true}}},
    {"[N/A] reads as 0", GpuToolCase::NotAvailable, {{"Example GPU 1", 0.0, 0, 0.0, true}}},
    {"sampling prints one line fewer", GpuToolCase::FewerSamplingLines,
     {{"Example GPU 1", 45.0, 0, 47.0, true}, {"Example GPU 2", 52.0, 1, 52.0, false}}},
    {"a gigabyte GPU sorts first and still takes its own line", GpuToolCase::GigabyteFirst,
     {{"gigabyte Example GPU 2", 52.0, 1, 53.0, true}, {"Example GPU 1", 45.0, 0, 47.0, true}}},
    {"tool fails without output", GpuToolCase::FailsSilently, {}},
};

TEST(GpuTool, DiscoveryAndOneSamplingPass) {
    SysfsFixture sys;
    for (const ToolCase& c : kToolCases) {
        FakeGpuTool tool(gpu_tool_answers(c.tool));
        ScopedPath path(path_with_gpu_tool(tool));
        std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
        ASSERT_EQ(sensors.size(), c.sensors.size()) << c.what;
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            const Sensor& s = sensors[i];
            EXPECT_EQ(s.name, c.sensors[i].name) << c.what;
            EXPECT_DOUBLE_EQ(s.value, c.sensors[i].discovered) << c.what;
            EXPECT_EQ(s.gpu_line, c.sensors[i].gpu_line) << c.what;
            EXPECT_EQ(s.category, SensorCategory::GPU) << c.what;
            EXPECT_TRUE(s.from_nvidia_smi) << c.what;
            EXPECT_EQ(s.path, "") << c.what;
            EXPECT_TRUE(s.history.empty()) << c.what;
        }
        sample_sensors(sensors);
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            const Sensor& s = sensors[i];
            EXPECT_DOUBLE_EQ(s.value, c.sensors[i].sampled) << c.what << ": " << s.name;
            if (c.sensors[i].sample_ok) {
                EXPECT_EQ(s.history, std::deque<double>{c.sensors[i].sampled}) << c.what << ": " << s.name;
            } else {
                EXPECT_TRUE(s.history.empty()) << c.what << ": " << s.name;
            }
        }
        // One discovery run, then one run per GPU-tool sensor in the pass.
        std::vector<std::string> calls = {"discovery"};
        calls.insert(calls.end(), sensors.size(), "sampling");
        EXPECT_EQ(gpu_tool_calls(tool), calls) << c.what;
        EXPECT_TRUE(no_child_left()) << c.what;
    }
}

TEST(GpuTool, NoToolOnPathGivesNoSensors) {
    SysfsFixture sys;
    ScopedPath path(path_without_gpu_tool());
    EXPECT_TRUE(discover_sensors(sys.hwmon_dir(), sys.thermal_dir()).empty());
    EXPECT_TRUE(no_child_left());
}

TEST(GpuTool, EveryPassRunsTheToolAgain) {
    SysfsFixture sys;
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    ScopedPath path(path_with_gpu_tool(tool));
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 1u);
    sample_sensors(sensors);
    ASSERT_TRUE(set_gpu_tool_answers(tool, {"Example GPU 1, 45\n", "60\n"}));
    sample_sensors(sensors);
    ASSERT_TRUE(set_gpu_tool_answers(tool, {"Example GPU 1, 45\n", "", 1}));
    sample_sensors(sensors);
    EXPECT_DOUBLE_EQ(sensors[0].value, 60.0);
    EXPECT_EQ(sensors[0].history, (std::deque<double>{47.0, 60.0}));
}

TEST(GpuTool, RecordsWithoutALineNumberTakeLinesInListOrder) {
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::TwoGpus));
    ScopedPath path(path_with_gpu_tool(tool));
    std::vector<Sensor> sensors(2);
    for (Sensor& s : sensors) s.from_nvidia_smi = true;
    sample_sensors(sensors);
    EXPECT_DOUBLE_EQ(sensors[0].value, 47.0);
    EXPECT_DOUBLE_EQ(sensors[1].value, 53.0);
}

// At discovery a line too long for the 256-byte buffer arrives in pieces, each taken as a line:
// the piece with the comma names the GPU.
TEST(GpuTool, ALongDiscoveryLineIsTakenPieceByPiece) {
    SysfsFixture sys;
    FakeGpuTool tool({std::string(300, 'A') + ", 45\n" + std::string(255, 'B') + "\nExample GPU 2, 52\n", "47\n53\n"});
    ScopedPath path(path_with_gpu_tool(tool));
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 2u);
    EXPECT_EQ(sensors[0].name, std::string(300 - 255, 'A'));
    EXPECT_DOUBLE_EQ(sensors[0].value, 45.0);
    EXPECT_EQ(sensors[1].name, "Example GPU 2");
    EXPECT_EQ(sensors[1].gpu_line, 1);
    sample_sensors(sensors);
    EXPECT_EQ(sensors[0].history, std::deque<double>{47.0});
    EXPECT_EQ(sensors[1].history, std::deque<double>{53.0});
}

// Sampling answers for two GPUs whose lines do not fit the reader's 64-byte buffer. However the
// rest of a long line arrives, the second GPU reads the second line, never the first line's tail.
struct LongLineCase {
    const char* what;
    std::string sampling;
    double first;                  // the first GPU's reading
    std::optional<double> second;  // none: the second GPU gets no reading this pass
};

TEST(GpuTool, EachGpuReadsItsOwnLineHoweverLongTheLinesBeforeIt) {
    using namespace std::string_literals;
    const std::string pad(61, ' ');
    const LongLineCase cases[] = {
        {"the first line's tail looks like a number", "47" + pad + "99\n53\n", 47.0, 53.0},
        {"a first line of several buffers", "47" + std::string(200, 'x') + "\n53\n", 47.0, 53.0},
        {"a first line that just fills the buffer, then its line feed", "47" + pad + "\n53\n", 47.0, 53.0},
        {"a NUL byte before the line feed", "47\0\n53\n"s, 47.0, 53.0},
        {"a NUL byte early in a long first line", "47\0"s + std::string(100, '9') + "\n53\n", 47.0, 53.0},
        {"the second line is the long one", "47\n53" + std::string(100, ' ') + "7\n", 47.0, 53.0},
        {"one long line and no second line", "47" + pad + "99", 47.0, std::nullopt},
    };
    SysfsFixture sys;
    for (const LongLineCase& c : cases) {
        FakeGpuTool tool(gpu_tool_answers(GpuToolCase::TwoGpus));
        ScopedPath path(path_with_gpu_tool(tool));
        std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
        ASSERT_EQ(sensors.size(), 2u) << c.what;
        ASSERT_TRUE(set_gpu_tool_answers(tool, {"", c.sampling})) << c.what;
        sample_sensors(sensors);
        EXPECT_DOUBLE_EQ(sensors[0].value, c.first) << c.what;
        EXPECT_EQ(sensors[0].history, std::deque<double>{c.first}) << c.what;
        if (c.second) {
            EXPECT_DOUBLE_EQ(sensors[1].value, *c.second) << c.what;
            EXPECT_EQ(sensors[1].history, std::deque<double>{*c.second}) << c.what;
        } else {
            EXPECT_DOUBLE_EQ(sensors[1].value, 52.0) << c.what << ": the discovery reading stays";
            EXPECT_TRUE(sensors[1].history.empty()) << c.what;
        }
        EXPECT_TRUE(no_child_left()) << c.what;
    }
}

// Runs `work` in a child process and gives its exit status, or nothing when it has not finished
// within `seconds` (the child is then killed): a tool that floods its output must not stall us.
std::optional<int> finishes_within(double seconds, const std::function<int()>& work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work());
    if (pid < 0) return std::nullopt;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9 >
            seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
}

// Discovery and one pass over a misbehaving tool; the child's status tells what it found:
// 1 = the GPU-tool sensors are capped and well formed and the pass left no child behind.
int flooded_discovery_and_pass(const std::string& hwmon, const std::string& thermal, double expected_sample,
                               bool check_sample) {
    std::vector<Sensor> sensors = discover_sensors(hwmon, thermal);
    if (sensors.size() != kMaxGpuToolSensors) return 10;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const Sensor& s = sensors[i];
        if (!s.from_nvidia_smi || s.category != SensorCategory::GPU || s.name.find('\n') != std::string::npos) return 11;
    }
    sample_sensors(sensors);
    for (const Sensor& s : sensors) {
        if (s.history.size() > 1) return 12;
        if (check_sample && (s.history.size() != 1 || s.value != expected_sample)) return 13;
    }
    return no_child_left() ? 1 : 14;
}

TEST(GpuTool, AMegabyteOfGarbageIsBoundedAndHarmless) {
    SysfsFixture sys;
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::Garbage));
    ScopedPath path(path_with_gpu_tool(tool));
    const auto status = finishes_within(60.0, [&] {
        return flooded_discovery_and_pass(sys.hwmon_dir(), sys.thermal_dir(), 0.0, false);
    });
    ASSERT_TRUE(status.has_value()) << "discovery or sampling did not finish";
    EXPECT_EQ(*status, 1);
}

TEST(GpuTool, EndlessOutputIsCutOff) {
    SysfsFixture sys;
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::Endless));
    ScopedPath path(path_with_gpu_tool(tool));
    const auto status = finishes_within(60.0, [&] {
        return flooded_discovery_and_pass(sys.hwmon_dir(), sys.thermal_dir(), 51.0, true);
    });
    ASSERT_TRUE(status.has_value()) << "discovery or sampling did not finish";
    EXPECT_EQ(*status, 1);
}

// A tool that never ends its first sampling line: the first GPU reads the start of it, the
// second gets no reading, and the pass still ends. Status 1 = all of that held.
int pass_over_an_endless_line(const std::string& hwmon, const std::string& thermal) {
    std::vector<Sensor> sensors = discover_sensors(hwmon, thermal);
    if (sensors.size() != 2) return 10;
    sample_sensors(sensors);
    if (sensors[0].history != std::deque<double>{51.0}) return 11;
    if (!sensors[1].history.empty() || sensors[1].value != 52.0) return 12;
    return no_child_left() ? 1 : 13;
}

TEST(GpuTool, ALineThatNeverEndsIsCutOff) {
    SysfsFixture sys;
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::TwoGpus);
    answers.sampling = "51 \n";
    answers.endless_sampling_line = true;
    FakeGpuTool tool(answers);
    ScopedPath path(path_with_gpu_tool(tool));
    const auto status = finishes_within(60.0, [&] { return pass_over_an_endless_line(sys.hwmon_dir(), sys.thermal_dir()); });
    ASSERT_TRUE(status.has_value()) << "sampling did not finish";
    EXPECT_EQ(*status, 1);
}

}  // namespace
