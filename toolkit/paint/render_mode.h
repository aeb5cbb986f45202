// What an exposure costs: a full redraw, or a copy from the back buffer, the copy of the last finished frame
// (back_buffer.h).
#pragma once

#include "toolkit/paint/run_end.h"

#include <cstdio>
#include <string>
#include <vector>

namespace calorix {

enum class RenderMode { immediate = 0, dirty = 1, retained = 2 };

struct RenderModeOptions {
    PassResult end;                       // BadOption at a bad option, else nothing
    std::vector<std::string> remaining;   // program name first, render-mode options removed
};

// Takes --render-mode VALUE, --render-mode=VALUE and --prerender out of `args` (program name
// first); the last one wins, and it overrides QUORVEL_RENDER_MODE. Stops at the first bad option,
// with its "error: ..." line on `err`. An empty `args` gives an empty list and goes on.
RenderModeOptions parse_render_mode_options(const std::vector<std::string>& args, std::FILE* err = stderr);
// The mode in force; the first call reads QUORVEL_RENDER_MODE, later calls give the stored value.
RenderMode render_mode();
// The render mode for the whole process, read from QUORVEL_RENDER_MODE at its first use unless an
// option set it first.
struct RenderModeChoice {
    bool environment_read = false;
    RenderMode mode = RenderMode::retained;
};
RenderModeChoice& render_mode_choice();
// The mode a QUORVEL_RENDER_MODE value (nullptr when unset) stands for: exactly "immediate" or
// "dirty", anything else retained.
RenderMode render_mode_from_environment(const char* value);

}  // namespace calorix
