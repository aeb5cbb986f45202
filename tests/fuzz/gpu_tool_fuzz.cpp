// The GPU tool as the program meets it: a fake nvidia-smi first on PATH answers the discovery
// query and the sampling query with text from the input, and discover_sensors and a whole
// sampling pass (the loop's pieces, waited for) run over it. What they must find is worked out by
// the plain oracle of gpu_oracle.h.
//
// Input: one byte that places the split, then the text; the part before the split is the
// discovery answer ("name, temperature" lines), the rest the sampling answer (one
// temperature per line).

#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"
#include "sensors/sampling.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_temp_dir.h"
#include "tests/fuzz/gpu_oracle.h"
#include "tests/support/whole_pass.h"

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace calorix;

namespace {

std::string g_dir;

void write_file(const std::string& path, const std::string& contents, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

int name_sub_rank(const std::string& name) {
    if (name.find("gigabyte") != std::string::npos) return 0;
    if (name.find("acpitz") != std::string::npos) return 2;
    return 1;
}

// libFuzzer's time-out check runs on SIGALRM every second, installed without SA_RESTART, so a
// read from the tool's pipe could end with EINTR and look like a short answer. calorix itself
// installs no signal handlers; let the reads restart as they do there. The time-out still fires:
// the handler runs all the same.
void restart_reads_after_alarm() {
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction action {};
    if (sigaction(SIGALRM, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) != 0) {
        action.sa_flags |= SA_RESTART;
        sigaction(SIGALRM, &action, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string pattern = make_fuzz_temp_dir("gpu");
    g_dir = pattern;
    mkdir((g_dir + "/bin").c_str(), 0755);
    write_file(g_dir + "/bin/nvidia-smi",
               "#!/bin/sh\n"
               "case \"$*\" in\n"
               "  *name,temperature.gpu*) exec cat \"" + g_dir + "/discovery\" ;;\n"
               "  *) exec cat \"" + g_dir + "/sampling\" ;;\n"
               "esac\n",
               0755);
    const char* path = std::getenv("PATH");
    std::string new_path = g_dir + "/bin:" + (path ? path : "/usr/bin:/bin");
    setenv("PATH", new_path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    restart_reads_after_alarm();
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = text.size() * data[0] / 255;
    const std::string discovery_answer = text.substr(0, split);
    const std::string sampling_answer = text.substr(split);
    write_file(g_dir + "/discovery", discovery_answer);
    write_file(g_dir + "/sampling", sampling_answer);

    // No hwmon or thermal tree: the GPU tool is the only source.
    std::vector<Sensor> sensors = discover_sensors(g_dir + "/no-hwmon", g_dir + "/no-thermal");

    std::set<int> lines_taken;
    for (const Sensor& s : sensors) {
        FUZZ_CHECK(s.from_nvidia_smi);
        FUZZ_CHECK(s.category == SensorCategory::GPU);
        FUZZ_CHECK(s.path.empty());
        FUZZ_CHECK(s.history.empty());
        FUZZ_CHECK(s.name.find('\n') == std::string::npos);
        // Each GPU-tool sensor owns one line of the sampling answer, in discovery order. A GPU
        // line without a temperature gives no sensor but keeps its place, so a line number may
        // lie past the number of sensors (it is checked against the GPU lines below).
        FUZZ_CHECK(s.gpu_line >= 0);
        FUZZ_CHECK(lines_taken.insert(s.gpu_line).second);
    }

    // Discovery takes a bounded number of lines and GPUs from the tool: pieces of at most 255
    // bytes, GPU lines (those with a comma) numbered in order, a sensor for each that has a
    // temperature. Exact when the oracle knows every temperature column.
    FUZZ_CHECK(sensors.size() <= kMaxGpuToolSensors);
    std::vector<gpu_oracle::GpuLine> gpu_lines;   // every GPU line, numbered by its place
    bool all_known = true;
    std::vector<std::string> pieces = gpu_oracle::pieces(discovery_answer, 255);
    if (pieces.size() > 1024) pieces.resize(1024);
    std::size_t with_reading = 0;
    for (const std::string& piece : pieces) {
        if (with_reading == 64) break;
        gpu_oracle::GpuLine line = gpu_oracle::gpu_line(piece);
        if (!line.gpu) continue;
        all_known = all_known && line.temperature.known;
        with_reading += line.temperature.value.has_value() ? 1 : 0;
        gpu_lines.push_back(line);
    }
    // A sensor is named by its line; where GPUs would share a name, what tells them apart follows
    // it (" #<index>", or " #2", " #3" where even that meets another name), and no two sensors end
    // up with one name.
    std::set<std::string> names;
    for (const Sensor& s : sensors) {
        FUZZ_CHECK(static_cast<std::size_t>(s.gpu_line) < gpu_lines.size());
        const gpu_oracle::GpuLine& own = gpu_lines[static_cast<std::size_t>(s.gpu_line)];
        FUZZ_CHECK(s.name == own.name || s.name.rfind(own.name + " #", 0) == 0);
        FUZZ_CHECK(names.insert(s.name).second);
        FUZZ_CHECK(gpu_oracle::matches(own.temperature, s.value));
    }
    if (all_known) {
        struct Gpu {
            std::string name;
            double value;
            int line;
        };
        std::vector<Gpu> created;
        for (std::size_t i = 0; i < gpu_lines.size(); ++i) {
            if (gpu_lines[i].temperature.value) created.push_back({gpu_lines[i].name, *gpu_lines[i].temperature.value, static_cast<int>(i)});
        }
        FUZZ_CHECK(sensors.size() == created.size());
        std::stable_sort(created.begin(), created.end(),
                         [](const Gpu& a, const Gpu& b) { return name_sub_rank(a.name) < name_sub_rank(b.name); });
        for (std::size_t i = 0; i < sensors.size(); ++i) FUZZ_CHECK(sensors[i].gpu_line == created[i].line);
    }

    // One run of the tool serves every GPU-tool sensor of the pass: each takes its own whole line.
    std::vector<double> before;
    for (const Sensor& s : sensors) before.push_back(s.value);
    sample_sensors(sensors);
    const std::vector<std::string> sampling_lines = gpu_oracle::pieces(sampling_answer, std::string::npos);
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const Sensor& s = sensors[i];
        const auto own = static_cast<std::size_t>(s.gpu_line);
        FUZZ_CHECK(s.history.size() <= 1);
        const std::optional<double> got =
            s.history.empty() ? std::nullopt : std::optional<double>(s.history.back());
        if (s.history.empty()) {
            FUZZ_CHECK(s.value == before[i]);
        } else {
            FUZZ_CHECK(s.history.back() == s.value);
        }
        if (own >= sampling_lines.size()) {
            FUZZ_CHECK(!got);
        } else {
            FUZZ_CHECK(gpu_oracle::matches(gpu_oracle::column(sampling_lines[own]), got));
        }
    }
    return 0;
}
