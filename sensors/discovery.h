// Finding the machine's temperature sensors once at start-up: the GPU tool, hwmon, thermal zones.
#pragma once

#include "sensors/sensor.h"

#include <string>
#include <vector>

inline constexpr const char* kHwmonDir = "/sys/class/hwmon";
inline constexpr const char* kThermalDir = "/sys/class/thermal";

// First line of a text file without trailing spaces, tabs, CR or LF; empty when unreadable.
std::string read_first_line(const std::string& path);
// Reads a millidegree sysfs file; on success stores degrees Celsius in `out` and gives true,
// on failure gives false and leaves `out` alone.
bool read_millidegrees(const std::string& path, double& out);
// Category from the chip's driver and the input's label (substring rules, first row wins).
SensorCategory classify_sensor(const std::string& driver, const std::string& label);
// Sort key: category base plus 0 for "gigabyte" names, 2 for "acpitz" names, else 1.
int sensor_rank(const Sensor& sensor);

// One parsed line of the GPU tool's discovery query ("name, temperature"); false without a comma.
bool parse_gpu_tool_line(const std::string& line, std::string& name, double& value);

// All sensors, GPUs first; never fails (missing sources give nothing). The program passes
// kHwmonDir and kThermalDir; tests pass fixture trees. Takes at most kMaxGpuToolSensors
// (sensors/gpu_tool.h) from the GPU tool.
std::vector<Sensor> discover_sensors(const std::string& hwmon_dir = kHwmonDir,
                                     const std::string& thermal_dir = kThermalDir);
