/*
 * Mixes colours channel by channel and chooses text colours by contrast, which compares the light
 * two colours give off rather than their raw channel values.
 */
#include "toolkit/paint/rgb.h"

#include <algorithm>
#include <cmath>

namespace calorix {

namespace {
// `t` is not clamped: 0 gives `a`, 1 gives `b`, and a value outside that range can leave 0..255.
int mix_channel(int a, int b, double t) { return static_cast<int>(std::round(a + (b - a) * t)); }

// A channel's share of light: the sRGB curve undone.
double linear_channel(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relative_luminance(Rgb colour) {
    return 0.2126 * linear_channel(colour.r) + 0.7152 * linear_channel(colour.g) + 0.0722 * linear_channel(colour.b);
}
}  // namespace

Rgb mix_colour(Rgb a, Rgb b, double t) {
    // std::round rounds halves away from zero, so 127.5 becomes 128.
    return {mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t)};
}

double contrast_ratio(Rgb a, Rgb b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // Taking max and min makes the order of the arguments irrelevant, and the 0.05 keeps the
    // divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readable_text_colour(Rgb fill, Rgb written, Rgb alternative) {
    // A tie goes to `written`.
    const Rgb better = contrast_ratio(written, fill) >= contrast_ratio(alternative, fill) ? written : alternative;
    if (contrast_ratio(better, fill) >= kReadableContrast) return better;
    return contrast_ratio(kBlack, fill) >= contrast_ratio(kWhite, fill) ? kBlack : kWhite;
}

}  // namespace calorix
