// A request's box and hash from its one description. Map: the descriptions by Xlib call -> the
// GC state a kind depends on -> boxes -> hashes -> shapes.
#include "toolkit/frame/request.h"

#include "toolkit/frame/mix_hash.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace calorix {

namespace {

// The protocol's 16-bit fields, cut as Xlib cuts larger values.
std::int16_t coordinate(int v) { return static_cast<std::int16_t>(v); }
std::uint16_t size(unsigned v) { return static_cast<std::uint16_t>(v & 0xFFFFu); }

Request described(RequestKind kind, const RequestGc& gc) {
    Request request;
    request.kind = kind;
    request.gc = gc;
    return request;
}

}  // namespace

Request fill_request(const RequestGc& gc, int x, int y, unsigned width, unsigned height) {
    Request r = described(RequestKind::Fill, gc);
    r.x = coordinate(x);
    r.y = coordinate(y);
    r.width = size(width);
    r.height = size(height);
    return r;
}

Request fills_request(const RequestGc& gc, std::span<const XRectangle> rectangles) {
    Request r = described(RequestKind::Fills, gc);
    r.rectangles = rectangles;
    return r;
}

Request line_request(const RequestGc& gc, int x1, int y1, int x2, int y2) {
    Request r = described(RequestKind::Line, gc);
    r.x = coordinate(x1);
    r.y = coordinate(y1);
    r.x2 = coordinate(x2);
    r.y2 = coordinate(y2);
    return r;
}

Request segments_request(const RequestGc& gc, std::span<const XSegment> segments) {
    Request r = described(RequestKind::Segments, gc);
    r.segments = segments;
    return r;
}

Request rectangle_request(const RequestGc& gc, int x, int y, unsigned width, unsigned height) {
    Request r = fill_request(gc, x, y, width, height);
    r.kind = RequestKind::Rectangle;
    return r;
}

Request arc_request(RequestKind kind, const RequestGc& gc, int x, int y, unsigned width, unsigned height, int angle1,
                    int angle2) {
    Request r = fill_request(gc, x, y, width, height);
    r.kind = kind;
    r.angle1 = angle1;
    r.angle2 = angle2;
    return r;
}

Request text_request(const RequestGc& gc, const XFontStruct* font, int x, int y, std::string_view text) {
    Request r = described(RequestKind::Text, gc);
    r.font = font;
    r.x = coordinate(x);
    r.y = coordinate(y);
    r.text = text;
    return r;
}

Request clear_request() { return described(RequestKind::Clear, RequestGc{}); }

bool fills_with_foreground(const RequestGc& gc) {
    const XGCValues& v = gc.values;
    return v.function == GXcopy && v.fill_style == FillSolid && (v.plane_mask & gc.planes) == gc.planes;
}

namespace {

std::uint64_t mix_ints(std::uint64_t h, std::initializer_list<long long> values) {
    for (long long v : values) h = mix_hash(h, static_cast<std::uint64_t>(v));
    return h;
}

// Four of the protocol's 16-bit fields in one word, so a graph's hundreds of bars and segments
// cost one mix each: no two different fours give the same word.
std::uint64_t four(int a, int b, int c, int d) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(a)) << 48 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(b)) << 32 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(c)) << 16 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(d));
}

// The GC values a request's pixels may depend on, hashed: a frame's requests mostly find the GC
// as the one before left it, so the last hashes are kept (main thread only).
struct GcHashes {
    int function = -1;
    unsigned long plane_mask = 0;
    unsigned long foreground = 0;
    int fill_style = 0;
    int line_width = 0;
    int line_style = 0;
    int cap_style = 0;
    int join_style = 0;
    int dash_offset = 0;
    int arc_mode = 0;
    std::uint64_t raster = 0;   // the colour and raster state
    std::uint64_t line = 0;     // those and the line state
};

const GcHashes& gc_hashes(const XGCValues& v) {
    static GcHashes last;
    if (v.function == last.function && v.plane_mask == last.plane_mask && v.foreground == last.foreground &&
        v.fill_style == last.fill_style && v.line_width == last.line_width && v.line_style == last.line_style &&
        v.cap_style == last.cap_style && v.join_style == last.join_style && v.dash_offset == last.dash_offset &&
        v.arc_mode == last.arc_mode) {
        return last;
    }
    last = GcHashes{v.function,   v.plane_mask, v.foreground,  v.fill_style, v.line_width,
                    v.line_style, v.cap_style,  v.join_style,  v.dash_offset, v.arc_mode};
    std::uint64_t h = mix_hash(0, static_cast<std::uint64_t>(v.function));
    h = mix_hash(h, v.plane_mask);
    h = mix_hash(h, v.foreground);
    h = mix_hash(h, static_cast<std::uint64_t>(v.fill_style));
    last.raster = h;
    h = mix_hash(h, static_cast<std::uint64_t>(v.line_width));
    h = mix_hash(h, static_cast<std::uint64_t>(v.line_style));
    h = mix_hash(h, static_cast<std::uint64_t>(v.cap_style));
    h = mix_hash(h, static_cast<std::uint64_t>(v.join_style));
    h = mix_hash(h, static_cast<std::uint64_t>(v.dash_offset));
    h = mix_hash(h, static_cast<std::uint64_t>(v.arc_mode));
    last.line = h;
    return last;
}

// What decides a request's pixels of the GC, by what the request uses: every request its colour
// and raster state, text its font as well, lines and arcs the line state. A text is the same text
// whatever line width the GC holds. A filled arc takes the line state too, for its arc mode.
std::uint64_t gc_hash(const Request& r) {
    const GcHashes& hashes = gc_hashes(r.gc.values);
    switch (r.kind) {
        case RequestKind::Clear:
        case RequestKind::Fill:
        case RequestKind::Fills: return hashes.raster;
        case RequestKind::Text:
            // The font the request sets, else the one the GC holds.
            return mix_hash(hashes.raster,
                            static_cast<std::uint64_t>(r.font != nullptr ? r.font->fid : r.gc.values.font));
        default: return hashes.line;
    }
}

// The GC state and the kind: what every shape of a many-shape request shares.
std::uint64_t state_hash(const Request& r) { return mix_hash(gc_hash(r), static_cast<std::uint64_t>(r.kind)); }

// How far a line's pixels can reach beyond its ideal path: half its width, caps and miter joins
// included, and a pixel for the thin lines' own rule.
int line_reach(const Request& r) { return r.gc.values.line_width + 2; }

CanvasBox box_of(long long x, long long y, long long width, long long height) {
    auto cut = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -(1 << 20), 1 << 20)); };
    return {cut(x), cut(y), cut(x + width), cut(y + height)};
}

CanvasBox segment_box(int x1, int y1, int x2, int y2, int reach) {
    return box_of(std::min(x1, x2) - reach, std::min(y1, y2) - reach, std::abs(x2 - x1) + 2 * reach + 1,
                  std::abs(y2 - y1) + 2 * reach + 1);
}

// How far a line segment's pixels can reach beyond the box of its two ends. A segment standing
// alone (no joins) of width w is its path widened by w/2 each side, its caps at most a square of
// half its width beyond each end: no part of it lies further than w/2 times the square root of two
// beyond the box, and pixel centres lie on whole coordinates, so a one-pixel-wide line reaches
// none and a two-pixel-wide one a pixel. So a surface's shadow that ends beside a grid's
// separator, a plot's edge or a box's outline does not count the line as under it. A thin line
// (width 0) is drawn by each server its own way, a pixel either side of its path allowed for; a
// polyline's joins may reach further: both take line_reach.
int segment_reach(const Request& r) {
    if (r.gc.values.line_width == 0) return line_reach(r);
    return static_cast<int>(static_cast<double>(r.gc.values.line_width) * 0.70710678118654752);
}

CanvasBox line_box(const Request& r, int x1, int y1, int x2, int y2) {
    return segment_box(x1, y1, x2, y2, segment_reach(r));
}

constexpr CanvasBox kWholePlane{0, 0, 1 << 20, 1 << 20};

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

}  // namespace

CanvasBox rectangle_edge(const Request& r, int edge) {
    if (r.gc.values.line_width <= 1) {
        // Each edge a line of its own column or row.
        const int right = r.x + r.width;
        const int bottom = r.y + r.height;
        switch (edge) {
            case 0: return line_box(r, r.x, r.y, right, r.y);
            case 1: return line_box(r, r.x, bottom, right, bottom);
            case 2: return line_box(r, r.x, r.y, r.x, bottom);
            default: return line_box(r, right, r.y, right, bottom);
        }
    }
    const int reach = line_reach(r);
    const long long span = 2 * reach + 1;
    switch (edge) {
        case 0: return box_of(r.x - reach, r.y - reach, r.width + span, span);
        case 1: return box_of(r.x - reach, r.y + r.height - reach, r.width + span, span);
        case 2: return box_of(r.x - reach, r.y - reach, span, r.height + span);
        default: return box_of(r.x + r.width - reach, r.y - reach, span, r.height + span);
    }
}

CanvasBox request_box(const Request& r) {
    switch (r.kind) {
        case RequestKind::Clear: return kWholePlane;
        case RequestKind::Fill: return box_of(r.x, r.y, r.width, r.height);
        case RequestKind::Fills: {
            if (r.rectangles.empty()) return {};
            int left = 1 << 20, top = 1 << 20, right = -(1 << 20), bottom = -(1 << 20);
            for (const XRectangle& each : r.rectangles) {
                left = std::min<int>(left, each.x);
                top = std::min<int>(top, each.y);
                right = std::max(right, each.x + static_cast<int>(each.width));
                bottom = std::max(bottom, each.y + static_cast<int>(each.height));
            }
            return {left, top, right, bottom};
        }
        case RequestKind::Line: return line_box(r, r.x, r.y, r.x2, r.y2);
        case RequestKind::Segments: {
            if (r.segments.empty()) return {};
            const int reach = segment_reach(r);
            int left = 1 << 20, top = 1 << 20, right = -(1 << 20), bottom = -(1 << 20);
            for (const XSegment& s : r.segments) {
                left = std::min({left, static_cast<int>(s.x1), static_cast<int>(s.x2)});
                top = std::min({top, static_cast<int>(s.y1), static_cast<int>(s.y2)});
                right = std::max({right, static_cast<int>(s.x1), static_cast<int>(s.x2)});
                bottom = std::max({bottom, static_cast<int>(s.y1), static_cast<int>(s.y2)});
            }
            return box_of(left - reach, top - reach, right - left + 2 * reach + 1, bottom - top + 2 * reach + 1);
        }
        case RequestKind::Rectangle:
        case RequestKind::Arc: {
            const int reach = line_reach(r);
            return box_of(r.x - reach, r.y - reach, r.width + 2ll * reach + 1, r.height + 2ll * reach + 1);
        }
        case RequestKind::FillArc: return box_of(r.x - 1, r.y - 1, r.width + 3ll, r.height + 3ll);
        case RequestKind::Text: return r.font != nullptr ? text_box(r.font, r.x, r.y, r.text) : kWholePlane;
    }
    return kWholePlane;
}

std::uint64_t request_hash(const Request& r) {
    const std::uint64_t state = state_hash(r);
    switch (r.kind) {
        case RequestKind::Clear: return state;
        case RequestKind::Fill: return mix_hash(state, four(r.x, r.y, r.width, r.height));
        case RequestKind::Fills: {
            std::uint64_t h = mix_ints(state, {static_cast<long long>(r.rectangles.size())});
            for (const XRectangle& each : r.rectangles) h = mix_hash(h, four(each.x, each.y, each.width, each.height));
            return h;
        }
        case RequestKind::Line: return mix_hash(state, four(r.x, r.y, r.x2, r.y2));
        case RequestKind::Segments: {
            std::uint64_t h = mix_ints(state, {static_cast<long long>(r.segments.size())});
            for (const XSegment& s : r.segments) h = mix_hash(h, four(s.x1, s.y1, s.x2, s.y2));
            return h;
        }
        case RequestKind::Rectangle: return mix_hash(state, four(r.x, r.y, r.width, r.height));
        case RequestKind::Arc:
        case RequestKind::FillArc:
            return mix_ints(mix_hash(state, four(r.x, r.y, r.width, r.height)), {r.angle1, r.angle2});
        case RequestKind::Text: {
            std::uint64_t h = mix_ints(state, {r.x, r.y, static_cast<long long>(r.text.size())});
            for (unsigned char ch : r.text) h = mix_hash(h, ch);
            return h;
        }
    }
    return state;
}

bool request_exact(const Request& r) { return r.kind != RequestKind::Text || r.font != nullptr; }

void request_shapes(const Request& r, std::vector<CanvasShape>& shapes) {
    shapes.clear();
    CanvasShape shape;
    shape.state = state_hash(r);
    if (r.kind == RequestKind::Fills) {
        shape.kind = CanvasShape::Kind::Rectangle;
        for (const XRectangle& each : r.rectangles) {
            shape.box = box_of(each.x, each.y, each.width, each.height);
            shapes.push_back(shape);
        }
        return;
    }
    if (r.kind != RequestKind::Segments) return;
    // Joins between segments of one request are none (each segment stands alone), so each
    // segment's own box holds its pixels. A dashed one's dashes start at its first end, so only a
    // solid one is told by its run.
    const bool solid = r.gc.values.line_style == LineSolid;
    shape.reach = segment_reach(r);
    for (const XSegment& s : r.segments) {
        shape.box = segment_box(s.x1, s.y1, s.x2, s.y2, shape.reach);
        const bool straight = s.x1 == s.x2 || s.y1 == s.y2;
        shape.kind = solid && straight ? CanvasShape::Kind::StraightSegment : CanvasShape::Kind::Segment;
        shape.x1 = s.x1;
        shape.y1 = s.y1;
        shape.x2 = s.x2;
        shape.y2 = s.y2;
        shapes.push_back(shape);
    }
}

}  // namespace calorix
