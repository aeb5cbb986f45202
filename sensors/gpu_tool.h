// The nvidia-smi command lines calorix runs, and the pipe that runs them.
#pragma once

#include <cstddef>
#include <cstdio>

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

// The tool's output, read through the shell. Closing waits for the tool, so none is left behind
// as a zombie; an early close makes a still-writing tool end on SIGPIPE.
struct GpuToolPipe {
    std::FILE* stream = nullptr;   // null when the shell could not be started

    explicit GpuToolPipe(const char* command) : stream(popen(command, "r")) {}
    ~GpuToolPipe() {
        if (stream) pclose(stream);
    }
    GpuToolPipe(const GpuToolPipe&) = delete;
    GpuToolPipe& operator=(const GpuToolPipe&) = delete;
};
