// The sysfs file readers that discovery and sampling share.

#include "sensors/sysfs_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace calorix {

namespace {

// A sysfs attribute is at most one page: one read takes it whole.
constexpr std::size_t kSysfsPage = 4096;
constexpr double kMillidegreesPerDegree = 1000.0;

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string read_first_line(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string line;
    char buffer[kSysfsPage];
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
    out = static_cast<double>(millidegrees) / kMillidegreesPerDegree;
    return true;
}

}  // namespace calorix
