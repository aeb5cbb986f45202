// The record of what the current frame has drawn into its drawable, and where: the pixel values
// of every place the client knows (the cleared background, solid fills, composited surfaces,
// areas read back), the places it does not (text, lines, arcs: their bounding boxes), and a
// description of every request by its box, so a surface can tell whether what lies under it is
// what lay there in an earlier frame. A rounded surface over known pixels is blended from here
// without asking the server; only unknown places are read back.
//
// The record follows the requests sent on its connection: each drawing call that tells it also
// notes the request serial after itself, and requests that draw nothing say so where the
// connection is recorded (paint/connection.h). A gap (a request nobody told it of) makes the whole
// drawable unknown, so a missed call costs a read-back, never a wrong pixel. Drawing outside a
// frame finds no record and goes the plain way. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace calorix {

// A rectangle in drawable pixels, right and bottom exclusive.
struct CanvasBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    long long area() const { return empty() ? 0 : static_cast<long long>(right - left) * (bottom - top); }
    friend bool operator==(const CanvasBox&, const CanvasBox&) = default;
};

CanvasBox intersect(const CanvasBox& a, const CanvasBox& b);
// The smallest box that takes in both.
CanvasBox around(const CanvasBox& a, const CanvasBox& b);

// One request of the frame: the box it may have changed and a hash of everything that decides
// its pixels there (kind, coordinates, colour, line and font state, text).
// A request of many shapes (rectangles, segments) keeps each shape, `part_count` of them from
// `first_part` in the record's `shapes`: a surface then takes into its signature only what the
// shapes draw inside it, so a graph's bars and lines moving elsewhere in the plot leave the
// surfaces over the plot's edge as they were.
struct CanvasOp {
    CanvasBox box;
    std::uint64_t hash = 0;
    std::uint32_t first_part = 0;
    std::uint32_t part_count = 0;
};

// One shape of a many-shape request, kept so that its pixels inside any area can be told from a
// few numbers: a rectangle's there are its part inside the area; a solid horizontal or vertical
// segment's are its run across the area, wherever its ends lie beyond it (its caps reach no
// further than `reach`). Any other segment is told by its ends.
struct CanvasShape {
    enum class Kind : std::uint8_t { Rectangle, StraightSegment, Segment };
    Kind kind = Kind::Rectangle;
    CanvasBox box;            // the pixels it may change
    std::uint64_t state = 0;  // the request's kind and the GC state its pixels depend on
    int x1 = 0;               // a segment's ends
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    int reach = 0;
};

struct FrameTarget;

// One connection's record, in its connection record. The drawable it describes and that
// drawable's size are the frame's (`frame`, back_buffer.h): the record keeps no copy of them.
struct FrameCanvas {
    bool active = false;
    Display* display = nullptr;
    const FrameTarget* frame = nullptr;    // the connection's frame, while active
    bool background_known = false;
    unsigned long background = 0;          // the pixel the clear leaves
    std::vector<std::uint32_t> pixels;     // the frame's width x height, its pixel values where known
    // A bit a pixel, set where pixels[] holds what the server holds; each row whole 64-bit words.
    std::vector<std::uint64_t> known;
    std::vector<CanvasBox> unknown;        // boxes of requests whose pixels are not in pixels[]
    // A frame drawn in part sends and shows only its damage (`damage`, boxes that do not
    // overlap), and a pixel there matters to the record only while a surface still to come lies
    // over it: the record keeps pixels only in `exact`, in each box of the damage the box around
    // its parts under the surfaces the listed frame drew from the next one on (`ahead`,
    // `next_surface`).
    // What pixels[] holds elsewhere is left as it was and never asked for. The descriptions of
    // the requests (ops) are kept everywhere, so a surface's signature is the whole frame's.
    bool partial = false;
    std::vector<CanvasBox> damage;
    const std::vector<CanvasBox>* ahead = nullptr;   // null: exact is the whole damage
    std::size_t next_surface = 0;
    std::vector<CanvasBox> exact;
    std::vector<CanvasOp> ops;             // every request of the frame, in order
    std::vector<CanvasShape> shapes;       // the shapes of the many-shape requests among them
    std::vector<CanvasShape> scratch;      // a request's shapes while they are told (allocated once)
    std::uint64_t start_hash = 0;          // size and background
    bool lost_track = false;               // a request not told of: earlier frames' results untrusted
    bool read_back = false;                // some of this frame's pixels came from reading the drawable
    unsigned long next_request = 0;        // NextRequest after the last request told of
};

// Starts the record for the frame begun on `display` (begin_frame), whose clear leaves
// `background` (when background_known); none for a frame of unknown size. Talks to no server.
void begin_frame_canvas(Display* display, bool background_known, unsigned long background);
// Ends the connection's record; the drawing that follows goes the plain way.
void end_frame_canvas(Display* display);

// The connection's active record, after noting any requests sent since it was last told (they
// make everything unknown); null outside a frame. Call before
// a drawing request, then canvas_told after it.
FrameCanvas* canvas_before_request(Display* display);
// Notes that every request sent so far has been told of.
void canvas_told(FrameCanvas* canvas);

struct Request;
// Tells the record what `request` (request.h), whose box and hash are `box` and `hash`, did to
// its drawable: a solid fill's pixels by its foreground, a clear's by the background (everything
// drawn before it gone), the rest as places whose pixels only the server knows; every request
// also by its description for the signature.
void canvas_tell(FrameCanvas& canvas, const Request& request, CanvasBox box, std::uint64_t hash);

// What a told request did to the record's drawable: its pixels in `box` are now `pixel`; or
// they are not known; plus the request's description for the signature.
void canvas_fill(FrameCanvas& canvas, CanvasBox box, std::uint32_t pixel, std::uint64_t hash);
void canvas_mark_unknown(FrameCanvas& canvas, CanvasBox box, std::uint64_t hash);
// Only the pixels, for one part of a request described once for all its parts: `box` now
// `pixel`, or no longer known.
void canvas_fill_pixels(FrameCanvas& canvas, CanvasBox box, std::uint32_t pixel);
void canvas_forget_pixels(FrameCanvas& canvas, CanvasBox box);
// Before a clear of the whole drawable: nothing drawn earlier is unknown any more. In a frame
// drawn in part the clear reaches the record only under the surfaces to come, so the rest stays
// listed as unknown: whatever asks there later reads back rather than take a stale pixel.
void canvas_clear_unknown(FrameCanvas& canvas);
// The whole drawable unknown, and no earlier frame's result to be trusted this frame.
void canvas_lose_track(FrameCanvas& canvas);

// The parts of `area` a frame sends: all of it, or in a frame drawn in part its parts inside
// the damage (boxes that do not overlap).
std::vector<CanvasBox> canvas_damage_parts(const FrameCanvas& canvas, CanvasBox area);
// The parts of `area` whose pixels a surface after the one being drawn may ask for: all of it in
// a whole frame.
std::vector<CanvasBox> canvas_later_parts(const FrameCanvas& canvas, CanvasBox area);
// A rounded surface at `box` begins, and the one begun ends: the record of a frame drawn in part
// keeps pixels from then on only under the surfaces still to come. A surface the listed frame
// did not have where it comes makes the record lose track (it reads back what it needs).
void canvas_surface_begins(Display* display, CanvasBox box);
void canvas_surface_ends(Display* display);

// Boxes inside `area` with pixels the record does not know, few and merged (read each back once).
std::vector<CanvasBox> canvas_unknown_boxes(const FrameCanvas& canvas, CanvasBox area);
// Marks `box` known (its pixels were just written into pixels[]).
void canvas_mark_known(FrameCanvas& canvas, CanvasBox box);
// A hash of everything drawn into `area` so far this frame, from the cleared background on:
// equal signatures mean equal pixels there (while the record has not lost track).
std::uint64_t canvas_signature(const FrameCanvas& canvas, CanvasBox area);
// A hash of what `shape` draws inside `area`: equal for two shapes that draw the same there.
std::uint64_t shape_inside(const CanvasShape& shape, const CanvasBox& area);
// Adds a request's description to the record without changing what it knows.
void canvas_add_op(FrameCanvas& canvas, CanvasBox box, std::uint64_t hash);
// The same for a request of many shapes.
void canvas_add_shapes(FrameCanvas& canvas, const std::vector<CanvasShape>& shapes);


}  // namespace calorix
