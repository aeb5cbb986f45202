// A window's size and whether it shows, kept from its StructureNotify events, so a frame and an
// exposure's repair know them without asking the server.
#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace calorix {

// A window as its events describe it: the size from ConfigureNotify, whether it shows from
// MapNotify and UnmapNotify, the depth from its creation. Frames and repairs read it instead of
// asking the server.
struct WindowState {
    Window window = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    bool viewable = false;
};

// Starts keeping `window`'s state: its size and depth as created, not showing until its
// MapNotify. The window must select StructureNotifyMask and its events reach note_window_event.
void track_window(Display* display, Window window, int width, int height, int depth);
// Takes what a ConfigureNotify (size), MapNotify, UnmapNotify or DestroyNotify (forgotten) says
// of a tracked window; other events and other windows are ignored.
void note_window_event(const XEvent& event);
// The tracked window's state, or null when it is not tracked.
const WindowState* tracked_window(Display* display, Window window);
// The window's state: the tracked one without a request, else asked with XGetWindowAttributes
// (one round trip); nothing when the query fails.
std::optional<WindowState> window_state(Display* display, Window window);

}  // namespace calorix
