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

// Reads every sysfs sensor now; a sensor that cannot be read keeps its value and history.
void read_sysfs_sensors(std::vector<Sensor>& sensors);
// Starts the tool's sampling run for the list's GPU-tool sensors (ended after `deadline`); false
// when the list has none or the tool could not be started (their reads then failed).
bool start_gpu_sampling_run(std::vector<Sensor>& sensors, GpuToolRun& run, std::chrono::milliseconds deadline);
// Each GPU-tool sensor takes its own line of the run's output; a line that is missing, was cut
// off, or holds no number gives no reading (the read failed).
void hand_out_gpu_readings(std::vector<Sensor>& sensors, const GpuToolRun& run);

}  // namespace calorix
