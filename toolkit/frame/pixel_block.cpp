// Map: runs across the rows, then down the columns of what they left, then images of the rest in
// strips -> the plan sent: fills by colour, then the images.
#include "toolkit/frame/pixel_block.h"

#include "toolkit/frame/pixel_transfer.h"

#include <algorithm>

namespace calorix {

namespace {

// A run shorter than this goes in an image: a fill costs a rectangle (8 bytes) and, for a new
// colour, a change of foreground (16), against 4 bytes a pixel in an image.
constexpr int kShortestRun = 8;
// Images are cut in strips of this many rows, each strip's pixels left by the runs taken as the
// few column spans around them, so an image holds few pixels that a fill already made.
constexpr int kStripRows = 8;
// Columns of a strip this close together go in one image: a request's header (24 bytes) costs
// about what two columns of eight rows of already-made pixels do.
constexpr int kImageGap = 2;

// Runs of one value in one line of the block (a row, or a column), to be joined with the same
// run in the line before into one rectangle.
struct OpenRun {
    int begin = 0;
    int end = 0;
    std::uint32_t pixel = 0;
    std::size_t fill = 0;   // its rectangle in the plan
};

// Takes the runs of `line` (count values, `step` words apart, those already `taken` skipped) as
// fills: each joins the rectangle of the same run in the line before (`open`), else starts one.
// `as_box` makes a rectangle of line `at`'s run [begin, end).
template <typename AsBox, typename Grow>
void take_runs(const std::uint32_t* line, std::ptrdiff_t step, int count, std::uint8_t* taken, std::ptrdiff_t taken_step,
               std::vector<OpenRun>& open, std::vector<OpenRun>& next, BlockPlan& plan, AsBox as_box, Grow grow) {
    next.clear();
    int i = 0;
    while (i < count) {
        if (taken[i * taken_step]) {
            ++i;
            continue;
        }
        const std::uint32_t value = line[i * step];
        int end = i + 1;
        while (end < count && !taken[end * taken_step] && line[end * step] == value) ++end;
        if (end - i >= kShortestRun) {
            auto same = std::find_if(open.begin(), open.end(), [&](const OpenRun& r) {
                return r.begin == i && r.end == end && r.pixel == value;
            });
            std::size_t fill = 0;
            if (same != open.end()) {
                fill = same->fill;
                grow(plan.fills[fill].box);
            } else {
                fill = plan.fills.size();
                plan.fills.push_back({as_box(i, end), value});
            }
            next.push_back({i, end, value, fill});
            for (int k = i; k < end; ++k) taken[k * taken_step] = 1;
        }
        i = end;
    }
    open.swap(next);
}

// The images of what no run took: per strip of rows, the column spans holding such pixels, each
// cut to the rows where they lie.
void plan_images(const std::vector<std::uint8_t>& taken, int width, int height, BlockPlan& plan) {
    std::vector<std::uint8_t> column_left(static_cast<std::size_t>(width));
    for (int top = 0; top < height; top += kStripRows) {
        const int bottom = std::min(top + kStripRows, height);
        std::fill(column_left.begin(), column_left.end(), 0);
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* row = taken.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) column_left[x] |= row[x] == 0;
        }
        int x = 0;
        while (x < width) {
            if (!column_left[x]) {
                ++x;
                continue;
            }
            int end = x + 1;
            for (;;) {
                while (end < width && column_left[end]) ++end;
                int gap = end;
                while (gap < width && !column_left[gap] && gap - end < kImageGap) ++gap;
                if (gap < width && column_left[gap] && gap - end <= kImageGap) {
                    end = gap;
                    continue;
                }
                break;
            }
            // The rows of the strip that hold something left in these columns.
            int first = bottom;
            int last = top;
            for (int y = top; y < bottom; ++y) {
                const std::uint8_t* row = taken.data() + static_cast<std::size_t>(y) * width;
                if (std::find(row + x, row + end, 0) != row + end) {
                    first = std::min(first, y);
                    last = y + 1;
                }
            }
            plan.images.push_back({x, first, end, last});
            x = end;
        }
    }
}

}  // namespace

BlockPlan plan_pixel_block(const std::uint32_t* pixels, int stride, int width, int height) {
    BlockPlan plan;
    if (width <= 0 || height <= 0) return plan;
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(width) * height, 0);
    std::vector<OpenRun> open;
    std::vector<OpenRun> next;
    // Across the rows: a gradient's rows, a shadow's rows above and below the surface.
    for (int y = 0; y < height; ++y) {
        take_runs(
            pixels + static_cast<std::ptrdiff_t>(y) * stride, 1, width, taken.data() + static_cast<std::size_t>(y) * width,
            1, open, next, plan, [y](int begin, int end) { return CanvasBox{begin, y, end, y + 1}; },
            [](CanvasBox& box) { ++box.bottom; });
    }
    // Down the columns of what is left: a shadow's sides, a border's columns between two steps of
    // the gradient.
    open.clear();
    for (int x = 0; x < width; ++x) {
        take_runs(
            pixels + x, stride, height, taken.data() + x, width, open, next, plan,
            [x](int begin, int end) { return CanvasBox{x, begin, x + 1, end}; }, [](CanvasBox& box) { ++box.right; });
    }
    plan_images(taken, width, height, plan);
    return plan;
}

bool send_pixel_block(Display* display, Drawable drawable, GC gc, const std::uint32_t* pixels, int stride, int width,
                      int height, int x, int y) {
    BlockPlan plan = plan_pixel_block(pixels, stride, width, height);
    // One change of foreground per colour, its rectangles in one request.
    std::sort(plan.fills.begin(), plan.fills.end(),
              [](const BlockFill& a, const BlockFill& b) { return a.pixel < b.pixel; });
    std::vector<XRectangle> rectangles;
    for (std::size_t i = 0; i < plan.fills.size();) {
        const std::uint32_t pixel = plan.fills[i].pixel;
        rectangles.clear();
        for (; i < plan.fills.size() && plan.fills[i].pixel == pixel; ++i) {
            const CanvasBox& b = plan.fills[i].box;
            rectangles.push_back({static_cast<short>(x + b.left), static_cast<short>(y + b.top),
                                  static_cast<unsigned short>(b.right - b.left),
                                  static_cast<unsigned short>(b.bottom - b.top)});
        }
        XSetForeground(display, gc, pixel);
        XFillRectangles(display, drawable, gc, rectangles.data(), static_cast<int>(rectangles.size()));
    }
    for (const CanvasBox& b : plan.images) {
        if (!put_pixels(display, drawable, gc, pixels + static_cast<std::ptrdiff_t>(b.top) * stride + b.left, stride,
                        b.right - b.left, b.bottom - b.top, x + b.left, y + b.top)) {
            return false;
        }
    }
    return true;
}

}  // namespace calorix
