/*
 * Checks a visual's three masks one at a time, then against each other, and marks the layout
 * usable only at the end. Every refusal returns a fresh PixelFormat, so no half-filled one gets
 * out.
 */
#include "toolkit/paint/pixel_format.h"

#include <bit>

namespace calorix {

namespace {

constexpr int kMinChannelBits = 8;
constexpr int kMaxChannelBits = 16;

}  // namespace

PixelFormat pixel_format_from_masks(unsigned long red, unsigned long green, unsigned long blue) {
    PixelFormat f;
    const unsigned long masks[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        const unsigned long m = masks[c];
        // Zero has to go before the shift below: countr_zero would give the type's full width, and
        // shifting by that is undefined.
        if (m == 0 || m > 0xFFFFFFFFul) return PixelFormat{};
        const int shift = std::countr_zero(m);
        const unsigned long run = m >> shift;
        // One run of ones: adding one carries through it and leaves a single bit.
        if ((run & (run + 1)) != 0) return PixelFormat{};
        // 0x3FF00000 shifts down by 20 to 0x3FF: ten bits.
        const int bits = std::popcount(run);
        if (bits < kMinChannelBits || bits > kMaxChannelBits) return PixelFormat{};
        f.mask[c] = static_cast<std::uint32_t>(m);
        f.shift[c] = shift;
        f.bits[c] = bits;
    }
    if ((f.mask[0] & f.mask[1]) != 0 || (f.mask[0] & f.mask[2]) != 0 || (f.mask[1] & f.mask[2]) != 0) {
        return PixelFormat{};
    }
    f.usable = true;
    f.rgb888 = red == 0xFF0000ul && green == 0xFF00ul && blue == 0xFFul;
    return f;
}

}  // namespace calorix
