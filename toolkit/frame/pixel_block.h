// Sending a block of pixel values (a rounded surface's result) with as few bytes as the server
// lets it be made from: a run of one value becomes a filled rectangle, and only what no run takes
// (the blended corners, the soft edges of a shadow over something uneven) travels as an image. A
// surface's inside is a vertical gradient, rows of one colour each across, and the sides of its
// shadow over an even backdrop are columns of one colour down, so most of its pixels are runs.
// Every pixel the server ends up with is the block's own value: runs and images do not overlap
// but where an image carries the same values again.
#pragma once

#include "toolkit/frame/frame_canvas.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace calorix {

// A filled rectangle of one pixel value, in block pixels.
struct BlockFill {
    CanvasBox box;
    std::uint32_t pixel = 0;
};

// How a block goes to the server: fills (no two overlap) and the boxes that go as images.
struct BlockPlan {
    std::vector<BlockFill> fills;
    std::vector<CanvasBox> images;
};

// The plan for `width` x `height` values, `stride` words a row apart. Pure: no server involved.
BlockPlan plan_pixel_block(const std::uint32_t* pixels, int stride, int width, int height);

// Sends the block with its top left corner at (x, y) of `drawable`, as plan_pixel_block plans it.
// `gc` is the caller's own to change (its foreground is set for the fills); it must not clip.
// False when an image cannot be made (nothing of the images is then sent).
bool send_pixel_block(Display* display, Drawable drawable, GC gc, const std::uint32_t* pixels, int stride, int width,
                      int height, int x, int y);

}  // namespace calorix
