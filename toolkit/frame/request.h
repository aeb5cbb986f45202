// One drawing request of a frame, described once: its kind, the GC state it finds, its geometry
// as the protocol carries it (16-bit coordinates and sizes, cut as Xlib cuts them), its text or
// its many shapes. From that one description come the box of every pixel it may change and the
// hash of everything that decides those pixels; the frame's list (frame_damage.h) and its record
// (frame_canvas.h) both take them from here, so the two always agree. Pure: no server is asked.
#pragma once

#include "toolkit/frame/frame_canvas.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace calorix {

enum class RequestKind : std::uint8_t { Clear = 1, Fill, Fills, Line, Segments, Rectangle, Arc, FillArc, Text };

// The GC values a request's pixels may depend on, as Xlib holds them (the frame never sets the
// tile, the stipple or the dashes; a damaged frame's clip only hides what lies outside the
// damage). `planes` is the drawable's depth's mask: a copy through all of them in a solid fill
// leaves the foreground itself.
struct RequestGc {
    XGCValues values{};
    unsigned long planes = ~0ul;
};

// The GC values described (XGetGCValues' mask).
inline constexpr unsigned long kRequestGcValues = GCFunction | GCPlaneMask | GCForeground | GCLineWidth |
                                                  GCLineStyle | GCCapStyle | GCJoinStyle | GCFillStyle | GCFont |
                                                  GCDashOffset | GCArcMode;

struct Request {
    RequestKind kind = RequestKind::Fill;
    RequestGc gc;
    // Fill, Rectangle, Arc, FillArc: the corner and size; Line: the first end in x, y and the
    // second in x2, y2; Text: the baseline's left end.
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    int angle1 = 0;   // Arc, FillArc: 1/64 degree
    int angle2 = 0;
    std::span<const XRectangle> rectangles;   // Fills
    std::span<const XSegment> segments;       // Segments
    // Text: drawn in `font` (set on the GC by the request itself), or in whatever font the GC
    // holds when null: the description then cannot tell its pixels.
    const XFontStruct* font = nullptr;
    std::string_view text;
};

// Descriptions of the requests as their Xlib calls take them.
Request fill_request(const RequestGc& gc, int x, int y, unsigned width, unsigned height);
Request fills_request(const RequestGc& gc, std::span<const XRectangle> rectangles);
Request line_request(const RequestGc& gc, int x1, int y1, int x2, int y2);
Request segments_request(const RequestGc& gc, std::span<const XSegment> segments);
Request rectangle_request(const RequestGc& gc, int x, int y, unsigned width, unsigned height);
Request arc_request(RequestKind kind, const RequestGc& gc, int x, int y, unsigned width, unsigned height, int angle1,
                    int angle2);
Request text_request(const RequestGc& gc, const XFontStruct* font, int x, int y, std::string_view text);
Request clear_request();

// True when a solid fill's pixels are its foreground: GXcopy through every plane, solid.
bool fills_with_foreground(const RequestGc& gc);
// The box of every pixel the request may change; the whole plane (clipped by its user to the
// drawable) for a clear or a text in an unknown font.
CanvasBox request_box(const Request& request);
// The hash of everything that decides the request's pixels in its box: equal hashes, equal
// pixels (with the same pixels before).
std::uint64_t request_hash(const Request& request);
// True when the hash tells the request's pixels (a text in the GC's unknown font does not).
bool request_exact(const Request& request);
// A many-shape request's shapes (Fills, Segments), each by its own box and by what decides its
// pixels (the GC state and the kind, not where the others lie), as the record keeps them.
void request_shapes(const Request& request, std::vector<CanvasShape>& shapes);
// The box of one edge of a Rectangle request: 0 top, 1 bottom, 2 left, 3 right.
CanvasBox rectangle_edge(const Request& request, int edge);

}  // namespace calorix
