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
// first); the last one wins, and it overrides QUORVEL_RENDER_MODE. Stops with ok false and the
// message at the first bad option. An empty `args` gives an empty list and success.
RenderModeOptions parse_render_mode_options(const std::vector<std::string>& args);
// The mode in force; the first call reads QUORVEL_RENDER_MODE, later calls give the stored value.
RenderMode render_mode();
// The mode a QUORVEL_RENDER_MODE value (nullptr when unset) stands for: exactly "immediate" or
// "dirty", anything else retained.
RenderMode render_mode_from_environment(const char* value);
// Tests only: forget the stored mode so the next render_mode() reads the environment again.
void reset_render_mode_for_tests();

// The copy of the last finished frame. The pixmap lives until the display is closed.
struct FrameSnapshot {
    Pixmap pixmap = 0;               // 0 when none
    int width = 0;                   // pixmap size in pixels, the window's size when captured
    int height = 0;
    Window window = 0;               // the window the snapshot belongs to
    bool valid = false;              // the pixmap holds the window's current contents
    bool present_requested = false;  // an exposure has asked for a repair; never cleared
    unsigned long frame_serial = 0;    // request serial at the start of the snapshot's frame
    unsigned long capture_serial = 0;  // request serial of the copy that took the snapshot
};

// The process-wide snapshot record (tests reset it; nothing else writes it).
FrameSnapshot& frame_snapshot();
// Copies the finished, viewable window into the snapshot (dirty/retained, once an exposure asked
// for it), re-creating the pixmap when the window's size changed.
void capture_snapshot(Display* display, Window window);
// Marks the start of a frame: damage the server reports from here until the snapshot's copy may
// be in the copy itself. Called first by every full frame.
void note_frame_start(Display* display);
// Repairs an exposed area (window pixels) from the snapshot and flushes; false when the caller
// must redraw the frame (immediate mode, nothing captured, another window, a new size, or an
// exposure whose `serial` says it happened while the snapshot's frame was drawn, so the copy may
// hold the hole; serial 0 means not known).
bool present_snapshot(Display* display, Window window, int x, int y, int width, int height,
                      unsigned long serial = 0);
// Looks at an event the loop does not handle itself: a GraphicsExpose on the snapshot's pixmap
// means part of the window could not be copied (covered or off screen), so the snapshot is void.
void note_snapshot_event(const XEvent& event);
