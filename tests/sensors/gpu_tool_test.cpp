// GPU-tool sensors through a fake nvidia-smi first on PATH, reached through the shell exactly as
// the program runs it: discovery, sampling, and the tool's faults.
#include <gtest/gtest.h>

#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"
#include "sensors/sampling.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"
#include "tests/support/whole_pass.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace calorix {

namespace {

// The deadline the tests give the tool's runs, so that a hung run costs a second, not the
// program's thirty.
constexpr std::chrono::milliseconds kTestDeadline{1000};

// True when every child this process started has been waited for (pclose after each popen).
bool no_child_left() {
    int status = 0;
    errno = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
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
    {"a GPU whose temperature is [N/A] gives no sensor", GpuToolCase::NotAvailable, {}},
    {"[N/A] for the first of three GPUs: the other two keep their own lines", GpuToolCase::NotAvailableFirst,
     {{"Example GPU 2", 52.0, 1, 53.0, true}, {"Example GPU 3", 58.0, 2, 59.0, true}}},
    {"three GPUs", GpuToolCase::ThreeGpus,
     {{"Example GPU 1", 45.0, 0, 47.0, true}, {"Example GPU 2", 52.0, 1, 53.0, true},
      {"Example GPU 3", 58.0, 2, 59.0, true}}},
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
        // One discovery run, then one run for the whole pass, however many GPUs it serves.
        std::vector<std::string> calls = {"discovery"};
        if (!sensors.empty()) calls.push_back("sampling");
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

// Where the shell would find the tool, and where not: executable regular files only, an empty
// PATH entry meaning the current directory.
TEST(GpuTool, TheToolIsLookedUpOnPathAsTheShellWould) {
    TempDir dir("gpu-path");
    ASSERT_FALSE(dir.path.empty());
    const std::string& d = dir.path;
    for (const char* sub : {"/tool", "/plain", "/folder", "/folder/nvidia-smi", "/dangling", "/linked"}) {
        ASSERT_EQ(mkdir((d + sub).c_str(), 0755), 0) << sub;
    }
    ASSERT_TRUE(write_file(d + "/tool/nvidia-smi", "#!/bin/sh\n"));
    ASSERT_TRUE(chmod_file(d + "/tool/nvidia-smi", 0755));
    ASSERT_TRUE(write_file(d + "/plain/nvidia-smi", "#!/bin/sh\n"));   // not executable
    ASSERT_TRUE(chmod_file(d + "/plain/nvidia-smi", 0644));
    ASSERT_EQ(symlink((d + "/nowhere").c_str(), (d + "/dangling/nvidia-smi").c_str()), 0);
    ASSERT_EQ(symlink((d + "/tool/nvidia-smi").c_str(), (d + "/linked/nvidia-smi").c_str()), 0);
    const std::string tool = d + "/tool/nvidia-smi";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {d + "/tool", tool},
        {d + "/missing:" + d + "/tool", tool},
        {d + "/linked", d + "/linked/nvidia-smi"},
        {d + "/linked:" + d + "/tool", d + "/linked/nvidia-smi"},   // the first one found
        {d + "/plain", std::nullopt},
        {d + "/folder", std::nullopt},
        {d + "/dangling", std::nullopt},
        {d + "/missing", std::nullopt},
        {"", std::nullopt},                      // the current directory, which holds no tool
        {d + "/plain:" + d + "/folder:" + d + "/dangling", std::nullopt},
    };
    for (const auto& [path, found] : cases) EXPECT_EQ(find_gpu_tool(path.c_str()), found) << path;

    // An empty entry, first, last or in between, is the current directory.
    char old_dir[4096];
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    ASSERT_EQ(chdir((d + "/tool").c_str()), 0);
    for (const std::string& path : {std::string(), ":" + d + "/missing", d + "/missing:", d + "/missing::" + d + "/plain"}) {
        EXPECT_EQ(find_gpu_tool(path.c_str()), std::optional<std::string>("./nvidia-smi")) << "\"" << path << "\"";
    }
    EXPECT_EQ(find_gpu_tool((d + "/missing").c_str()), std::nullopt);
    ASSERT_EQ(chdir(old_dir), 0);
}

// A tool that is a shell script without a "#!" line cannot be exec'd as it stands; the shell runs
// such a file itself, and so does calorix, with the query's arguments.
TEST(GpuTool, AScriptWithoutAnInterpreterLineIsRunByTheShell) {
    SysfsFixture sys;
    TempDir dir("gpu-no-interpreter");
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(write_file(dir.path + "/nvidia-smi",
                           "case \"$1 $2\" in\n"
                           "  '--query-gpu=name,temperature.gpu --format=csv,noheader,nounits') echo 'Example GPU 1, 45' ;;\n"
                           "  '--query-gpu=temperature.gpu --format=csv,noheader,nounits') echo 47 ;;\n"
                           "esac\n"));
    ASSERT_TRUE(chmod_file(dir.path + "/nvidia-smi", 0755));
    ScopedPath path(dir.path + ":" + path_without_gpu_tool());
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir(), kTestDeadline);
    ASSERT_EQ(sensors.size(), 1u);
    EXPECT_EQ(sensors[0].name, "Example GPU 1");
    sample_sensors(sensors, kTestDeadline);
    EXPECT_EQ(sensors[0].history, std::deque<double>{47.0});
    EXPECT_TRUE(no_child_left());
}

// Most machines have no GPU tool: there discovery must not start a process at all, not even a
// shell to find out. Run in a child process, whose count of its children's page faults starts at
// zero: any process discovery started and reaped would have added to it.
TEST(GpuTool, NoToolOnPathStartsNoProcess) {
    SysfsFixture sys;
    TempDir dir("gpu-not-a-tool");
    ASSERT_TRUE(write_file(dir.path + "/nvidia-smi", "#!/bin/sh\necho 'Example GPU 1, 45'\n"));
    ASSERT_TRUE(chmod_file(dir.path + "/nvidia-smi", 0644));
    for (const std::string& path : {path_without_gpu_tool(), dir.path + ":" + path_without_gpu_tool()}) {
        ScopedPath scoped(path);
        const auto status = finishes_within(20.0, [&] {
            if (!discover_sensors(sys.hwmon_dir(), sys.thermal_dir()).empty()) return 10;
            rusage children{};
            if (getrusage(RUSAGE_CHILDREN, &children) != 0) return 11;
            return children.ru_minflt == 0 && children.ru_utime.tv_sec == 0 && children.ru_utime.tv_usec == 0 ? 1 : 12;
        });
        ASSERT_TRUE(status.has_value()) << path;
        EXPECT_EQ(*status, 1) << path << ": 12 means a process was started";
    }
    // The same check sees a run of the tool when there is one.
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    ScopedPath scoped(path_with_gpu_tool(tool));
    const auto status = finishes_within(20.0, [&] {
        if (discover_sensors(sys.hwmon_dir(), sys.thermal_dir()).size() != 1) return 10;
        rusage children{};
        if (getrusage(RUSAGE_CHILDREN, &children) != 0) return 11;
        return children.ru_minflt > 0 ? 1 : 12;
    });
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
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

// A column the tool fills with something that is not a temperature: no reading, so the card and
// the graph keep what the GPU really reported. A number at the start still reads, as atof reads it.
TEST(GpuTool, ATemperatureColumnWithoutANumberIsNoReading) {
    using namespace std::string_literals;
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"45", 45.0},          {" 45", 45.0},        {"45 C", 45.0},     {"\t-5.5", -5.5},
        {"[N/A]", std::nullopt}, {"N/A", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e999", std::nullopt}, {"C 45", std::nullopt},
        {"4\0" "5"s, 4.0},      {"\0" "45"s, std::nullopt},
    };
    for (const auto& [column, reading] : cases) {
        EXPECT_EQ(parse_gpu_temperature(column), reading) << "\"" << column << "\"";
    }
}

// In sampling, such a line leaves the sensor as a failed sysfs read does: value kept, history
// not grown; the next line with a number is taken as usual.
TEST(GpuTool, ASamplingLineWithoutANumberKeepsValueAndHistory) {
    SysfsFixture sys;
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    ScopedPath path(path_with_gpu_tool(tool));
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 1u);
    sample_sensors(sensors);
    ASSERT_EQ(sensors[0].history, std::deque<double>{47.0});
    for (const char* line : {"[N/A]\n", "N/A\n", "\n", " \n"}) {
        ASSERT_TRUE(set_gpu_tool_answers(tool, {"", line}));
        sample_sensors(sensors);
        EXPECT_DOUBLE_EQ(sensors[0].value, 47.0) << line;
        EXPECT_EQ(sensors[0].history, std::deque<double>{47.0}) << line;
    }
    ASSERT_TRUE(set_gpu_tool_answers(tool, {"", "48 C\n"}));
    sample_sensors(sensors);
    EXPECT_EQ(sensors[0].history, (std::deque<double>{47.0, 48.0}));
}

// A GPU whose reading the pass did not get (its line missing, not a number, or no tool to run) is
// marked in that pass; the next reading clears the mark.
TEST(GpuTool, AGpuWithoutAReadingIsMarkedUntilItReadsAgain) {
    SysfsFixture sys;
    const std::string discovery = "GPU A, 40\nGPU B, 41\n";
    FakeGpuTool tool({discovery, "50\n51\n"});
    ScopedPath path(path_with_gpu_tool(tool));
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 2u);
    struct Pass {
        const char* what;
        const char* sampling;   // nullptr: no tool on PATH
        bool a_failed;
        bool b_failed;
    };
    const Pass passes[] = {
        {"both lines", "50\n51\n", false, false},
        {"one line fewer", "52\n", false, true},
        {"the first not a number", "[N/A]\n53\n", true, false},
        {"no output at all", "", true, true},
        {"both lines again", "54\n55\n", false, false},
        {"no tool to run", nullptr, true, true},
        {"the tool back", "56\n57\n", false, false},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        if (pass.sampling == nullptr) {
            ScopedPath gone(path_without_gpu_tool());
            sample_sensors(sensors);
        } else {
            ASSERT_TRUE(set_gpu_tool_answers(tool, {discovery, pass.sampling}));
            sample_sensors(sensors);
        }
        EXPECT_EQ(sensors[0].read_failed, pass.a_failed);
        EXPECT_EQ(sensors[1].read_failed, pass.b_failed);
    }
    // Marked or not, each kept its last reading, and its history grew by the good ones only.
    EXPECT_EQ(sensors[0].history, (std::deque<double>{50.0, 52.0, 54.0, 56.0}));
    EXPECT_EQ(sensors[1].history, (std::deque<double>{51.0, 53.0, 55.0, 57.0}));
}

// The tool must not inherit what calorix holds open (the X connection least of all): a
// descriptor this process holds without close-on-exec is not among those the tool starts with.
TEST(GpuTool, TheToolStartsWithOnlyStandardInputOutputAndError) {
    SysfsFixture sys;
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.lists_descriptors = true;
    FakeGpuTool tool(answers);
    ScopedPath path(path_with_gpu_tool(tool));
    const std::string held_path = tool.dir.path + "/held-open";
    ASSERT_TRUE(write_file(held_path, ""));
    const int held = open(held_path.c_str(), O_RDONLY);   // inheritable on purpose
    ASSERT_GE(held, 0);
    ASSERT_EQ(fcntl(held, F_GETFD) & FD_CLOEXEC, 0);
    for (const char* query : {"discovery", "sampling"}) {
        SCOPED_TRACE(query);
        std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
        if (std::string(query) == "sampling") sample_sensors(sensors);
        const std::vector<std::string> fds = gpu_tool_descriptors(tool);
        ASSERT_EQ(fds.size(), 3u) << testing::PrintToString(fds);
        for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(fds[static_cast<std::size_t>(fd)].rfind(std::to_string(fd) + " -> ", 0), 0u);
        EXPECT_EQ(fds[0], "0 -> /dev/null");
        EXPECT_EQ(fds[2], "2 -> /dev/null");
    }
    close(held);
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

// A tool that never ends its first sampling line: the line is cut off at the byte bound, so
// neither GPU gets a reading from it (no torn "51 51 5..."), and the pass still ends. Status 1 =
// all of that held.
int pass_over_an_endless_line(const std::string& hwmon, const std::string& thermal) {
    std::vector<Sensor> sensors = discover_sensors(hwmon, thermal);
    if (sensors.size() != 2) return 10;
    sample_sensors(sensors);
    if (!sensors[0].history.empty() || sensors[0].value != 45.0) return 11;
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

// A tool that hangs, as nvidia-smi does on a wedged driver: every run is cut off at its
// deadline and treated as output that ended there, less a line it had not finished. Each case runs in a child process (so a run
// that is never cut off fails the test instead of freezing the suite) and reports the first
// thing that went wrong, or nothing.
struct HangCase {
    const char* what;
    GpuToolCase tool;
    bool ignores_term;   // the tool and what it starts ignore SIGTERM
    std::vector<std::pair<std::string, double>> discovered;   // name and reading, in list order
    // Sampling over two GPU-tool sensors on lines 0 and 1 that read 30 and 31 before: the
    // reading line 0 gets (none: it keeps 30). Line 1 never gets one: the pass's one run hangs
    // before printing it.
    std::optional<double> first_sampled;
    std::vector<std::string> calls;   // the tool's runs over discovery and that pass
};

double seconds_since(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds)) ++count;
        closedir(fds);
    }
    return count;
}

// The kernel's one-line status of a process ("pid (name) state ppid pgid ..."), for messages.
std::string process_status(pid_t pid) {
    std::string status;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char line[512] = {};
        if (std::fgets(line, sizeof line, f)) status = line;
        std::fclose(f);
    }
    return status;
}

// Empty when every process the hung runs left (the tool's script and the sleep it started) is
// gone, reaped and not merely killed; else which one is still there.
std::string leftover_process(const FakeGpuTool& tool) {
    for (const pid_t pid : gpu_tool_hung_pids(tool)) {
        errno = 0;
        if (kill(pid, 0) == 0 || errno != ESRCH) return "still there: " + process_status(pid);
    }
    return "";
}

// What a run that waits out its deadline may take at most: well past the deadline, far short
// of a hang.
constexpr double kDeadlineSeconds = std::chrono::duration<double>(kTestDeadline).count();
constexpr double kRunLimitSeconds = kDeadlineSeconds + 3.0;

std::string hang_case_failure(const HangCase& c, const std::string& hwmon, const std::string& thermal,
                              const FakeGpuTool& tool) {
    const std::size_t descriptors = open_descriptors();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::vector<Sensor> found = discover_sensors(hwmon, thermal, kTestDeadline);
    const double discovery_took = seconds_since(start);
    if (discovery_took > kRunLimitSeconds) return "discovery took " + std::to_string(discovery_took) + " s";
    if (discovery_took < kDeadlineSeconds - 0.1) return "discovery ended before the deadline";
    if (found.size() != c.discovered.size()) return "discovery found " + std::to_string(found.size()) + " sensors";
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].name != c.discovered[i].first || found[i].value != c.discovered[i].second ||
            !found[i].from_nvidia_smi || found[i].gpu_line != static_cast<int>(i)) {
            return "discovery made sensor " + std::to_string(i) + " \"" + found[i].name + "\"";
        }
    }
    if (std::string left = leftover_process(tool); !left.empty()) return "after discovery: " + left;

    std::vector<Sensor> gpus(2);
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        gpus[i].from_nvidia_smi = true;
        gpus[i].category = SensorCategory::GPU;
        gpus[i].gpu_line = static_cast<int>(i);
        gpus[i].value = 30.0 + static_cast<double>(i);
        gpus[i].history = {gpus[i].value};
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    sample_sensors(gpus, kTestDeadline);
    const double pass_took = seconds_since(start);
    // One run, so one deadline, for the whole pass.
    if (pass_took > kRunLimitSeconds) return "the sampling pass took " + std::to_string(pass_took) + " s";
    const double first = c.first_sampled.value_or(30.0);
    const std::deque<double> first_history =
        c.first_sampled ? std::deque<double>{30.0, *c.first_sampled} : std::deque<double>{30.0};
    if (gpus[0].value != first || gpus[0].history != first_history) return "line 0 read " + std::to_string(gpus[0].value);
    if (gpus[1].value != 31.0 || gpus[1].history != std::deque<double>{31.0}) return "line 1 got a reading";
    if (gpu_tool_calls(tool) != c.calls) return "the tool ran " + std::to_string(gpu_tool_calls(tool).size()) + " times";
    if (gpu_tool_hung_pids(tool).size() != 2 * c.calls.size()) return "not every run hung";
    if (std::string left = leftover_process(tool); !left.empty()) return "after sampling: " + left;
    if (!no_child_left()) return "a child was left unreaped";
    if (open_descriptors() != descriptors) return "descriptors leaked";
    return "";
}

TEST(GpuTool, AToolThatHangsIsCutOffAtTheDeadline) {
    const HangCase cases[] = {
        {"hangs without printing", GpuToolCase::Hangs, false, {}, std::nullopt, {"discovery", "sampling"}},
        {"prints a line, then hangs", GpuToolCase::PrintsALineThenHangs, false, {{"Hung GPU", 44.0}}, 45.0,
         {"discovery", "sampling"}},
        // "4" of a "45" the tool never finished: no torn reading, in discovery or in sampling.
        {"stops in the middle of a line, then hangs", GpuToolCase::StopsMidLineThenHangs, false,
         {{"Hung GPU", 44.0}}, std::nullopt, {"discovery", "sampling"}},
        // Only SIGKILL ends it, and the sleep it started.
        {"ignores SIGTERM, prints a line, then hangs", GpuToolCase::PrintsALineThenHangs, true, {{"Hung GPU", 44.0}},
         45.0, {"discovery", "sampling"}},
    };
    SysfsFixture sys;
    for (const HangCase& c : cases) {
        GpuToolAnswers answers = gpu_tool_answers(c.tool);
        answers.ignores_term = c.ignores_term;
        FakeGpuTool tool(answers);
        ScopedPath path(path_with_gpu_tool(tool));
        TempDir report("gpu-hang");
        ASSERT_FALSE(report.path.empty());
        const std::string report_file = report.path + "/failure";
        const auto status = finishes_within(4 * kRunLimitSeconds, [&] {
            const std::string failure = hang_case_failure(c, sys.hwmon_dir(), sys.thermal_dir(), tool);
            return write_file(report_file, failure) && failure.empty() ? 0 : 1;
        });
        ASSERT_TRUE(status.has_value()) << c.what << ": discovery or sampling hung with the tool";
        std::string failure = "(no report)";
        if (FILE* f = std::fopen(report_file.c_str(), "r")) {
            char line[512] = {};
            failure = std::fgets(line, sizeof line, f) ? line : "";
            std::fclose(f);
        }
        EXPECT_EQ(*status, 0) << c.what << ": " << failure;
    }
}


// Output cut off at the byte bound in the middle of a line: that line is not a reading, however
// much of it arrived; lines that ended before the bound count. The runner with small bounds over
// "47\n53\n", then a whole sampling pass whose second line runs past the real bound.
TEST(GpuTool, OutputCutAtTheByteBoundGivesNoReadingFromTheLineItCut) {
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::TwoGpus));
    ScopedPath path(path_with_gpu_tool(tool));
    const std::pair<std::size_t, std::vector<std::string_view>> cases[] = {
        {2, {}},                 // "47": torn
        {3, {"47"}},             // "47\n"
        {5, {"47"}},             // "47\n53": the second line torn
        {6, {"47", "53"}},       // the whole output, both lines ended
        {100, {"47", "53"}},
    };
    for (const auto& [bound, lines] : cases) {
        GpuToolRun run;
        ASSERT_TRUE(start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, bound)) << bound;
        wait_for_gpu_tool(run);
        EXPECT_EQ(gpu_tool_lines(run), lines) << "bound " << bound << ", output \"" << run.output << "\"";
    }

    SysfsFixture sys;
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 2u);
    ASSERT_TRUE(set_gpu_tool_answers(tool, {"", "47\n53" + std::string(kMaxGpuToolSamplingOutput, ' ') + "\n"}));
    sample_sensors(sensors, kTestDeadline);
    EXPECT_EQ(sensors[0].history, std::deque<double>{47.0});
    EXPECT_TRUE(sensors[1].history.empty()) << "the cut line read " << sensors[1].value;
    EXPECT_DOUBLE_EQ(sensors[1].value, 52.0);
    EXPECT_TRUE(no_child_left());
}

// A tool that prints its answer, closes its output and lingers: discovery and a whole pass wait for
// it to exit no longer than the run's deadline, keep what it printed, and leave nothing behind.
TEST(GpuTool, AToolThatClosesItsOutputAndLingersEndsAtItsDeadline) {
    SysfsFixture sys;
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.linger_seconds = 1000;
    answers.linger_output_closed = true;
    FakeGpuTool tool(answers);
    ScopedPath path(path_with_gpu_tool(tool));
    TempDir report("gpu-linger");
    ASSERT_FALSE(report.path.empty());
    const auto status = finishes_within(4 * kRunLimitSeconds, [&]() -> int {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir(), kTestDeadline);
        if (seconds_since(start) > kRunLimitSeconds) return 10;
        if (sensors.size() != 1 || sensors[0].value != 45.0) return 11;
        clock_gettime(CLOCK_MONOTONIC, &start);
        sample_sensors(sensors, kTestDeadline);
        if (seconds_since(start) > kRunLimitSeconds) return 12;
        if (sensors[0].history != std::deque<double>{47.0}) return 13;
        if (gpu_tool_lingered_pids(tool).size() != 4) return 14;   // both runs lingered
        if (!process_left(gpu_tool_lingered_pids(tool)).empty()) return 15;
        return no_child_left() ? 0 : 16;
    });
    ASSERT_TRUE(status.has_value()) << "discovery or sampling waited for the lingering tool past its deadline";
    EXPECT_EQ(*status, 0) << "10/12: took too long, 11/13: readings lost, 14: it did not linger, "
                             "15: a process was left, 16: a child was left unreaped";
}

// Stepping a run never waits for the tool, whether it lingers with its output open or closed, and
// whether or not the run can watch for the tool's exit (a pidfd; switched off as on systems
// without one): every call returns at once, the lines are in as soon as it printed them, and the
// run stays going until it is ended; ending it leaves nothing behind.
TEST(GpuTool, StepsNeverWaitForALingeringTool) {
    for (const auto& [closed, watched_exit] : {std::pair{false, true}, std::pair{true, true}, std::pair{false, false},
                                              std::pair{true, false}}) {
        SCOPED_TRACE(std::string(closed ? "output closed" : "output open") +
                     (watched_exit ? ", exit watched" : ", no pidfd"));
        GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
        answers.linger_seconds = 1000;
        answers.linger_output_closed = closed;
        FakeGpuTool tool(answers);
        ScopedPath path(path_with_gpu_tool(tool));
        GpuToolRun run;
        run.watch_exit = watched_exit;
        ASSERT_TRUE(start_gpu_tool(run, kGpuToolSamplingQuery, std::chrono::seconds(20), kMaxGpuToolSamplingOutput, 1));
        if (!watched_exit) {
            EXPECT_EQ(run.exit_fd, -1) << "a pidfd although switched off";
        }
        // Steps until the tool has printed and reached its sleep, and 30 more steps after that.
        // The tool lingers for 1000 s and the run's deadline is 20 s away: a step that waited for
        // the tool's exit or the end of its output would come back only at the deadline, having
        // ended the run, so every step must leave the run going.
        int after_linger = 0;
        const bool lingered = wait_until([&] {
            if (gpu_tool_wait_fd(run) >= 0) {
                pollfd watched{gpu_tool_wait_fd(run), POLLIN, 0};
                poll(&watched, 1, 10);
            } else {
                timespec pause{0, 10'000'000};
                nanosleep(&pause, nullptr);
            }
            const bool over = step_gpu_tool(run);
            EXPECT_FALSE(over) << "the run ended by itself: a step waited for the tool";
            if (gpu_tool_lingered_pids(tool).size() == 2) ++after_linger;
            return over || after_linger >= 30;
        }, 20.0);
        EXPECT_TRUE(lingered) << "the tool never reached its linger";
        EXPECT_EQ(after_linger, 30) << "the steps stopped before 30 of them met the lingering tool";
        EXPECT_TRUE(gpu_tool_running(run)) << "a step ended the run";
        EXPECT_TRUE(gpu_tool_lines_in(run));
        EXPECT_EQ(gpu_tool_lines(run), std::vector<std::string_view>{"47"});
        ASSERT_EQ(gpu_tool_lingered_pids(tool).size(), 2u) << "the tool never reached its linger";
        EXPECT_EQ(run.output_fd < 0, closed);
        end_gpu_tool(run);
        EXPECT_FALSE(gpu_tool_running(run));
        reap_ended_gpu_tools_within(kGpuToolReapGrace);
        EXPECT_EQ(process_left(gpu_tool_lingered_pids(tool)), "");
        EXPECT_TRUE(no_child_left());
    }
}

// Holds killed runs as a wedged driver does: a process of its own traces each run's tool, so that
// once killed the tool is a zombie only the tracer may collect, and calorix cannot reap it until
// the tracer lets it go (when the holder ends).
class RunHolder {
public:
    RunHolder() {
        int to[2];
        int from[2];
        if (pipe(to) != 0) return;
        if (pipe(from) != 0) {
            close(to[0]);
            close(to[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(to[1]);
            close(from[0]);
            pid_t pid = 0;
            while (read(to[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid)) {
                const char traced = ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 1 : 0;
                if (write(from[1], &traced, 1) != 1) _exit(1);
            }
            for (;;) pause();
        }
        close(to[0]);
        close(from[1]);
        to_holder_ = to[1];
        from_holder_ = from[0];
    }
    ~RunHolder() { release(); }
    RunHolder(const RunHolder&) = delete;
    RunHolder& operator=(const RunHolder&) = delete;

    // Whether the holder now traces `pid`.
    bool hold(pid_t pid) {
        char traced = 0;
        return pid_ > 0 && write(to_holder_, &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid) &&
               read(from_holder_, &traced, 1) == 1 && traced == 1;
    }
    // Ends the holder: what it traced becomes calorix's to reap.
    void release() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(to_holder_);
        close(from_holder_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int to_holder_ = -1;
    int from_holder_ = -1;
};

// While as many killed runs as there are slots for them still wait to be reaped, the tool is not
// started: a driver that holds every run must not pile up processes, and a run started then would
// find no slot and never be reaped. Once the driver lets them go, all are reaped and the tool
// starts again.
TEST(GpuTool, WhileEveryKilledRunsSlotIsTakenTheToolIsNotStarted) {
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::Hangs));
    ScopedPath path(path_with_gpu_tool(tool));
    RunHolder holder;
    for (std::size_t i = 0; i < kMaxUnreapedGpuToolRuns; ++i) {
        GpuToolRun run;
        ASSERT_TRUE(start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput)) << "run " << i;
        if (!holder.hold(run.pid)) {
            end_gpu_tool(run);
            reap_ended_gpu_tools_within(kGpuToolReapGrace);
            ASSERT_EQ(i, 0u) << "the holder could trace only " << i << " runs";
            GTEST_SKIP() << "this system lets no process trace another (ptrace)";
        }
        end_gpu_tool(run);
    }
    reap_ended_gpu_tools_within(kGpuToolReapGrace);
    ASSERT_EQ(reap_ended_gpu_tools(), kMaxUnreapedGpuToolRuns) << "the killed runs were reaped while held";

    GpuToolRun ninth;
    EXPECT_FALSE(start_gpu_tool(ninth, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput))
        << "the tool was started with every slot for killed runs taken";
    EXPECT_FALSE(gpu_tool_running(ninth));
    end_gpu_tool(ninth);

    holder.release();
    EXPECT_TRUE(wait_until([] {
        reap_ended_gpu_tools();
        return no_child_left();
    }, 20.0)) << "the released runs were not reaped";
    EXPECT_EQ(reap_ended_gpu_tools(), 0u);
    GpuToolRun again;
    EXPECT_TRUE(start_gpu_tool(again, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput))
        << "the tool was not started once the held runs were reaped";
    end_gpu_tool(again);
    reap_ended_gpu_tools_within(kGpuToolReapGrace);
    EXPECT_TRUE(no_child_left());
}

// Starts `sleep 1000` as a child of this process with `mark_entry` as its whole environment (as
// exec'd, which is what the runner reads), in this process's own group or in one of its own (as
// a job a wrapper started before exec'ing the program).
pid_t start_sleeper(const std::string& mark_entry, bool own_group) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!own_group) setpgid(0, 0);
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("1000"), nullptr};
        char* const envp[] = {const_cast<char*>(mark_entry.c_str()), nullptr};
        execve("/bin/sleep", argv, envp);
        _exit(127);
    }
    if (pid > 0 && !own_group) setpgid(pid, pid);   // in its own group before the run, whichever runs first
    return pid;
}

// Whether `pid`, a child of this process, is still running (not ended, not reaped).
bool child_running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// A helper that the tool starts in a session of its own leaves the run's process group and, once
// the tool has exited, comes back to this process (a subreaper). A run whose tool has exited with
// its line printed is over, also while the helper holds the output open; ending it ends the helper
// too, and reaps it. Children of the program's own are left alone: in the program's process group
// (one that exits is still there for the program's own waitpid, one carrying the runs' very mark
// goes on running), or in one of their own (as a job a wrapper started before exec'ing the
// program) whose mark is not this process's (a stale copy with this process's pid, a prefix of
// it, an empty one, one longer than the mark). One of these, which nothing else waits for, is
// reaped once it has ended. With the kernel's children list and without it.
TEST(GpuTool, WhatARunLeftOutsideItsGroupIsEndedWithItAndNothingElseIs) {
    const std::string mark = gpu_tool_run_mark();
    const std::string name = std::string(kGpuToolRunMark) + "=";
    const std::string pid = std::to_string(getpid());
    struct Stranger {
        const char* what;
        std::string mark_entry;
        bool own_group;
    };
    const Stranger strangers[] = {
        {"in the program's group, marked as the runs are", mark, true},
        {"a job marked with this process's pid alone, as an earlier process with it marked its runs", name + pid, false},
        {"a job whose mark is a prefix of this process's pid", name + pid.substr(0, pid.size() - 1), false},
        {"a job whose mark is empty", name, false},
        {"a job whose mark is longer than this process's", mark + "0", false},
        {"a job whose mark is a prefix of this process's", mark.substr(0, mark.size() - 1), false},
        {"an unmarked job", "HOME=/", false},
    };
    for (const bool children_list : {true, false}) {
        set_gpu_tool_process_table({"/proc", children_list});
        for (const bool output_closed : {true, false}) {
            SCOPED_TRACE(std::string(children_list ? "with" : "without") + " the children list, " +
                         (output_closed ? "the helper's output elsewhere" : "the helper holding the output"));
            GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
            answers.detached_seconds = 1000;
            answers.detached_output_closed = output_closed;
            FakeGpuTool tool(answers);
            ScopedPath path(path_with_gpu_tool(tool));
            std::vector<pid_t> left_alone;
            for (const Stranger& stranger : strangers) left_alone.push_back(start_sleeper(stranger.mark_entry, stranger.own_group));
            const pid_t exiting = fork();   // the program's own, ending at once with status 7
            if (exiting == 0) _exit(7);
            ASSERT_GT(exiting, 0);
            ASSERT_TRUE(wait_until([&] { return std::all_of(left_alone.begin(), left_alone.end(), child_running); }, 20.0));
            GpuToolRun run;
            ASSERT_TRUE(start_gpu_tool(run, kGpuToolSamplingQuery, std::chrono::seconds(60), kMaxGpuToolSamplingOutput, 1));
            EXPECT_TRUE(wait_until([&] {
                if (gpu_tool_wait_fd(run) >= 0) {
                    pollfd watched{gpu_tool_wait_fd(run), POLLIN, 0};
                    poll(&watched, 1, 10);
                }
                return step_gpu_tool(run);
            }, 20.0)) << "the run went on after its tool had exited";
            EXPECT_EQ(gpu_tool_lines(run), std::vector<std::string_view>{"47"});
            const std::vector<pid_t> helpers = gpu_tool_detached_pids(tool);
            ASSERT_EQ(helpers.size(), 1u) << "the tool started no helper";
            EXPECT_TRUE(wait_until([&] {
                reap_ended_gpu_tools();
                return process_left(helpers).empty();
            }, 20.0)) << process_left(helpers);
            end_every_gpu_tool_run();
            for (std::size_t i = 0; i < left_alone.size(); ++i) {
                EXPECT_TRUE(child_running(left_alone[i])) << "killed: " << strangers[i].what;
            }
            int status = 0;
            EXPECT_EQ(waitpid(exiting, &status, WNOHANG), exiting) << "the program's own child was reaped behind its back";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
            for (std::size_t i = 0; i < left_alone.size(); ++i) {
                kill(left_alone[i], SIGKILL);
                if (strangers[i].own_group) waitpid(left_alone[i], nullptr, 0);
            }
            EXPECT_TRUE(wait_until([] {
                reap_ended_gpu_tools();
                return no_child_left();
            }, 20.0)) << "a child of the program's own in a group of its own was not reaped once it had ended";
        }
    }
    set_gpu_tool_process_table({});
}

// What a test run in a child process of its own found; 0 is success, each other value one fault.
enum ChildVerdict : int { kHeld = 0, kNotReaped = 1, kLookedWhileNothingWasLeft = 2, kCouldNotStart = 3,
                          kStartedBesideAStranger = 4, kHelperLeft = 5, kNoticeNotOnce = 6, kLookUnbounded = 7 };

// An application that asks for every ended child to be reaped (calorix does) gets a launcher's
// job in its own group reaped once it has ended, and from then on a pass whose run left nothing
// reads nothing of the process table: 0 reads per pass once it is reaped. Without asking, the
// job is left to the program's own waitpid, and while it lies there a pass reads three files of
// the table; once the program has reaped it, none. In a child process of its own, as the choice is
// for the whole process.
TEST(GpuTool, AnApplicationThatAsksGetsEveryEndedChildReapedAndLooksNoMore) {
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    ScopedPath path(path_with_gpu_tool(tool));
    auto passes_reading = [](std::size_t passes) {
        const std::size_t before = gpu_tool_process_table_reads();
        for (std::size_t i = 0; i < passes; ++i) {
            GpuToolRun run;
            if (!start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput)) return std::size_t{1000};
            wait_for_gpu_tool(run);
            reap_ended_gpu_tools();
        }
        return gpu_tool_process_table_reads() - before;
    };
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "the application asks" : "a program that waits for its own");
        const std::optional<int> verdict = finishes_within(60.0, [&] {
            if (asks) reap_every_ended_child();
            const pid_t job = fork();   // the launcher's `sleep 0.3 &`, in this process's group
            if (job == 0) _exit(0);
            if (passes_reading(1) == 1000) return static_cast<int>(kCouldNotStart);
            const bool reaped = wait_until([&] {
                reap_ended_gpu_tools();
                siginfo_t info{};
                errno = 0;
                return waitid(P_PID, static_cast<id_t>(job), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
            }, asks ? 5.0 : 0.5);
            if (reaped != asks) return static_cast<int>(kNotReaped);
            if (!asks) {
                // While it lies there for the program, a pass reads the table's entry for this
                // process (at the start), the children list and the job's stat file, no more.
                if (passes_reading(3) > 3 * 3) return static_cast<int>(kLookUnbounded);
                waitpid(job, nullptr, 0);   // the program reaps its own
            }
            return static_cast<int>(passes_reading(3) == 0 ? kHeld : kLookedWhileNothingWasLeft);
        });
        ASSERT_TRUE(verdict.has_value()) << "the passes did not end";
        EXPECT_EQ(*verdict, kHeld);
    }
}

// Where the process table cannot be read (an empty directory stands for an empty tmpfs over
// /proc), a run starts only while this process has no child at all: beside a job it was handed
// the start is refused. Without one, what the run left (a helper in a session of its own) is
// found among the pids handed out after its tool and ended, and the next run starts once it is
// gone. The program says why once on standard error. In a child process of its own.
TEST(GpuTool, WithoutAProcessTableRunsStartOnlyWhileNothingIsLeft) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.detached_seconds = 1000;
    answers.detached_output_closed = true;
    FakeGpuTool tool(answers);
    ScopedPath path(path_with_gpu_tool(tool));
    TempDir empty("no-proc");
    TempDir notes("stderr");
    const std::string err_file = notes.path + "/err";
    const std::optional<int> verdict = finishes_within(60.0, [&] {
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0) return static_cast<int>(kCouldNotStart);
        set_gpu_tool_process_table({empty.path, true});
        reap_every_ended_child();
        const pid_t stranger = start_sleeper("HOME=/", false);
        GpuToolRun run;
        const bool started = start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput);
        kill(stranger, SIGKILL);
        waitpid(stranger, nullptr, 0);
        if (started) return static_cast<int>(kStartedBesideAStranger);
        for (int i = 0; i < 3; ++i) {
            if (!start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput)) {
                return static_cast<int>(kCouldNotStart);
            }
            wait_for_gpu_tool(run);
            const std::vector<pid_t> helpers = gpu_tool_detached_pids(tool);
            if (!wait_until([&] {
                    reap_ended_gpu_tools();
                    return process_left(helpers).empty();
                }, 10.0)) {
                return static_cast<int>(kHelperLeft);
            }
        }
        return static_cast<int>(kHeld);
    });
    ASSERT_TRUE(verdict.has_value()) << "the runs did not end";
    EXPECT_EQ(*verdict, kHeld);
    std::ifstream err(err_file);
    const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, kGpuToolBlindNotice);
    EXPECT_EQ(process_left(gpu_tool_detached_pids(tool)), "");
}

// Without a process table, a run ended while its tool is still alive (a tool that lingers after
// its answer, ended by the next pass or the quit): the helper it started in a session of its own
// comes back to this process only once the tool is dead, after the first look behind the tool
// has gone by. It is still found and ended within moments. In a child process of its own.
TEST(GpuTool, WithoutAProcessTableTheHelperOfAToolKilledWhileAliveIsEnded) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.detached_seconds = 1000;
    answers.detached_output_closed = true;
    answers.linger_seconds = 1000;
    answers.linger_output_closed = true;
    FakeGpuTool tool(answers);
    ScopedPath path(path_with_gpu_tool(tool));
    TempDir empty("no-proc");
    const std::optional<int> verdict = finishes_within(60.0, [&] {
        const int null_err = open("/dev/null", O_WRONLY);
        if (null_err < 0 || dup2(null_err, STDERR_FILENO) < 0) return static_cast<int>(kCouldNotStart);
        close(null_err);
        set_gpu_tool_process_table({empty.path, true});
        reap_every_ended_child();
        GpuToolRun run;
        if (!start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput)) {
            return static_cast<int>(kCouldNotStart);
        }
        wait_for_gpu_tool_lines(run);
        // The tool has answered and sits in its linger, its helper started.
        if (!wait_until([&] { return gpu_tool_lingered_pids(tool).size() == 2; }, 20.0)) {
            return static_cast<int>(kCouldNotStart);
        }
        const std::vector<pid_t> helpers = gpu_tool_detached_pids(tool);
        if (helpers.size() != 1) return static_cast<int>(kCouldNotStart);
        end_gpu_tool(run);
        const bool ended = wait_until([&] {
            reap_ended_gpu_tools();
            return process_left(helpers).empty();
        }, 10.0);
        return static_cast<int>(ended ? kHeld : kHelperLeft);
    });
    ASSERT_TRUE(verdict.has_value()) << "the run did not end";
    EXPECT_EQ(*verdict, kHeld);
    EXPECT_EQ(process_left(gpu_tool_detached_pids(tool)), "");
}

// Without the kernel's children list a look reads a bounded slice of the process table, however
// many processes the machine has: with 300 more than usual (none of them this process's children)
// no single look reads more than its share, and the helper a run left is still found and ended
// within a few looks.
TEST(GpuTool, WithoutTheChildrenListALookReadsABoundedSliceOfTheTable) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.detached_seconds = 1000;
    answers.detached_output_closed = true;
    FakeGpuTool tool(answers);
    ScopedPath path(path_with_gpu_tool(tool));
    // 300 sleepers, children of a holder process, so that they are none of ours; all of them one
    // group, ended together whatever the test finds.
    struct Sleepers {
        pid_t holder = fork();
        Sleepers() {
            if (holder == 0) {
                setpgid(0, 0);
                for (int i = 0; i < 300; ++i) {
                    if (fork() == 0) {
                        for (;;) pause();
                    }
                }
                for (;;) pause();
            }
            if (holder > 0) setpgid(holder, holder);
        }
        ~Sleepers() {
            if (holder <= 0) return;
            kill(-holder, SIGKILL);
            // The sleepers come back to this process, a subreaper, as their holder dies: all of
            // the group is reaped here.
            while (waitpid(-holder, nullptr, 0) > 0 || errno == EINTR) {
            }
        }
        Sleepers(const Sleepers&) = delete;
        Sleepers& operator=(const Sleepers&) = delete;
    } sleepers;
    const pid_t holder = sleepers.holder;
    ASSERT_GT(holder, 0);
    const std::string holders_children = "/proc/" + std::to_string(holder) + "/task/" + std::to_string(holder) + "/children";
    ASSERT_TRUE(wait_until([&] {
        std::ifstream list(holders_children);
        std::size_t count = 0;
        for (pid_t pid = 0; list >> pid;) ++count;
        return count == 300;
    }, 20.0)) << "the holder did not start its sleepers";
    set_gpu_tool_process_table({"/proc", false});
    const std::optional<int> verdict = finishes_within(60.0, [&] {
        GpuToolRun run;
        if (!start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput)) {
            return static_cast<int>(kCouldNotStart);
        }
        // Every call that may look is measured: the run's steps (its end looks at once) and the
        // loop's tending.
        std::size_t most = 0;
        auto measured = [&](const std::function<bool()>& call) {
            const std::size_t before = gpu_tool_process_table_reads();
            const bool result = call();
            most = std::max(most, gpu_tool_process_table_reads() - before);
            return result;
        };
        if (!wait_until([&] { return measured([&] { return step_gpu_tool(run); }); }, 20.0)) {
            return static_cast<int>(kHelperLeft);
        }
        const std::vector<pid_t> helpers = gpu_tool_detached_pids(tool);
        const bool ended = wait_until([&] {
            return measured([] {
                reap_ended_gpu_tools();
                return true;
            }) && process_left(helpers).empty();
        }, 20.0);
        // A slice of stat files, the table itself, this process's own entry, and a helper's
        // environment: a look reads no more.
        if (most > kMostGpuToolTableEntriesPerLook + 3) return static_cast<int>(kLookUnbounded);
        return static_cast<int>(ended ? kHeld : kHelperLeft);
    });
    set_gpu_tool_process_table({});
    ASSERT_TRUE(verdict.has_value()) << "the looks did not end";
    EXPECT_EQ(*verdict, kHeld);
}

// Reaping happens in the loop between Xlib calls, and Xlib reports errno when the display goes:
// no call of the runner leaves errno other than it found it, not even the reaping's ECHILD.
TEST(GpuTool, TheRunnerLeavesErrnoAsItFoundIt) {
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    ScopedPath path(path_with_gpu_tool(tool));
    GpuToolRun run;
    errno = EDOM;
    ASSERT_TRUE(start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput));
    EXPECT_EQ(errno, EDOM);
    bool over = false;
    for (int i = 0; i < 2000 && !over; ++i) {
        errno = EDOM;
        over = step_gpu_tool(run);   // reads (EAGAIN, end of output) and reaps (ECHILD)
        EXPECT_EQ(errno, EDOM);
        timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    EXPECT_TRUE(over);
    errno = EDOM;
    reap_ended_gpu_tools();
    EXPECT_EQ(errno, EDOM);
    ASSERT_TRUE(start_gpu_tool(run, kGpuToolSamplingQuery, kTestDeadline, kMaxGpuToolSamplingOutput));
    errno = EDOM;
    end_gpu_tool(run);
    EXPECT_EQ(errno, EDOM);
    reap_ended_gpu_tools_within(kGpuToolReapGrace);
    EXPECT_EQ(errno, EDOM);
    EXPECT_TRUE(no_child_left());
}

}  // namespace

}  // namespace calorix
