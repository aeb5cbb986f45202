/*
 * Runs one blocking sampling pass: sysfs sensors first, then the GPU tool's run, whose lines are
 * awaited before they are handed out.
 */
#include "tests/support/whole_pass.h"

#include "sensors/sampling.h"

namespace calorix {

void sample_sensors(std::vector<Sensor>& sensors, std::chrono::milliseconds deadline) {
    read_sysfs_sensors(sensors);
    GpuToolRun run;
    if (!start_gpu_sampling_run(sensors, run, deadline)) return;
    wait_for_gpu_tool_lines(run);
    hand_out_gpu_readings(sensors, run);
    wait_for_gpu_tool(run);
}

}  // namespace calorix
