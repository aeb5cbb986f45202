// calorix's own command line: the settings it fills, help, version and the self-test report.
#pragma once

#include "dashboard/modes.h"
#include "sensors/sensor.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

inline constexpr double kMinInterval = 0.25;
inline constexpr double kMaxInterval = 10.0;

struct AppSettings {
    double interval = 1.0;   // seconds, always within kMinInterval..kMaxInterval
    GraphMode graph_mode = GraphMode::Both;
    LayoutMode layout = LayoutMode::Stacked;
    std::string sensor_filter = "gpu,cpu,motherboard";
    bool selftest = false;
};

inline constexpr const char* kVersionLine = "calorix 2.1.0\n";

// The value of `name` at args[index]: the next argument (index advanced) when the argument is
// exactly the name, the text after "name=", otherwise empty.
std::string option_value(const std::vector<std::string>& args, std::size_t& index, const std::string& name);

// Walks the application's options (program name first). Gives an exit status when the run ends
// here (--help, --version: text on `out`), nothing when it goes on.
std::optional<int> walk_app_options(const std::vector<std::string>& args, AppSettings& settings,
                                    std::FILE* out = stdout);

void print_usage(std::FILE* out);
// "stacked", "grid", "overlay".
const char* layout_keyword(LayoutMode layout);
// Prints the report and gives the exit status: 1 with no sensors, else 0.
int print_selftest_report(std::FILE* out, const AppSettings& settings, const std::vector<Sensor>& sensors);
