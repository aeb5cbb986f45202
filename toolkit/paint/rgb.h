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

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21 (black on
// white): (lighter + 0.05) / (darker + 0.05) of their relative luminances.
double contrast_ratio(Rgb a, Rgb b);
// The contrast at which text is read without effort (WCAG 2's floor for normal text).
inline constexpr double kReadableContrast = 4.5;
// A text colour for `fill`: whichever of `written` and `alternative` contrasts more with it, or,
// when even that one reads below kReadableContrast, black or white, whichever contrasts more
// (one of the two always reaches 4.58:1).
Rgb readable_text_colour(Rgb fill, Rgb written, Rgb alternative);

}  // namespace calorix
