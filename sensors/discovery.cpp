// Discovery in three sources, in the order their sensors are listed before the final sort:
// the GPU tool, hwmon chips, thermal zones.

#include "sensors/discovery.h"

#include "sensors/sysfs_files.h"

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace calorix {

namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Names in `dir` that begin with `prefix`, in plain byte order; nothing when `dir` cannot be
// listed. Entries are not filtered on their type: under /sys/class they are symlinks.
std::optional<std::vector<std::string>> sorted_entries(const std::string& dir, std::string_view prefix) {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name.substr(0, prefix.size()) == prefix) names.emplace_back(name);
    }
    closedir(listing);
    // std::string compares through char_traits<char>, i.e. as unsigned bytes.
    std::sort(names.begin(), names.end());
    return names;
}

bool is_temperature_input(std::string_view file) {
    constexpr std::string_view kStart = "temp";
    constexpr std::string_view kEnd = "_input";
    return file.size() > 9 && file.substr(0, kStart.size()) == kStart &&
           file.substr(file.size() - kEnd.size()) == kEnd;
}

void add_gpu_tool_sensors(std::vector<Sensor>& sensors, std::chrono::milliseconds deadline) {
    GpuToolRun run;
    if (!start_gpu_tool(run, kGpuToolDiscoveryQuery, deadline, kMaxGpuToolDiscoveryOutput)) return;
    wait_for_gpu_tool_lines(run);
    std::vector<std::string_view> lines = gpu_tool_lines(run, kGpuToolDiscoveryPiece);
    if (lines.size() > kMaxGpuToolDiscoveryLines) lines.resize(kMaxGpuToolDiscoveryLines);
    int gpu_lines = 0;   // GPU lines so far: the sampling output has one per GPU, in this order
    std::size_t created = 0;
    for (std::string_view line : lines) {
        if (created == kMaxGpuToolSensors) break;
        Sensor sensor;
        std::optional<double> value;
        if (!parse_gpu_tool_line(line, sensor.name, value)) continue;
        const int own_line = gpu_lines++;
        if (!value) continue;   // a GPU without a temperature: no sensor, its line stays its own
        sensor.value = *value;
        sensor.category = SensorCategory::GPU;
        sensor.from_nvidia_smi = true;
        // Sampling output lists the GPUs in this order, which the final sort may change.
        sensor.gpu_line = own_line;
        sensors.push_back(std::move(sensor));
        ++created;
    }
    wait_for_gpu_tool(run);
}

void add_hwmon_sensors(const std::string& hwmon_dir, std::vector<Sensor>& sensors) {
    const auto chips = sorted_entries(hwmon_dir, "hwmon");
    if (!chips) return;
    for (const std::string& chip : *chips) {
        const std::string dir = hwmon_dir + "/" + chip;
        std::string driver = read_first_line(dir + "/name");
        if (driver.empty()) driver = chip;
        const auto files = sorted_entries(dir, "");
        if (!files) continue;
        for (const std::string& file : *files) {
            if (!is_temperature_input(file)) continue;
            Sensor sensor;
            sensor.path = dir + "/" + file;
            if (!read_millidegrees(sensor.path, sensor.value)) continue;
            const std::string stem = file.substr(0, file.size() - 6);
            const std::string label = read_first_line(dir + "/" + stem + "_label");
            sensor.name = driver + " " + (label.empty() ? stem : label);
            sensor.category = classify_sensor(driver, label);
            sensors.push_back(std::move(sensor));
        }
    }
}

void add_thermal_zone_sensors(const std::string& thermal_dir, std::vector<Sensor>& sensors) {
    const auto zones = sorted_entries(thermal_dir, "thermal_zone");
    if (!zones) return;
    for (const std::string& zone : *zones) {
        const std::string dir = thermal_dir + "/" + zone;
        Sensor sensor;
        sensor.path = dir + "/temp";
        if (!read_millidegrees(sensor.path, sensor.value)) continue;
        const std::string type = read_first_line(dir + "/type");
        // The ACPI zone also shows up in hwmon as the "acpitz" chip: list it once.
        if (contains(lower_ascii(type), "acpitz")) continue;
        sensor.name = type.empty() ? zone : type;
        sensor.category = classify_sensor(type, "");
        sensors.push_back(std::move(sensor));
    }
}

constexpr std::string_view kGpuParts[] = {"nvidia", "gpu", "amdgpu"};
constexpr std::string_view kCpuParts[] = {"k10temp", "coretemp", "cpu", "tctl", "tccd"};
constexpr std::string_view kZenpowerParts[] = {"zenpower"};
constexpr std::string_view kMotherboardParts[] = {"gigabyte", "acpitz", "nct", "it87", "motherboard", "pch"};

struct ClassRow {
    std::span<const std::string_view> parts;
    SensorCategory category;
};

// First row with a part anywhere in the lower-cased "driver label" wins.
constexpr ClassRow kClassRows[] = {
    {kGpuParts, SensorCategory::GPU},
    {kCpuParts, SensorCategory::CPU},
    {kZenpowerParts, SensorCategory::CPU},
    {kMotherboardParts, SensorCategory::Motherboard},
};

}  // namespace

SensorCategory classify_sensor(const std::string& driver, const std::string& label) {
    const std::string key = lower_ascii(driver + " " + label);
    for (const ClassRow& row : kClassRows) {
        for (std::string_view part : row.parts) {
            if (contains(key, part)) return row.category;
        }
    }
    return SensorCategory::Other;
}

int sensor_rank(const Sensor& sensor) {
    int sub_rank = 1;
    if (contains(sensor.name, "gigabyte")) {
        sub_rank = 0;
    } else if (contains(sensor.name, "acpitz")) {
        sub_rank = 2;
    }
    return category_sort_base(sensor.category) + sub_rank;
}

bool parse_gpu_tool_line(std::string_view line, std::string& name, std::optional<double>& value) {
    // The line as the C string it would be: a NUL byte ends it.
    line = line.substr(0, line.find('\0'));
    const std::size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) return false;
    name = std::string(line.substr(0, comma));
    value = parse_gpu_temperature(line.substr(comma + 1));
    return true;
}

std::vector<Sensor> discover_sensors(const std::string& hwmon_dir, const std::string& thermal_dir,
                                     std::chrono::milliseconds gpu_tool_deadline) {
    std::vector<Sensor> sensors;
    add_gpu_tool_sensors(sensors, gpu_tool_deadline);
    add_hwmon_sensors(hwmon_dir, sensors);
    add_thermal_zone_sensors(thermal_dir, sensors);
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const Sensor& a, const Sensor& b) { return sensor_rank(a) < sensor_rank(b); });
    return sensors;
}

}  // namespace calorix
