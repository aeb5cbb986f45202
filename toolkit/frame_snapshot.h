// The copy of the last finished frame, taken once an exposure has asked for one, and the repair
// of exposed areas from it as the render mode (render_mode.h) allows.
#pragma once

#include <X11/Xlib.h>

namespace calorix {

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

}  // namespace calorix
