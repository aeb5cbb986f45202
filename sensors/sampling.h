// One reading of every sensor per pass, appended to each history.
#pragma once

#include "sensors/gpu_tool.h"
#include "sensors/sensor.h"

#include <chrono>
#include <vector>

namespace calorix {

// The pieces of a pass, for a loop that must never wait for the GPU tool: the sysfs sensors are
// read when the pass begins, the GPU-tool sensors when the tool's one run of the pass has printed
// their lines.

// A sensor's read_failed tells whether its latest read failed: set by a failed read, cleared by
// the next good one. A GPU reading still on its way (a run that outlasts a pass) has not failed.

// A GPU reading is overdue, and shown as not current as a failed read is, once no run has
// delivered one for two sampling intervals, and never sooner than kGpuOverdueFloor: a tool that
// hangs (a wedged driver) leaves its last reading muted and marked long before the run's own
// deadline ends it. The next reading a run delivers makes it current again.
inline constexpr std::chrono::milliseconds kGpuOverdueFloor{2000};
std::chrono::steady_clock::duration gpu_overdue_after(double interval_seconds);
// Marks the GPU-tool sensors whose reading is overdue at `now` as not current; gives whether any
// that was current is now marked.
bool mark_overdue_gpu_readings(std::vector<Sensor>& sensors, std::chrono::steady_clock::time_point now,
                               double interval_seconds);
// When the first GPU reading still current becomes overdue; time_point::max() when none will.
std::chrono::steady_clock::time_point next_gpu_overdue(const std::vector<Sensor>& sensors, double interval_seconds);

// Reads every sysfs sensor now; a sensor that cannot be read keeps its value and history.
void read_sysfs_sensors(std::vector<Sensor>& sensors);
// Starts the tool's sampling run for the list's GPU-tool sensors (ended after `deadline`); false
// when the list has none or the tool could not be started (their reads then failed).
bool start_gpu_sampling_run(std::vector<Sensor>& sensors, GpuToolRun& run, std::chrono::milliseconds deadline);
// Each GPU-tool sensor takes its own line of the run's output; a line that is missing, was cut
// off, or holds no number gives no reading (the read failed). A reading taken arrived `now`.
void hand_out_gpu_readings(std::vector<Sensor>& sensors, const GpuToolRun& run,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace calorix
