// Fake machines for the sensor code: a sysfs tree laid out as the kernel lays it out, and a fake
// nvidia-smi on PATH. Plain C++ (no test framework), so benchmarks use them too.
//
// The tree under `root`:
//   devices/platform/<dir>-chip/hwmon/<dir>/{name,tempN_input,tempN_label}   one hwmon chip
//   devices/virtual/thermal/<dir>/{type,temp}                                 one thermal zone
//   class/hwmon/<dir>     -> ../../devices/platform/<dir>-chip/hwmon/<dir>   (relative symlink)
//   class/thermal/<dir>   -> ../../devices/virtual/thermal/<dir>
// Relative links keep working when the tree is bind-mounted as /sys.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace calorix {

// Writes `contents` to `path` whole (created or replaced, mode 0644); false on any failure. The
// new file is renamed over the old one, so a running program reads either whole contents.
bool write_file(const std::string& path, const std::string& contents);
// Removes one file or symlink; false when it was not there.
bool remove_file(const std::string& path);
// Changes a file's permission bits; false on failure. Root reads a mode-000 file all the same.
bool chmod_file(const std::string& path, mode_t mode);

// A fresh temporary directory, removed with everything in it when the record goes.
struct TempDir {
    std::string path;   // empty when it could not be made

    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// An empty fake sysfs: root/class/hwmon and root/class/thermal exist and hold nothing yet.
struct SysfsFixture {
    TempDir dir{"sysfs"};

    const std::string& root() const { return dir.path; }
    std::string hwmon_dir() const { return root() + "/class/hwmon"; }
    std::string thermal_dir() const { return root() + "/class/thermal"; }

    SysfsFixture();
};

struct HwmonInput {
    std::string file;                    // e.g. "temp1_input"; any name, so skip rules can be tested
    std::string contents;                // raw file contents, e.g. "45000\n"
    std::optional<std::string> label = std::nullopt;   // raw contents of <stem>_label, e.g. "Tctl\n"; none: no file
};

struct HwmonChip {
    std::string dir;                     // e.g. "hwmon0"
    std::optional<std::string> name;     // raw contents of the name file, e.g. "k10temp\n"; none: no file
    std::vector<HwmonInput> inputs;
    // The device the chip belongs to, as a path under devices/ (e.g.
    // "pci0000:00/0000:00:1d.0/0000:04:00.0/nvme/nvme0"): the chip then lives in that device's
    // hwmon/ folder and its `device` link points at it, relatively as the kernel writes it
    // ("../../../nvme0"). None: the chip sits under devices/platform/<dir>-chip with no link.
    std::optional<std::string> device = std::nullopt;
    // Further files of the chip that are not temperatures (e.g. "in0_input"), all reading "0".
    std::vector<std::string> other_files = {};
};

// Adds one chip; gives the chip's path as the program names it (hwmon_dir() + "/" + dir).
std::string add_hwmon_chip(SysfsFixture& fixture, const HwmonChip& chip);
// Adds one thermal zone (type and temp hold raw contents; none: no such file); gives its path as
// the program names it (thermal_dir() + "/" + dir).
std::string add_thermal_zone(SysfsFixture& fixture, const std::string& dir, const std::optional<std::string>& type,
                             const std::optional<std::string>& temp);

// Millidegrees that generated input `index` reads at step `step`: changes every step, stays within
// 20.000 to 89.999 degrees.
long generated_millidegrees(std::size_t index, int step);

// `count` hwmon inputs spread over chips of up to 8 inputs, with a few drivers and some labels.
struct GeneratedInputs {
    std::vector<std::string> paths;      // every input file, as the program names it
};
// Adds the inputs, each holding generated_millidegrees(i, 0).
GeneratedInputs add_generated_hwmon_inputs(SysfsFixture& fixture, std::size_t count);
// A desktop's inputs as its drivers lay them out, `count` of them (16 or more): a coretemp chip
// (hwmon0) with "Package id 0" in temp1_input and count - 16 cores "Core 0", "Core 1", ... in
// temp2_input on; an nct6798 board chip (hwmon1) with eight labelled channels; two NVMe drives
// (hwmon2, hwmon3: "Composite"); an amdgpu card (hwmon4: "edge", "junction", "mem"); the thermal
// zones x86_pkg_temp and iwlwifi_1. Input i holds generated_millidegrees(i, 0) and is paths[i]:
// the coretemp inputs first, in the order above.
GeneratedInputs add_desktop_inputs(SysfsFixture& fixture, std::size_t count);
// A typical Intel desktop as its kernel lists it, 32 hwmon and zone sensors in all (34 with the
// two GPUs of GpuToolCase::TwoIdenticalGpus):
//   hwmon0   hidpp_battery_0 (a wireless mouse): no temperature
//   hwmon1   coretemp (device coretemp.0) of an eight plus eight core CPU, on the driver's gappy
//            numbering: temp1 "Package id 0", temp2 "Core 0", temp6 "Core 4", ... temp30
//            "Core 28" (every fourth), then temp34 to temp41 "Core 32" to "Core 39"
//   hwmon2   nvme (device nvme0): temp1 "Composite", temp2 "Sensor 1"
//   hwmon3   nct6798 (device nct6775.656): temp1 to temp7 "SYSTIN", "CPUTIN", "AUXTIN0",
//            "AUXTIN1" (unconnected, -62 C), "AUXTIN2", "AUXTIN3" (unconnected, 127 C),
//            "PECI Agent 0"
//   hwmon4   amdgpu (device 0000:03:00.0): "edge", "junction", "mem"
//   hwmon5   iwlwifi_1: temp1_input that cannot be read (the interface is down)
//   hwmon6-9 ucsi_source_psy_USBC000:001 to :004 (USB-C ports): voltages and currents only
//   hwmon10  nvme (device nvme1): temp1 "Composite", temp2 "Sensor 1"
//   thermal_zone0 acpitz, thermal_zone1 x86_pkg_temp, thermal_zone2 iwlwifi_1 (cannot be read)
// Every reading is a fixed one of its own (TypicalDesktop::millidegrees).
struct TypicalDesktop {
    struct Input {
        std::string path;   // the reading file, as the program names it
        long millidegrees;  // what it holds
    };
    std::vector<Input> inputs;   // every readable input, hwmon0 to hwmon10 then the zones, each
                                 // chip's in its input numbers' order
    std::string package;         // coretemp's temp1_input, "Package id 0"
    std::string first_composite; // nvme0's (hwmon2) temp1_input
    std::string second_composite; // nvme1's (hwmon10) temp1_input
};
inline constexpr std::size_t kTypicalDesktopSysfsSensors = 32;
TypicalDesktop add_typical_desktop(SysfsFixture& fixture);

// Rewrites input i with generated_millidegrees(i, step); false when a write failed.
bool write_generated_readings(const GeneratedInputs& inputs, int step);

// What the fake GPU tool prints for a case. `discovery` answers
// "--query-gpu=name,temperature.gpu ...", `sampling` answers "--query-gpu=temperature.gpu ...".
enum class GpuToolCase {
    OneGpu,               // "Example GPU 1, 45"; sampling "47"
    TwoGpus,              // two GPUs; sampling one line each
    CommaInName,          // "Example GPU, Rev 2, 61"
    LineWithoutComma,     // a line without a comma between two GPUs
    NotAvailable,         // "[N/A]" as both temperatures
    NotAvailableFirst,    // three GPUs, the first without a temperature ("[N/A]"); sampling all three
    ThreeGpus,            // three GPUs; sampling one line each
    FewerSamplingLines,   // two GPUs on discovery, one line on sampling
    GigabyteFirst,        // a plain GPU, then one whose name holds "gigabyte"; distinct readings
    FailsSilently,        // no output on either query, exit status 1
    Garbage,              // a megabyte of junk with many "name, value" lines and NUL bytes
    Endless,              // never stops printing "name, value" lines / temperatures
    Hangs,                // prints nothing and never exits, as on a wedged driver
    PrintsALineThenHangs, // "Hung GPU, 44" / "45", then never exits
    StopsMidLineThenHangs, // "Hung GPU, 44" and the start of another line / "4" without its line feed, then never exits
    LongName,             // "NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design, 52"; sampling "53"
    TwoIdenticalGpus,     // "NVIDIA GeForce RTX 3080 Ti, 45" twice, the second at 52; sampling "46", "53"
};

struct GpuToolAnswers {
    std::string discovery;
    std::string sampling;
    int status = 0;
    bool endless = false;   // print the first line of each answer forever instead
    // Sampling only: print the sampling answer's first line over and over without ever ending
    // the line (no line feed at all); discovery answers as usual.
    bool endless_sampling_line = false;
    // The tool prints its answer, then neither exits nor closes its output: before printing it
    // starts a `sleep 1000` that holds the output open, and waits for it (gpu_tool_hung_pids).
    bool hangs = false;
    // Seconds each run of that query sleeps before it prints (0: none).
    double discovery_seconds = 0.0;
    double sampling_seconds = 0.0;
    // Sampling only: each run first hashes this many megabytes of zeros, CPU work like that of a
    // real tool setting up its GPUs (a few megabytes take some milliseconds).
    int sampling_work_megabytes = 0;
    // Sampling only: each run waits, before it prints, until open_gpu_tool_gate has been called.
    bool sampling_waits_for_gate = false;
    // Sampling only, when not negative: the first this many runs answer at once, every later one
    // waits as sampling_waits_for_gate does (a tool that answers a few times, then hangs).
    int sampling_answers_before_gate = -1;
    // Each run lists the descriptors it was started with (gpu_tool_descriptors).
    bool lists_descriptors = false;
    // The tool ignores SIGTERM, and so does everything it starts.
    bool ignores_term = false;
    // Seconds each run lingers after printing its answer (0: none), in a `sleep` it starts and
    // waits for (gpu_tool_lingered_pids); with `linger_output_closed` it closes its output first,
    // else the output stays open all the while.
    double linger_seconds = 0.0;
    bool linger_output_closed = false;
    // Seconds a helper lives that each run starts first in a session of its own (`setsid sleep`),
    // as a wrapper script might (0: none). It leaves the run's process group and outlives the tool
    // (gpu_tool_detached_pids); it holds the tool's output open all its life, unless
    // `detached_output_closed` sends its output to /dev/null.
    double detached_seconds = 0.0;
    bool detached_output_closed = false;
};
GpuToolAnswers gpu_tool_answers(GpuToolCase which);

// An executable nvidia-smi in <dir>/bin that answers the two query command lines (its arguments
// must match exactly, else it exits 2) from files in <dir>, re-read on every run, and appends
// "discovery" or "sampling" to <dir>/calls on each run. Each run also notes in <dir>/runs when it
// started and when it had printed its answer and was about to exit (gpu_tool_runs).
struct FakeGpuTool {
    TempDir dir{"gpu-tool"};

    std::string bin_dir() const { return dir.path + "/bin"; }
    std::string calls_file() const { return dir.path + "/calls"; }

    explicit FakeGpuTool(const GpuToolAnswers& answers);
};
// Replaces what the tool prints from its next run on; false when a write failed.
bool set_gpu_tool_answers(const FakeGpuTool& tool, const GpuToolAnswers& answers);
// The queries the tool has answered so far, one per run, oldest first.
std::vector<std::string> gpu_tool_calls(const FakeGpuTool& tool);

// Lets every gated run go on, and every later one too.
bool open_gpu_tool_gate(const FakeGpuTool& tool);

// One run of the tool as it noted it: the query, and the wall-clock times (realtime_seconds) at
// which it started and at which it began printing its answer; none while it has not got that far.
struct GpuToolRunTimes {
    std::string query;
    double started = 0.0;
    std::optional<double> answered;
};
// The runs so far, oldest first.
std::vector<GpuToolRunTimes> gpu_tool_runs(const FakeGpuTool& tool);
// The wall clock in seconds, the clock the tool's notes use.
double realtime_seconds();

// The descriptors the latest run that lists them was started with, each as "N -> target", in
// ascending order of N; empty before such a run.
std::vector<std::string> gpu_tool_descriptors(const FakeGpuTool& tool);

// The processes left running by the runs that hung so far, each run's shell script and its
// sleep, oldest first.
std::vector<pid_t> gpu_tool_hung_pids(const FakeGpuTool& tool);

// The processes of the runs that lingered so far, each run's shell script and its sleep.
std::vector<pid_t> gpu_tool_lingered_pids(const FakeGpuTool& tool);
// The helpers that runs started in sessions of their own so far, oldest first.
std::vector<pid_t> gpu_tool_detached_pids(const FakeGpuTool& tool);
// Empty when none of `pids` is there any more, as a process or as a zombie waiting to be reaped;
// else the kernel's status line of one that is.
std::string process_left(const std::vector<pid_t>& pids);

// A PATH value for a child process: the tool's bin first, then this process's PATH.
std::string path_with_gpu_tool(const FakeGpuTool& tool);
// This process's PATH without the directories that hold an executable nvidia-smi.
std::string path_without_gpu_tool();

// Sets this process's PATH for the record's lifetime and puts the old value back afterwards.
struct ScopedPath {
    std::optional<std::string> saved;

    explicit ScopedPath(const std::string& value);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;
};

}  // namespace calorix
