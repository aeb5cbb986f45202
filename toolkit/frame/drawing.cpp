// Each request is described once (request.h); from the description come its box and hash, which
// the frame's list takes and the record is told, and the request itself, sent exactly as its Xlib
// call. The GC's state comes from Xlib's own copy of it, so asking costs no request.
// Map: sending a description -> recording a frame, sending it from its recording -> the plain
// requests -> the appending calls.
#include "toolkit/frame/drawing.h"

#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/frame/frame_damage.h"
#include "toolkit/frame/frame_recording.h"
#include "toolkit/frame/request.h"
#include "toolkit/frame/surface_composite.h"

#include <algorithm>
#include <span>

namespace calorix {

namespace {

// The Xlib call a description stands for, with its arguments as the protocol carries them (Xlib
// cuts the same way).
void send_request(Display* display, Drawable drawable, GC gc, const Request& r) {
    switch (r.kind) {
        case RequestKind::Clear: XClearWindow(display, drawable); return;
        case RequestKind::Fill: XFillRectangle(display, drawable, gc, r.x, r.y, r.width, r.height); return;
        case RequestKind::Fills:
            // Xlib only reads the rectangles.
            XFillRectangles(display, drawable, gc, const_cast<XRectangle*>(r.rectangles.data()),
                            static_cast<int>(r.rectangles.size()));
            return;
        case RequestKind::Line: XDrawLine(display, drawable, gc, r.x, r.y, r.x2, r.y2); return;
        case RequestKind::Segments:
            XDrawSegments(display, drawable, gc, const_cast<XSegment*>(r.segments.data()),
                          static_cast<int>(r.segments.size()));
            return;
        case RequestKind::Rectangle: XDrawRectangle(display, drawable, gc, r.x, r.y, r.width, r.height); return;
        case RequestKind::Arc: XDrawArc(display, drawable, gc, r.x, r.y, r.width, r.height, r.angle1, r.angle2); return;
        case RequestKind::FillArc:
            XFillArc(display, drawable, gc, r.x, r.y, r.width, r.height, r.angle1, r.angle2);
            return;
        case RequestKind::Text:
            if (r.font != nullptr) XSetFont(display, gc, r.font->fid);
            XDrawString(display, drawable, gc, r.x, r.y, r.text.data(), static_cast<int>(r.text.size()));
            return;
    }
}

RequestGc request_gc(Display* display, GC gc) {
    RequestGc state;
    state.planes = (1ul << DefaultDepth(display, DefaultScreen(display))) - 1;
    if (gc != nullptr) XGetGCValues(display, gc, kRequestGcValues | kEntryGcValues, &state.values);
    return state;
}

// The record for requests on `drawable`; requests elsewhere only keep it in step.
FrameCanvas* record_for(FrameCanvas* canvas, Drawable drawable) {
    return canvas != nullptr && canvas->frame->drawable == drawable ? canvas : nullptr;
}

// Sends the request described by `request` and, when the frame's record is on `drawable`, tells
// the record what it did there, from its box and hash.
void send_told(Display* display, Drawable drawable, GC gc, const Request& request, CanvasBox box,
               std::uint64_t hash) {
    FrameCanvas* canvas = canvas_before_request(display);
    send_request(display, drawable, gc, request);
    if (FrameCanvas* c = record_for(canvas, drawable)) canvas_tell(*c, request, box, hash);
    canvas_told(canvas);
}

// A plain request: sent now, the record told.
void send_now(Display* display, Drawable drawable, GC gc, const Request& request) {
    send_told(display, drawable, gc, request, request_box(request), request_hash(request));
}

// Notes how the drawing left each GC the entries use.
void note_gcs_left(Display* display, FrameRecording& recording) {
    for (const FrameEntry& entry : recording.entries) {
        const bool seen = std::any_of(recording.gcs_left.begin(), recording.gcs_left.end(),
                                      [&entry](const GcLeft& g) { return g.gc == entry.gc; });
        if (seen || entry.gc == nullptr) continue;
        GcLeft& left = recording.gcs_left.emplace_back();
        left.gc = entry.gc;
        XGetGCValues(display, entry.gc, kEntryGcValues, &left.values);
    }
}

}  // namespace

void record_frame(Frame& frame, const std::function<void(Frame&)>& body) {
    start_recording(*frame.recording);
    frame.fallback_of = kDrawnAlways;
    body(frame);
    note_gcs_left(frame.display, *frame.recording);
}

bool send_recorded_frame(Display* display, const FrameRecording& recording) {
    // The surfaces that could not be drawn: their flat looks are sent instead. Seldom any.
    std::vector<std::uint32_t> failed;
    const auto sent = [&failed](const FrameEntry& entry) {
        return entry.fallback_of == kDrawnAlways ||
               std::find(failed.begin(), failed.end(), entry.fallback_of) != failed.end();
    };
    for (std::size_t at = 0; at < recording.entries.size(); ++at) {
        const FrameEntry& entry = recording.entries[at];
        if (!sent(entry)) continue;
        if (entry.gc != nullptr) {
            // The GC as the drawing code had it for this entry; Xlib sends only what changed.
            XGCValues values = entry.request.gc.values;
            XChangeGC(display, entry.gc, kEntryGcValues, &values);
        }
        if (entry.kind == FrameEntry::Kind::Surface) {
            const RecordedSurface& surface = recording.surfaces[entry.data_at];
            if (!composite_recorded_surface(display, entry.drawable, entry.gc, surface.format, surface.key, surface.x1,
                                            surface.y1)) {
                failed.push_back(static_cast<std::uint32_t>(at));
            }
            continue;
        }
        const Request request = recorded_request(recording, entry);
        const std::uint64_t hash = entry.fallback_of == kDrawnAlways ? entry.hash : request_hash(request);
        // A frame drawn in part sends only what changes a pixel it shows; the record is told of
        // every entry, so the surfaces drawn over it find what the whole frame holds under them.
        if (outside_damage(display, entry.box)) {
            FrameCanvas* canvas = canvas_before_request(display);
            if (FrameCanvas* c = record_for(canvas, entry.drawable)) canvas_tell(*c, request, entry.box, hash);
            canvas_told(canvas);
            continue;
        }
        send_told(display, entry.drawable, entry.gc, request, entry.box, hash);
    }
    // Each GC as the drawing left it, as it would be after the frame drawn as it went.
    for (const GcLeft& left : recording.gcs_left) {
        XGCValues values = left.values;
        XChangeGC(display, left.gc, kEntryGcValues, &values);
    }
    return failed.empty();
}

bool draw_now(Display* display, Drawable drawable, const std::function<void(Frame&)>& body) {
    FrameRecording recording;
    Frame frame{display, drawable, &recording, kDrawnAlways};
    record_frame(frame, body);
    return send_recorded_frame(display, recording);
}

void append_request(Frame& frame, GC gc, const Request& request) {
    // A flat look is not in the frame's list: its hash is made only if it is ever sent.
    const bool always = frame.fallback_of == kDrawnAlways;
    record_request(*frame.recording, frame.drawable, gc, request, request_box(request),
                   always ? request_hash(request) : 0);
    frame.recording->entries.back().fallback_of = frame.fallback_of;
}

void clear_window(Display* display, Window window) { send_now(display, window, nullptr, clear_request()); }

void note_target_cleared(Display* display) {
    FrameCanvas* c = canvas_before_request(display);
    if (c == nullptr) return;
    const Request clear = clear_request();
    canvas_tell(*c, clear, request_box(clear), request_hash(clear));
    canvas_told(c);
}

void fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) {
    send_now(display, drawable, gc, fill_request(request_gc(display, gc), x, y, width, height));
}

void fill_rectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int count) {
    const std::span<const XRectangle> shapes(rectangles, static_cast<std::size_t>(std::max(count, 0)));
    send_now(display, drawable, gc, fills_request(request_gc(display, gc), shapes));
}

void draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2) {
    send_now(display, drawable, gc, line_request(request_gc(display, gc), x1, y1, x2, y2));
}

void draw_segments(Display* display, Drawable drawable, GC gc, XSegment* segments, int count) {
    const std::span<const XSegment> shapes(segments, static_cast<std::size_t>(std::max(count, 0)));
    send_now(display, drawable, gc, segments_request(request_gc(display, gc), shapes));
}

void draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) {
    send_now(display, drawable, gc, rectangle_request(request_gc(display, gc), x, y, width, height));
}

void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2) {
    send_now(display, drawable, gc,
                 arc_request(RequestKind::Arc, request_gc(display, gc), x, y, width, height, angle1, angle2));
}

void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2) {
    send_now(display, drawable, gc,
                 arc_request(RequestKind::FillArc, request_gc(display, gc), x, y, width, height, angle1, angle2));
}

void draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
                 std::string_view text) {
    // Described before the font is set: the font by the one given, which the request sets.
    send_now(display, drawable, gc, text_request(request_gc(display, gc), font, x, y, text));
}

void fill_rectangle(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height) {
    append_request(frame, gc, fill_request(request_gc(frame.display, gc), x, y, width, height));
}

void fill_rectangles(Frame& frame, GC gc, const XRectangle* rectangles, int count) {
    const std::span<const XRectangle> shapes(rectangles, static_cast<std::size_t>(std::max(count, 0)));
    append_request(frame, gc, fills_request(request_gc(frame.display, gc), shapes));
}

void draw_line(Frame& frame, GC gc, int x1, int y1, int x2, int y2) {
    append_request(frame, gc, line_request(request_gc(frame.display, gc), x1, y1, x2, y2));
}

void draw_segments(Frame& frame, GC gc, const XSegment* segments, int count) {
    const std::span<const XSegment> shapes(segments, static_cast<std::size_t>(std::max(count, 0)));
    append_request(frame, gc, segments_request(request_gc(frame.display, gc), shapes));
}

void draw_rectangle(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height) {
    append_request(frame, gc, rectangle_request(request_gc(frame.display, gc), x, y, width, height));
}

void draw_arc(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height, int angle1, int angle2) {
    append_request(frame, gc,
                   arc_request(RequestKind::Arc, request_gc(frame.display, gc), x, y, width, height, angle1, angle2));
}

void fill_arc(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height, int angle1, int angle2) {
    append_request(frame, gc, arc_request(RequestKind::FillArc, request_gc(frame.display, gc), x, y, width, height,
                                          angle1, angle2));
}

void draw_string(Frame& frame, GC gc, const XFontStruct* font, int x, int y, std::string_view text) {
    // Described before the font is set: the font by the one given, which the request sets.
    append_request(frame, gc, text_request(request_gc(frame.display, gc), font, x, y, text));
}

}  // namespace calorix
