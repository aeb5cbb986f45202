#include "sensors/sampling.h"

#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"

#include <cstdlib>

namespace {

// Runs the sampling query and takes the temperature on line `line` (0 first); false when the
// tool cannot be started or its output ends before that line.
bool read_gpu_tool_line(int line, double& value) {
    GpuToolPipe pipe(kGpuToolSamplingCommand);
    if (!pipe.stream) return false;
    char buffer[kGpuToolSamplingBuffer];
    for (int i = 0; i <= line; ++i) {
        if (!std::fgets(buffer, sizeof buffer, pipe.stream)) return false;
    }
    value = std::atof(buffer);
    return true;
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
