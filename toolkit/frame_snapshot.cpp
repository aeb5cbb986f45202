// The snapshot of the last finished frame: captured after a frame, voided when the copy could not
// be complete, copied back onto exposed areas.
#include "toolkit/frame_snapshot.h"

#include "toolkit/kept_surfaces.h"
#include "toolkit/render_mode.h"
#include "toolkit/toolkit_state.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>

namespace calorix {

namespace {

GC screen_gc(const XWindowAttributes& attributes) { return DefaultGCOfScreen(attributes.screen); }

}  // namespace

FrameSnapshot& frame_snapshot() { return toolkit_state().snapshot; }

void capture_snapshot(Display* display, Window window) {
    FrameSnapshot& snapshot = frame_snapshot();
    // Until an exposure has asked for a repair, a copy per frame would be wasted work.
    if (render_mode() == RenderMode::immediate || !snapshot.present_requested) return;
    // A failed query raises an X error, which the program's handler records; the Status says so.
    // A frame drawn into a window that cannot be copied (unmapped, or the query failed) is not
    // in the snapshot either: the older copy must not come back when the window shows again.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        if (snapshot.window == window) snapshot.valid = false;
        return;
    }
    if (snapshot.window != window) {
        snapshot.valid = false;
        snapshot.window = window;
    }
    if (snapshot.pixmap == 0 || snapshot.width != attributes.width || snapshot.height != attributes.height) {
        if (snapshot.pixmap != 0) XFreePixmap(display, snapshot.pixmap);
        snapshot.width = attributes.width;
        snapshot.height = attributes.height;
        snapshot.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(attributes.width),
                                        static_cast<unsigned>(attributes.height),
                                        static_cast<unsigned>(attributes.depth));
        snapshot.valid = false;
    }
    // The copy keeps the default GC's graphics exposures: parts of the window that are covered or
    // off screen cannot be copied, and the server says so with a GraphicsExpose on the pixmap.
    snapshot.frame_serial = toolkit_state().hand_offs.frame_start_serial;
    snapshot.capture_serial = NextRequest(display);
    XCopyArea(display, window, snapshot.pixmap, screen_gc(attributes), 0, 0, static_cast<unsigned>(snapshot.width),
              static_cast<unsigned>(snapshot.height), 0, 0);
    snapshot.valid = true;
}

void note_frame_start(Display* display) { toolkit_state().hand_offs.frame_start_serial = NextRequest(display); }

void note_snapshot_event(const XEvent& event) {
    FrameSnapshot& snapshot = frame_snapshot();
    if (event.type == GraphicsExpose && snapshot.pixmap != 0 && event.xgraphicsexpose.drawable == snapshot.pixmap) {
        snapshot.valid = false;
    }
}

bool present_snapshot(Display* display, Window window, int x, int y, int width, int height,
                      unsigned long serial) {
    FrameSnapshot& snapshot = frame_snapshot();
    snapshot.present_requested = true;
    // What covered the window may have been read back into results kept for later frames.
    forget_kept_surfaces_read_from(display, window);
    if (render_mode() == RenderMode::immediate || !snapshot.valid || snapshot.pixmap == 0 ||
        snapshot.window != window) {
        return false;
    }
    // An event's serial is the last request the server had processed when it made the event.
    // Damage from after the frame's first request and before the copy went into the snapshot;
    // damage from before the frame was painted over by it, and damage after the copy is repaired
    // by it.
    if (serial != 0 && serial >= snapshot.frame_serial && serial < snapshot.capture_serial) return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    // A resized window needs a full frame; the capture that ends it makes a pixmap of the new size.
    if (attributes.width != snapshot.width || attributes.height != snapshot.height) {
        snapshot.valid = false;
        return false;
    }
    GC gc = screen_gc(attributes);
    if (render_mode() == RenderMode::dirty && width > 0 && height > 0) {
        // 64-bit sums: x + width must not wrap for rectangles far outside the window.
        const std::int64_t left = std::max<std::int64_t>(x, 0);
        const std::int64_t top = std::max<std::int64_t>(y, 0);
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, snapshot.width);
        const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, snapshot.height);
        if (right > left && bottom > top) {
            XCopyArea(display, snapshot.pixmap, window, gc, static_cast<int>(left), static_cast<int>(top),
                      static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                      static_cast<int>(left), static_cast<int>(top));
        }
    } else {
        XCopyArea(display, snapshot.pixmap, window, gc, 0, 0, static_cast<unsigned>(snapshot.width),
                  static_cast<unsigned>(snapshot.height), 0, 0);
    }
    XFlush(display);
    return true;
}

}  // namespace calorix
