// The nvidia-smi command lines calorix runs, and the runner that runs them.
#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

// One line per GPU, "name, temperature"; read at discovery.
inline constexpr const char* kGpuToolDiscoveryCommand =
    "nvidia-smi --query-gpu=name,temperature.gpu --format=csv,noheader,nounits 2>/dev/null";
// One temperature per line, in the GPU order of the discovery query; read at every sample.
inline constexpr const char* kGpuToolSamplingCommand =
    "nvidia-smi --query-gpu=temperature.gpu --format=csv,noheader,nounits 2>/dev/null";

// Buffer sizes of the two readers. At discovery a longer line arrives in pieces, each taken as
// a line. Sampling counts whole lines, so the tail of a long line never becomes the next GPU's
// reading; a sensor's own line is read from its first piece.
inline constexpr std::size_t kGpuToolDiscoveryBuffer = 256;
inline constexpr std::size_t kGpuToolSamplingBuffer = 64;

// Bounds on what discovery takes from the tool. Every GPU-tool sensor runs the tool once per
// sampling pass, so a tool that prints thousands of "name, value" lines (or never stops) would
// otherwise stall every pass and fill memory; real machines have a handful of GPUs.
inline constexpr std::size_t kMaxGpuToolSensors = 64;
inline constexpr std::size_t kMaxGpuToolDiscoveryLines = 1024;
// Bound on the buffers one sampling run reads on its way to a sensor's line (64 KiB): a tool
// that never ends a line would otherwise hold the pass forever.
inline constexpr std::size_t kMaxGpuToolSamplingReads = 1024;

// How long one run of the tool may take, from start to exit. Sampling runs on the only thread,
// between X events, so a tool that hangs (a wedged GPU driver does that, printing nothing and
// never exiting) would otherwise freeze the window for good. A working nvidia-smi answers in
// well under a second. When the time is up, the output so far is all the run gives.
inline constexpr std::chrono::milliseconds kGpuToolDeadline{2000};
// How long a killed run may take to be reaped before calorix moves on; a process stuck inside
// the driver dies only when the driver lets it go. Such a run is reaped by a later one.
inline constexpr std::chrono::milliseconds kGpuToolReapGrace{500};
// Killed runs still waiting to be reaped; while this many are, the tool is not started again,
// so a driver that holds every run does not pile up processes.
inline constexpr std::size_t kMaxUnreapedGpuToolRuns = 8;

// One run of a command through /bin/sh -c, its output read as fgets reads a stream. The shell
// gets its own process group, stdin from /dev/null and no descriptor of calorix's but the
// pipe (the X connection least of all). The run ends when the record goes: after a normal end
// of output the tool is waited for (within the deadline), otherwise (deadline passed, reader
// stopped early) the whole group is killed; either way it is reaped, no zombie is left.
class GpuToolRun {
public:
    explicit GpuToolRun(const char* command);
    ~GpuToolRun();
    GpuToolRun(const GpuToolRun&) = delete;
    GpuToolRun& operator=(const GpuToolRun&) = delete;

    // False when the shell could not be started.
    bool started() const { return pid_ > 0; }

    // As fgets(buffer, size, stream): up to size - 1 bytes, through the first line feed,
    // followed by a NUL; false when the output has ended (or the deadline passed, or reading
    // failed) before a byte. A run cut off mid-line gives the part it got, like a last line
    // without its line feed.
    bool read_piece(char* buffer, std::size_t size);

    // True when the run was cut off at the deadline.
    bool timed_out() const { return timed_out_; }

private:
    bool fill();
    void finish();

    pid_t pid_ = -1;
    int fd_ = -1;
    bool done_ = false;        // no more output: ended, cut off or failed
    bool ended_ = false;       // the tool closed its output
    bool timed_out_ = false;
    std::chrono::steady_clock::time_point deadline_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};
