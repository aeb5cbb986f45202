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

// Directory entries in the order a user counts them: a run of digits compares by its value
// (temp2 before temp10, hwmon2 before hwmon10), everything else byte by byte as unsigned bytes.
// Names equal that way ("temp01", "temp1") fall back to plain byte order, so the order is total.
bool natural_less(std::string_view a, std::string_view b);

// What tells one sensor apart from others that would carry its name, in the order tried: the
// first kind under which every such sensor gets a name of its own is taken for all of them.
struct NameChoices {
    std::string name;                    // the name it carries when nobody else does
    std::vector<std::string> distinct;   // fuller names, most readable first
};
// Gives every sensor `choices[i].name`, or where several would share one, the first of their
// fuller names that makes each of them unique; a name nobody shares stays as it is. Whatever is
// still shared after that (a chip with two inputs of one label on the same device and folder)
// gets " #2", " #3", ... in list order.
void give_unique_names(std::vector<Sensor>& sensors, const std::vector<NameChoices>& choices);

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
