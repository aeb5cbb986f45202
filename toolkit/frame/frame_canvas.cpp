// The frame's record of its drawable. Map: boxes and hashing -> begin/end and keeping in step
// with the connection's requests -> what a request did (fill, unknown) -> what a surface asks
// (unknown boxes, signature).
#include "toolkit/frame/frame_canvas.h"

#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/mix_hash.h"
#include "toolkit/frame/request.h"
#include "toolkit/paint/connection.h"
#include "toolkit/frame/frame_connection.h"

#include <algorithm>
#include <bit>

namespace calorix {

namespace {

// More unknown boxes than this under one surface are read back as the one box around them.
constexpr std::size_t kMaxReadBackBoxes = 8;
// Two boxes are read as one when the box around both wastes no more than this many pixels.
constexpr long long kMergeSlack = 4096;

CanvasBox whole(const FrameCanvas& canvas) { return {0, 0, canvas.frame->width, canvas.frame->height}; }

// The damage's parts under the surfaces from `from` on (the whole damage without the list): in
// each box of the damage, the box around what the surfaces cover of it. At most as many boxes
// as the damage has, none overlapping, so every request's look at them stays short.
void parts_under_surfaces(const FrameCanvas& canvas, std::size_t from, std::vector<CanvasBox>& parts) {
    parts.clear();
    if (canvas.ahead == nullptr) {
        parts = canvas.damage;
        return;
    }
    for (const CanvasBox& box : canvas.damage) {
        CanvasBox covered{};
        for (std::size_t k = from; k < canvas.ahead->size(); ++k) {
            const CanvasBox part = intersect(box, (*canvas.ahead)[k]);
            if (part.empty()) continue;
            covered = covered.empty() ? part : around(covered, part);
        }
        if (!covered.empty()) parts.push_back(covered);
    }
}

void refresh_exact(FrameCanvas& canvas) {
    if (!canvas.partial) {
        canvas.exact.clear();
        return;
    }
    parts_under_surfaces(canvas, canvas.next_surface, canvas.exact);
}

// The known bits: a row of the frame in whole words, a pixel's bit at its column mod 64.
std::size_t known_words(int width) { return (static_cast<std::size_t>(width) + 63) / 64; }

std::uint64_t* known_row(FrameCanvas& canvas, int y) {
    return canvas.known.data() + static_cast<std::size_t>(y) * known_words(canvas.frame->width);
}
const std::uint64_t* known_row(const FrameCanvas& canvas, int y) {
    return canvas.known.data() + static_cast<std::size_t>(y) * known_words(canvas.frame->width);
}

// The bits of word `w` that columns [left, right) cover.
std::uint64_t columns_in_word(int w, int left, int right) {
    const int low = std::max(left - w * 64, 0);
    const int high = std::min(right - w * 64, 64);
    if (low >= high) return 0;
    const std::uint64_t below_high = high == 64 ? ~0ull : (1ull << high) - 1;
    return below_high & ~((1ull << low) - 1);
}

// Marks columns [left, right) of every row of `box` known or not.
void set_known(FrameCanvas& canvas, const CanvasBox& box, bool known) {
    const int first = box.left / 64;
    const int last = (box.right - 1) / 64;
    for (int y = box.top; y < box.bottom; ++y) {
        std::uint64_t* row = known_row(canvas, y);
        for (int w = first; w <= last; ++w) {
            const std::uint64_t bits = columns_in_word(w, box.left, box.right);
            row[w] = known ? row[w] | bits : row[w] & ~bits;
        }
    }
}

// The smallest box around the pixels of `box` that are not known; empty when all are.
CanvasBox still_unknown(const FrameCanvas& canvas, CanvasBox box) {
    CanvasBox found{box.right, box.bottom, box.left, box.top};
    const int first_word = box.left / 64;
    const int last_word = (box.right - 1) / 64;
    for (int y = box.top; y < box.bottom; ++y) {
        const std::uint64_t* row = known_row(canvas, y);
        int first = -1;
        for (int w = first_word; w <= last_word && first < 0; ++w) {
            const std::uint64_t unknown = ~row[w] & columns_in_word(w, box.left, box.right);
            if (unknown != 0) first = w * 64 + std::countr_zero(unknown);
        }
        if (first < 0) continue;
        int last = first;
        for (int w = last_word; w >= first_word; --w) {
            const std::uint64_t unknown = ~row[w] & columns_in_word(w, box.left, box.right);
            if (unknown != 0) {
                last = w * 64 + 63 - std::countl_zero(unknown);
                break;
            }
        }
        found.left = std::min(found.left, first);
        found.right = std::max(found.right, last + 1);
        found.top = std::min(found.top, y);
        found.bottom = y + 1;
    }
    return found;
}

}  // namespace

CanvasBox around(const CanvasBox& a, const CanvasBox& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

CanvasBox intersect(const CanvasBox& a, const CanvasBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

void begin_frame_canvas(Display* display, bool background_known, unsigned long background) {
    FrameConnection& record = frame_connection(display);
    FrameCanvas& canvas = record.canvas;
    const FrameTarget& frame = record.frame;
    canvas.active = frame.drawing && frame.width > 0 && frame.height > 0;
    if (!canvas.active) return;
    canvas.display = display;
    canvas.frame = &frame;
    canvas.background_known = background_known;
    canvas.background = background;
    const std::size_t count = static_cast<std::size_t>(frame.width) * frame.height;
    // Kept between frames: a frame of the same size allocates nothing.
    if (canvas.pixels.size() != count) {
        canvas.pixels.assign(count, 0);
        canvas.known.assign(known_words(frame.width) * static_cast<std::size_t>(frame.height), 0);
    }
    std::fill(canvas.known.begin(), canvas.known.end(), 0);
    canvas.unknown.clear();
    canvas.unknown.push_back(whole(canvas));
    const std::vector<CanvasBox>* damage = frame_damage_boxes(display);
    canvas.partial = damage != nullptr;
    canvas.damage.clear();
    if (damage != nullptr) canvas.damage = *damage;
    canvas.ahead = frame_surfaces_ahead(display);
    canvas.next_surface = 0;
    refresh_exact(canvas);
    canvas.ops.clear();
    canvas.shapes.clear();
    std::uint64_t h = mix_hash(0, static_cast<std::uint64_t>(frame.width));
    h = mix_hash(h, static_cast<std::uint64_t>(frame.height));
    h = mix_hash(h, background_known ? background : ~0ull);
    canvas.start_hash = h;
    // Until the clear, nothing is known; a frame without a known background never trusts kept
    // results.
    canvas.lost_track = !background_known;
    canvas.read_back = false;
    canvas.next_request = NextRequest(display);
}

void end_frame_canvas(Display* display) {
    FrameConnection* record = find_frame_connection(display);
    if (record == nullptr) return;
    FrameCanvas& canvas = record->canvas;
    canvas.active = false;
    canvas.ops.clear();
    canvas.shapes.clear();
    canvas.unknown.clear();
}

FrameCanvas* canvas_before_request(Display* display) {
    FrameConnection* record = find_frame_connection(display);
    if (record == nullptr || !record->canvas.active) return nullptr;
    FrameCanvas& canvas = record->canvas;
    if (NextRequest(display) != canvas.next_request) {
        // Requests that drew nothing (colour allocations) right after the last one told of
        // leave the record as it was; anything else may have drawn.
        const ConnectionRecord* paint = find_connection_record(display);
        const bool quiet = paint != nullptr && paint->quiet.from == canvas.next_request &&
                           paint->quiet.to == NextRequest(display);
        if (!quiet) canvas_lose_track(canvas);
    }
    return &canvas;
}

void canvas_told(FrameCanvas* canvas) {
    if (canvas != nullptr) canvas->next_request = NextRequest(canvas->display);
}

void canvas_clear_unknown(FrameCanvas& canvas) {
    canvas.unknown.clear();
    if (canvas.partial) canvas.unknown.push_back(whole(canvas));
}

void canvas_lose_track(FrameCanvas& canvas) {
    std::fill(canvas.known.begin(), canvas.known.end(), 0);
    canvas.unknown.clear();
    canvas.unknown.push_back(whole(canvas));
    canvas.lost_track = true;
}

void canvas_add_op(FrameCanvas& canvas, CanvasBox box, std::uint64_t hash) {
    box = intersect(box, whole(canvas));
    if (box.empty()) return;
    canvas.ops.push_back({box, hash});
}

void canvas_add_shapes(FrameCanvas& canvas, const std::vector<CanvasShape>& shapes) {
    CanvasOp op;
    op.first_part = static_cast<std::uint32_t>(canvas.shapes.size());
    bool any = false;
    for (CanvasShape shape : shapes) {
        shape.box = intersect(shape.box, whole(canvas));
        if (shape.box.empty()) continue;
        op.box = any ? CanvasBox{std::min(op.box.left, shape.box.left), std::min(op.box.top, shape.box.top),
                                 std::max(op.box.right, shape.box.right), std::max(op.box.bottom, shape.box.bottom)}
                     : shape.box;
        any = true;
        canvas.shapes.push_back(shape);
    }
    if (!any) return;
    op.part_count = static_cast<std::uint32_t>(canvas.shapes.size()) - op.first_part;
    canvas.ops.push_back(op);
}

void canvas_fill(FrameCanvas& canvas, CanvasBox box, std::uint32_t pixel, std::uint64_t hash) {
    canvas_add_op(canvas, box, hash);
    canvas_fill_pixels(canvas, box, pixel);
}

namespace {

// Calls `take` with each part of `area` (cut to the drawable) inside one of `boxes`, or with all
// of it in a whole frame; allocates nothing: a frame tells the record of every bar of every graph.
template <typename Take>
void each_part_in(const FrameCanvas& canvas, CanvasBox area, const std::vector<CanvasBox>& boxes, Take take) {
    area = intersect(area, whole(canvas));
    if (area.empty()) return;
    if (!canvas.partial) {
        take(area);
        return;
    }
    for (const CanvasBox& box : boxes) {
        const CanvasBox part = intersect(box, area);
        if (!part.empty()) take(part);
    }
}

// The parts of `area` whose pixels the record keeps.
template <typename Take>
void each_exact_part(const FrameCanvas& canvas, CanvasBox area, Take take) {
    each_part_in(canvas, area, canvas.exact, take);
}

std::vector<CanvasBox> parts_in(const FrameCanvas& canvas, CanvasBox area, const std::vector<CanvasBox>& boxes) {
    std::vector<CanvasBox> parts;
    each_part_in(canvas, area, boxes, [&parts](const CanvasBox& part) { parts.push_back(part); });
    return parts;
}

}  // namespace

std::vector<CanvasBox> canvas_damage_parts(const FrameCanvas& canvas, CanvasBox area) {
    return parts_in(canvas, area, canvas.damage);
}

std::vector<CanvasBox> canvas_later_parts(const FrameCanvas& canvas, CanvasBox area) {
    std::vector<CanvasBox> later;
    if (canvas.partial) parts_under_surfaces(canvas, canvas.next_surface + 1, later);
    return parts_in(canvas, area, later);
}

namespace {

FrameCanvas* partial_canvas(Display* display) {
    FrameConnection* record = find_frame_connection(display);
    if (record == nullptr || !record->canvas.active || !record->canvas.partial) return nullptr;
    return &record->canvas;
}

}  // namespace

void canvas_surface_begins(Display* display, CanvasBox box) {
    FrameCanvas* canvas = partial_canvas(display);
    if (canvas == nullptr || canvas->ahead == nullptr) return;
    const std::vector<CanvasBox>& ahead = *canvas->ahead;
    const bool listed = canvas->next_surface < ahead.size() && ahead[canvas->next_surface] == box;
    if (listed) return;
    // Not the surface the listing had here: what the record left out may lie under it.
    canvas->ahead = nullptr;
    refresh_exact(*canvas);
    canvas_lose_track(*canvas);
}

void canvas_surface_ends(Display* display) {
    FrameCanvas* canvas = partial_canvas(display);
    if (canvas == nullptr || canvas->ahead == nullptr) return;
    ++canvas->next_surface;
    refresh_exact(*canvas);
}

void canvas_fill_pixels(FrameCanvas& canvas, CanvasBox box, std::uint32_t pixel) {
    each_exact_part(canvas, box, [&canvas, pixel](const CanvasBox& part) {
        const std::size_t span = static_cast<std::size_t>(part.right - part.left);
        for (int y = part.top; y < part.bottom; ++y) {
            std::fill_n(canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.frame->width + part.left, span,
                        pixel);
        }
        set_known(canvas, part, true);
    });
}

void canvas_mark_unknown(FrameCanvas& canvas, CanvasBox box, std::uint64_t hash) {
    canvas_add_op(canvas, box, hash);
    canvas_forget_pixels(canvas, box);
}

void canvas_forget_pixels(FrameCanvas& canvas, CanvasBox box) {
    each_exact_part(canvas, box, [&canvas](const CanvasBox& part) {
        canvas.unknown.push_back(part);
        set_known(canvas, part, false);
    });
}

void canvas_mark_known(FrameCanvas& canvas, CanvasBox box) {
    each_exact_part(canvas, box, [&canvas](const CanvasBox& part) { set_known(canvas, part, true); });
}

std::vector<CanvasBox> canvas_unknown_boxes(const FrameCanvas& canvas, CanvasBox area) {
    area = intersect(area, whole(canvas));
    std::vector<CanvasBox> boxes;
    if (area.empty()) return boxes;
    for (const CanvasBox& u : canvas.unknown) {
        const CanvasBox part = intersect(u, area);
        if (part.empty()) continue;
        const CanvasBox left = still_unknown(canvas, part);
        if (!left.empty()) boxes.push_back(left);
    }
    // Merge overlapping or nearby boxes until none pair up cheaply, so no pixel is read twice and
    // a line of text under a surface is one read-back.
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const CanvasBox both = around(boxes[i], boxes[j]);
                const bool overlap = !intersect(boxes[i], boxes[j]).empty();
                if (overlap || both.area() <= boxes[i].area() + boxes[j].area() + kMergeSlack) {
                    boxes[i] = both;
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    if (boxes.size() > kMaxReadBackBoxes) {
        CanvasBox all = boxes.front();
        for (const CanvasBox& b : boxes) all = around(all, b);
        boxes.assign(1, all);
    }
    return boxes;
}

namespace {

std::uint64_t mix_all(std::uint64_t h, std::initializer_list<int> values) {
    for (int v : values) h = mix_hash(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)));
    return h;
}

}  // namespace

std::uint64_t shape_inside(const CanvasShape& shape, const CanvasBox& area) {
    const std::uint64_t h = mix_hash(shape.state, static_cast<std::uint64_t>(shape.kind));
    switch (shape.kind) {
        case CanvasShape::Kind::Rectangle: {
            const CanvasBox inside = intersect(shape.box, area);
            return mix_all(h, {inside.left, inside.top, inside.right, inside.bottom});
        }
        case CanvasShape::Kind::StraightSegment: {
            // Ends moved to just beyond the area, where their caps cannot reach into it.
            auto near = [](int v, int low, int high) { return std::clamp(v, low, high); };
            const int margin = shape.reach + 1;
            if (shape.y1 == shape.y2) {
                return mix_all(h, {near(shape.x1, area.left - margin, area.right + margin), shape.y1,
                                   near(shape.x2, area.left - margin, area.right + margin), shape.y2});
            }
            return mix_all(h, {shape.x1, near(shape.y1, area.top - margin, area.bottom + margin), shape.x2,
                               near(shape.y2, area.top - margin, area.bottom + margin)});
        }
        case CanvasShape::Kind::Segment: break;
    }
    return mix_all(h, {shape.x1, shape.y1, shape.x2, shape.y2});
}

std::uint64_t canvas_signature(const FrameCanvas& canvas, CanvasBox area) {
    std::uint64_t h = canvas.start_hash;
    h = mix_hash(h, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(area.left)) << 32) |
                           static_cast<std::uint32_t>(area.top));
    h = mix_hash(h, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(area.right)) << 32) |
                           static_cast<std::uint32_t>(area.bottom));
    for (const CanvasOp& op : canvas.ops) {
        if (intersect(op.box, area).empty()) continue;
        if (op.part_count == 0) {
            h = mix_hash(h, op.hash);
            continue;
        }
        // Each shape of a request is drawn on its own, so those outside the area change nothing
        // in it, and those inside count by what they draw there.
        for (std::uint32_t i = op.first_part; i < op.first_part + op.part_count; ++i) {
            const CanvasShape& shape = canvas.shapes[i];
            if (!intersect(shape.box, area).empty()) h = mix_hash(h, shape_inside(shape, area));
        }
    }
    return h;
}


namespace {

// A clear of the whole drawable: what came before is gone, only what the frame draws from here on
// counts, and every pixel is the background (when the record knows it).
void reset_to_background(FrameCanvas& canvas, std::uint64_t hash) {
    if (!canvas.background_known) {
        canvas_lose_track(canvas);
        return;
    }
    canvas.ops.clear();
    canvas.shapes.clear();
    canvas_clear_unknown(canvas);
    canvas_fill(canvas, whole(canvas), static_cast<std::uint32_t>(canvas.background), mix_hash(canvas.start_hash, hash));
}

}  // namespace

void canvas_tell(FrameCanvas& canvas, const Request& request, CanvasBox box, std::uint64_t hash) {
    switch (request.kind) {
        case RequestKind::Clear: reset_to_background(canvas, hash); return;
        case RequestKind::Fill:
            if (fills_with_foreground(request.gc)) {
                canvas_fill(canvas, box, static_cast<std::uint32_t>(request.gc.values.foreground), hash);
            } else {
                canvas_mark_unknown(canvas, box, hash);
            }
            return;
        case RequestKind::Fills:
        case RequestKind::Segments: {
            // Each shape is one of its own, so a surface takes in only what lies inside it.
            request_shapes(request, canvas.scratch);
            const bool fill = request.kind == RequestKind::Fills && fills_with_foreground(request.gc);
            for (const CanvasShape& shape : canvas.scratch) {
                if (fill) {
                    canvas_fill_pixels(canvas, shape.box, static_cast<std::uint32_t>(request.gc.values.foreground));
                } else {
                    canvas_forget_pixels(canvas, shape.box);
                }
            }
            canvas_add_shapes(canvas, canvas.scratch);
            return;
        }
        case RequestKind::Rectangle:
            canvas_add_op(canvas, box, hash);
            // Only the four edges: the inside keeps what it had.
            for (int edge = 0; edge < 4; ++edge) canvas_forget_pixels(canvas, rectangle_edge(request, edge));
            return;
        case RequestKind::Line:
        case RequestKind::Arc:
        case RequestKind::FillArc:
        case RequestKind::Text: canvas_mark_unknown(canvas, box, hash); return;
    }
}

}  // namespace calorix
