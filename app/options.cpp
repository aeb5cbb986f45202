/*
 * Turns command-line arguments into AppSettings and prints the usage text. walk_app_options goes
 * from left to right, asks option_value for a value and passes it to a small converter before
 * storing it, so a later option overrides an earlier one. Unknown graph and layout words fall back
 * to a fixed mode instead of failing.
 */
#include "app/options.h"

#include <cstdlib>

namespace calorix {

void print_usage(std::FILE* out) {
    std::fputs("calorix [--theme NAME] [--interval SECONDS] [--graph line|bars|both]\n"
               "                    [--layout stacked|grid|overlay] [--sensors gpu,cpu,motherboard,other,all] "
               "[--selftest]\n"
               "Dropdown array selects sensors; slider sets update interval (0.25-10s).\n",
               out);
}

const char* layout_keyword(LayoutMode layout) {
    switch (layout) {
        case LayoutMode::Grid: return "grid";
        case LayoutMode::Overlay: return "overlay";
        case LayoutMode::Stacked: break;
    }
    return "stacked";
}

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        // Only A to Z change, whatever the locale; bytes of non-ASCII text pass through untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// atof's reading, held to the slider's range; NaN and everything up to 0.25 give the minimum.
double clamped_interval(const std::string& value) {
    // Text that is no number reads as 0 and so becomes 0.25; "5s" reads as 5, and "60" is cut to
    // 10.
    double seconds = std::atof(value.c_str());
    if (!(seconds > kMinInterval)) return kMinInterval;
    if (seconds >= kMaxInterval) return kMaxInterval;
    return seconds;
}

GraphMode graph_mode_from(const std::string& value) {
    if (value == "line") return GraphMode::Line;
    if (value == "bars") return GraphMode::Bars;
    return GraphMode::Both;
}

LayoutMode layout_from(const std::string& value) {
    const std::string lowered = ascii_lower(value);
    if (lowered == "overlay") return LayoutMode::Overlay;
    if (lowered == "grid") return LayoutMode::Grid;
    return LayoutMode::Stacked;
}

}  // namespace

std::string option_value(const std::string& arg, std::size_t& index, const std::vector<std::string>& args,
                         std::string_view name) {
    if (arg == name && index + 1 < args.size()) {
        ++index;
        return args[index];
    }
    // The size test comes first, so the character after the name exists. Requiring "=" there keeps
    // a longer option with the same beginning from matching: "--graph=bars" gives "bars",
    // "--graphs=bars" gives nothing.
    if (arg.size() > name.size() && std::string_view(arg).substr(0, name.size()) == name && arg[name.size()] == '=') {
        return arg.substr(name.size() + 1);
    }
    return {};
}

RunEnd walk_app_options(const std::vector<std::string>& args, AppSettings& settings, std::FILE* out) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The rows below test this argument even after a value was taken from the next one.
        const std::string arg = args[i];
        if (arg == "--help" || arg == "-h") {
            print_usage(out);
            return kExitDone;
        }
        if (arg == "--version") {
            std::fputs(kVersionLine, out);
            return kExitDone;
        }
        if (arg == "--selftest") {
            settings.selftest = true;
            continue;
        }
        // For "--interval 2.5" option_value moves i onto "2.5", and the loop's own increment then
        // steps past it.
        std::string value = option_value(arg, i, args, "--interval");
        if (value.empty()) value = option_value(arg, i, args, "--update-interval");
        // An empty value, as in "--interval=", leaves the setting as it was, and the argument then
        // matches none of the later rows.
        if (!value.empty()) {
            settings.interval = clamped_interval(value);
            continue;
        }
        value = option_value(arg, i, args, "--graph");
        if (!value.empty()) {
            settings.graph_mode = graph_mode_from(value);
            continue;
        }
        value = option_value(arg, i, args, "--layout");
        if (!value.empty()) {
            settings.layout = layout_from(value);
            continue;
        }
        if (arg == "--overlay") {
            settings.layout = LayoutMode::Overlay;
            continue;
        }
        if (arg == "--grid") {
            settings.layout = LayoutMode::Grid;
            continue;
        }
        if (arg == "--separate" || arg == "--stacked") {
            settings.layout = LayoutMode::Stacked;
            continue;
        }
        value = option_value(arg, i, args, "--sensors");
        // Lower-cased because initially_ticked compares the entries exactly with lower-cased
        // category names.
        if (!value.empty()) settings.sensor_filter = ascii_lower(value);
    }
    return std::nullopt;
}

}  // namespace calorix
