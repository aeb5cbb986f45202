#include "dashboard/computed_geometry.h"

#include "dashboard/plot_coordinates.h"

#include <algorithm>
#include <cmath>

namespace calorix {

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
    const int cx = cell.cell_left;
    const int ry = cell.cell_offset;
    const int right = cell.cell_right;
    cell.vertical_separator = cell.column > 0;
    cell.horizontal_separator = cell.row > 0;
    cell.vertical_from = {cx, ry + kSeparatorTop};
    cell.vertical_to = {cx, ry + layout.row_height + kSeparatorBottom};
    cell.horizontal_from = {cx + kSeparatorInset, ry + kSeparatorRow};
    cell.horizontal_to = {right - kSeparatorInset, ry + kSeparatorRow};
    cell.combo = {right - kGraphComboRightInset, ry + kGraphComboTop, kGraphComboWidth, kGraphComboHeight};
    cell.graph = {cx + kGraphLeftInset, ry + kGraphTop, layout.column_width - kGraphWidthLoss,
                  std::max(layout.row_height - kGraphHeightLoss, kMinGraphHeight)};
    return cell;
}

int card_left(int k) { return kCardsLeft + kCardPitch * k; }

CardGeometry card_geometry(int k) {
    const int x = card_left(k);
    CardGeometry card;
    card.panel = {x, kCardTop, x + kCardWidth, kCardTop + kCardHeight};
    card.swatch = {x + kCardSwatchInset, kCardSwatchTop, kCardSwatchSize, kCardSwatchSize};
    card.category = {x + kCardCategoryInset, kCardCategoryBaseline};
    card.name = {x + kCardTextInset, kCardNameBaseline};
    card.value = {x + kCardTextInset, kCardValueBaseline};
    return card;
}

LegendEntry overlay_legend_entry(int position) {
    const int column = position % kLegendPerRow;
    const int row = position / kLegendPerRow;
    const int x = kLegendLeft + kLegendColumnPitch * column;
    const int y = kLegendTop + kLegendRowPitch * row;
    return LegendEntry{{x, y, kLegendSwatch, kLegendSwatch}, {x + kLegendTextIndent, y + kLegendTextDrop}};
}

Point overlay_limit_label(double threshold, int label_width) {
    // The line's row taken from a bottom six pixels higher, so a far-off threshold saturates
    // in one step.
    const int bottom = kOverlayGraph.y + kOverlayGraph.height;
    return Point{kLimitLabelRight - label_width,
                 threshold_y(threshold, bottom - kLimitLabelLift, kOverlayGraph.height, kScaleMax)};
}

}  // namespace calorix
