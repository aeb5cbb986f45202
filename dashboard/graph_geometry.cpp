/*
 * Turns readings and sample numbers into pixel heights, x positions and bar widths; no state is
 * kept, and every double becomes a pixel count through truncate_to_int.
 */
#include "dashboard/graph_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kMinSlot = 2;
constexpr int kSlotGap = 2;
constexpr int kNarrowPanel = 252;          // panels up to this wide keep 8 bytes of a name
constexpr int kNarrowNameBytes = 8;
constexpr int kLegendReserve = 190;        // category, value and swatch take this much
constexpr int kLegendCharWidth = 7;
}  // namespace

int truncate_to_int(double value) {
    // NaN would pass both range tests below, and casting it to int is undefined.
    if (std::isnan(value)) return 0;
    constexpr double kLow = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<int>::max());
    if (value <= kLow) return std::numeric_limits<int>::min();
    if (value >= kHigh) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

double clamp_reading(double value, double scale_max) {
    if (!(value > 0.0)) return 0.0;   // also NaN
    return value > scale_max ? scale_max : value;
}

int value_height(double value, int height, double scale_max) {
    return truncate_to_int(clamp_reading(value, scale_max) * height / scale_max);
}

// Unlike value_height this does not clamp: 120 on a scale of 100 gives 1.2 times the plot height.
int threshold_height(double threshold, int height, double scale_max) {
    return truncate_to_int(threshold * height / scale_max);
}

double grid_value(int line, double scale_max) { return line * scale_max * 0.5; }

int sample_x(int j, int samples, int x, int width) {
    if (samples <= 1) return x + width;
    // Dividing by samples - 1 puts the last sample on the right edge; one sample returned above,
    // avoiding 0 / 0.
    return x + truncate_to_int(static_cast<double>(j) / (samples - 1) * width);
}

// Width 700 with 100 samples gives 7 - 2 = 5.
int bar_slot(int width, int samples) { return std::max(width / std::max(samples, 1) - kSlotGap, kMinSlot); }

int bar_width(int slot, int listed) {
    if (listed <= 1) return slot;
    // Slot 2 shared by 4 sensors still gives 1 pixel each, overrunning the slot.
    return std::max(slot / listed, 1);
}

int legend_max_chars(int width) {
    if (width <= kNarrowPanel) return kNarrowNameBytes;
    return (width - kLegendReserve) / kLegendCharWidth;
}
