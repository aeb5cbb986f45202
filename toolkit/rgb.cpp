#include "toolkit/rgb.h"

#include <cmath>

namespace calorix {

namespace {
int mix_channel(int a, int b, double t) { return static_cast<int>(std::round(a + (b - a) * t)); }
}  // namespace

Rgb mix_colour(Rgb a, Rgb b, double t) {
    // std::round rounds halves away from zero, so 127.5 becomes 128.
    return {mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t)};
}

}  // namespace calorix
