// What an exposure costs: a full redraw, or a copy from the snapshot of the last finished frame.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

enum class RenderMode { immediate = 0, dirty = 1, retained = 2 };

struct RenderModeOptions {
    bool ok = true;
    std::vector<std::string> remaining;   // program name first, render-mode options removed
    std::string error;                    // on failure, the message for "error: %s\n"
};

// Takes --render-mode VALUE, --render-mode=VALUE and --prerender out of `args` (program name
// first); the last one wins, and it overrides QUORVEL_RENDER_MODE.
RenderModeOptions parse_render_mode_options(const std::vector<std::string>& args);
// The mode in force; the first call reads QUORVEL_RENDER_MODE.
RenderMode render_mode();

struct FrameSnapshot {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
    Window window = 0;
    bool valid = false;
    bool present_requested = false;
};

// The process-wide snapshot record.
FrameSnapshot& frame_snapshot();
// Copies the finished window into the snapshot (dirty/retained, once an exposure asked for it).
void capture_snapshot(Display* display, Window window);
// Repairs an exposed area from the snapshot; false when the caller must redraw the frame.
bool present_snapshot(Display* display, Window window, int x, int y, int width, int height);
