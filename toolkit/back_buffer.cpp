// Whole frames through the back buffer, and the snapshot of the last finished frame: captured
// after a frame (drawn off screen, or copied from the window drawn the written way), voided when the
// copy could not be complete, copied back onto exposed areas.
#include "toolkit/back_buffer.h"

#include "toolkit/kept_surfaces.h"
#include "toolkit/render_mode.h"
#include "toolkit/toolkit_state.h"
#include "toolkit/window_state.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>

namespace calorix {

namespace {

GC screen_gc(const XWindowAttributes& attributes) { return DefaultGCOfScreen(attributes.screen); }

// The GC that clears the back buffer and copies it into the window. A pixmap has no obscured
// parts, so its copies need no GraphicsExpose or NoExpose event: none is asked for.
GC frame_gc(ConnectionRecord& record, Drawable drawable) {
    if (record.frame_gc == nullptr) {
        XGCValues values{};
        values.graphics_exposures = False;
        record.frame_gc = XCreateGC(record.display, drawable, GCGraphicsExposures, &values);
    }
    return record.frame_gc;
}

// Makes the back buffer's pixmap anew for `window` at this size and depth, freeing the old one.
void make_back_buffer_pixmap(Display* display, BackBuffer& snapshot, Window window, int width, int height,
                          int depth) {
    if (snapshot.pixmap != 0) XFreePixmap(display, snapshot.pixmap);
    snapshot.width = width;
    snapshot.height = height;
    snapshot.depth = depth;
    snapshot.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(std::max(width, 1)),
                                    static_cast<unsigned>(std::max(height, 1)), static_cast<unsigned>(depth));
}

// A back buffer of the window's size and depth, made or re-made as needed; it holds no finished
// frame until finish_frame.
void fit_back_buffer(ConnectionRecord& record, const WindowState& window) {
    BackBuffer& snapshot = record.back_buffer;
    if (snapshot.window != window.window) snapshot.window = window.window;
    snapshot.valid = false;
    if (snapshot.pixmap != 0 && snapshot.width == window.width && snapshot.height == window.height &&
        snapshot.depth == window.depth) {
        return;
    }
    // A GC serves drawables of its own depth only.
    if (record.frame_gc != nullptr && snapshot.depth != window.depth) {
        XFreeGC(record.display, record.frame_gc);
        record.frame_gc = nullptr;
    }
    make_back_buffer_pixmap(record.display, snapshot, window.window, window.width, window.height, window.depth);
}

}  // namespace

BackBuffer& back_buffer(Display* display) { return connection_record(display).back_buffer; }

const FrameTarget& begin_frame(Display* display, Window window, unsigned long background, FrameWay way) {
    ConnectionRecord& record = connection_record(display);
    FrameTarget& target = record.frame;
    target = FrameTarget{true, window, window, 0, 0};
    if (way == FrameWay::written) {
        // Straight into the window; its size when known without a request.
        if (const WindowState* tracked = tracked_window(display, window)) {
            target.width = tracked->width;
            target.height = tracked->height;
        }
        XClearWindow(display, window);
        return target;
    }
    const std::optional<WindowState> state = window_state(display, window);
    if (!state || state->width <= 0 || state->height <= 0) {
        // A window whose size cannot be had is drawn into the written way.
        XClearWindow(display, window);
        return target;
    }
    fit_back_buffer(record, *state);
    BackBuffer& snapshot = record.back_buffer;
    GC gc = frame_gc(record, snapshot.pixmap);
    XSetForeground(display, gc, background);
    XFillRectangle(display, snapshot.pixmap, gc, 0, 0, static_cast<unsigned>(snapshot.width),
                   static_cast<unsigned>(snapshot.height));
    target.drawable = snapshot.pixmap;
    target.width = snapshot.width;
    target.height = snapshot.height;
    return target;
}

void finish_frame(Display* display, Window window) {
    ConnectionRecord& record = connection_record(display);
    FrameTarget& target = record.frame;
    const bool off_screen = target.drawing && target.window == window && target.drawable != window;
    target = FrameTarget{};
    if (!off_screen) {
        XFlush(display);
        capture_snapshot(display, window);
        return;
    }
    BackBuffer& snapshot = record.back_buffer;
    // A copy into a window that does not show would do nothing; its exposure, when it shows
    // again, is repaired from the snapshot.
    const WindowState* tracked = tracked_window(display, window);
    if (tracked == nullptr || tracked->viewable) {
        XCopyArea(display, snapshot.pixmap, window, frame_gc(record, snapshot.pixmap), 0, 0,
                  static_cast<unsigned>(snapshot.width), static_cast<unsigned>(snapshot.height), 0, 0);
    }
    // Immediate mode keeps the back buffer for the next frame but repairs nothing from it.
    snapshot.valid = render_mode() != RenderMode::immediate;
    XFlush(display);
}

Drawable frame_drawable(Display* display, Window window) {
    const FrameTarget* target = frame_target(display);
    return target != nullptr && target->window == window ? target->drawable : window;
}

const FrameTarget* frame_target(Display* display) {
    ConnectionRecord* record = find_connection_record(display);
    return record != nullptr && record->frame.drawing ? &record->frame : nullptr;
}

void capture_snapshot(Display* display, Window window) {
    BackBuffer& snapshot = back_buffer(display);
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
    if (snapshot.pixmap == 0 || snapshot.width != attributes.width || snapshot.height != attributes.height ||
        snapshot.depth != attributes.depth) {
        make_back_buffer_pixmap(display, snapshot, window, attributes.width, attributes.height, attributes.depth);
        snapshot.valid = false;
    }
    // The copy keeps the default GC's graphics exposures: parts of the window that are covered or
    // off screen cannot be copied, and the server says so with a GraphicsExpose on the pixmap.
    XCopyArea(display, window, snapshot.pixmap, screen_gc(attributes), 0, 0, static_cast<unsigned>(snapshot.width),
              static_cast<unsigned>(snapshot.height), 0, 0);
    snapshot.valid = true;
}

void note_snapshot_event(const XEvent& event) {
    ConnectionRecord* record = find_connection_record(event.xany.display);
    if (record == nullptr) return;
    BackBuffer& snapshot = record->back_buffer;
    if (event.type == GraphicsExpose && snapshot.pixmap != 0 && event.xgraphicsexpose.drawable == snapshot.pixmap) {
        snapshot.valid = false;
    }
}

bool present_snapshot(Display* display, Window window, int x, int y, int width, int height) {
    ConnectionRecord& record = connection_record(display);
    BackBuffer& snapshot = record.back_buffer;
    snapshot.present_requested = true;
    // What covered the window may have been read back into results kept for later frames.
    forget_kept_surfaces_read_from(display, window);
    if (render_mode() == RenderMode::immediate || !snapshot.valid || snapshot.pixmap == 0 ||
        snapshot.window != window) {
        return false;
    }
    // A tracked window's size needs no request; any other window is asked.
    GC gc = nullptr;
    int window_width = 0;
    int window_height = 0;
    const WindowState* tracked = tracked_window(display, window);
    if (tracked != nullptr) {
        window_width = tracked->width;
        window_height = tracked->height;
        gc = frame_gc(record, snapshot.pixmap);
    } else {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
        window_width = attributes.width;
        window_height = attributes.height;
        gc = screen_gc(attributes);
    }
    // A resized window needs a full frame, which makes a snapshot of the new size.
    if (window_width != snapshot.width || window_height != snapshot.height) {
        snapshot.valid = false;
        return false;
    }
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
