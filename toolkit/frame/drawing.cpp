// Each request goes out first, exactly as its Xlib call; then the record learns its effect. The
// GC's state comes from Xlib's own copy of it, so asking costs no request.
#include "toolkit/frame/drawing.h"

#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/frame_damage.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/mix_hash.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace calorix {

namespace {

enum class OpKind : std::uint64_t { Clear = 1, Fill, Fills, Line, Segments, Rectangle, Arc, FillArc, Text };

struct GcState {
    XGCValues values{};
    bool solid_copy = false;   // GXcopy, all planes, solid fill: a fill's pixels are the foreground
    // What decides a request's pixels, by what the request uses: every request its colour and
    // raster state, text its font as well, lines and arcs the line state. A text is the same text
    // whatever line width the GC holds. A filled arc takes the line state too, for its arc mode.
    std::uint64_t fill_hash = 0;
    std::uint64_t text_hash = 0;
    std::uint64_t line_hash = 0;
};

GcState gc_state(Display* display, GC gc) {
    GcState state;
    const unsigned long mask = GCFunction | GCPlaneMask | GCForeground | GCLineWidth | GCLineStyle | GCCapStyle |
                               GCJoinStyle | GCFillStyle | GCFont | GCDashOffset | GCArcMode;
    if (XGetGCValues(display, gc, mask, &state.values) == 0) return state;
    const XGCValues& v = state.values;
    const unsigned long planes = (1ul << DefaultDepth(display, DefaultScreen(display))) - 1;
    state.solid_copy = v.function == GXcopy && v.fill_style == FillSolid && (v.plane_mask & planes) == planes;
    std::uint64_t h = mix_hash(0, static_cast<std::uint64_t>(v.function));
    h = mix_hash(h, v.plane_mask);
    h = mix_hash(h, v.foreground);
    h = mix_hash(h, static_cast<std::uint64_t>(v.fill_style));
    state.fill_hash = h;
    state.text_hash = mix_hash(h, static_cast<std::uint64_t>(v.font));
    h = mix_hash(h, static_cast<std::uint64_t>(v.line_width));
    h = mix_hash(h, static_cast<std::uint64_t>(v.line_style));
    h = mix_hash(h, static_cast<std::uint64_t>(v.cap_style));
    h = mix_hash(h, static_cast<std::uint64_t>(v.join_style));
    h = mix_hash(h, static_cast<std::uint64_t>(v.dash_offset));
    h = mix_hash(h, static_cast<std::uint64_t>(v.arc_mode));
    state.line_hash = h;
    return state;
}

std::uint64_t mix_ints(std::uint64_t h, std::initializer_list<long long> values) {
    for (long long v : values) h = mix_hash(h, static_cast<std::uint64_t>(v));
    return h;
}

std::uint64_t op_hash(OpKind kind, const GcState& gc, std::initializer_list<long long> values) {
    std::uint64_t state = gc.line_hash;
    if (kind == OpKind::Fill || kind == OpKind::Fills) state = gc.fill_hash;
    if (kind == OpKind::Text) state = gc.text_hash;
    return mix_ints(mix_hash(state, static_cast<std::uint64_t>(kind)), values);
}

// How far a line's pixels can reach beyond its ideal path: half its width, caps and miter joins
// included, and a pixel for the thin lines' own rule.
int line_reach(const GcState& gc) { return gc.values.line_width + 2; }

CanvasBox box_of(long long x, long long y, long long width, long long height) {
    auto cut = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -(1 << 20), 1 << 20)); };
    return {cut(x), cut(y), cut(x + width), cut(y + height)};
}

CanvasBox segment_box(int x1, int y1, int x2, int y2, int reach) {
    return box_of(std::min(x1, x2) - reach, std::min(y1, y2) - reach, std::abs(x2 - x1) + 2 * reach + 1,
                  std::abs(y2 - y1) + 2 * reach + 1);
}

// The pixels one line may change. A vertical or horizontal line no wider than one pixel lies in
// its own column or row, whatever its caps and dashes, so across it the box takes no more: a
// surface's shadow that ends beside a grid's separator does not count the line as under it.
CanvasBox line_box(int x1, int y1, int x2, int y2, const GcState& gc) {
    if (gc.values.line_width > 1 || (x1 != x2 && y1 != y2)) return segment_box(x1, y1, x2, y2, line_reach(gc));
    const int reach = line_reach(gc);
    const int across_x = x1 == x2 ? 0 : reach;
    const int across_y = y1 == y2 ? 0 : reach;
    return box_of(std::min(x1, x2) - across_x, std::min(y1, y2) - across_y, std::abs(x2 - x1) + 2 * across_x + 1,
                  std::abs(y2 - y1) + 2 * across_y + 1);
}

void tell_fill(FrameCanvas& canvas, const GcState& gc, CanvasBox box, std::uint64_t hash) {
    if (gc.solid_copy) {
        canvas_fill(canvas, box, static_cast<std::uint32_t>(gc.values.foreground), hash);
    } else {
        canvas_mark_unknown(canvas, box, hash);
    }
}

// The record for requests on `drawable`; requests elsewhere only keep it in step.
FrameCanvas* record_for(FrameCanvas* canvas, Drawable drawable) {
    return canvas != nullptr && canvas->frame->drawable == drawable ? canvas : nullptr;
}

// Widens `op`'s box to take in `box`.
void take_in(ListedOp& op, bool first, const CanvasBox& box) {
    op.box = first ? box
                   : CanvasBox{std::min(op.box.left, box.left), std::min(op.box.top, box.top),
                               std::max(op.box.right, box.right), std::max(op.box.bottom, box.bottom)};
}

// Lists the request in the frame's list (`list` gives its op from the GC's state as the request
// finds it) and, unless the frame is only being listed or the request meets none of a damaged
// frame's damage, sends it (`send`); then, when the frame's record is on `drawable`, tells the
// record what the request did there (`tell`), also for a request a damaged frame leaves out: the
// record describes the whole frame, so the surfaces drawn over it find what a whole frame holds.
// Either way the record knows every request sent so far.
template <typename Send, typename List, typename Tell>
void told_request(Display* display, Drawable drawable, GC gc, Send send, List list, Tell tell) {
    bool sending = true;
    bool left_out = false;
    if (FrameList* frame_list = frame_list_for(display, drawable, sending)) {
        const ListedOp op = list(gc_state(display, gc));
        list_op(*frame_list, op.box, op.hash);
        // A damaged frame sends only what changes a pixel it shows.
        left_out = sending && outside_damage(display, op.box);
    }
    if (!sending) return;
    FrameCanvas* canvas = canvas_before_request(display);
    if (!left_out) send();
    if (FrameCanvas* c = record_for(canvas, drawable)) tell(*c, gc_state(display, gc));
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
    bool sending = true;
    if (FrameList* frame_list = frame_list_for(display, window, sending)) {
        list_op(*frame_list, {0, 0, 1 << 20, 1 << 20}, static_cast<std::uint64_t>(OpKind::Clear));
    }
    if (!sending) return;
    FrameCanvas* canvas = canvas_before_request(display);
    XClearWindow(display, window);
    if (FrameCanvas* c = record_for(canvas, window)) {
        const CanvasBox all{0, 0, c->frame->width, c->frame->height};
        const std::uint64_t hash = mix_hash(c->start_hash, static_cast<std::uint64_t>(OpKind::Clear));
        if (c->background_known) {
            // What came before is gone: only what the frame draws from here on counts.
            c->ops.clear();
            canvas_clear_unknown(*c);
            canvas_fill(*c, all, static_cast<std::uint32_t>(c->background), hash);
        } else {
            canvas_lose_track(*c);
        }
    }
    canvas_told(canvas);
}

void note_target_cleared(Display* display) {
    FrameCanvas* c = canvas_before_request(display);
    if (c == nullptr || !c->background_known) return;
    const CanvasBox all{0, 0, c->frame->width, c->frame->height};
    c->ops.clear();
    canvas_clear_unknown(*c);
    canvas_fill(*c, all, static_cast<std::uint32_t>(c->background),
                mix_hash(c->start_hash, static_cast<std::uint64_t>(OpKind::Clear)));
    canvas_told(c);
}

void fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) {
    told_request(
        display, drawable, gc, [&] { XFillRectangle(display, drawable, gc, x, y, width, height); },
        [&](const GcState& state) {
            const CanvasBox box = box_of(static_cast<short>(x), static_cast<short>(y), width & 0xFFFFu, height & 0xFFFFu);
            return ListedOp{box, op_hash(OpKind::Fill, state, {box.left, box.top, box.right, box.bottom})};
        },
        [&](FrameCanvas& c, const GcState& state) {
            // The protocol carries 16-bit sizes; larger ones are cut the same way by Xlib.
            const unsigned w = width & 0xFFFFu;
            const unsigned h = height & 0xFFFFu;
            const CanvasBox box = box_of(static_cast<short>(x), static_cast<short>(y), w, h);
            tell_fill(c, state, box, op_hash(OpKind::Fill, state, {box.left, box.top, box.right, box.bottom}));
        });
}

void fill_rectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int count) {
    told_request(
        display, drawable, gc, [&] { XFillRectangles(display, drawable, gc, rectangles, count); },
        [&](const GcState& state) {
            ListedOp op{{}, op_hash(OpKind::Fills, state, {count})};
            for (int i = 0; i < count; ++i) {
                const XRectangle& r = rectangles[i];
                take_in(op, i == 0, box_of(r.x, r.y, r.width, r.height));
                op.hash = mix_ints(op.hash, {r.x, r.y, r.width, r.height});
            }
            return op;
        },
        [&](FrameCanvas& c, const GcState& state) {
            // Each rectangle is a shape of its own, so a surface takes in only what lies inside it.
            std::vector<CanvasShape>& shapes = c.scratch;
            shapes.clear();
            CanvasShape shape;
            shape.kind = CanvasShape::Kind::Rectangle;
            shape.state = op_hash(OpKind::Fills, state, {});
            for (int i = 0; i < count; ++i) {
                const XRectangle& r = rectangles[i];
                const CanvasBox box = box_of(r.x, r.y, r.width, r.height);
                shape.box = box;
                shapes.push_back(shape);
                if (state.solid_copy) {
                    canvas_fill_pixels(c, box, static_cast<std::uint32_t>(state.values.foreground));
                } else {
                    canvas_forget_pixels(c, box);
                }
            }
            canvas_add_shapes(c, shapes);
        });
}

void draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2) {
    told_request(
        display, drawable, gc, [&] { XDrawLine(display, drawable, gc, x1, y1, x2, y2); },
        [&](const GcState& state) {
            return ListedOp{line_box(x1, y1, x2, y2, state), op_hash(OpKind::Line, state, {x1, y1, x2, y2})};
        },
        [&](FrameCanvas& c, const GcState& state) {
            canvas_mark_unknown(c, line_box(x1, y1, x2, y2, state),
                                op_hash(OpKind::Line, state, {x1, y1, x2, y2}));
        });
}

void draw_segments(Display* display, Drawable drawable, GC gc, XSegment* segments, int count) {
    told_request(
        display, drawable, gc, [&] { XDrawSegments(display, drawable, gc, segments, count); },
        [&](const GcState& state) {
            const int reach = line_reach(state);
            ListedOp op{{}, op_hash(OpKind::Segments, state, {count})};
            for (int i = 0; i < count; ++i) {
                const XSegment& s = segments[i];
                take_in(op, i == 0, segment_box(s.x1, s.y1, s.x2, s.y2, reach));
                op.hash = mix_ints(op.hash, {s.x1, s.y1, s.x2, s.y2});
            }
            return op;
        },
        [&](FrameCanvas& c, const GcState& state) {
            const int reach = line_reach(state);
            // Joins between segments of one request are none (each segment stands alone), so each
            // segment's own box holds its pixels, and each is a shape of its own for the surfaces. A
            // dashed one's dashes start at its first end, so only a solid one is told by its run.
            const bool solid = state.values.line_style == LineSolid;
            std::vector<CanvasShape>& shapes = c.scratch;
            shapes.clear();
            CanvasShape shape;
            shape.state = op_hash(OpKind::Segments, state, {});
            shape.reach = reach;
            for (int i = 0; i < count; ++i) {
                const XSegment& s = segments[i];
                shape.box = segment_box(s.x1, s.y1, s.x2, s.y2, reach);
                const bool straight = s.x1 == s.x2 || s.y1 == s.y2;
                shape.kind = solid && straight ? CanvasShape::Kind::StraightSegment : CanvasShape::Kind::Segment;
                shape.x1 = s.x1;
                shape.y1 = s.y1;
                shape.x2 = s.x2;
                shape.y2 = s.y2;
                shapes.push_back(shape);
                canvas_forget_pixels(c, shape.box);
            }
            canvas_add_shapes(c, shapes);
        });
}

void draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height) {
    told_request(
        display, drawable, gc, [&] { XDrawRectangle(display, drawable, gc, x, y, width, height); },
        [&](const GcState& state) {
            const int r = line_reach(state);
            const long long w = width & 0xFFFFu;
            const long long h = height & 0xFFFFu;
            const long long sx = static_cast<short>(x);
            const long long sy = static_cast<short>(y);
            return ListedOp{box_of(sx - r, sy - r, w + 2 * r + 1, h + 2 * r + 1),
                            op_hash(OpKind::Rectangle, state, {sx, sy, w, h})};
        },
        [&](FrameCanvas& c, const GcState& state) {
            const int r = line_reach(state);
            const long long w = width & 0xFFFFu;
            const long long h = height & 0xFFFFu;
            const long long sx = static_cast<short>(x);
            const long long sy = static_cast<short>(y);
            canvas_add_op(c, box_of(sx - r, sy - r, w + 2 * r + 1, h + 2 * r + 1),
                          op_hash(OpKind::Rectangle, state, {sx, sy, w, h}));
            // Only the four edges: the inside keeps what it had.
            canvas_forget_pixels(c, box_of(sx - r, sy - r, w + 2 * r + 1, 2 * r + 1));
            canvas_forget_pixels(c, box_of(sx - r, sy + h - r, w + 2 * r + 1, 2 * r + 1));
            canvas_forget_pixels(c, box_of(sx - r, sy - r, 2 * r + 1, h + 2 * r + 1));
            canvas_forget_pixels(c, box_of(sx + w - r, sy - r, 2 * r + 1, h + 2 * r + 1));
        });
}

void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2) {
    told_request(
        display, drawable, gc, [&] { XDrawArc(display, drawable, gc, x, y, width, height, angle1, angle2); },
        [&](const GcState& state) {
            const int r = line_reach(state);
            return ListedOp{box_of(x - r, y - r, width + 2ll * r + 1, height + 2ll * r + 1),
                            op_hash(OpKind::Arc, state, {x, y, width, height, angle1, angle2})};
        },
        [&](FrameCanvas& c, const GcState& state) {
            const int r = line_reach(state);
            canvas_mark_unknown(c, box_of(x - r, y - r, width + 2ll * r + 1, height + 2ll * r + 1),
                                op_hash(OpKind::Arc, state, {x, y, width, height, angle1, angle2}));
        });
}

void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2) {
    told_request(
        display, drawable, gc, [&] { XFillArc(display, drawable, gc, x, y, width, height, angle1, angle2); },
        [&](const GcState& state) {
            return ListedOp{box_of(x - 1, y - 1, width + 3ll, height + 3ll),
                            op_hash(OpKind::FillArc, state, {x, y, width, height, angle1, angle2})};
        },
        [&](FrameCanvas& c, const GcState& state) {
            canvas_mark_unknown(c, box_of(x - 1, y - 1, width + 3ll, height + 3ll),
                                op_hash(OpKind::FillArc, state, {x, y, width, height, angle1, angle2}));
        });
}

namespace {

// The ink of a string drawn in `font` with the baseline's left end at (x, y), from the font's
// per-character metrics, a pixel more each way.
CanvasBox text_box(const XFontStruct* font, int x, int y, std::string_view text) {
    int direction = 0;
    int ascent = 0;
    int descent = 0;
    XCharStruct ink{};
    XTextExtents(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()), &direction, &ascent,
                 &descent, &ink);
    return box_of(static_cast<long long>(x) + ink.lbearing - 1, static_cast<long long>(y) - ink.ascent - 1,
                  static_cast<long long>(ink.rbearing) - ink.lbearing + 2,
                  static_cast<long long>(ink.ascent) + ink.descent + 2);
}

std::uint64_t text_hash(std::uint64_t state, int x, int y, std::string_view text) {
    std::uint64_t hash = mix_ints(mix_hash(state, static_cast<std::uint64_t>(OpKind::Text)),
                                  {x, y, static_cast<long long>(text.size())});
    for (unsigned char ch : text) hash = mix_hash(hash, ch);
    return hash;
}

}  // namespace

void draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
                 std::string_view text) {
    const int length = static_cast<int>(text.size());
    if (font == nullptr) {
        // The GC's font, whichever the requests before left: a list cannot tell this text's pixels.
        bool sending = true;
        if (FrameList* frame_list = frame_list_for(display, drawable, sending)) frame_list->exact = false;
    }
    told_request(
        display, drawable, gc, [&] {
            if (font != nullptr) XSetFont(display, gc, font->fid);
            XDrawString(display, drawable, gc, x, y, text.data(), length);
        },
        [&](const GcState& state) {
            // Listed before the font is set (a listed frame sets none): the font by the one given.
            const std::uint64_t font_id = font != nullptr ? font->fid : state.values.font;
            const CanvasBox box = font != nullptr ? text_box(font, x, y, text) : CanvasBox{0, 0, 1 << 20, 1 << 20};
            return ListedOp{box, text_hash(mix_hash(state.fill_hash, font_id), x, y, text)};
        },
        [&](FrameCanvas& c, const GcState& state) {
            const CanvasBox box = font != nullptr ? text_box(font, x, y, text) : CanvasBox{0, 0, c.frame->width, c.frame->height};
            canvas_mark_unknown(c, box, text_hash(state.text_hash, x, y, text));
        });
}

}  // namespace calorix
