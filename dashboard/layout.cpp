#include "dashboard/layout.h"

#include <algorithm>
#include <cmath>

namespace {
// The content area of the main panel that the cells divide.
constexpr int kContentLeft = 358;
constexpr int kContentWidth = 784;
constexpr int kContentHeight = 382;
constexpr int kMinGraphHeight = 18;
}  // namespace

CellLayout cell_layout(LayoutMode layout, int shown) {
    int n = std::max(shown, 1);
    CellLayout cells;
    if (layout == LayoutMode::Grid) {
        cells.cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        cells.column_width = kContentWidth / cells.cols;
        cells.rows = (n + cells.cols - 1) / cells.cols;
    } else {
        cells.cols = 1;
        cells.column_width = kContentWidth;
        cells.rows = n;
    }
    cells.row_height = kContentHeight / cells.rows;
    return cells;
}

PanelCell panel_cell(const CellLayout& layout, int position) {
    PanelCell cell;
    cell.column = position % layout.cols;
    cell.row = position / layout.cols;
    cell.cell_left = kContentLeft + cell.column * layout.column_width;
    cell.cell_offset = cell.row * layout.row_height;
    cell.cell_right = cell.cell_left + layout.column_width;
    cell.vertical_separator = cell.column > 0;
    cell.horizontal_separator = cell.row > 0;
    cell.combo = {cell.cell_right - 158, cell.cell_offset + 258, 150, 26};
    cell.graph = {cell.cell_left + 40, cell.cell_offset + 306, layout.column_width - 58,
                  std::max(layout.row_height - 64, kMinGraphHeight)};
    return cell;
}

int card_left(int k) { return 340 + 210 * k; }
