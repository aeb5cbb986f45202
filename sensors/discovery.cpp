// Discovery in three sources, in the order their sensors are listed before the final sort:
// the GPU tool, hwmon chips, thermal zones.

#include "sensors/discovery.h"

#include "sensors/sysfs_files.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <optional>
#include <span>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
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

// Names in `dir` that begin with `prefix`, in natural_less order; nothing when `dir` cannot be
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
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return natural_less(a, b); });
    return names;
}

bool is_temperature_input(std::string_view file) {
    constexpr std::string_view kStart = "temp";
    constexpr std::string_view kEnd = "_input";
    return file.size() > 9 && file.substr(0, kStart.size()) == kStart &&
           file.substr(file.size() - kEnd.size()) == kEnd;
}

// The device a chip belongs to as the kernel names it: the last part of its `device` link
// ("nvme0" from "../../../nvme0"); empty when it has none.
std::string chip_device(const std::string& dir) {
    char target[PATH_MAX];
    const ssize_t length = readlink((dir + "/device").c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return "";
    std::string_view link(target, static_cast<std::size_t>(length));
    while (!link.empty() && link.back() == '/') link.remove_suffix(1);
    const std::string_view last = link.substr(link.rfind('/') + 1);
    return last == "." || last == ".." ? "" : std::string(last);
}

// An input's name with what tells its chip apart: a tag that starts with the driver's name
// takes the driver's place ("nvme0 Composite"), any other follows it ("amdgpu 0000:03:00.0 edge").
std::string hwmon_name(const std::string& driver, const std::string& tag, const std::string& input) {
    if (tag.empty()) return driver + " " + input;
    if (tag.size() > driver.size() && tag.compare(0, driver.size(), driver) == 0) return tag + " " + input;
    return driver + " " + tag + " " + input;
}

void add_gpu_tool_sensors(std::vector<Sensor>& sensors, std::vector<NameChoices>& names,
                          std::chrono::milliseconds deadline) {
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
        // The tool's index of the GPU, as its own listing numbers them.
        names.push_back({sensor.name, {sensor.name + " #" + std::to_string(own_line)}});
        sensors.push_back(std::move(sensor));
        ++created;
    }
    wait_for_gpu_tool(run);
    // Their first readings arrived with this run; a reading that none delivers later grows overdue from here.
    const auto arrived = std::chrono::steady_clock::now();
    for (std::size_t i = sensors.size() - created; i < sensors.size(); ++i) sensors[i].reading_arrived = arrived;
}

void add_hwmon_sensors(const std::string& hwmon_dir, std::vector<Sensor>& sensors, std::vector<NameChoices>& names) {
    const auto chips = sorted_entries(hwmon_dir, "hwmon");
    if (!chips) return;
    for (const std::string& chip : *chips) {
        const std::string dir = hwmon_dir + "/" + chip;
        std::string driver = read_first_line(dir + "/name");
        if (driver.empty()) driver = chip;
        const auto files = sorted_entries(dir, "");
        if (!files) continue;
        std::optional<std::string> device;   // looked up once a name of this chip needs it
        for (const std::string& file : *files) {
            if (!is_temperature_input(file)) continue;
            Sensor sensor;
            sensor.path = dir + "/" + file;
            if (!read_millidegrees(sensor.path, sensor.value)) continue;
            const std::string stem = file.substr(0, file.size() - 6);
            const std::string label = read_first_line(dir + "/" + stem + "_label");
            const std::string input = label.empty() ? stem : label;
            sensor.name = hwmon_name(driver, "", input);
            sensor.category = classify_sensor(driver, label);
            // The device where the kernel names one, else the chip's own folder; then the folder
            // with the input's file for two inputs of one label on one chip.
            if (!device) device = chip_device(dir);
            NameChoices choices{sensor.name, {}};
            if (!device->empty()) choices.distinct.push_back(hwmon_name(driver, *device, input));
            choices.distinct.push_back(hwmon_name(driver, chip, input));
            choices.distinct.push_back(hwmon_name(driver, chip + " " + stem, input));
            names.push_back(std::move(choices));
            sensors.push_back(std::move(sensor));
        }
    }
}

void add_thermal_zone_sensors(const std::string& thermal_dir, std::vector<Sensor>& sensors,
                              std::vector<NameChoices>& names) {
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
        names.push_back({sensor.name, {sensor.name + " " + zone}});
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

bool natural_less(std::string_view a, std::string_view b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Two runs of digits: without their leading zeros, the longer is the greater number,
            // and of two as long the first differing digit decides.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t a_end = i;
            std::size_t b_end = j;
            while (a_end < a.size() && digit(a[a_end])) ++a_end;
            while (b_end < b.size() && digit(b[b_end])) ++b_end;
            if (a_end - i != b_end - j) return a_end - i < b_end - j;
            const int order = a.substr(i, a_end - i).compare(b.substr(j, b_end - j));
            if (order != 0) return order < 0;
            i = a_end;
            j = b_end;
            continue;
        }
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();   // the one that ended first comes first
    return a < b;
}

void give_unique_names(std::vector<Sensor>& sensors, const std::vector<NameChoices>& choices) {
    std::unordered_map<std::string, std::vector<std::size_t>> holders;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        sensors[i].name = choices[i].name;
        holders[sensors[i].name].push_back(i);
    }
    std::unordered_set<std::string> taken;
    for (const auto& [name, who] : holders) taken.insert(name);
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const std::vector<std::size_t>& group = holders[choices[i].name];
        if (group.size() < 2 || group.front() != i) continue;   // once per shared name
        std::size_t fewest = SIZE_MAX;
        for (const std::size_t k : group) fewest = std::min(fewest, choices[k].distinct.size());
        for (std::size_t kind = 0; kind < fewest; ++kind) {
            std::unordered_set<std::string> fuller;
            bool unique = true;
            for (const std::size_t k : group) {
                const std::string& candidate = choices[k].distinct[kind];
                unique = unique && fuller.insert(candidate).second && !taken.contains(candidate);
            }
            if (!unique) continue;
            for (const std::size_t k : group) sensors[k].name = choices[k].distinct[kind];
            taken.insert(fuller.begin(), fuller.end());
            break;
        }
    }
    // Whatever is still shared is numbered in list order; the first keeps its name.
    std::unordered_map<std::string, int> seen;
    for (Sensor& sensor : sensors) {
        const int count = ++seen[sensor.name];
        if (count == 1) continue;
        for (int n = count;; ++n) {
            std::string numbered = sensor.name + " #" + std::to_string(n);
            if (taken.insert(numbered).second) {
                sensor.name = std::move(numbered);
                break;
            }
        }
    }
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
    std::vector<NameChoices> names;   // one per sensor, in the same order
    add_gpu_tool_sensors(sensors, names, gpu_tool_deadline);
    add_hwmon_sensors(hwmon_dir, sensors, names);
    add_thermal_zone_sensors(thermal_dir, sensors, names);
    give_unique_names(sensors, names);
    std::stable_sort(sensors.begin(), sensors.end(),
                     [](const Sensor& a, const Sensor& b) { return sensor_rank(a) < sensor_rank(b); });
    return sensors;
}

}  // namespace calorix
