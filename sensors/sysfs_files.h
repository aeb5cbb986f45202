// Reading the one-line text files the kernel keeps under /sys: names, labels, temperatures.
#pragma once

#include <string>

namespace calorix {

// First line of a text file without trailing spaces, tabs, CR or LF; empty when unreadable.
std::string read_first_line(const std::string& path);
// Reads a millidegree sysfs file; on success stores degrees Celsius in `out` and gives true,
// on failure gives false and leaves `out` alone.
bool read_millidegrees(const std::string& path, double& out);

}  // namespace calorix
