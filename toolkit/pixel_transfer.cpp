#include "toolkit/pixel_transfer.h"

#include <X11/Xutil.h>

#include <bit>
#include <cstddef>
#include <cstring>

namespace calorix {

namespace {

// Our buffers hold one pixel per 32-bit word in the machine's byte order.
constexpr int kNativeImageByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

}  // namespace

XImage* image_over(Display* display, std::uint32_t* pixels, int width, int height, int stride) {
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, stride * 4);
    if (image == nullptr) return nullptr;
    image->byte_order = kNativeImageByteOrder;
    if (image->bits_per_pixel != 32) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

void copy_rows(std::uint32_t* to, int to_stride, const void* from, int from_stride, int width, int height) {
    const auto* source = static_cast<const char*>(from);
    for (int y = 0; y < height; ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * to_stride, source + static_cast<std::ptrdiff_t>(y) * from_stride,
                    static_cast<std::size_t>(width) * 4);
    }
}

}  // namespace calorix
