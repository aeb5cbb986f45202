// How a TrueColor visual lays colour channels out in a pixel value, and the rounded surfaces'
// blend done in that layout: read-back pixels are split into channels by the visual's masks and
// results packed back the same way, so a 10-bit-per-channel screen gets the same colours as an
// 8-bit one, to the precision of its channels. Pure: no X requests.
#pragma once

#include <cstdint>

namespace calorix {

struct PixelFormat {
    bool usable = false;   // every mask one run of 8 to 16 bits, the three apart
    bool rgb888 = false;   // masks 0xff0000, 0xff00, 0xff: the pixel is 0xRRGGBB itself
    std::uint32_t mask[3] = {0, 0, 0};   // red, green, blue
    int shift[3] = {0, 0, 0};
    int bits[3] = {0, 0, 0};
};

// The layout given by a visual's red, green and blue masks; not usable when a mask is empty,
// not one run of bits, narrower than 8 or wider than 16 bits, beyond 32 bits, or overlaps another.
PixelFormat pixel_format_from_masks(unsigned long red, unsigned long green, unsigned long blue);

// An 8-bit channel value widened to `bits` (8 to 16) by repeating its high bits, so 0 stays 0
// and 255 becomes the channel's full value.
inline std::uint32_t widen_channel(std::uint32_t value8, int bits) {
    if (bits == 8) return value8;
    return (value8 << (bits - 8)) | (value8 >> (16 - bits));
}

// 0xRRGGBB (8 bits a channel; anything above is ignored) as a pixel value of the format.
inline std::uint32_t pixel_from_rgb(const PixelFormat& f, std::uint32_t rgb) {
    if (f.rgb888) return rgb & 0xFFFFFFu;
    std::uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = widen_channel((rgb >> (16 - 8 * c)) & 0xFFu, f.bits[c]);
        pixel |= (v << f.shift[c]) & f.mask[c];
    }
    return pixel;
}

// One sprite pixel (alpha << 24 | 0xRRGGBB, not premultiplied) over the pixel value `destination`
// of the format: the sprite's colour at alpha 255, the destination's at 0, else per channel
// (s * a + d * (255 - a)) / 255 with integer division, each channel at the format's precision.
inline std::uint32_t blend_in_format(const PixelFormat& f, std::uint32_t sprite_pixel, std::uint32_t destination) {
    const std::uint32_t a = sprite_pixel >> 24;
    if (a == 255) return pixel_from_rgb(f, sprite_pixel);
    const std::uint32_t all = f.mask[0] | f.mask[1] | f.mask[2];
    if (a == 0) return destination & all;
    const std::uint32_t na = 255 - a;
    std::uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t s = widen_channel((sprite_pixel >> (16 - 8 * c)) & 0xFFu, f.bits[c]);
        const std::uint32_t d = (destination & f.mask[c]) >> f.shift[c];
        pixel |= (((s * a + d * na) / 255) << f.shift[c]) & f.mask[c];
    }
    return pixel;
}

}  // namespace calorix
