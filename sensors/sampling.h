// One reading of every sensor per pass, appended to each history.
#pragma once

#include "sensors/gpu_tool.h"
#include "sensors/sensor.h"

#include <chrono>
#include <vector>

namespace calorix {

// A sampling pass in two halves, for a loop that must never wait for the GPU tool: the sysfs
// sensors are read when the pass begins, the GPU-tool sensors when the tool's one run of the pass
// has printed its lines. At most one run lasts at a time; a pass that begins while one does gets
// no GPU-tool readings (as when the tool fails), the run still going gives its own when it ends.
struct SamplingPass {
    GpuToolRun run;
    bool readings_due = false;   // the run's output has not been handed to the sensors yet
};

// Reads every sysfs sensor now and, when the list has GPU-tool sensors and no run of the tool is
// still going, starts the pass's run (ended after `deadline`). True when it started one.
bool begin_sampling_pass(std::vector<Sensor>& sensors, SamplingPass& pass,
                         std::chrono::milliseconds deadline = kGpuToolDeadline);
// Whether the tool's run of some pass is still going.
inline bool sampling_run_going(const SamplingPass& pass) { return gpu_tool_running(pass.run); }
// The descriptor to wait on for the run's next step; -1 when no run is going.
inline int sampling_run_fd(const SamplingPass& pass) { return gpu_tool_wait_fd(pass.run); }
// Takes the run's next step without waiting (see step_gpu_tool); once its output is over, gives
// the GPU-tool sensors their readings. True when it did so now.
bool continue_sampling_pass(std::vector<Sensor>& sensors, SamplingPass& pass);

// One whole pass: reads every sensor, waits for the GPU tool's run (up to `deadline`) and gives
// each GPU-tool sensor its line. A sensor that cannot be read keeps its value and history.
void sample_sensors(std::vector<Sensor>& sensors, std::chrono::milliseconds deadline = kGpuToolDeadline);

}  // namespace calorix
