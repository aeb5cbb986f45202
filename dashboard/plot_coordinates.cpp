/*
 * Places the threshold line, values the grid lines and divides the plot's width among bars.
 */
#include "dashboard/plot_coordinates.h"

#include <algorithm>
#include <cmath>

namespace calorix {

namespace {
constexpr int kMinSlot = 2;
constexpr int kSlotGap = 2;
}  // namespace

int threshold_height(double threshold, int height, double scale_max) {
    return truncate_to_int(threshold * height / scale_max);
}

int threshold_y(double threshold, int bottom, int height, double scale_max) {
    const double above = threshold * height / scale_max;
    // Without this, truncate_to_int would turn the NaN difference into row 0 instead of the plot's
    // bottom.
    if (std::isnan(above)) return bottom;
    // Whole numbers well inside 2^53, so the difference is exact before it saturates.
    return truncate_to_int(static_cast<double>(bottom) - std::trunc(above));
}

double grid_value(int line, double scale_max) { return line * scale_max * 0.5; }

// Width 738 with 100 samples gives 7 - 2 = 5; with 300 it gives 0, raised to 2.
int bar_slot(int width, int samples) { return std::max(width / std::max(samples, 1) - kSlotGap, kMinSlot); }

int bar_width(int slot, int listed) {
    if (listed <= 1) return slot;
    return std::max(slot / listed, 1);
}

}  // namespace calorix
