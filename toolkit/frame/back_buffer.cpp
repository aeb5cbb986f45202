// Whole frames through the back buffer, and the back buffer as the copy of the last finished frame: captured
// after a frame (drawn off screen, or copied from the window drawn the plain way), voided when the
// copy could not be complete, copied back onto exposed areas.
#include "toolkit/frame/back_buffer.h"

#include "toolkit/frame/drawing.h"
#include "toolkit/frame/kept_surfaces.h"
#include "toolkit/paint/themes.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>

namespace calorix {

namespace {

GC screen_gc(const XWindowAttributes& attributes) { return DefaultGCOfScreen(attributes.screen); }

// More places than this in one frame's damage are merged; each costs a clip rectangle and a copy.
constexpr std::size_t kMostDamageBoxes = 16;

// The GC that clears the back buffer and copies it into the window. A pixmap has no obscured
// parts, so its copies need no GraphicsExpose or NoExpose event: none is asked for.
GC frame_gc(FrameConnection& record, Drawable drawable) {
    if (record.frame_gc == nullptr) {
        XGCValues values{};
        values.graphics_exposures = False;
        record.frame_gc = XCreateGC(record.display, drawable, GCGraphicsExposures, &values);
    }
    return record.frame_gc;
}

// Everything, whatever the window's size.
constexpr CanvasBox kEverywhere{0, 0, 1 << 16, 1 << 16};

// Notes a place of the window that no longer shows the back buffer.
void mark_stale(FrameListing& listing, CanvasBox box) {
    if (box.empty()) return;
    listing.stale.push_back(box);
    listing.stale = merge_boxes(std::move(listing.stale), kMostDamageBoxes);
}

// Copies `boxes` of the back buffer into the window, each cut to the back buffer.
void copy_boxes(FrameConnection& record, Window window, const std::vector<CanvasBox>& boxes) {
    const BackBuffer& back = record.back_buffer;
    for (CanvasBox box : boxes) {
        box = intersect(box, {0, 0, back.width, back.height});
        if (box.empty()) continue;
        XCopyArea(record.display, back.pixmap, window, frame_gc(record, back.pixmap), box.left, box.top,
                  static_cast<unsigned>(box.right - box.left), static_cast<unsigned>(box.bottom - box.top), box.left,
                  box.top);
    }
}

// Makes the back buffer's pixmap anew for `window` at this size and depth, freeing the old one.
void make_back_buffer_pixmap(Display* display, BackBuffer& back, Window window, int width, int height,
                          int depth) {
    if (back.pixmap != 0) XFreePixmap(display, back.pixmap);
    frame_connection(display).listing.held.exact = false;
    back.width = width;
    back.height = height;
    back.depth = depth;
    back.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(std::max(width, 1)),
                                    static_cast<unsigned>(std::max(height, 1)), static_cast<unsigned>(depth));
}

// A back buffer of the window's size and depth, made or re-made as needed; it holds no finished
// frame until finish_frame.
void fit_back_buffer(FrameConnection& record, const WindowState& window) {
    BackBuffer& back = record.back_buffer;
    if (back.window != window.window) back.window = window.window;
    back.valid = false;
    if (back.pixmap != 0 && back.width == window.width && back.height == window.height &&
        back.depth == window.depth) {
        return;
    }
    // A GC serves drawables of its own depth only.
    if (record.frame_gc != nullptr && back.depth != window.depth) {
        XFreeGC(record.display, record.frame_gc);
        record.frame_gc = nullptr;
    }
    make_back_buffer_pixmap(record.display, back, window.window, window.width, window.height, window.depth);
}

}  // namespace

BackBuffer& back_buffer(Display* display) { return frame_connection(display).back_buffer; }

const FrameTarget* begin_frame_list(Display* display, Window window, unsigned long background) {
    FrameConnection& record = frame_connection(display);
    FrameListing& listing = record.listing;
    const BackBuffer& back = record.back_buffer;
    // Only a tracked window's size is known without a request.
    const WindowState* tracked = tracked_window(display, window);
    if (!listing.held.exact || listing.window != window || back.pixmap == 0 || back.window != window ||
        tracked == nullptr || tracked->width != back.width || tracked->height != back.height ||
        tracked->depth != back.depth) {
        return nullptr;
    }
    record.frame = FrameTarget{true, window, back.pixmap, back.width, back.height};
    listing.listed = false;
    start_frame_list(listing.current, back.pixmap, back.width, back.height, background);
    return &record.frame;
}

ListedFrame end_frame_list(Display* display, Window window, bool damage_allowed) {
    FrameConnection& record = frame_connection(display);
    FrameListing& listing = record.listing;
    record.frame = FrameTarget{};
    const BackBuffer& back = record.back_buffer;
    if (same_frame(listing.current, listing.held)) {
        if (!listing.stale.empty()) {
            const WindowState* tracked = tracked_window(display, window);
            if (tracked != nullptr && tracked->viewable) {
                copy_boxes(record, window, listing.stale);
                listing.stale.clear();
                XFlush(display);
            }
        }
        ++listing.held_frames;
        return ListedFrame::held;
    }
    if (!damage_allowed) return ListedFrame::whole;
    const CanvasBox whole{0, 0, back.width, back.height};
    listing.damage = frame_damage(listing.held, listing.current, whole, kMostDamageBoxes);
    long long area = 0;
    for (const CanvasBox& box : listing.damage) area += box.area();
    // Most of the window: one fill and one copy cost less than many clipped ones.
    if (area * 4 > whole.area() * 3) return ListedFrame::whole;
    ++listing.damaged_frames;
    return ListedFrame::damaged;
}

namespace {

// Starts sending the recorded frame of `window` into the back buffer: in part, only its damage
// filled with the background, or whole. The recording's list is the frame's.
void begin_recorded_frame(Display* display, Window window, unsigned long background, bool in_part) {
    FrameConnection& record = frame_connection(display);
    BackBuffer& back = record.back_buffer;
    FrameListing& listing = record.listing;
    back.valid = false;
    GC gc = frame_gc(record, back.pixmap);
    XSetForeground(display, gc, background);
    const std::vector<CanvasBox> whole{{0, 0, back.width, back.height}};
    for (const CanvasBox& box : in_part ? listing.damage : whole) {
        XFillRectangle(display, back.pixmap, gc, box.left, box.top, static_cast<unsigned>(box.right - box.left),
                       static_cast<unsigned>(box.bottom - box.top));
    }
    record.frame = FrameTarget{true, window, back.pixmap, back.width, back.height};
    listing.damaged = in_part;
    if (in_part) listing.surfaces_ahead = listing.current.surfaces;
}

// The record of what the frame draws (frame_canvas.h), over its target's whole size, which the
// frame's start leaves in the window's background. Only rounded surfaces use it; a flat frame
// asks nothing for it.
void begin_frame_record(Display* display, unsigned long background) {
    if (!rounded_style_active()) return;
    // Aging frees pixmaps: requests the record must not find in the frame it starts.
    age_kept_surfaces(display);
    begin_frame_canvas(display, true, background);
    // Into the window the start cleared it, off screen it filled the back buffer (or the damage):
    // the whole target is the background either way.
    note_target_cleared(display);
}

// Clips the frame's GCs to its damage, or takes the clip off again.
void clip_frame_gcs(Display* display, bool clip) {
    for (const GcLeft& left : frame_connection(display).listing.recorded.gcs_left) {
        if (clip) {
            clip_to_damage(display, left.gc);
        } else {
            end_clip_to_damage(display, left.gc);
        }
    }
}

}  // namespace

namespace {

// Xlib widens the server's 16-bit sequence numbers by the last reply or event it read. A program
// that waits for no reply sends about 61,000 requests and then Xlib stops to ask for one itself
// (at 64K less its buffer's worth of requests), a request in the middle of whatever was being sent,
// which the frame's record never hears of: it then knows nothing of the frame and reads back under
// every surface after it. Asked between frames when the next one could reach that point, the one
// round trip Xlib would make anyway lands where it costs nothing more.
constexpr unsigned long kSequenceSyncAt = 65535 - 4096 - 16;
// Far more requests than the fullest frame sends (every sensor in the grid: a few thousand).
constexpr unsigned long kFrameRequestsAtMost = 16384;

void sync_before_sequence_wraps(Display* display) {
    const unsigned long unanswered = NextRequest(display) - 1 - LastKnownRequestProcessed(display);
    if (unanswered + kFrameRequestsAtMost >= kSequenceSyncAt) XSync(display, False);
}

// Records the frame `body` builds into the connection's recording, for `drawable`, and lists it.
void record_listed(FrameConnection& record, Frame& frame, Drawable drawable,
                   const std::function<void(Frame&)>& body) {
    frame.drawable = drawable;
    record_frame(frame, body);
    list_recording(record.listing.recorded, record.listing.current);
    record.listing.listed = true;
}

}  // namespace

void draw_frame_off_screen(Display* display, Window window, unsigned long background,
                           const std::function<void(Frame&)>& body) {
    FrameConnection& record = frame_connection(display);
    FrameListing& listing = record.listing;
    Frame frame{display, 0, &listing.recorded, kDrawnAlways};
    if (const FrameTarget* listed = begin_frame_list(display, window, background)) {
        record_listed(record, frame, listed->drawable, body);
        const ListedFrame found = end_frame_list(display, window, true);
        if (found == ListedFrame::held) return;
        sync_before_sequence_wraps(display);
        begin_recorded_frame(display, window, background, found == ListedFrame::damaged);
        clip_frame_gcs(display, true);
        begin_frame_record(display, background);
        const bool drawn = send_recorded_frame(display, listing.recorded);
        end_frame_canvas(display);
        clip_frame_gcs(display, false);
        if (drawn || found == ListedFrame::whole) {
            // A surface drawn flat: its place's pixels are not what the list says.
            if (!drawn) listing.current.exact = false;
            finish_frame(display, window);
            return;
        }
        // Drawn in part with a surface flat, the places outside the damage would keep it
        // rounded: the recording is sent again whole.
        const FrameTarget& target = begin_frame(display, window, background, FrameWay::off_screen);
        for (FrameEntry& entry : listing.recorded.entries) entry.drawable = target.drawable;
        begin_frame_record(display, background);
        send_recorded_frame(display, listing.recorded);
        end_frame_canvas(display);
        finish_frame(display, window);
        return;
    }
    sync_before_sequence_wraps(display);
    const FrameTarget& target = begin_frame(display, window, background, FrameWay::off_screen);
    record_listed(record, frame, target.drawable, body);
    begin_frame_record(display, background);
    if (!send_recorded_frame(display, listing.recorded)) listing.current.exact = false;
    end_frame_canvas(display);
    finish_frame(display, window);
}

namespace {

std::vector<XRectangle> damage_rectangles(const FrameListing& listing) {
    std::vector<XRectangle> rectangles;
    for (const CanvasBox& box : listing.damage) {
        rectangles.push_back({static_cast<short>(box.left), static_cast<short>(box.top),
                              static_cast<unsigned short>(box.right - box.left),
                              static_cast<unsigned short>(box.bottom - box.top)});
    }
    return rectangles;
}

}  // namespace

void clip_to_damage(Display* display, GC gc) {
    const FrameListing& listing = frame_connection(display).listing;
    if (!listing.damaged) return;
    std::vector<XRectangle> rectangles = damage_rectangles(listing);
    XSetClipRectangles(display, gc, 0, 0, rectangles.data(), static_cast<int>(rectangles.size()), Unsorted);
}

void end_clip_to_damage(Display* display, GC gc) {
    if (frame_connection(display).listing.damaged) XSetClipMask(display, gc, None);
}

bool outside_damage(Display* display, const CanvasBox& box) {
    const FrameConnection* record = find_frame_connection(display);
    if (record == nullptr || !record->listing.damaged) return false;
    return std::none_of(record->listing.damage.begin(), record->listing.damage.end(),
                        [&box](const CanvasBox& d) { return !intersect(d, box).empty(); });
}

const std::vector<CanvasBox>* frame_damage_boxes(Display* display) {
    const FrameConnection* record = find_frame_connection(display);
    if (record == nullptr || !record->listing.damaged) return nullptr;
    return &record->listing.damage;
}

const std::vector<CanvasBox>* frame_surfaces_ahead(Display* display) {
    const FrameConnection* record = find_frame_connection(display);
    if (record == nullptr || !record->listing.damaged) return nullptr;
    return &record->listing.surfaces_ahead;
}

const FrameTarget& begin_frame(Display* display, Window window, unsigned long background, FrameWay way) {
    FrameConnection& record = frame_connection(display);
    FrameTarget& target = record.frame;
    target = FrameTarget{true, window, window, 0, 0};
    FrameListing& listing = record.listing;
    listing.listed = false;
    listing.damaged = false;
    if (way == FrameWay::plain && listing.window == window) {
        // The window is drawn over; the back buffer keeps its frame unless the back buffer's capture
        // copies the window into it.
        mark_stale(listing, kEverywhere);
    }
    if (way == FrameWay::plain) {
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
        // A window whose size cannot be had is drawn into the plain way.
        XClearWindow(display, window);
        return target;
    }
    fit_back_buffer(record, *state);
    BackBuffer& back = record.back_buffer;
    GC gc = frame_gc(record, back.pixmap);
    XSetForeground(display, gc, background);
    XFillRectangle(display, back.pixmap, gc, 0, 0, static_cast<unsigned>(back.width),
                   static_cast<unsigned>(back.height));
    target.drawable = back.pixmap;
    target.width = back.width;
    target.height = back.height;
    start_frame_list(listing.current, back.pixmap, back.width, back.height, background);
    return target;
}

void finish_frame(Display* display, Window window) {
    FrameConnection& record = frame_connection(display);
    FrameTarget& target = record.frame;
    const bool off_screen = target.drawing && target.window == window && target.drawable != window;
    target = FrameTarget{};
    FrameListing& listing = record.listing;
    const bool listed = listing.listed;
    listing.listed = false;
    if (!off_screen) {
        if (listing.window == window) mark_stale(listing, kEverywhere);
        XFlush(display);
        capture_into_back_buffer(display, window);
        return;
    }
    BackBuffer& back = record.back_buffer;
    // A copy into a window that does not show would do nothing; its exposure, when it shows
    // again, is repaired from the back buffer.
    const WindowState* tracked = tracked_window(display, window);
    const bool shown = tracked == nullptr || tracked->viewable;
    if (shown && listing.damaged && listing.window == window) {
        // The window shows the frame before but where it went stale: only the places that
        // changed, and those, are copied.
        copy_boxes(record, window, listing.damage);
        copy_boxes(record, window, listing.stale);
    } else if (shown) {
        XCopyArea(display, back.pixmap, window, frame_gc(record, back.pixmap), 0, 0,
                  static_cast<unsigned>(back.width), static_cast<unsigned>(back.height), 0, 0);
    }
    listing.damaged = false;
    // The back buffer now holds this frame: the next one is compared with its list.
    if (listed) std::swap(listing.held, listing.current);
    listing.held.exact = listed && listing.held.exact;
    listing.window = window;
    listing.stale.clear();
    if (!shown) mark_stale(listing, kEverywhere);
    // Immediate mode keeps the back buffer for the next frame but repairs nothing from it.
    back.valid = render_mode() != RenderMode::immediate;
    XFlush(display);
}

Drawable frame_drawable(Display* display, Window window) {
    const FrameTarget* target = frame_target(display);
    return target != nullptr && target->window == window ? target->drawable : window;
}

const FrameTarget* frame_target(Display* display) {
    FrameConnection* record = find_frame_connection(display);
    return record != nullptr && record->frame.drawing ? &record->frame : nullptr;
}

void capture_into_back_buffer(Display* display, Window window) {
    BackBuffer& back = back_buffer(display);
    // Until an exposure has asked for a repair, a copy per frame would be wasted work.
    if (render_mode() == RenderMode::immediate || !back.present_requested) return;
    // A failed query raises an X error, which the program's handler records; the Status says so.
    // A frame drawn into a window that cannot be copied (unmapped, or the query failed) is not
    // in the back buffer either: the older copy must not come back when the window shows again.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        if (back.window == window) back.valid = false;
        return;
    }
    if (back.window != window) {
        back.valid = false;
        back.window = window;
    }
    if (back.pixmap == 0 || back.width != attributes.width || back.height != attributes.height ||
        back.depth != attributes.depth) {
        make_back_buffer_pixmap(display, back, window, attributes.width, attributes.height, attributes.depth);
        back.valid = false;
    }
    frame_connection(display).listing.held.exact = false;
    // The copy keeps the default GC's graphics exposures: parts of the window that are covered or
    // off screen cannot be copied, and the server says so with a GraphicsExpose on the pixmap.
    XCopyArea(display, window, back.pixmap, screen_gc(attributes), 0, 0, static_cast<unsigned>(back.width),
              static_cast<unsigned>(back.height), 0, 0);
    back.valid = true;
}

void note_back_buffer_event(const XEvent& event) {
    FrameConnection* record = find_frame_connection(event.xany.display);
    if (record == nullptr) return;
    BackBuffer& back = record->back_buffer;
    if (event.type == GraphicsExpose && back.pixmap != 0 && event.xgraphicsexpose.drawable == back.pixmap) {
        back.valid = false;
    }
}

namespace {

bool repair_exposure(Display* display, FrameConnection& record, Window window, int x, int y, int width, int height) {
    BackBuffer& back = record.back_buffer;
    // What covered the window may have been read back into results kept for later frames.
    forget_kept_surfaces_read_from(display, window);
    if (render_mode() == RenderMode::immediate || !back.valid || back.pixmap == 0 ||
        back.window != window) {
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
        gc = frame_gc(record, back.pixmap);
    } else {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
        window_width = attributes.width;
        window_height = attributes.height;
        gc = screen_gc(attributes);
    }
    // A resized window needs a full frame, which makes a back buffer of the new size.
    if (window_width != back.width || window_height != back.height) {
        back.valid = false;
        return false;
    }
    if (render_mode() == RenderMode::dirty && width > 0 && height > 0) {
        // 64-bit sums: x + width must not wrap for rectangles far outside the window.
        const std::int64_t left = std::max<std::int64_t>(x, 0);
        const std::int64_t top = std::max<std::int64_t>(y, 0);
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, back.width);
        const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, back.height);
        if (right > left && bottom > top) {
            XCopyArea(display, back.pixmap, window, gc, static_cast<int>(left), static_cast<int>(top),
                      static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                      static_cast<int>(left), static_cast<int>(top));
        }
    } else {
        XCopyArea(display, back.pixmap, window, gc, 0, 0, static_cast<unsigned>(back.width),
                  static_cast<unsigned>(back.height), 0, 0);
    }
    XFlush(display);
    return true;
}

}  // namespace

bool repair_from_back_buffer(Display* display, Window window, int x, int y, int width, int height) {
    FrameConnection& record = frame_connection(display);
    BackBuffer& back = record.back_buffer;
    back.present_requested = true;
    // Unless repaired here, the exposed part no longer shows the back buffer.
    if (!repair_exposure(display, record, window, x, y, width, height)) {
        if (record.listing.window == window && width > 0 && height > 0) {
            // 64-bit sums: x + width must not wrap for rectangles far outside the window.
            const auto cut = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, 1 << 16)); };
            mark_stale(record.listing, {cut(x), cut(y), cut(std::int64_t{x} + width), cut(std::int64_t{y} + height)});
        }
        return false;
    }
    return true;
}

}  // namespace calorix
