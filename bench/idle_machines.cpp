/*
 * Builds a made-up sysfs tree, keeps its temperatures moving and writes GKrellM's configuration
 * for it. The two builders fill reading_files, and a file's position in that list is the index
 * from which its values are generated, so the first values and later rewrites belong to one
 * series. Build a machine once, then call advance_readings for each step; the GPU answers derive
 * from the same step counter. The GKrellM functions read the finished tree, so they come after a
 * builder.
 */
#include "bench/idle_machines.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace calorix {

namespace {

namespace fs = std::filesystem;

// The newline ends the value as in a real sysfs attribute.
std::string reading(std::size_t index, int step) { return std::to_string(generated_millidegrees(index, step)) + "\n"; }

// GKrellM reads a chip's inputs from its device directory and names the sensor after the chip
// and the hwmon directory; the device must be an entry of its bus's device list. The inputs there
// are links to the hwmon files, so one rewrite serves both readers.
void add_bus_device(const IdleMachine& machine, const std::string& hwmon_link, std::size_t chip_index) {
    const std::string dir = fs::path(hwmon_link).filename();
    const std::string device_name = std::to_string(chip_index) + "-002d";
    const fs::path device = fs::path(machine.sys.root()) / "bus/i2c/devices" / device_name;
    fs::create_directories(device);
    symlink("../..", (device / "bus").c_str());
    // The real directory is needed because the relative "device" link below is counted from it,
    // not from the link under class/hwmon.
    const fs::path hwmon = fs::canonical(hwmon_link);
    for (const auto& entry : fs::directory_iterator(hwmon)) {
        const std::string file = entry.path().filename();
        if (file == "name") {
            // The name never changes, so a copy will do. copy_file throws if the target exists, so
            // each chip_index can be used only once per tree.
            fs::copy_file(entry.path(), device / "name");
        } else if (file.rfind("temp", 0) == 0) {
            symlink(("../../../../class/hwmon/" + dir + "/" + file).c_str(), (device / file).c_str());
        }
    }
    // From devices/platform/<chip>/hwmon/<dir> up to the tree's root.
    symlink(("../../../../../bus/i2c/devices/" + device_name).c_str(), (hwmon / "device").c_str());
}

void add_chip(IdleMachine& machine, std::size_t chip_index, const std::string& name,
              const std::vector<std::string>& labels) {
    HwmonChip chip;
    chip.dir = "hwmon" + std::to_string(chip_index);
    chip.name = name + "\n";
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The index is the position this file will take in reading_files further down. For the
        // desktop's second chip, 25 coretemp files are already listed, so its temp1_input starts
        // with the value of index 25, step 0.
        chip.inputs.push_back(
            {"temp" + std::to_string(i + 1) + "_input", reading(machine.reading_files.size() + i, 0), labels[i] + "\n"});
    }
    const std::string link = add_hwmon_chip(machine.sys, chip);
    for (const HwmonInput& input : chip.inputs) machine.reading_files.push_back(link + "/" + input.file);
    add_bus_device(machine, link, chip_index);
}

}  // namespace

void build_generated_machine(IdleMachine& machine, std::size_t count) {
    const GeneratedInputs inputs = add_generated_hwmon_inputs(machine.sys, count);
    machine.reading_files = inputs.paths;
    std::vector<std::string> chips;
    for (const std::string& path : inputs.paths) {
        const std::string chip = fs::path(path).parent_path();
        // Comparing with the last entry alone is enough only while the paths of one chip stand
        // next to each other; a chip that came back later would be added twice.
        if (chips.empty() || chips.back() != chip) chips.push_back(chip);
    }
    for (std::size_t i = 0; i < chips.size(); ++i) add_bus_device(machine, chips[i], i);
    machine.gpu_name = "Example GPU 1";
}

void build_desktop_machine(IdleMachine& machine) {
    // The package takes temp1, so "Core 0" is temp2 and "Core 23" is temp25.
    std::vector<std::string> cores = {"Package id 0"};
    for (int core = 0; core < 24; ++core) cores.push_back("Core " + std::to_string(core));
    add_chip(machine, 0, "coretemp", cores);
    add_chip(machine, 1, "nct6798",
             {"SYSTIN", "CPUTIN", "AUXTIN0", "AUXTIN1", "AUXTIN2", "AUXTIN3", "PECI Agent 0", "PCH_CHIP_TEMP"});
    add_chip(machine, 2, "nvme", {"Composite"});
    add_chip(machine, 3, "nvme", {"Composite"});
    add_chip(machine, 4, "amdgpu", {"edge", "junction", "mem"});
    int zone_index = 0;
    for (const char* zone : {"x86_pkg_temp", "iwlwifi_1"}) {
        const std::string dir = "thermal_zone" + std::to_string(zone_index++);
        // The zones follow the 38 chip inputs, so they take indices 38 and 39.
        const std::string link =
            add_thermal_zone(machine.sys, dir, std::string(zone) + "\n", reading(machine.reading_files.size(), 0));
        machine.reading_files.push_back(link + "/temp");
    }
    machine.gpu_name = "NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design";
}

bool advance_readings(IdleMachine& machine) {
    ++machine.step;
    bool all = true;
    for (std::size_t i = 0; i < machine.reading_files.size(); ++i) {
        // write_file stands before "&& all" so that one failure doesn't keep the remaining files
        // from being rewritten.
        all = write_file(machine.reading_files[i], reading(i, machine.step)) && all;
    }
    return all;
}

GpuToolAnswers gpu_answers_at(const IdleMachine& machine) {
    GpuToolAnswers answers;
    answers.discovery = machine.gpu_name + ", 45\n";
    // Runs from 40 to 79 and starts over: step 39 gives 79, step 40 gives 40 again.
    answers.sampling = std::to_string(40 + machine.step % 40) + "\n";
    return answers;
}

bool write_gpu_sampling(const FakeGpuTool& tool, const IdleMachine& machine) {
    // Uses the machine's current step, so call it after advance_readings to keep the GPU in step
    // with the files.
    return write_file(tool.dir.path + "/sampling", gpu_answers_at(machine).sampling);
}

std::string gkrellm_sensor_config(const IdleMachine& machine, std::size_t shown) {
    std::ostringstream config;
    config << "sensor sensor_config_version 1\n"
              "sensor sensor_sysdep_private 1\n"
              "sensor sensor_float_factor 10000\n"
              "sensor gkrellm_float_factor 1000\n"
              "sensor sysdep_option use_nvclock 0\n";
    // Counts hwmon inputs only; skipped thermal zones don't use up any of the `shown` places.
    std::size_t listed = 0;
    for (const std::string& file : machine.reading_files) {
        const fs::path path(file);
        const std::string dir = path.parent_path().filename();
        if (dir.rfind("hwmon", 0) != 0) continue;   // GKrellM finds thermal zones by itself
        std::ifstream name_file(path.parent_path() / "name");
        std::string name;
        std::getline(name_file, name);
        // "temp12_input" becomes "temp12", which serves as both the label and the end of the
        // sensor's path.
        const std::string stem = path.filename().string().substr(0, path.filename().string().find('_'));
        // Label, "chip-hwmonN/tempK", factor, offset, shown, where.
        config << "sensor \"" << stem << "\" \"" << name << "-" << dir << "/" << stem << "\" 10000 0 "
               << (listed < shown ? 1 : 0) << " 0\n";
        ++listed;
    }
    config << "sensor units_fahrenheit 0\nsensor show_units 1\nsensor volt_display_mode 0\n";
    return config.str();
}

bool write_gkrellm_home(const std::string& home, const IdleMachine& machine, std::size_t shown, bool sensors_only) {
    const std::string dir = home + "/.gkrellm2";
    std::error_code error;
    // The error is kept rather than thrown; the return below then writes neither file and gives
    // false.
    fs::create_directories(dir, error);
    std::string config = "allow_multiple_instances 1\n";
    if (sensors_only) {
        config +=
            "enable_hostname 0\n"
            "clock_cal clock_options 0\n"
            "clock_cal cal_options 0\n"
            "cpu enable 0\n"
            "cpu enabled cpu 0\n";
        // Configured rather than online processors are counted, so CPUs that are offline get a
        // line too.
        for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_CONF); ++cpu) config += "cpu enabled cpu" + std::to_string(cpu) + " 0\n";
        config +=
            "proc enable 0 0\n"
            "disk assign_method 2\n"
            "disk device Disk 0 0 0 0 1 0 0 Disk\n"
            "net timer_enabled 0\n"
            "net timer_iface none\n"
            "net net_enabled_as_default 0\n"
            "meminfo mem_meter 0 0 0\n"
            "meminfo swap_meter 0 0\n"
            "mail enable 0 0 0 0\n"
            "uptime enable 0\n"
            "battery enable 0\n";
    }
    return !error && write_file(dir + "/user-config", config) &&
           write_file(dir + "/sensor-config", gkrellm_sensor_config(machine, shown));
}

}  // namespace calorix
