// The frame's fixed geometry as numbers: cards, grid cells, graph rectangles, drop-down boxes.
// Pure computations, so the layouts are checked without an X server.
#pragma once

#include "dashboard/modes.h"

#include <vector>

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct CellLayout {
    int cols = 1;
    int rows = 1;
    int column_width = 0;
    int row_height = 0;
};

// Columns, rows and cell size for `shown` panels (at least 1) in Stacked or Grid.
CellLayout cell_layout(LayoutMode layout, int shown);

struct PanelCell {
    int column = 0;
    int row = 0;
    int cell_left = 0;          // cx
    int cell_offset = 0;        // ry
    int cell_right = 0;         // R
    bool vertical_separator = false;    // from (cx, ry + 260) to (cx, ry + h + 248)
    bool horizontal_separator = false;  // from (cx + 6, ry + 254) to (R - 6, ry + 254)
    Rect combo;                 // the graph-style drop-down, 150 x 26
    Rect graph;                 // the plot area
};

// The cell of position p among `shown` panels.
PanelCell panel_cell(const CellLayout& layout, int position);

// Card k (0..3): left edge 340 + 210 k.
int card_left(int k);
