// The GPU tool as the program meets it: a fake nvidia-smi first on PATH answers the discovery
// query and the sampling query with text from the input, and discover_sensors and
// sample_sensors run over it exactly as at start-up and in the loop.
//
// Input: one byte that places the split, then the text; the part before the split is the
// discovery answer ("name, temperature" lines), the rest the sampling answer (one
// temperature per line).

#include "sensors/discovery.h"
#include "sensors/gpu_tool.h"
#include "sensors/sampling.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

bool same_number(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The lines fgets would return, each with its newline; a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Lines short enough for the reader's buffer and free of NUL bytes arrive whole; only then is
// the exact outcome pinned down.
bool plain_lines(const std::vector<std::string>& lines, std::size_t limit, std::size_t count) {
    for (std::size_t i = 0; i < lines.size() && i < count; ++i) {
        if (lines[i].size() >= limit || lines[i].find('\0') != std::string::npos) return false;
    }
    return true;
}

// The reading a GPU-tool sensor must take from the sampling answer: its own line, the lines
// before it skipped whole, read in pieces of at most kGpuToolSamplingBuffer - 1 bytes (fgets) and
// converted by atof from the first piece of its line; none when the answer ends first or needs
// more than kMaxGpuToolSamplingReads pieces to get there.
std::optional<double> expected_sample(const std::string& answer, std::size_t own) {
    std::size_t pos = 0;
    std::size_t line = 0;
    bool at_line_start = true;
    for (std::size_t reads = 0; reads < kMaxGpuToolSamplingReads && pos < answer.size(); ++reads) {
        std::size_t end = pos;
        while (end < answer.size() && end - pos < kGpuToolSamplingBuffer - 1) {
            if (answer[end++] == '\n') break;
        }
        const std::string piece = answer.substr(pos, end - pos);
        pos = end;
        if (at_line_start && line == own) return std::atof(piece.c_str());
        at_line_start = piece.back() == '\n';
        if (at_line_start) ++line;
    }
    return std::nullopt;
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

    std::vector<bool> line_taken(sensors.size(), false);
    for (const Sensor& s : sensors) {
        FUZZ_CHECK(s.from_nvidia_smi);
        FUZZ_CHECK(s.category == SensorCategory::GPU);
        FUZZ_CHECK(s.path.empty());
        FUZZ_CHECK(s.history.empty());
        FUZZ_CHECK(s.name.find('\n') == std::string::npos);
        // Each GPU-tool sensor owns one line of the sampling answer, in discovery order.
        FUZZ_CHECK(s.gpu_line >= 0 && static_cast<std::size_t>(s.gpu_line) < sensors.size());
        FUZZ_CHECK(!line_taken[static_cast<std::size_t>(s.gpu_line)]);
        line_taken[static_cast<std::size_t>(s.gpu_line)] = true;
    }

    // Discovery takes a bounded number of lines and GPUs from the tool.
    FUZZ_CHECK(sensors.size() <= kMaxGpuToolSensors);
    const std::vector<std::string> discovery_lines = lines_of(discovery_answer);
    if (discovery_lines.size() <= kMaxGpuToolDiscoveryLines &&
        plain_lines(discovery_lines, kGpuToolDiscoveryBuffer, discovery_lines.size())) {
        struct Gpu {
            std::string name;
            double value;
        };
        std::vector<Gpu> created;
        for (const std::string& line : discovery_lines) {
            std::size_t comma = line.rfind(',');
            if (comma == std::string::npos) continue;
            created.push_back({line.substr(0, comma), std::atof(line.c_str() + comma + 1)});
        }
        if (created.size() > kMaxGpuToolSensors) created.resize(kMaxGpuToolSensors);
        FUZZ_CHECK(sensors.size() == created.size());
        std::vector<Gpu> ordered = created;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Gpu& a, const Gpu& b) { return name_sub_rank(a.name) < name_sub_rank(b.name); });
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            FUZZ_CHECK(sensors[i].name == ordered[i].name);
            FUZZ_CHECK(same_number(sensors[i].value, ordered[i].value));
            const Gpu& own = created[static_cast<std::size_t>(sensors[i].gpu_line)];
            FUZZ_CHECK(own.name == sensors[i].name && same_number(own.value, sensors[i].value));
        }
    }

    // Each GPU-tool sensor runs the tool once per pass; four of them are plenty.
    if (sensors.size() > 4) sensors.resize(4);
    std::vector<double> before;
    for (const Sensor& s : sensors) before.push_back(s.value);
    sample_sensors(sensors);

    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const Sensor& s = sensors[i];
        const auto own = static_cast<std::size_t>(s.gpu_line);
        FUZZ_CHECK(s.history.size() <= 1);
        if (s.history.empty()) {
            FUZZ_CHECK(same_number(s.value, before[i]));
        } else {
            FUZZ_CHECK(same_number(s.history.back(), s.value));
        }
        const std::optional<double> expected = expected_sample(sampling_answer, own);
        if (expected) {
            FUZZ_CHECK(s.history.size() == 1);
            FUZZ_CHECK(same_number(s.value, *expected));
        } else {
            FUZZ_CHECK(s.history.empty());
        }
    }
    return 0;
}
