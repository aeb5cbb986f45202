// The graph panel's coordinate arithmetic: value to height, sample to x, bar slots.
// Pure integer results, so the plot's geometry is checked without an X server. The per-sample
// functions are inline: the graph calls them for every reading of every frame.
#pragma once

#include <cmath>
#include <limits>

namespace calorix {

// The top of the temperature scale the frame gives every graph, in degrees Celsius; fixed, it
// does not follow the readings.
inline constexpr double kScaleMax = 100.0;

// The integer part of `value` (toward zero), saturated to the int range; NaN gives 0, so no
// reading can turn into an undefined conversion.
inline int truncate_to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// A reading clamped to 0..scale_max; NaN counts as 0 (no height).
inline double clamp_reading(double value, double scale_max) {
    if (!(value > 0.0)) return 0.0;   // also NaN
    return value > scale_max ? scale_max : value;
}

// Height in pixels above the plot's bottom for a reading: trunc(c x height / scale_max) with c
// the clamped reading. Also the height of that reading's bar.
inline int value_height(double value, int height, double scale_max) {
    return truncate_to_int(clamp_reading(value, scale_max) * height / scale_max);
}

// Height above the bottom of the threshold line; not clamped to the plot.
int threshold_height(double threshold, int height, double scale_max);
// The threshold line's row, bottom - trunc(threshold x height / scale_max), saturated to the
// int range: a threshold far below the scale lies far below the plot, never wrapped round to
// above it. NaN counts as no height, like threshold_height.
int threshold_y(double threshold, int bottom, int height, double scale_max);

// The value of grid line i (0, 1, 2): i x scale_max / 2.
double grid_value(int line, double scale_max);

// x of sample j when the longest history holds `samples` (at least 1): the right edge for a
// single sample, else x + trunc(j / (samples - 1) x width).
inline int sample_x(int j, int samples, int x, int width) {
    if (samples <= 1) return x + width;
    return x + truncate_to_int(static_cast<double>(j) / (samples - 1) * width);
}

// Width reserved per sample position: width / samples - 2, at least 2.
int bar_slot(int width, int samples);

// The columns [left, right) one bar covers: `bar_width` wide from sample_x + shift - slot / 2,
// cut at the plot's left edge x and right edge x + width, so the bars of the first and last
// sample positions stay inside their plot instead of covering what lies beside it. right <= left
// when nothing of the bar is inside.
struct BarColumns {
    int left = 0;
    int right = 0;
};
inline BarColumns bar_columns(int sample_x, int shift, int slot, int bar_width, int x, int width) {
    const int left = sample_x + shift - slot / 2;
    return BarColumns{left < x ? x : left, left + bar_width > x + width ? x + width : left + bar_width};
}
// One sensor's bar width when `listed` sensors share a slot: the slot alone, else slot / listed
// but at least 1.
int bar_width(int slot, int listed);

}  // namespace calorix
