// The frame's geometry computed from the screen layout: grid cells, graph rectangles, drop-down
// boxes, cards, the overlay's legend and limit label. Pure computations in window pixels, so the
// layouts are checked without an X server.
#pragma once

#include "dashboard/view_modes.h"
#include "dashboard/window_geometry.h"

#include <cstddef>

namespace calorix {

inline constexpr int kCardCount = 4;                  // cards for the first four shown sensors
inline constexpr std::size_t kCardNameBytes = 24;     // a card's name is cut to this many bytes
inline constexpr std::size_t kLegendNameBytes = 20;   // an overlay legend name, likewise

struct CellLayout {
    int cols = 1;
    int rows = 1;
    int column_width = 0;
    int row_height = 0;
};

// Columns, rows and cell size for `shown` panels (at least 1) in Stacked or Grid; any layout
// other than Grid is laid out stacked.
CellLayout cell_layout(LayoutMode layout, int shown);

struct PanelCell {
    int column = 0;
    int row = 0;
    int cell_left = 0;          // cx
    int cell_offset = 0;        // ry
    int cell_right = 0;         // R
    bool vertical_separator = false;    // from (cx, ry + 260) to (cx, ry + h + 248)
    bool horizontal_separator = false;  // from (cx + 6, ry + 254) to (R - 6, ry + 254)
    Point vertical_from;
    Point vertical_to;
    Point horizontal_from;
    Point horizontal_to;
    Rect combo;                 // the graph-style drop-down, 150 x 26
    Rect graph;                 // the plot area
};

// The cell of position p among the shown panels.
PanelCell panel_cell(const CellLayout& layout, int position);

// Card k (0..3): left edge 340 + 210 k.
int card_left(int k);

struct CardGeometry {
    PanelRect panel;
    Rect swatch;        // the sensor's colour, 14 x 14
    Point category;     // baselines of the three texts
    Point name;
    Point value;
};
CardGeometry card_geometry(int k);

struct LegendEntry {
    Rect swatch;        // 12 x 12
    Point text;         // baseline of "name value"
};
// The overlay legend entry of position p in the shown list, four to a row.
LegendEntry overlay_legend_entry(int position);

// Where the overlay's "%.0f C limit" label goes: right-aligned to 1132, six pixels above the
// dashed threshold line of kOverlayGraph. `label_width` in pixels.
Point overlay_limit_label(double threshold, int label_width);

}  // namespace calorix
