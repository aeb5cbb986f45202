// Discovery in three sources, in the order their sensors are listed before the final sort:
// the GPU tool, hwmon chips, thermal zones. The file readers at the top are shared with
// sampling, which re-reads every sysfs sensor through read_millidegrees.

#include "sensors/discovery.h"

#include "sensors/gpu_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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

void add_gpu_tool_sensors(std::vector<Sensor>& sensors) {
    GpuToolRun run(kGpuToolDiscoveryCommand);
    if (!run.started()) return;
    char buffer[kGpuToolDiscoveryBuffer];
    int created = 0;
    for (std::size_t lines = 0; lines < kMaxGpuToolDiscoveryLines &&
                                static_cast<std::size_t>(created) < kMaxGpuToolSensors &&
                                run.read_piece(buffer, sizeof buffer);
         ++lines) {
        Sensor sensor;
        if (!parse_gpu_tool_line(buffer, sensor.name, sensor.value)) continue;
        sensor.category = SensorCategory::GPU;
        sensor.from_nvidia_smi = true;
        // Sampling output lists the GPUs in this order, which the final sort may change.
        sensor.gpu_line = created++;
        sensors.push_back(std::move(sensor));
    }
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

std::string read_first_line(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string line;
    char buffer[4096];   // a sysfs attribute is at most one page: one read
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const auto size = static_cast<std::size_t>(got);
        const void* newline = std::memchr(buffer, '\n', size);
        if (newline) {
            line.append(buffer, static_cast<std::size_t>(static_cast<const char*>(newline) - buffer));
            break;
        }
        line.append(buffer, size);
    }
    close(fd);
    while (!line.empty() && is_trailing_blank(line.back())) line.pop_back();
    return line;
}

bool read_millidegrees(const std::string& path, double& out) {
    const std::string line = read_first_line(path);
    if (line.empty()) return false;
    char* end = nullptr;
    // Out-of-range numbers saturate at the range of long, which is still a reading.
    const long millidegrees = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str()) return false;
    out = static_cast<double>(millidegrees) / 1000.0;
    return true;
}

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

bool parse_gpu_tool_line(const std::string& line, std::string& name, double& value) {
    const std::size_t comma = line.rfind(',');
    if (comma == std::string::npos) return false;
    name = line.substr(0, comma);
    value = std::atof(line.c_str() + comma + 1);
    return true;
}

std::vector<Sensor> discover_sensors(const std::string& hwmon_dir, const std::string& thermal_dir) {
    std::vector<Sensor> sensors;
    add_gpu_tool_sensors(sensors);
    add_hwmon_sensors(hwmon_dir, sensors);
    add_thermal_zone_sensors(thermal_dir, sensors);
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const Sensor& a, const Sensor& b) { return sensor_rank(a) < sensor_rank(b); });
    return sensors;
}
