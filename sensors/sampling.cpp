#include "sensors/sampling.h"

#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"

#include <cstdlib>
#include <cstring>

namespace {

// Runs the sampling query and takes the temperature on line `line` (0 first); false when the
// tool cannot be started or its output ends (or runs past kMaxGpuToolSamplingReads buffers, or
// past the run's deadline) before that line. Lines before it are skipped whole, however many
// buffers each one takes. `hung` is set when the run was cut off at its deadline.
bool read_gpu_tool_line(int line, double& value, bool& hung) {
    GpuToolRun run(kGpuToolSamplingCommand);
    if (!run.started()) return false;
    char buffer[kGpuToolSamplingBuffer];
    int lines_done = 0;
    bool at_line_start = true;
    for (std::size_t reads = 0; reads < kMaxGpuToolSamplingReads; ++reads) {
        // Cleared first, so a line feed found anywhere in it was read now, even after a NUL byte.
        std::memset(buffer, 0, sizeof buffer);
        if (!run.read_piece(buffer, sizeof buffer)) break;
        if (at_line_start && lines_done == line) {
            value = std::atof(buffer);
            hung = run.timed_out();   // the line may have been cut off by the deadline
            return true;
        }
        at_line_start = std::memchr(buffer, '\n', sizeof buffer) != nullptr;
        if (at_line_start) ++lines_done;
    }
    hung = run.timed_out();
    return false;
}

}  // namespace

void sample_sensors(std::vector<Sensor>& sensors) {
    int gpu_ordinal = 0;   // for GPU-tool records made without discovery's line number
    // Once a run hangs, the tool is not run again this pass: each GPU-tool sensor would wait out
    // its own deadline, and the window would stay frozen that many times over.
    bool tool_hung = false;
    for (Sensor& sensor : sensors) {
        bool read = false;
        if (sensor.from_nvidia_smi) {
            const int line = sensor.gpu_line >= 0 ? sensor.gpu_line : gpu_ordinal;
            ++gpu_ordinal;
            read = !tool_hung && read_gpu_tool_line(line, sensor.value, tool_hung);
        } else {
            read = read_millidegrees(sensor.path, sensor.value);
        }
        if (!read) continue;
        sensor.history.push_back(sensor.value);
        while (sensor.history.size() > kHistoryLength) sensor.history.pop_front();
    }
}
