/*
 * Lays out throwaway sysfs trees and a scripted nvidia-smi in temporary directories, then reads
 * back the notes the script leaves there. A fixture's directory comes first; the chip and zone
 * builders then write regular files under devices/ and hand back paths through class/ symlinks,
 * which the generators collect so that readings can be rewritten later. The shell script and the
 * C++ side share nothing but files in the tool's directory: settings go in as file contents or as
 * the mere presence of a file, and runs, calls and pids come out as appended lines. Settings and
 * readings pass through write_file, whose rename keeps a concurrent reader from seeing a
 * half-written file. The directories vanish with their owning objects, so returned paths and the
 * tool are usable only while those objects live.
 */
#include "tests/support/sysfs_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <ftw.h>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace calorix {

namespace {

// Creates each prefix of the path in turn, so "/tmp/a/b" makes "/tmp", "/tmp/a" and "/tmp/a/b".
// The search starts at 1 to step over the leading slash, which would otherwise give an empty first
// part. Directories already there are accepted, which lets chips share parents such as
// devices/platform.
bool make_dirs(const std::string& path) {
    std::size_t from = 1;
    while (true) {
        const std::size_t slash = path.find('/', from);
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

// Loops because write may take only part of the data or be interrupted by a signal before taking
// any. A result of 0 counts as failure, since retrying it could loop forever. Empty contents
// succeed without a write, which is how the empty flag files come about.
bool write_all(int fd, const std::string& contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returning 0 tells nftw to carry on, so one entry that cannot be removed does not stop the rest
// of the clean-up. remove() handles both files and emptied directories.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// A file that cannot be opened gives the same empty text as an empty one. The readers of the
// tool's notes count on this: before the first run the file does not exist, and they then report
// no entries.
std::string read_whole(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

constexpr const char* kDrivers[] = {"k10temp", "nct6798", "amdgpu", "nvme", "coretemp"};
// Must stay in step with no other constant, but it fixes the layout: generated input i sits on
// chip i / 8 as temp(i % 8 + 1)_input.
constexpr std::size_t kInputsPerChip = 8;

// A megabyte a broken tool might print: "name, value" lines among long lines, NUL bytes and junk.
std::string megabyte_of_garbage(unsigned seed) {
    std::string text;
    constexpr char kJunk[] = "abcXYZ019 ,.[]/\t\r";
    const std::string alphabet(kJunk, sizeof kJunk);   // the closing NUL is part of the junk
    while (text.size() < (1u << 20)) {
        // A linear congruential step on unsigned arithmetic, which wraps by definition, so a seed
        // gives the same text on each run. The value is taken from bit 16 upwards because the low
        // bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 4;
        if (pick == 0) {
            text += "garbage GPU, 99\n";
        } else if (pick == 1) {
            // The explicit length of 5 is needed: built from the bare literal, the string would
            // end at its first NUL and be empty.
            text.append(std::string("\0\0,\0\n", 5));
        } else {
            // The 300-byte piece gets no line feed and the alphabet holds none, so it runs on into
            // whatever piece follows; the 20-byte piece ends its line.
            const std::size_t length = pick == 2 ? 300 : 20;   // 300 is past either reader's buffer
            for (std::size_t i = 0; i < length; ++i) {
                seed = seed * 1103515245u + 12345u;
                text += alphabet[(seed >> 16) % alphabet.size()];
            }
            if (pick == 3) text += '\n';
        }
    }
    return text;
}

// A number of seconds for the tool's sleep; empty for none.
std::string seconds_text(double seconds) {
    // The empty text is what switches a delay off: the script tests these files with -s, which is
    // false for an empty file. A value of 0.25 becomes "0.250", ready for sleep.
    if (seconds <= 0.0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

// Replacing the file also replaces its permissions: the new one is created with 0644 less the
// umask, so a mode set by chmod_file does not survive a rewrite. The temporary name sits in the
// same directory because rename cannot cross file systems.
bool write_file(const std::string& path, const std::string& contents) {
    // Written beside the file and renamed over it, so a program reading at that moment sees the
    // old contents or the new, never half of them.
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write_all(fd, contents);
    // close stands first so that the descriptor is released even when writing failed. The rename
    // is reached only after both succeeded, so a failed write leaves the old file as it was.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

bool chmod_file(const std::string& path, mode_t mode) { return chmod(path.c_str(), mode) == 0; }

// mkdtemp fills in the six X characters inside pattern's own buffer, so pattern holds the real
// name afterwards. On failure path stays empty, which is the sign the other constructors check. An
// unset or empty TMPDIR means /tmp.
TempDir::TempDir(const std::string& tag) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/calorix-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory after its contents, since remove() works on an empty directory
    // only. FTW_PHYS reports symlinks as themselves: without it the walk would follow the class/
    // and device links. The 16 bounds the directories nftw keeps open at once.
    if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

SysfsFixture::SysfsFixture() {
    // With an empty root, hwmon_dir() would be "/class/hwmon", a path at the top of the real file
    // system, so nothing is created.
    if (root().empty()) return;
    make_dirs(hwmon_dir());
    make_dirs(thermal_dir());
}

// Writes the files in the chip's real directory under devices/ and returns the class/ link to it.
// For dir "hwmon0" without a device, the files go to devices/platform/hwmon0-chip/hwmon/hwmon0.
// Adding the same dir twice to one fixture fails at the symlink and gives the empty path. Once the
// links stand, a file that could not be written does not change the result.
std::string add_hwmon_chip(SysfsFixture& fixture, const HwmonChip& chip) {
    const std::string owner = chip.device ? *chip.device : "platform/" + chip.dir + "-chip";
    // Doubles as the link's target: class/hwmon is two levels below the root, so "../../" in front
    // of this path leads back into devices/.
    const std::string device = "devices/" + owner + "/hwmon/" + chip.dir;
    const std::string real = fixture.root() + "/" + device;
    const std::string link = fixture.hwmon_dir() + "/" + chip.dir;
    // A chip that could not be laid out gives an empty path, which no test takes for a chip.
    if (!make_dirs(real) || symlink(("../../" + device).c_str(), link.c_str()) != 0) return "";
    // From devices/<owner>/hwmon/<dir>: up to the owner's parent, then the owner by name.
    if (chip.device && symlink(("../../../" + owner.substr(owner.rfind('/') + 1)).c_str(), (real + "/device").c_str()) != 0) {
        return "";
    }
    for (const std::string& file : chip.other_files) write_file(real + "/" + file, "0\n");
    if (chip.name) write_file(real + "/name", *chip.name);
    for (const HwmonInput& input : chip.inputs) {
        write_file(real + "/" + input.file, input.contents);
        if (input.label) {
            // Cuts at the last underscore, so "temp1_input" gives the stem "temp1" and the label
            // file "temp1_label". A name without an underscore is kept whole.
            const std::string stem = input.file.substr(0, input.file.rfind('_'));
            write_file(real + "/" + stem + "_label", *input.label);
        }
    }
    return link;
}

// Follows the same scheme as add_hwmon_chip, with the zone directly under devices/virtual/thermal.
// An absent optional leaves its file out, while an empty string creates an empty file;
// add_typical_desktop uses the latter for a zone that gives no reading.
std::string add_thermal_zone(SysfsFixture& fixture, const std::string& dir, const std::optional<std::string>& type,
                             const std::optional<std::string>& temp) {
    const std::string device = "devices/virtual/thermal/" + dir;
    const std::string real = fixture.root() + "/" + device;
    const std::string link = fixture.thermal_dir() + "/" + dir;
    if (!make_dirs(real) || symlink(("../../" + device).c_str(), link.c_str()) != 0) return "";
    if (type) write_file(real + "/type", *type);
    if (temp) write_file(real + "/temp", *temp);
    return link;
}

long generated_millidegrees(std::size_t index, int step) {
    // Each step adds 1013 modulo 70000, so no reading repeats from one step to the next.
    const auto spread = static_cast<long>((index * 7919 + static_cast<std::size_t>(step) * 1013) % 70000);
    return 20000 + spread;
}

// Fills chips in order and leaves the last one short: a count of 20 makes hwmon0 and hwmon1 with 8
// inputs and hwmon2 with 4. A count of 0 adds nothing. paths is kept in index order, because
// write_generated_readings derives a reading from the position alone.
GeneratedInputs add_generated_hwmon_inputs(SysfsFixture& fixture, std::size_t count) {
    GeneratedInputs generated;
    for (std::size_t chip_index = 0; chip_index * kInputsPerChip < count; ++chip_index) {
        HwmonChip chip;
        chip.dir = "hwmon" + std::to_string(chip_index);
        chip.name = std::string(kDrivers[chip_index % std::size(kDrivers)]) + "\n";
        for (std::size_t i = 0; i < kInputsPerChip && chip_index * kInputsPerChip + i < count; ++i) {
            const std::size_t index = chip_index * kInputsPerChip + i;
            HwmonInput input;
            input.file = "temp" + std::to_string(i + 1) + "_input";
            input.contents = std::to_string(generated_millidegrees(index, 0)) + "\n";
            // Labels go to temp1, temp3, temp5 and temp7 of a chip, so labelled and unlabelled
            // inputs sit side by side. The number is the index over all chips: hwmon1's temp1 is
            // "Sensor 8".
            if (i % 2 == 0) input.label = "Sensor " + std::to_string(index) + "\n";
            chip.inputs.push_back(input);
        }
        const std::string dir = add_hwmon_chip(fixture, chip);
        for (const HwmonInput& input : chip.inputs) generated.paths.push_back(dir + "/" + input.file);
    }
    return generated;
}

GeneratedInputs add_desktop_inputs(SysfsFixture& fixture, std::size_t count) {
    constexpr std::size_t kOtherInputs = 16;   // the package, the board, the drives, the card, the zones
    // The fixed part is 1 package + 8 board + 2 drives + 3 card + 2 zones = 16. A count of 24 thus
    // gives 8 cores. The guard keeps the unsigned subtraction from wrapping; a count below 16
    // still yields the 16 fixed inputs.
    const std::size_t cores = count > kOtherInputs ? count - kOtherInputs : 0;
    GeneratedInputs generated;
    // paths grows only after the chip is written, so during the loop its size is the index of the
    // chip's first input and size + i is the place input i will take. Appending inside the loop
    // would count i twice.
    auto add_chip = [&](const std::string& dir, const std::string& driver, const std::vector<std::string>& labels) {
        HwmonChip chip{dir, driver + "\n", {}};
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Each input's reading follows from its place among all inputs.
            chip.inputs.push_back({"temp" + std::to_string(i + 1) + "_input",
                                   std::to_string(generated_millidegrees(generated.paths.size() + i, 0)) + "\n",
                                   labels[i] + "\n"});
        }
        const std::string path = add_hwmon_chip(fixture, chip);
        for (const HwmonInput& input : chip.inputs) generated.paths.push_back(path + "/" + input.file);
    };
    std::vector<std::string> coretemp = {"Package id 0"};
    for (std::size_t core = 0; core < cores; ++core) coretemp.push_back("Core " + std::to_string(core));
    add_chip("hwmon0", "coretemp", coretemp);
    add_chip("hwmon1", "nct6798",
             {"SYSTIN", "CPUTIN", "AUXTIN0", "AUXTIN1", "AUXTIN2", "AUXTIN3", "PECI Agent 0", "PCH_CHIP_TEMP"});
    add_chip("hwmon2", "nvme", {"Composite"});
    add_chip("hwmon3", "nvme", {"Composite"});
    add_chip("hwmon4", "amdgpu", {"edge", "junction", "mem"});
    const char* const zone_types[] = {"x86_pkg_temp", "iwlwifi_1"};
    for (std::size_t zone = 0; zone < std::size(zone_types); ++zone) {
        // The reading must be computed before the push below, while the size still equals this
        // zone's own index.
        const std::string reading = std::to_string(generated_millidegrees(generated.paths.size(), 0)) + "\n";
        generated.paths.push_back(add_thermal_zone(fixture, "thermal_zone" + std::to_string(zone),
                                                   std::string(zone_types[zone]) + "\n", reading) +
                                  "/temp");
    }
    return generated;
}

// Builds the machine chip by chip and records the expected readings as it goes, so the order of
// the calls is the order of desktop.inputs.
TypicalDesktop add_typical_desktop(SysfsFixture& fixture) {
    TypicalDesktop desktop;
    struct Channel {
        int number;          // N of tempN_input
        std::string label;
        long millidegrees;   // negative numbers allowed; an empty file when kUnreadable
    };
    // A marker far outside the readings used here, so that -62000 and 127000 remain ordinary
    // values. The shift needs a long of 64 bits.
    constexpr long kUnreadable = 1L << 40;
    // Turns a channel list into a chip and notes its expected values. An unreadable channel gets
    // an empty input file and no entry in desktop.inputs; an empty label means no label file. The
    // returned path lets the caller name particular inputs.
    auto add_chip = [&](const std::string& dir, const std::string& driver, const std::optional<std::string>& device,
                        const std::vector<Channel>& channels, const std::vector<std::string>& other_files = {}) {
        HwmonChip chip{dir, driver + "\n", {}, device, other_files};
        for (const Channel& channel : channels) {
            const bool readable = channel.millidegrees != kUnreadable;
            chip.inputs.push_back({"temp" + std::to_string(channel.number) + "_input",
                                   readable ? std::to_string(channel.millidegrees) + "\n" : "",
                                   channel.label.empty() ? std::nullopt : std::optional<std::string>(channel.label + "\n")});
        }
        const std::string path = add_hwmon_chip(fixture, chip);
        for (const Channel& channel : channels) {
            if (channel.millidegrees == kUnreadable) continue;
            desktop.inputs.push_back({path + "/temp" + std::to_string(channel.number) + "_input", channel.millidegrees});
        }
        return path;
    };
    add_chip("hwmon0", "hidpp_battery_0", "virtual/misc/uhid/0003:046D:4082.0004/power_supply/hidpp_battery_0", {},
             {"in0_input"});
    // coretemp numbers an input by its core's id plus 2; the performance cores' ids step by 4.
    std::vector<Channel> coretemp = {{1, "Package id 0", 61000}};
    // Runs over cores 0, 4, ... 28, which are eight inputs from temp2 to temp30; core 4 is temp6
    // at 49000.
    for (int core = 0; core <= 28; core += 4) coretemp.push_back({core + 2, "Core " + std::to_string(core), 48000 + core * 250});
    // Cores 32 to 39 are consecutive and become temp34 to temp41, reading 43200 to 43900.
    for (int core = 32; core <= 39; ++core) coretemp.push_back({core + 2, "Core " + std::to_string(core), 40000 + core * 100});
    desktop.package = add_chip("hwmon1", "coretemp", "platform/coretemp.0", coretemp) + "/temp1_input";
    const std::string first_nvme = add_chip("hwmon2", "nvme", "pci0000:00/0000:00:1b.0/0000:02:00.0/nvme/nvme0",
                                            {{1, "Composite", 38900}, {2, "Sensor 1", 36900}});
    desktop.first_composite = first_nvme + "/temp1_input";
    add_chip("hwmon3", "nct6798", "platform/nct6775.656",
             {{1, "SYSTIN", 33000},
              {2, "CPUTIN", 39500},
              {3, "AUXTIN0", 31000},
              {4, "AUXTIN1", -62000},
              {5, "AUXTIN2", 29500},
              {6, "AUXTIN3", 127000},
              {7, "PECI Agent 0", 58000}},
             {"in0_input", "in1_input", "fan1_input"});
    add_chip("hwmon4", "amdgpu", "pci0000:00/0000:00:01.0/0000:01:00.0/0000:02:00.0/0000:03:00.0",
             {{1, "edge", 44000}, {2, "junction", 47000}, {3, "mem", 50000}}, {"in0_input", "power1_average"});
    add_chip("hwmon5", "iwlwifi_1", "virtual/thermal/thermal_zone2", {{1, "", kUnreadable}});
    // Ports 1 to 4 become hwmon6 to hwmon9, which keeps hwmon10 free for the second drive; its
    // two-digit name also puts it before hwmon2 in plain text order.
    for (int port = 1; port <= 4; ++port) {
        const std::string name = "ucsi_source_psy_USBC000:00" + std::to_string(port);
        add_chip("hwmon" + std::to_string(5 + port), name, "platform/USBC000:00/power_supply/" + name, {},
                 {"in0_input", "curr1_input"});
    }
    const std::string second_nvme = add_chip("hwmon10", "nvme", "pci0000:00/0000:00:1d.0/0000:05:00.0/nvme/nvme1",
                                             {{1, "Composite", 41900}, {2, "Sensor 1", 39900}});
    desktop.second_composite = second_nvme + "/temp1_input";
    add_thermal_zone(fixture, "thermal_zone0", "acpitz\n", "27800\n");
    const std::string package_zone = add_thermal_zone(fixture, "thermal_zone1", "x86_pkg_temp\n", "61000\n");
    // Zones do not pass through add_chip, so the expected value is entered by hand. It must match
    // the text written to the zone just above.
    desktop.inputs.push_back({package_zone + "/temp", 61000});
    add_thermal_zone(fixture, "thermal_zone2", "iwlwifi_1\n", "");
    return desktop;
}

bool write_generated_readings(const GeneratedInputs& inputs, int step) {
    bool all = true;
    for (std::size_t i = 0; i < inputs.paths.size(); ++i) {
        // write_file stands left of && so that it runs even after an earlier failure; swapped, the
        // first failure would leave the remaining inputs at their old step. Files are replaced one
        // at a time, so a reader in between can meet readings of two steps.
        all = write_file(inputs.paths[i], std::to_string(generated_millidegrees(i, step)) + "\n") && all;
    }
    return all;
}

// Where both answers hold complete numeric readings, the sampling values differ from the discovery
// ones (45 then 47, for example), so a test can tell which query a shown value came from. The
// braces fill GpuToolAnswers by position, so a member inserted among its first six would shift the
// flags below.
GpuToolAnswers gpu_tool_answers(GpuToolCase which) {
    switch (which) {
    case GpuToolCase::OneGpu:
        return {"Example GPU 1, 45\n", "47\n"};
    case GpuToolCase::TwoGpus:
        return {"Example GPU 1, 45\nExample GPU 2, 52\n", "47\n53\n"};
    case GpuToolCase::CommaInName:
        return {"Example GPU, Rev 2, 61\n", "62\n"};
    case GpuToolCase::LineWithoutComma:
        return {"Example GPU 1, 45\nNo devices were found\nExample GPU 2, 52\n", "47\n53\n"};
    case GpuToolCase::NotAvailable:
        return {"Example GPU 1, [N/A]\n", "[N/A]\n"};
    case GpuToolCase::NotAvailableFirst:
        return {"Example GPU 1, [N/A]\nExample GPU 2, 52\nExample GPU 3, 58\n", "47\n53\n59\n"};
    case GpuToolCase::ThreeGpus:
        return {"Example GPU 1, 45\nExample GPU 2, 52\nExample GPU 3, 58\n", "47\n53\n59\n"};
    case GpuToolCase::FewerSamplingLines:
        return {"Example GPU 1, 45\nExample GPU 2, 52\n", "47\n"};
    case GpuToolCase::GigabyteFirst:
        return {"Example GPU 1, 45\ngigabyte Example GPU 2, 52\n", "47\n53\n"};
    case GpuToolCase::FailsSilently:
        return {"", "", 1};
    case GpuToolCase::Garbage:
        // Two seeds make the two answers differ, while each stays the same from run to run.
        return {megabyte_of_garbage(1), megabyte_of_garbage(2)};
    case GpuToolCase::Endless:
        return {"Endless GPU, 50\n", "51\n", 0, true};
    case GpuToolCase::Hangs:
        // The sixth value is hangs; the two before it, endless and endless_sampling_line, stay
        // off.
        return {"", "", 0, false, false, true};
    case GpuToolCase::PrintsALineThenHangs:
        return {"Hung GPU, 44\n", "45\n", 0, false, false, true};
    case GpuToolCase::StopsMidLineThenHangs:
        // Neither answer ends in a line feed, so a reader is left holding "Torn GPU, 4" or "4"
        // without knowing whether more digits follow.
        return {"Hung GPU, 44\nTorn GPU, 4", "4", 0, false, false, true};
    case GpuToolCase::LongName:
        return {"NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design, 52\n", "53\n"};
    case GpuToolCase::TwoIdenticalGpus:
        return {"NVIDIA GeForce RTX 3080 Ti, 45\nNVIDIA GeForce RTX 3080 Ti, 52\n", "46\n53\n"};
    }
    // Reached only by a value that is none of the enumerators above.
    return {};
}

FakeGpuTool::FakeGpuTool(const GpuToolAnswers& answers) {
    // With an empty path, bin_dir() would be "/bin", and the script would be aimed at the system's
    // own directory.
    if (dir.path.empty()) return;
    make_dirs(bin_dir());
    // The order of the script's steps matters. The TERM trap comes before anything is started, as
    // children inherit an ignored signal. The run is added to calls before the gate is tested, so
    // the count includes the run itself: with gate_after at 2, the third sampling run sees 3 and
    // waits. Endless runs leave before the "answered" note, so they have a start but no answer
    // time. The directory is put between single quotes, so its path must not contain one.
    const std::string script =
        "#!/bin/sh\n"
        "# Test double for nvidia-smi: answers calorix's two queries from the files beside bin/.\n"
        "d='" + dir.path + "'\n"
        "case \"$*\" in\n"
        "  '--query-gpu=name,temperature.gpu --format=csv,noheader,nounits') q=discovery ;;\n"
        "  '--query-gpu=temperature.gpu --format=csv,noheader,nounits') q=sampling ;;\n"
        "  *) exit 2 ;;\n"
        "esac\n"
        "if [ -e \"$d/ignore_term\" ]; then trap '' TERM; fi\n"
        "if [ -s \"$d/detached\" ]; then\n"
        "  if [ -e \"$d/detached_closed\" ]; then setsid sleep \"$(cat \"$d/detached\")\" > /dev/null &\n"
        "  else setsid sleep \"$(cat \"$d/detached\")\" & fi\n"
        "  echo \"$!\" >> \"$d/detached_pids\"\n"
        "fi\n"
        "echo \"$q\" >> \"$d/calls\"\n"
        "echo \"$q started $(date +%s.%N)\" >> \"$d/runs\"\n"
        "if [ -e \"$d/list_fds\" ]; then ls -l /proc/self/fd > \"$d/fds.new\"; mv \"$d/fds.new\" \"$d/fds\"; fi\n"
        "if [ \"$q\" = sampling ] && { [ -e \"$d/gated\" ] || { [ -s \"$d/gate_after\" ] &&\n"
        "     [ \"$(grep -c '^sampling$' \"$d/calls\")\" -gt \"$(cat \"$d/gate_after\")\" ]; }; }; then\n"
        "  while [ ! -e \"$d/gate_open\" ]; do sleep 0.01; done\n"
        "fi\n"
        "if [ -s \"$d/${q}_seconds\" ]; then sleep \"$(cat \"$d/${q}_seconds\")\"; fi\n"
        "if [ \"$q\" = sampling ] && [ -s \"$d/work\" ]; then\n"
        "  head -c \"$(cat \"$d/work\")M\" /dev/zero | sha256sum > /dev/null\n"
        "fi\n"
        "if [ -e \"$d/endless\" ]; then exec yes \"$(head -n 1 \"$d/$q\")\"; fi\n"
        "if [ \"$q\" = sampling ] && [ -e \"$d/endless_line\" ]; then\n"
        "  yes \"$(head -n 1 \"$d/$q\")\" | tr -d '\\n'; exit 0\n"
        "fi\n"
        "# A hanging run notes its pids before printing, so a reader that has its answer knows them.\n"
        "if [ -e \"$d/hang\" ]; then sleep 1000 & echo \"$$ $!\" >> \"$d/hung\"; fi\n"
        "# The answer is noted as it is given: once its lines are out, calorix may end the run at\n"
        "# its next pass, before a note written after them.\n"
        "if [ ! -e \"$d/hang\" ]; then echo \"$q answered $(date +%s.%N)\" >> \"$d/runs\"; fi\n"
        "cat \"$d/$q\"\n"
        "if [ -e \"$d/hang\" ]; then wait; exit 0; fi\n"
        "if [ -s \"$d/linger\" ]; then\n"
        "  if [ -e \"$d/linger_closed\" ]; then exec > /dev/null; fi\n"
        "  sleep \"$(cat \"$d/linger\")\" & echo \"$$ $!\" >> \"$d/lingered\"; wait\n"
        "fi\n"
        "exit \"$(cat \"$d/status\")\"\n";
    const std::string tool = bin_dir() + "/nvidia-smi";
    write_file(tool, script);
    // write_file creates the script without execute permission, and a PATH search would pass over
    // it.
    chmod_file(tool, 0755);
    set_gpu_tool_answers(*this, answers);
}

// Each setting is a separate file, so a run that starts during the call can combine old and new
// settings, though each file it reads is complete. Calls, runs and pids noted so far are kept.
bool set_gpu_tool_answers(const FakeGpuTool& tool, const GpuToolAnswers& answers) {
    const std::string& d = tool.dir.path;
    bool ok = write_file(d + "/discovery", answers.discovery) && write_file(d + "/sampling", answers.sampling) &&
              write_file(d + "/status", std::to_string(answers.status) + "\n");
    // From here on the write comes before "&& ok", so an earlier failure is remembered without
    // skipping the later settings.
    ok = write_file(d + "/discovery_seconds", seconds_text(answers.discovery_seconds)) && ok;
    ok = write_file(d + "/sampling_seconds", seconds_text(answers.sampling_seconds)) && ok;
    ok = write_file(d + "/linger", seconds_text(answers.linger_seconds)) && ok;
    ok = write_file(d + "/detached", seconds_text(answers.detached_seconds)) && ok;
    // Zero is a real setting here and makes the very first sampling run wait, so "off" has to be a
    // negative number, written as an empty file.
    ok = write_file(d + "/gate_after", answers.sampling_answers_before_gate >= 0
                                           ? std::to_string(answers.sampling_answers_before_gate)
                                           : "") &&
         ok;
    ok = write_file(d + "/work", answers.sampling_work_megabytes > 0 ? std::to_string(answers.sampling_work_megabytes) : "") &&
         ok;
    // The script tests these files with -e, so existence alone means on. A false flag must
    // therefore delete its file, or a setting from an earlier call would live on. The unlink
    // result is ignored because the file is often not there.
    for (const auto& [flag, file] : {std::pair{answers.endless, "/endless"},
                                     std::pair{answers.endless_sampling_line, "/endless_line"},
                                     std::pair{answers.hangs, "/hang"},
                                     std::pair{answers.sampling_waits_for_gate, "/gated"},
                                     std::pair{answers.lists_descriptors, "/list_fds"},
                                     std::pair{answers.ignores_term, "/ignore_term"},
                                     std::pair{answers.linger_output_closed, "/linger_closed"},
                                     std::pair{answers.detached_output_closed, "/detached_closed"}}) {
        if (flag) {
            ok = write_file(d + file, "") && ok;
        } else {
            unlink((d + file).c_str());
        }
    }
    return ok;
}

// Waiting runs poll for this file every 0.01 seconds. set_gpu_tool_answers does not remove it, so
// gating set up afterwards has no effect on the same tool.
bool open_gpu_tool_gate(const FakeGpuTool& tool) { return write_file(tool.dir.path + "/gate_open", ""); }

// Pairs the "started" and "answered" lines of the runs file into one record per start. Runs that
// are still waiting, or that print endlessly, keep an empty answered.
std::vector<GpuToolRunTimes> gpu_tool_runs(const FakeGpuTool& tool) {
    std::vector<GpuToolRunTimes> runs;
    std::istringstream lines(read_whole(tool.dir.path + "/runs"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string query;
        std::string what;
        double when = 0.0;
        // Skips a line lacking one of its three fields, such as a note caught while being written.
        if (!(words >> query >> what >> when)) continue;
        if (what == "started") {
            runs.push_back({query, when, std::nullopt});
            continue;
        }
        // An answer belongs to the oldest run of its query still without one: runs of one query
        // never overlap when calorix is right, and a test that checks that looks at the starts.
        for (GpuToolRunTimes& run : runs) {
            if (run.query == query && !run.answered) {
                run.answered = when;
                break;
            }
        }
    }
    return runs;
}

// Reads the same clock as the script's date +%s.%N, so the two can be compared directly; a
// monotonic clock has another origin. A double resolves present-day values to about a quarter of a
// microsecond.
double realtime_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<std::string> gpu_tool_descriptors(const FakeGpuTool& tool) {
    // "ls -l" lines end in "N -> target"; the listing's own descriptor (ls reading /proc/self/fd)
    // is left out, everything else was there when the tool started.
    std::vector<std::pair<int, std::string>> found;
    std::istringstream lines(read_whole(tool.dir.path + "/fds"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        // Passes over lines that describe no link, such as the "total" line ls prints first.
        if (arrow == std::string::npos) continue;
        // The descriptor number is the last word before the arrow: in "... 12:00 3 -> /dev/null"
        // the search backwards stops at the space before 3.
        const std::size_t space = line.rfind(' ', arrow - 1);
        const std::string number = line.substr(space + 1, arrow - space - 1);
        const std::string target = line.substr(arrow + 4);
        // Matches targets of the form /proc/<pid>/fd, the directory ls itself had open while
        // listing.
        if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.substr(target.size() - 3) == "/fd") continue;
        // The number is kept as an int for sorting, because as text "10" would come before "2".
        found.emplace_back(std::stoi(number), number + " -> " + target);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> descriptors;
    for (const auto& entry : found) descriptors.push_back(entry.second);
    return descriptors;
}

std::vector<std::string> gpu_tool_calls(const FakeGpuTool& tool) {
    std::vector<std::string> calls;
    std::istringstream lines(read_whole(tool.calls_file()));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

namespace {

// Reads pids word by word, so it serves both the "shell sleep" pairs of hung and lingered and the
// single pid per line of detached_pids. Reading stops at the first word that is not a number.
std::vector<pid_t> noted_pids(const FakeGpuTool& tool, const char* file) {
    std::vector<pid_t> pids;
    std::istringstream words(read_whole(tool.dir.path + "/" + file));
    for (long pid; words >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

}  // namespace

std::vector<pid_t> gpu_tool_hung_pids(const FakeGpuTool& tool) { return noted_pids(tool, "hung"); }

std::vector<pid_t> gpu_tool_lingered_pids(const FakeGpuTool& tool) { return noted_pids(tool, "lingered"); }

std::vector<pid_t> gpu_tool_detached_pids(const FakeGpuTool& tool) { return noted_pids(tool, "detached_pids"); }

// A pid counts as gone only on ESRCH. Any other error, such as EPERM, means that a process exists
// but may not be signalled.
std::string process_left(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
        errno = 0;
        // kill(pid, 0) succeeds on a zombie too: only a reaped process is gone.
        if (kill(pid, 0) == 0 || errno != ESRCH) {
            // The process can disappear between the kill and this read, which leaves the text
            // empty; the bare pid is reported instead, so the result is still not empty.
            const std::string status = read_whole("/proc/" + std::to_string(pid) + "/stat");
            return "still there: " + (status.empty() ? std::to_string(pid) : status);
        }
    }
    return "";
}

// Being first, the fake hides a real nvidia-smi further along. The fallback directories supply the
// commands the script itself needs, such as sleep and cat, when PATH is unset.
std::string path_with_gpu_tool(const FakeGpuTool& tool) {
    const char* path = std::getenv("PATH");
    return tool.bin_dir() + ":" + (path ? path : "/usr/bin:/bin");
}

// Drops whole directories, so other programs in the same directory as an nvidia-smi are no longer
// found through this value either.
std::string path_without_gpu_tool() {
    const char* path = std::getenv("PATH");
    std::string kept;
    bool first = true;
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string entry; std::getline(dirs, entry, ':');) {
        // Empty entries, which stand for the current directory, are kept without being checked.
        if (!entry.empty() && access((entry + "/nvidia-smi").c_str(), X_OK) == 0) continue;
        // A flag is used instead of testing whether kept is empty, because the first kept entry
        // may itself be empty: ":/bin" has to stay ":/bin" and not become "/bin".
        if (!first) kept += ':';
        kept += entry;
        first = false;
    }
    return kept;
}

ScopedPath::ScopedPath(const std::string& value) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // unset PATH leaves saved without a value, distinct from a PATH set to the empty string.
    if (const char* old = std::getenv("PATH")) saved = old;
    setenv("PATH", value.c_str(), 1);
}

// Restores what the constructor found, removing the variable if there was none. Nested records
// must end in reverse order of creation, and as the environment belongs to the whole process, no
// other thread should be using it during the change.
ScopedPath::~ScopedPath() {
    if (saved) {
        setenv("PATH", saved->c_str(), 1);
    } else {
        unsetenv("PATH");
    }
}

}  // namespace calorix
