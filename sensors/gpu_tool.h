// The nvidia-smi queries calorix runs, the runner that runs them, and the reading of what they
// print.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace calorix {

// The program both queries start, found along PATH as the shell finds a command.
inline constexpr const char* kGpuToolName = "nvidia-smi";
// The two queries' arguments after the program's name. Discovery: one line per GPU, "name,
// temperature". Sampling: one temperature per line, in the GPU order of the discovery query.
inline constexpr const char* kGpuToolDiscoveryQuery[] = {"--query-gpu=name,temperature.gpu",
                                                         "--format=csv,noheader,nounits"};
inline constexpr const char* kGpuToolSamplingQuery[] = {"--query-gpu=temperature.gpu", "--format=csv,noheader,nounits"};
// Where the tool is looked for when PATH is unset: the search path /bin/sh uses then.
inline constexpr const char* kShellDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Discovery takes its output in pieces of at most this many bytes less one, each through the
// first line feed, and each piece is a line of its own (a longer line arrives in several).
inline constexpr std::size_t kGpuToolDiscoveryPiece = 256;

// Bounds on what discovery takes from the tool: real machines have a handful of GPUs, and a tool
// that prints thousands of "name, value" lines (or never stops) must not fill memory.
inline constexpr std::size_t kMaxGpuToolSensors = 64;
inline constexpr std::size_t kMaxGpuToolDiscoveryLines = 1024;
// Bounds on the output one run may print before calorix stops reading it; the run then ends
// there, and a line it was still printing is dropped.
inline constexpr std::size_t kMaxGpuToolDiscoveryOutput = kMaxGpuToolDiscoveryLines * kGpuToolDiscoveryPiece;
inline constexpr std::size_t kMaxGpuToolSamplingOutput = 64 * 1024;

// How long one run of the tool may take, from start to exit. Without persistence mode the driver
// sets the GPU up for every run, which takes seconds on some machines; a tool still running
// after this long is taken as hung (a wedged driver prints nothing and never exits) and killed.
// Its whole lines up to that moment count.
inline constexpr std::chrono::milliseconds kGpuToolDeadline{30'000};
// How long discovery and the end of sampling wait for a killed run to be reaped before they
// move on; the loop never waits for it. A process stuck inside the driver dies only when the
// driver lets it go; such a run is reaped later.
inline constexpr std::chrono::milliseconds kGpuToolReapGrace{500};
// Killed runs still waiting to be reaped; while this many are, the tool is not started again,
// so a driver that holds every run does not pile up processes.
inline constexpr std::size_t kMaxUnreapedGpuToolRuns = 8;

// The tool as the shell would find it through `path_value` (a PATH value; null: PATH is unset and
// kShellDefaultPath applies): the first executable regular file named kGpuToolName in one of its
// directories, an empty entry meaning the current directory. None when there is no such file.
std::optional<std::string> find_gpu_tool(const char* path_value);

// The variable every run's environment carries: calorix's pid and, after a '.', a token of 16 hex
// digits drawn at random the first time this process starts a run ("4242.9f86d081884c7d65"), so
// that a copy inherited from an earlier process with the same pid (a chain of leftovers, a pid
// handed out again) cannot match it. Everything the tool starts inherits it, and so tells what
// the runs started from what they did not.
inline constexpr const char* kGpuToolRunMark = "CALORIX_GPU_TOOL_RUN";

// One run of the tool, exec'd straight from calorix with the query's arguments: its own process
// group, standard input and standard error on /dev/null, standard output a pipe, no other
// descriptor of calorix's (the X connection least of all), and calorix's environment with the run
// mark in place of any it carried. Its output is collected as it arrives, never waiting for it
// unless asked to.
//
// A run lasts from start_gpu_tool until end_gpu_tool, or until it ends itself (its output over
// and the tool exited, seen by step_gpu_tool). Ending kills whatever of its process group is left
// with SIGKILL and reaps it without waiting; what cannot be reaped yet is reaped later. What the
// tool started outside its group (a helper in a session of its own) comes back to calorix, a
// child subreaper, when its parent dies: a child of calorix outside the groups of the runs going
// whose environment carries this process's run mark is taken as left by an ended run, and is
// killed and reaped likewise. Other children (what calorix inherited across the exec that started
// it, a background job of a wrapper's, and their orphans) are never killed, only reaped once they
// have ended; children in the program's own process group are left to the program unless it
// called reap_every_ended_child. The record's end ends a run still going. No function here
// changes errno.
struct GpuToolRun {
    pid_t pid = -1;             // the tool, leader of the run's process group; -1: no run
    int output_fd = -1;         // read end of its output while that lasts, non-blocking
    int exit_fd = -1;           // readable once the tool has exited (a pidfd); -1 where there is none
    std::chrono::steady_clock::time_point deadline;
    std::size_t max_output = 0;        // reading stops at this many bytes
    std::size_t lines_wanted = 0;      // the lines the reader needs; 0: all of the output
    std::size_t lines_ended = 0;       // line feeds in `output`
    std::string output;                // everything read so far
    bool closed_by_tool = false;       // the tool closed its output itself: its last line is whole
    // Set before the start: whether the run watches for the tool's exit through a pidfd where the
    // system offers one. Tests clear it to try systems without one (kernels before 5.3, a seccomp
    // filter).
    bool watch_exit = true;

    GpuToolRun() = default;
    GpuToolRun(const GpuToolRun&) = delete;
    GpuToolRun& operator=(const GpuToolRun&) = delete;
    ~GpuToolRun();
};

// Starts the tool found on PATH with `arguments`; false when it is not on PATH, could not be
// started, too many killed runs still wait to be reaped or stop_gpu_tool_waits was called (the
// record then holds no run, and no process was started). Reading ends when the tool closes its output, after `deadline` or at
// `max_output` bytes; the reader may take its lines once `lines_wanted` of them have ended
// (gpu_tool_lines_in), while the tool goes on.
bool start_gpu_tool(GpuToolRun& run, std::span<const char* const> arguments, std::chrono::milliseconds deadline,
                    std::size_t max_output, std::size_t lines_wanted = 0);
// Whether the lines the reader wants are all in: that many have ended, or the output is over.
inline bool gpu_tool_lines_in(const GpuToolRun& run) {
    return run.output_fd < 0 || (run.lines_wanted > 0 && run.lines_ended >= run.lines_wanted);
}
// The descriptor to wait on for the run's next step: its output until the wanted lines are in,
// then its exit where the system can watch for one (else the output while it lasts); -1 when
// there is none (the run then ends at its deadline or when it is ended).
inline int gpu_tool_wait_fd(const GpuToolRun& run) {
    if (run.pid <= 0) return -1;
    if (run.exit_fd >= 0 && gpu_tool_lines_in(run)) return run.exit_fd;
    return run.output_fd >= 0 ? run.output_fd : run.exit_fd;
}
// Whether a run is going (started and not ended).
inline bool gpu_tool_running(const GpuToolRun& run) { return run.pid > 0; }
// Takes the next step without waiting: reads what has arrived (closing the output when it is
// over), then ends the run if its deadline has passed or, once the wanted lines are in, the tool
// has exited: whatever still holds its output open then is only what it left. Gives whether the
// run is over.
bool step_gpu_tool(GpuToolRun& run);
// Ends the run now: closes its output and kills and reaps what is left of its process group,
// without waiting; its output stays in the record.
void end_gpu_tool(GpuToolRun& run);
// Reaps what killed runs left, without waiting, and ends and reaps what ended runs left outside
// their groups (looked for now and then while some may be there); gives how many killed runs
// still wait to be reaped.
std::size_t reap_ended_gpu_tools();
// The same, waiting up to `grace` for all of it (a killed process takes a moment to die); for
// discovery and the end of the program, never the loop.
void reap_ended_gpu_tools_within(std::chrono::milliseconds grace);
// For every way out of the program: kills every run still going and whatever the runs left, and
// waits up to kGpuToolReapGrace for all of it to be reaped. Ending a record of such a run
// afterwards only closes its descriptors.
void end_every_gpu_tool_run();
// For a signal handler (async-signal-safe): kills the process groups of the runs going, and from
// then on every wait for the tool ends at once and no run is started; the program then ends
// through end_every_gpu_tool_run.
void stop_gpu_tool_waits();

// For the application: from now on every child of the process that has ended is reaped, in the
// process's own group too. calorix starts no children but its runs, so whatever else it has was
// handed to it (a launcher's `sleep 1 & exec calorix`) or came back to it as a subreaper, and
// nothing else will wait for it. A program that links the runner and waits for children of its
// own does not call this: the runner then leaves the program's own group alone.
void reap_every_ended_child();

// The run mark's entry as this process's runs carry it ("CALORIX_GPU_TOOL_RUN=<pid>.<token>").
std::string gpu_tool_run_mark();

// Where the runner looks for the processes ended runs left. The kernel's list of a thread's
// children, where it keeps one, names them at once; without it a look reads the table's entries
// a bounded slice at a time. Tests point `root` elsewhere (an empty directory: a system without
// /proc) or turn the children list off (kernels built without it).
struct GpuToolProcessTable {
    std::string root = "/proc";
    bool children_list = true;
};
void set_gpu_tool_process_table(const GpuToolProcessTable& table);
// Without the children list, a look reads at most this many entries of the table (one file each)
// and goes on from there at the next look: a machine with thousands of processes costs a pass no
// more than one with a hundred.
inline constexpr std::size_t kMostGpuToolTableEntriesPerLook = 128;
// How many files of the process table the runner has opened so far (its cost, for tests and
// benchmarks).
std::size_t gpu_tool_process_table_reads();

// Without a readable process table calorix cannot tell what a run left from what it was handed.
// It then starts a run only while it has no child at all; whatever is there after the run is
// surely the run's, and is looked for among the pids handed out after the run's tool, killed and
// reaped. A run that left something holds the next one back until it is gone, so nothing piles
// up; the GPU readings of the passes in between are not current. Said once, on standard error:
inline constexpr const char* kGpuToolBlindNotice =
    "calorix: cannot read /proc, so nvidia-smi runs only while nothing an earlier run left is still "
    "there; until then the GPU readings are not current\n";

// For discovery, which may wait: steps the run until the wanted lines
// are in (or its deadline).
void wait_for_gpu_tool_lines(GpuToolRun& run);
// Steps the run until it is over, waiting for the tool to exit at most until its deadline, then
// waits up to kGpuToolReapGrace for what ending it left to be reaped.
void wait_for_gpu_tool(GpuToolRun& run);

// The run's whole lines, each without its line feed, cut into pieces of at most `piece` - 1 bytes
// (0: whole lines) as a line reader with a `piece`-byte buffer gives them. A last line without its
// line feed counts only when the tool closed its output itself; whatever else ended the output
// (the deadline, the byte bound, a read error) stopped the tool while it was printing that line.
std::vector<std::string_view> gpu_tool_lines(const GpuToolRun& run, std::size_t piece = 0);
// The same for output held elsewhere: `whole` says the last line without a line feed counts.
std::vector<std::string_view> gpu_tool_lines(std::string_view output, bool whole, std::size_t piece = 0);
// The temperature in a tool column by atof rules (leading blanks skipped, a number from the start,
// anything after it ignored, the text ending at a NUL byte): "45", " 45" and "45 C" read 45.
// None when no number is there ("[N/A]", "N/A", an empty column) or it is not finite.
std::optional<double> parse_gpu_temperature(std::string_view column);

}  // namespace calorix
