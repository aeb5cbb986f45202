// calorix's own command line: the settings it fills, help and version.
#pragma once

#include "app/exit_status.h"
#include "dashboard/view_modes.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace calorix {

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

// The value of option `name` in `arg`, the argument at args[index]: when `arg` is exactly the
// name and another argument follows, that argument unchanged (index advanced to it); else the
// text after "name=" when `arg` starts so; else empty. Empty also means "not given".
std::string option_value(const std::string& arg, std::size_t& index, const std::vector<std::string>& args,
                         std::string_view name);

// Walks the application's options (program name first) into `settings`, which the caller has
// defaulted. Gives the exit status when the run ends here (--help, --version: text on `out`),
// nothing when it goes on. Never exits; unknown arguments are skipped.
RunEnd walk_app_options(const std::vector<std::string>& args, AppSettings& settings, std::FILE* out = stdout);

// The three-line usage text of --help.
void print_usage(std::FILE* out);
// "stacked", "grid", "overlay".
const char* layout_keyword(LayoutMode layout);

}  // namespace calorix
