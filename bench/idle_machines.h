// Made-up machines for measuring what the program costs when left alone for minutes: a sysfs tree
// whose readings change on every step, and the GPU tool answers that go with it. Besides the
// program, the tree also serves GKrellM, the peer measured next to it, which finds a chip's
// inputs through the chip's device on its bus (bus/i2c/devices/<bus>-<address>).
#pragma once

#include "tests/support/sysfs_fixture.h"

#include <cstddef>
#include <string>
#include <vector>

namespace calorix {

struct IdleMachine {
    SysfsFixture sys;
    std::vector<std::string> reading_files;   // every temperature file, rewritten on each step
    std::string gpu_name;                     // what the GPU tool names its GPU
    int step = 0;
};

// 24-style machine: `count` generated hwmon inputs (chips of up to 8) and one GPU.
void build_generated_machine(IdleMachine& machine, std::size_t count);
// A desktop of 41 inputs: a coretemp package with 24 cores, an nct6798 with 8 channels, two NVMe
// drives, amdgpu edge/junction/mem, two thermal zones (not the ACPI one, which the program takes
// from hwmon only), and an NVIDIA GPU through the tool.
void build_desktop_machine(IdleMachine& machine);
// Rewrites every reading with the values of the next step (each one differs from the last).
bool advance_readings(IdleMachine& machine);

// The GPU tool's answers at a step: discovery names the GPU, sampling gives a reading that
// changes with the step.
GpuToolAnswers gpu_answers_at(const IdleMachine& machine);
// Rewrites only what the tool's sampling query prints (the rest of its files stay).
bool write_gpu_sampling(const FakeGpuTool& tool, const IdleMachine& machine);

// GKrellM's sensor list for the machine's hwmon inputs, the first `shown` of them displayed
// (in the machine's order), as its own sensor-config file holds it.
std::string gkrellm_sensor_config(const IdleMachine& machine, std::size_t shown);
// A home directory for one GKrellM: several may run at once, and the sensor list is given. With
// `sensors_only`, every other monitor (clock, CPUs, processes, disks, network, memory, mail,
// uptime) is off, so all it shows comes from the made-up machine; else they keep their defaults.
bool write_gkrellm_home(const std::string& home, const IdleMachine& machine, std::size_t shown, bool sensors_only);

}  // namespace calorix
