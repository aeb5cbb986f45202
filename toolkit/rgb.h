// A colour as three channels, and mixing two of them. Free of X so pure code can use it.
#pragma once

namespace calorix {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

// Each channel round(a + (b - a) * t), halves away from zero.
Rgb mix_colour(Rgb a, Rgb b, double t);

}  // namespace calorix
