// The nvidia-smi command lines calorix runs, the runner that runs them, and the reading of what
// they print.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace calorix {

// The program the two command lines start; looked up on PATH before discovery starts anything.
inline constexpr const char* kGpuToolName = "nvidia-smi";
// One line per GPU, "name, temperature"; read at discovery.
inline constexpr const char* kGpuToolDiscoveryCommand =
    "nvidia-smi --query-gpu=name,temperature.gpu --format=csv,noheader,nounits 2>/dev/null";
// One temperature per line, in the GPU order of the discovery query; read once per sampling pass.
inline constexpr const char* kGpuToolSamplingCommand =
    "nvidia-smi --query-gpu=temperature.gpu --format=csv,noheader,nounits 2>/dev/null";

// Discovery takes its output in pieces of at most this many bytes less one, each through the
// first line feed, and each piece is a line of its own (a longer line arrives in several).
inline constexpr std::size_t kGpuToolDiscoveryPiece = 256;

// Bounds on what discovery takes from the tool: real machines have a handful of GPUs, and a tool
// that prints thousands of "name, value" lines (or never stops) must not fill memory.
inline constexpr std::size_t kMaxGpuToolSensors = 64;
inline constexpr std::size_t kMaxGpuToolDiscoveryLines = 1024;
// Bounds on the output one run may print before calorix stops reading it (the run then ends
// there, and a line it was still printing counts as it stands).
inline constexpr std::size_t kMaxGpuToolDiscoveryOutput = kMaxGpuToolDiscoveryLines * kGpuToolDiscoveryPiece;
inline constexpr std::size_t kMaxGpuToolSamplingOutput = 64 * 1024;

// How long one run of the tool may take, from start to exit. Without persistence mode the driver
// sets the GPU up for every run, which takes seconds on some machines; a tool still running
// after this long is taken as hung (a wedged driver prints nothing and never exits) and ended.
// Output up to that moment counts, less a last line it had not finished.
inline constexpr std::chrono::milliseconds kGpuToolDeadline{30'000};
// How long a killed run may take to be reaped before calorix moves on; a process stuck inside
// the driver dies only when the driver lets it go. Such a run is reaped by a later one.
inline constexpr std::chrono::milliseconds kGpuToolReapGrace{500};
// Killed runs still waiting to be reaped; while this many are, the tool is not started again,
// so a driver that holds every run does not pile up processes.
inline constexpr std::size_t kMaxUnreapedGpuToolRuns = 8;

// Whether the shell would find the tool through `path_value` (a PATH value; null: PATH is unset
// and the shell's own default applies): an executable regular file named kGpuToolName in one of
// its directories, an empty entry meaning the current directory.
bool gpu_tool_on_path(const char* path_value);

// One run of a command through /bin/sh -c. The shell gets its own process group, stdin from
// /dev/null and no descriptor of calorix's but the pipe (the X connection least of all). Its
// output is collected in `output` as it arrives, without ever waiting for it unless asked to.
//
// A run lasts from start_gpu_tool until finish_gpu_tool: while its output is read (`output_fd`),
// and after a normal end of output until the tool has exited (`exit_fd`, when the system offers
// one), the deadline bounding both. Finishing kills whatever of the group is left and reaps it,
// so no process or zombie stays behind; the record's end finishes a run still going.
struct GpuToolRun {
    pid_t pid = -1;             // the shell, leader of the run's process group; -1: no run
    int output_fd = -1;         // read end of its output while that lasts, non-blocking
    int exit_fd = -1;           // readable once the shell has exited; -1 when not available
    std::chrono::steady_clock::time_point deadline;
    std::size_t max_output = 0;        // reading stops at this many bytes
    std::size_t lines_wanted = 0;      // the lines the reader needs; 0: all of the output
    std::size_t lines_ended = 0;       // line feeds in `output`
    std::string output;                // everything read so far
    bool ended = false;        // the tool closed its output
    bool cut = false;          // the deadline ended the output

    GpuToolRun() = default;
    GpuToolRun(const GpuToolRun&) = delete;
    GpuToolRun& operator=(const GpuToolRun&) = delete;
    ~GpuToolRun();
};

// Starts `command`; false when it could not be started (the record then holds no run). Reading
// ends at the end of the output, after `deadline` or at `max_output` bytes; the reader may take
// its lines once `lines_wanted` of them have ended (gpu_tool_lines_in), while the tool goes on.
bool start_gpu_tool(GpuToolRun& run, const char* command, std::chrono::milliseconds deadline,
                    std::size_t max_output, std::size_t lines_wanted = 0);
// Whether a run is going (started and not finished).
inline bool gpu_tool_running(const GpuToolRun& run) { return run.pid > 0; }
// Whether the lines the reader wants are all in: that many have ended, or the output is over
// (ended, cut off, or at its bound), or the run has finished.
inline bool gpu_tool_lines_in(const GpuToolRun& run) {
    return run.output_fd < 0 || (run.lines_wanted > 0 && run.lines_ended >= run.lines_wanted);
}
// The descriptor to wait on for the run's next step, -1 when there is none to wait on.
int gpu_tool_wait_fd(const GpuToolRun& run);
// Takes the next step without waiting: reads what has arrived (closing the output when it is
// over), then, once it is, finishes the run if the tool has exited, has to be killed or the
// deadline passed. Gives whether the run has finished.
bool step_gpu_tool(GpuToolRun& run);
// Steps the run until the wanted lines are in, waiting for the tool as long as it takes (deadline).
void wait_for_gpu_tool_lines(GpuToolRun& run);
// Steps the run until it has finished, waiting as long as it takes (deadline).
void wait_for_gpu_tool(GpuToolRun& run);
// Ends the run now: closes its descriptors, kills what is left of its process group and reaps it.
void finish_gpu_tool(GpuToolRun& run);

// The lines of `output`, each without its line feed, cut into pieces of at most `piece` - 1
// bytes (0: whole lines) as a line reader with a `piece`-byte buffer gives them. A last line
// without its line feed counts, unless `cut`: then the tool was stopped while printing it.
std::vector<std::string_view> gpu_tool_lines(std::string_view output, bool cut, std::size_t piece = 0);
// The temperature in a tool column by atof rules (leading blanks skipped, a number from the start,
// anything after it ignored, the text ending at a NUL byte): "45", " 45" and "45 C" read 45.
// None when no number is there ("[N/A]", "N/A", an empty column) or it is not finite.
std::optional<double> parse_gpu_temperature(std::string_view column);

}  // namespace calorix
