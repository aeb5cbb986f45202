// What an exposure costs: a full redraw, or a copy from the snapshot of the last finished frame
// (frame_snapshot.h).
#pragma once

#include <string>
#include <vector>

enum class RenderMode { immediate = 0, dirty = 1, retained = 2 };

struct RenderModeOptions {
    bool ok = true;
    std::vector<std::string> remaining;   // program name first, render-mode options removed
    std::string error;                    // on failure, the message for "error: %s\n"
};

// Takes --render-mode VALUE, --render-mode=VALUE and --prerender out of `args` (program name
// first); the last one wins, and it overrides QUORVEL_RENDER_MODE. Stops with ok false and the
// message at the first bad option. An empty `args` gives an empty list and success.
RenderModeOptions parse_render_mode_options(const std::vector<std::string>& args);
// The mode in force; the first call reads QUORVEL_RENDER_MODE, later calls give the stored value.
RenderMode render_mode();
// The mode a QUORVEL_RENDER_MODE value (nullptr when unset) stands for: exactly "immediate" or
// "dirty", anything else retained.
RenderMode render_mode_from_environment(const char* value);
