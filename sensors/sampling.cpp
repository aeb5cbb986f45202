#include "sensors/sampling.h"

#include "sensors/sysfs_files.h"

#include <algorithm>

namespace calorix {

namespace {

void add_reading(Sensor& sensor, double value) {
    sensor.value = value;
    sensor.read_failed = false;
    sensor.history.push_back(value);
    while (sensor.history.size() > kHistoryLength) sensor.history.pop_front();
}

// The line of the tool's output each GPU-tool sensor reads, in list order: its line from
// discovery, or for a record made without one, its place among the GPU-tool sensors.
template <typename Sensors, typename Visit>
void for_each_gpu_line(Sensors& sensors, Visit visit) {
    std::size_t ordinal = 0;
    for (auto& sensor : sensors) {
        if (!sensor.from_nvidia_smi) continue;
        const std::size_t line = sensor.gpu_line >= 0 ? static_cast<std::size_t>(sensor.gpu_line) : ordinal;
        ++ordinal;
        visit(sensor, line);
    }
}

}  // namespace

void read_sysfs_sensors(std::vector<Sensor>& sensors) {
    for (Sensor& sensor : sensors) {
        if (sensor.from_nvidia_smi) continue;
        double value = sensor.value;
        if (read_millidegrees(sensor.path, value)) {
            add_reading(sensor, value);
        } else {
            sensor.read_failed = true;
        }
    }
}

bool start_gpu_sampling_run(std::vector<Sensor>& sensors, GpuToolRun& run, std::chrono::milliseconds deadline) {
    std::size_t lines_wanted = 0;
    for_each_gpu_line(sensors, [&](const Sensor&, std::size_t line) { lines_wanted = std::max(lines_wanted, line + 1); });
    if (lines_wanted == 0) return false;
    // The readings are given once every sensor's line is in; the tool may still be running then.
    if (start_gpu_tool(run, kGpuToolSamplingQuery, deadline, kMaxGpuToolSamplingOutput, lines_wanted)) return true;
    for_each_gpu_line(sensors, [](Sensor& sensor, std::size_t) { sensor.read_failed = true; });
    return false;
}

void hand_out_gpu_readings(std::vector<Sensor>& sensors, const GpuToolRun& run) {
    const std::vector<std::string_view> lines = gpu_tool_lines(run);
    for_each_gpu_line(sensors, [&](Sensor& sensor, std::size_t line) {
        const std::optional<double> value =
            line < lines.size() ? parse_gpu_temperature(lines[line]) : std::optional<double>{};
        if (value) {
            add_reading(sensor, *value);
        } else {
            sensor.read_failed = true;
        }
    });
}


}  // namespace calorix
