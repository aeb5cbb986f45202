// Moving pixels between the program's own buffers (one 32-bit pixel value a word, in the
// machine's byte order) and the server.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace calorix {

// An image header over `pixels` (`width` x `height` of a buffer `stride` words a row) in the root
// visual's format, for XPutImage; null when the server's format for the root depth is not one
// word per pixel. The pixels stay the caller's: detach them (data = nullptr) before destroying it.
XImage* image_over(Display* display, std::uint32_t* pixels, int width, int height, int stride);

// Copies `height` rows of `width` words from `from` (`from_stride` bytes apart) to `to`
// (`to_stride` words apart).
void copy_rows(std::uint32_t* to, int to_stride, const void* from, int from_stride, int width, int height);

}  // namespace calorix
