// Each request is described once (request.h); from the description come its box and hash, which
// the frame's list takes and the record is told. The request goes out exactly as its Xlib call.
// The GC's state comes from Xlib's own copy of it, so asking costs no request.
#include "toolkit/frame/drawing.h"

#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/frame_damage.h"
#include "toolkit/frame/request.h"

#include <span>

namespace calorix {

namespace {

RequestGc request_gc(Display* display, GC gc) {
    RequestGc state;
    state.planes = (1ul << DefaultDepth(display, DefaultScreen(display))) - 1;
    XGetGCValues(display, gc, kRequestGcValues, &state.values);
    return state;
}

// The record for requests on `drawable`; requests elsewhere only keep it in step.
FrameCanvas* record_for(FrameCanvas* canvas, Drawable drawable) {
    return canvas != nullptr && canvas->frame->drawable == drawable ? canvas : nullptr;
}

// Lists the request described by `request` in the frame's list by its box and hash and, unless
// the frame is only being listed or the request meets none of a damaged frame's damage, sends it
// (`send`); then, when the frame's record is on `drawable`, tells the record what the request did
// there, from the same box and hash, also for a request a damaged frame leaves out: the record
// describes the whole frame, so the surfaces drawn over it find what a whole frame holds. Either
// way the record knows every request sent so far.
template <typename Send>
void told_request(Display* display, Drawable drawable, const Request& request, Send send) {
    const CanvasBox box = request_box(request);
    const std::uint64_t hash = request_hash(request);
    bool sending = true;
    bool left_out = false;
    if (FrameList* frame_list = frame_list_for(display, drawable, sending)) {
        list_op(*frame_list, box, hash);
        if (!request_exact(request)) frame_list->exact = false;
        // A damaged frame sends only what changes a pixel it shows.
        left_out = sending && outside_damage(display, box);
    }
    if (!sending) return;
    FrameCanvas* canvas = canvas_before_request(display);
    if (!left_out) send();
    if (FrameCanvas* c = record_for(canvas, drawable)) canvas_tell(*c, request, box, hash);
    canvas_told(canvas);
}

}  // namespace

namespace {

constexpr unsigned long kKeptGcValues = GCFunction | GCPlaneMask | GCForeground | GCBackground | GCLineWidth |
                                        GCLineStyle | GCCapStyle | GCJoinStyle | GCFillStyle | GCFillRule | GCTileStipXOrigin | GCTileStipYOrigin | GCFont |
                                        GCSubwindowMode | GCGraphicsExposures | GCClipXOrigin | GCClipYOrigin |
                                        GCDashOffset | GCArcMode;

}  // namespace

KeptGcState keep_gc_state(Display* display, GC gc) {
    KeptGcState kept;
    kept.gc = gc;
    if (gc != nullptr) XGetGCValues(display, gc, kKeptGcValues, &kept.values);
    return kept;
}

void restore_gc_state(Display* display, const KeptGcState& kept) {
    if (kept.gc == nullptr) return;
    XGCValues values = kept.values;
    XChangeGC(display, kept.gc, kKeptGcValues, &values);
}

void clear_window(Display* display, Window window) {
    told_request(display, window, clear_request(), [&] { XClearWindow(display, window); });
}

void note_target_cleared(Display* display) {
    FrameCanvas* c = canvas_before_request(display);
    if (c == nullptr) return;
    const Request clear = clear_request();
    canvas_tell(*c, clear, request_box(clear), request_hash(clear));
    canvas_told(c);
}

void fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) {
    told_request(display, drawable, fill_request(request_gc(display, gc), x, y, width, height),
                 [&] { XFillRectangle(display, drawable, gc, x, y, width, height); });
}

void fill_rectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int count) {
    told_request(display, drawable,
                 fills_request(request_gc(display, gc), std::span<const XRectangle>(rectangles, static_cast<std::size_t>(count))),
                 [&] { XFillRectangles(display, drawable, gc, rectangles, count); });
}

void draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2) {
    told_request(display, drawable, line_request(request_gc(display, gc), x1, y1, x2, y2),
                 [&] { XDrawLine(display, drawable, gc, x1, y1, x2, y2); });
}

void draw_segments(Display* display, Drawable drawable, GC gc, XSegment* segments, int count) {
    told_request(display, drawable,
                 segments_request(request_gc(display, gc), std::span<const XSegment>(segments, static_cast<std::size_t>(count))),
                 [&] { XDrawSegments(display, drawable, gc, segments, count); });
}

void draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) {
    told_request(display, drawable, rectangle_request(request_gc(display, gc), x, y, width, height),
                 [&] { XDrawRectangle(display, drawable, gc, x, y, width, height); });
}

void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2) {
    told_request(display, drawable,
                 arc_request(RequestKind::Arc, request_gc(display, gc), x, y, width, height, angle1, angle2),
                 [&] { XDrawArc(display, drawable, gc, x, y, width, height, angle1, angle2); });
}

void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2) {
    told_request(display, drawable,
                 arc_request(RequestKind::FillArc, request_gc(display, gc), x, y, width, height, angle1, angle2),
                 [&] { XFillArc(display, drawable, gc, x, y, width, height, angle1, angle2); });
}

void draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
                 std::string_view text) {
    // Described before the font is set: the font by the one given, which the request sets.
    told_request(display, drawable, text_request(request_gc(display, gc), font, x, y, text), [&] {
        if (font != nullptr) XSetFont(display, gc, font->fid);
        XDrawString(display, drawable, gc, x, y, text.data(), static_cast<int>(text.size()));
    });
}

}  // namespace calorix
