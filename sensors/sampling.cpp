/*
 * Takes one pass over the sensor list in two halves. The sysfs sensors are read at once; the
 * GPU-tool sensors are filled later, when the caller hands back the run started here. Both halves
 * meet in the Sensor records: a good read goes through add_reading, and a failed or late one only
 * sets read_failed, so the old value and history stay on show. Starting a run and handing out its
 * lines must number the sensors alike, so both go through for_each_gpu_line.
 */
#include "sensors/sampling.h"

#include "sensors/sysfs_files.h"

#include <algorithm>

namespace calorix {

namespace {

void add_reading(Sensor& sensor, double value) {
    sensor.value = value;
    sensor.read_failed = false;
    // Pushed before trimming: with 240 readings held, the 241st goes in and the oldest drops out.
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
        // Only a starting value; a failed read leaves it alone and nothing is added to the
        // history.
        double value = sensor.value;
        if (read_millidegrees(sensor.path, value)) {
            add_reading(sensor, value);
        } else {
            sensor.read_failed = true;
        }
    }
}

std::chrono::steady_clock::duration gpu_overdue_after(double interval_seconds) {
    const auto intervals = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(2.0 * interval_seconds));
    // The template argument is spelled out because the floor is in milliseconds and `intervals` in
    // clock ticks. An interval of 0.25 s gives 500 ms, raised to 2 s; 2.5 s gives 5 s.
    return std::max<std::chrono::steady_clock::duration>(intervals, kGpuOverdueFloor);
}

namespace {

// A GPU-tool sensor whose current reading can become overdue: one has arrived and is still shown
// as current.
bool can_become_overdue(const Sensor& sensor) {
    return sensor.from_nvidia_smi && !sensor.read_failed &&
           sensor.reading_arrived != std::chrono::steady_clock::time_point{};
}

}  // namespace

bool mark_overdue_gpu_readings(std::vector<Sensor>& sensors, std::chrono::steady_clock::time_point now,
                               double interval_seconds) {
    const auto overdue_after = gpu_overdue_after(interval_seconds);
    bool marked = false;
    for (Sensor& sensor : sensors) {
        // An age of exactly `overdue_after` counts as overdue, so a caller that wakes at the time
        // next_gpu_overdue gave finds the reading marked and is not given that time again.
        if (!can_become_overdue(sensor) || now - sensor.reading_arrived < overdue_after) continue;
        sensor.read_failed = true;
        marked = true;
    }
    return marked;
}

std::chrono::steady_clock::time_point next_gpu_overdue(const std::vector<Sensor>& sensors, double interval_seconds) {
    const auto overdue_after = gpu_overdue_after(interval_seconds);
    auto first = std::chrono::steady_clock::time_point::max();
    for (const Sensor& sensor : sensors) {
        if (can_become_overdue(sensor)) first = std::min(first, sensor.reading_arrived + overdue_after);
    }
    return first;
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

void hand_out_gpu_readings(std::vector<Sensor>& sensors, const GpuToolRun& run,
                           std::chrono::steady_clock::time_point now) {
    const std::vector<std::string_view> lines = gpu_tool_lines(run);
    for_each_gpu_line(sensors, [&](Sensor& sensor, std::size_t line) {
        const std::optional<double> value =
            line < lines.size() ? parse_gpu_temperature(lines[line]) : std::optional<double>{};
        if (value) {
            add_reading(sensor, *value);
            // A failed read leaves the old arrival time, which can_become_overdue ignores while
            // read_failed is set.
            sensor.reading_arrived = now;
        } else {
            sensor.read_failed = true;
        }
    });
}


}  // namespace calorix
