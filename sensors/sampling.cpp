#include "sensors/sampling.h"

#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"

#include <cstdlib>
#include <cstring>

namespace {

// Runs the sampling query and takes the temperature on line `line` (0 first); false when the
// tool cannot be started or its output ends (or runs past kMaxGpuToolSamplingReads buffers)
// before that line. Lines before it are skipped whole, however many buffers each one takes.
bool read_gpu_tool_line(int line, double& value) {
    GpuToolPipe pipe(kGpuToolSamplingCommand);
    if (!pipe.stream) return false;
    char buffer[kGpuToolSamplingBuffer];
    int lines_done = 0;
    bool at_line_start = true;
    for (std::size_t reads = 0; reads < kMaxGpuToolSamplingReads; ++reads) {
        // Cleared first, so a line feed found anywhere in it was read now, even after a NUL byte.
        std::memset(buffer, 0, sizeof buffer);
        if (!std::fgets(buffer, sizeof buffer, pipe.stream)) return false;
        if (at_line_start && lines_done == line) {
            value = std::atof(buffer);
            return true;
        }
        at_line_start = std::memchr(buffer, '\n', sizeof buffer) != nullptr;
        if (at_line_start) ++lines_done;
    }
    return false;
}

}  // namespace

void sample_sensors(std::vector<Sensor>& sensors) {
    int gpu_ordinal = 0;   // for GPU-tool records made without discovery's line number
    for (Sensor& sensor : sensors) {
        bool read = false;
        if (sensor.from_nvidia_smi) {
            const int line = sensor.gpu_line >= 0 ? sensor.gpu_line : gpu_ordinal;
            ++gpu_ordinal;
            read = read_gpu_tool_line(line, sensor.value);
        } else {
            read = read_millidegrees(sensor.path, sensor.value);
        }
        if (!read) continue;
        sensor.history.push_back(sensor.value);
        while (sensor.history.size() > kHistoryLength) sensor.history.pop_front();
    }
}
