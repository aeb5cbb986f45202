// The frame's list of requests: every drawing request of a frame off screen by the box it may
// change and a hash of everything that decides its pixels there (kind, coordinates, the GC state
// it finds, text, a surface's key). Two frames with the same list from the same start leave the
// same pixels, so a frame whose list equals the one the back buffer holds needs no request at all.
// Pure logic: no server is asked.
#pragma once

#include "toolkit/frame/frame_canvas.h"

#include <cstdint>
#include <vector>

namespace calorix {

struct ListedOp {
    CanvasBox box;
    std::uint64_t hash = 0;
};

struct FrameList {
    std::uint64_t start = 0;        // the drawable, its size and the background it starts from
    std::vector<ListedOp> ops;      // in drawing order
    bool exact = true;              // false when some request's pixels are not told by its op
    std::vector<CanvasBox> surfaces;   // the boxes of its rounded surfaces, in drawing order
};

// Starts a list for a frame of this drawable, size and background.
void start_frame_list(FrameList& list, std::uint64_t drawable, int width, int height, std::uint64_t background);
// Adds a request; one wholly outside the drawable is kept too (it still names the request).
void list_op(FrameList& list, CanvasBox box, std::uint64_t hash);
// The places where a frame listed `after` may differ from one listed `before`, as at most
// `max_boxes` boxes that do not overlap, inside `whole` (the drawable): a pixel can differ only
// where a request of one list has no partner in the other. Requests are paired in order: the same
// ones at the start and at the end, and between them, when as many in each, place by place. The
// whole drawable when the starts differ or a list is not exact; none when the lists are the same.
std::vector<CanvasBox> frame_damage(const FrameList& before, const FrameList& after, CanvasBox whole,
                                    std::size_t max_boxes);
// Boxes merged until no two overlap and at most `max_boxes` are left: a box that overlaps
// another, and then the pair that wastes the fewest pixels, become the box around both.
std::vector<CanvasBox> merge_boxes(std::vector<CanvasBox> boxes, std::size_t max_boxes);
// True when both lists are exact, start alike and hold the same requests in the same order: the
// frames' pixels are then the same everywhere.
bool same_frame(const FrameList& a, const FrameList& b);

}  // namespace calorix
