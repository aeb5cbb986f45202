#include "toolkit/paint/window_state.h"

#include "toolkit/paint/connection.h"

#include <algorithm>

namespace calorix {

namespace {

WindowState* find_state(ConnectionRecord& record, Window window) {
    for (WindowState& state : record.windows) {
        if (state.window == window) return &state;
    }
    return nullptr;
}

}  // namespace

void track_window(Display* display, Window window, int width, int height, int depth) {
    ConnectionRecord& record = connection_record(display);
    WindowState* state = find_state(record, window);
    if (state == nullptr) state = &record.windows.emplace_back();
    *state = WindowState{window, width, height, depth, false};
}

void note_window_event(const XEvent& event) {
    ConnectionRecord* record = find_connection_record(event.xany.display);
    if (record == nullptr) return;
    switch (event.type) {
        case ConfigureNotify:
            if (WindowState* state = find_state(*record, event.xconfigure.window)) {
                state->width = event.xconfigure.width;
                state->height = event.xconfigure.height;
            }
            break;
        // A top-level window shows when it is mapped (the root always is); a window manager that
        // iconifies it unmaps it.
        case MapNotify:
            if (WindowState* state = find_state(*record, event.xmap.window)) state->viewable = true;
            break;
        case UnmapNotify:
            if (WindowState* state = find_state(*record, event.xunmap.window)) state->viewable = false;
            break;
        case DestroyNotify:
            std::erase_if(record->windows,
                          [&](const WindowState& state) { return state.window == event.xdestroywindow.window; });
            break;
        default:
            break;
    }
}

const WindowState* tracked_window(Display* display, Window window) {
    ConnectionRecord* record = find_connection_record(display);
    return record != nullptr ? find_state(*record, window) : nullptr;
}

std::optional<WindowState> window_state(Display* display, Window window) {
    if (const WindowState* state = tracked_window(display, window)) return *state;
    // A failed query raises an X error, which the program's handler records; the Status says so.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
    return WindowState{window, attributes.width, attributes.height, attributes.depth,
                       attributes.map_state == IsViewable};
}

}  // namespace calorix
