#include "sensors/sampling.h"

#include "sensors/sysfs_files.h"

#include <algorithm>

namespace calorix {

namespace {

void add_reading(Sensor& sensor, double value) {
    sensor.value = value;
    sensor.history.push_back(value);
    while (sensor.history.size() > kHistoryLength) sensor.history.pop_front();
}

// The line of the tool's output each GPU-tool sensor reads, in list order: its line from
// discovery, or for a record made without one, its place among the GPU-tool sensors.
template <typename Visit>
void for_each_gpu_line(std::vector<Sensor>& sensors, Visit visit) {
    std::size_t ordinal = 0;
    for (Sensor& sensor : sensors) {
        if (!sensor.from_nvidia_smi) continue;
        const std::size_t line = sensor.gpu_line >= 0 ? static_cast<std::size_t>(sensor.gpu_line) : ordinal;
        ++ordinal;
        visit(sensor, line);
    }
}

// Each GPU-tool sensor takes its own line of the run's output; a line that is missing, was cut
// off, or holds no number gives no reading.
void hand_out_gpu_readings(std::vector<Sensor>& sensors, const GpuToolRun& run) {
    const std::vector<std::string_view> lines = gpu_tool_lines(run.output, run.cut);
    for_each_gpu_line(sensors, [&](Sensor& sensor, std::size_t line) {
        if (line >= lines.size()) return;
        if (const std::optional<double> value = parse_gpu_temperature(lines[line])) add_reading(sensor, *value);
    });
}

}  // namespace

bool begin_sampling_pass(std::vector<Sensor>& sensors, SamplingPass& pass, std::chrono::milliseconds deadline) {
    std::size_t lines_wanted = 0;
    for (Sensor& sensor : sensors) {
        if (sensor.from_nvidia_smi) continue;
        double value = sensor.value;
        if (read_millidegrees(sensor.path, value)) add_reading(sensor, value);
    }
    for_each_gpu_line(sensors, [&](Sensor&, std::size_t line) { lines_wanted = std::max(lines_wanted, line + 1); });
    if (lines_wanted == 0 || sampling_run_going(pass)) return false;
    // The readings are given once every sensor's line is in; the tool is still let finish as it will.
    pass.readings_due = start_gpu_tool(pass.run, kGpuToolSamplingCommand, deadline, kMaxGpuToolSamplingOutput,
                                       lines_wanted);
    return pass.readings_due;
}

bool continue_sampling_pass(std::vector<Sensor>& sensors, SamplingPass& pass) {
    step_gpu_tool(pass.run);
    if (!pass.readings_due || !gpu_tool_lines_in(pass.run)) return false;
    pass.readings_due = false;
    hand_out_gpu_readings(sensors, pass.run);
    return true;
}

void sample_sensors(std::vector<Sensor>& sensors, std::chrono::milliseconds deadline) {
    SamplingPass pass;
    if (!begin_sampling_pass(sensors, pass, deadline)) return;
    wait_for_gpu_tool_lines(pass.run);
    continue_sampling_pass(sensors, pass);
    wait_for_gpu_tool(pass.run);
}

}  // namespace calorix
