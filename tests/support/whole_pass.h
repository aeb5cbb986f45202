// One whole sampling pass that waits for the GPU tool, made of the program's own pieces: what the
// sensor tests, the fuzzer and the benchmarks run where the program's loop would step a pass
// without ever waiting.
#pragma once

#include "sensors/gpu_tool.h"
#include "sensors/sensor.h"

#include <chrono>
#include <vector>

namespace calorix {

// Reads every sensor, waits for the GPU tool's run (up to `deadline`) and gives each GPU-tool
// sensor its line. A sensor that cannot be read keeps its value and history.
void sample_sensors(std::vector<Sensor>& sensors, std::chrono::milliseconds deadline = kGpuToolDeadline);

}  // namespace calorix
