// Comparing two frames' lists of requests.
#include "toolkit/frame/frame_damage.h"

#include "toolkit/frame/mix_hash.h"

#include <algorithm>

namespace calorix {

void start_frame_list(FrameList& list, std::uint64_t drawable, int width, int height, std::uint64_t background) {
    std::uint64_t h = mix_hash(0, drawable);
    h = mix_hash(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)));
    h = mix_hash(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(height)));
    list.start = mix_hash(h, background);
    // Kept between frames: a frame of the same length allocates nothing.
    list.ops.clear();
    list.surfaces.clear();
    list.exact = true;
}

void list_op(FrameList& list, CanvasBox box, std::uint64_t hash) { list.ops.push_back({box, hash}); }

namespace {

bool same_op(const ListedOp& x, const ListedOp& y) {
    return x.hash == y.hash && x.box.left == y.box.left && x.box.top == y.box.top && x.box.right == y.box.right &&
           x.box.bottom == y.box.bottom;
}

}  // namespace

bool same_frame(const FrameList& a, const FrameList& b) {
    if (!a.exact || !b.exact || a.start != b.start || a.ops.size() != b.ops.size()) return false;
    return std::equal(a.ops.begin(), a.ops.end(), b.ops.begin(), same_op);
}

std::vector<CanvasBox> merge_boxes(std::vector<CanvasBox> boxes, std::size_t max_boxes) {
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const CanvasBox& b) { return b.empty(); }),
                boxes.end());
    const std::size_t limit = std::max<std::size_t>(max_boxes, 1);
    for (;;) {
        // The pair to merge: any that overlaps, else the cheapest while too many are left.
        std::size_t best_i = 0;
        std::size_t best_j = 0;
        long long best_waste = -1;
        bool overlap = false;
        for (std::size_t i = 0; i < boxes.size() && !overlap; ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                if (!intersect(boxes[i], boxes[j]).empty()) {
                    best_i = i;
                    best_j = j;
                    overlap = true;
                    break;
                }
                const long long waste = around(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
                if (best_waste < 0 || waste < best_waste) {
                    best_waste = waste;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        if (!overlap && boxes.size() <= limit) return boxes;
        boxes[best_i] = around(boxes[best_i], boxes[best_j]);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best_j));
    }
}

std::vector<CanvasBox> frame_damage(const FrameList& before, const FrameList& after, CanvasBox whole,
                                    std::size_t max_boxes) {
    if (!before.exact || !after.exact || before.start != after.start) return {whole};
    const std::vector<ListedOp>& a = before.ops;
    const std::vector<ListedOp>& b = after.ops;
    std::size_t first = 0;
    while (first < a.size() && first < b.size() && same_op(a[first], b[first])) ++first;
    std::size_t end_a = a.size();
    std::size_t end_b = b.size();
    while (end_a > first && end_b > first && same_op(a[end_a - 1], b[end_b - 1])) {
        --end_a;
        --end_b;
    }
    std::vector<CanvasBox> boxes;
    auto take = [&](const ListedOp& op) {
        const CanvasBox inside = intersect(op.box, whole);
        if (inside.empty()) return;
        // Next to the last one taken and in its row or column: one box, so a run of changed
        // requests side by side (a row of texts) stays few boxes before the merge.
        if (!boxes.empty()) {
            CanvasBox& last = boxes.back();
            const CanvasBox both = around(last, inside);
            if (both.area() <= last.area() + inside.area()) {
                last = both;
                return;
            }
        }
        boxes.push_back(inside);
    };
    if (end_a - first == end_b - first) {
        for (std::size_t i = first; i < end_a; ++i) {
            if (same_op(a[i], b[first + (i - first)])) continue;
            take(a[i]);
            take(b[first + (i - first)]);
        }
    } else {
        for (std::size_t i = first; i < end_a; ++i) take(a[i]);
        for (std::size_t i = first; i < end_b; ++i) take(b[i]);
    }
    // Beyond this many the merge's pairing costs more than it saves: one box around them all.
    constexpr std::size_t kMostBoxesMerged = 96;
    if (boxes.size() > kMostBoxesMerged) {
        CanvasBox all = boxes.front();
        for (const CanvasBox& box : boxes) all = around(all, box);
        return {all};
    }
    return merge_boxes(std::move(boxes), max_boxes);
}

}  // namespace calorix
