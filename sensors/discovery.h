// Finding the machine's temperature sensors once at start-up: the GPU tool, hwmon, thermal zones.
#pragma once

#include "sensors/gpu_tool.h"
#include "sensors/sensor.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calorix {

inline constexpr const char* kHwmonDir = "/sys/class/hwmon";
inline constexpr const char* kThermalDir = "/sys/class/thermal";

// Category from the chip's driver and the input's label (substring rules, first row wins).
SensorCategory classify_sensor(const std::string& driver, const std::string& label);
// Sort key: category base plus 0 for "gigabyte" names, 2 for "acpitz" names, else 1.
int sensor_rank(const Sensor& sensor);

// One parsed line of the GPU tool's discovery query ("name, temperature"): false without a comma
// (not a GPU line). A GPU line gives the name before the last comma and the temperature after
// it, none when that column holds no number (parse_gpu_temperature).
bool parse_gpu_tool_line(std::string_view line, std::string& name, std::optional<double>& value);

// All sensors, GPUs first; never fails (missing sources give nothing). The program passes
// kHwmonDir and kThermalDir; tests pass fixture trees. The GPU tool is run only when it is on
// PATH, and waited for up to `gpu_tool_deadline`; at most kMaxGpuToolSensors come from it.
std::vector<Sensor> discover_sensors(const std::string& hwmon_dir = kHwmonDir,
                                     const std::string& thermal_dir = kThermalDir,
                                     std::chrono::milliseconds gpu_tool_deadline = kGpuToolDeadline);

}  // namespace calorix
