#include "dashboard/layout.h"

#include "dashboard/graph_geometry.h"

#include <algorithm>
#include <cmath>

namespace {
// The content area of the main panel that the cells divide.
constexpr int kContentLeft = 358;
constexpr int kContentWidth = 784;
constexpr int kContentHeight = 382;
constexpr int kMinGraphHeight = 18;

// Offsets inside a cell, from its left/right edge and from the row's offset ry.
constexpr int kSeparatorTop = 260;         // vertical separator: ry + 260 ..
constexpr int kSeparatorBottom = 248;      // .. ry + h + 248
constexpr int kSeparatorRow = 254;         // horizontal separator at ry + 254
constexpr int kSeparatorInset = 6;         // horizontal separator leaves 6 px at both ends
constexpr int kComboRightInset = 158;      // drop-down from R - 158 ..
constexpr int kComboTop = 258;             // .. at ry + 258
constexpr int kComboWidth = 150;
constexpr int kComboHeight = 26;
constexpr int kGraphLeftInset = 40;        // room for the axis labels
constexpr int kGraphTop = 306;             // leaves 40 px for the legend under the drop-down
constexpr int kGraphWidthLoss = 58;
constexpr int kGraphHeightLoss = 64;

constexpr int kCardsLeft = 340;
constexpr int kCardPitch = 210;
constexpr int kCardTop = 92;
constexpr int kCardWidth = 196;
constexpr int kCardHeight = 104;

constexpr int kLegendLeft = 358;
constexpr int kLegendTop = 608;
constexpr int kLegendColumnPitch = 200;
constexpr int kLegendRowPitch = 20;
constexpr int kLegendSwatch = 12;
constexpr int kLegendTextIndent = 18;      // text starts 18 px right of the swatch
constexpr int kLegendTextDrop = 10;        // baseline 10 px below the swatch's top

constexpr int kLimitLabelRight = 1132;     // 4 px inside the overlay plot's right edge
constexpr int kLimitLabelLift = 6;         // baseline 6 px above the threshold line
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
    const int cx = cell.cell_left;
    const int ry = cell.cell_offset;
    const int right = cell.cell_right;
    cell.vertical_separator = cell.column > 0;
    cell.horizontal_separator = cell.row > 0;
    cell.vertical_from = {cx, ry + kSeparatorTop};
    cell.vertical_to = {cx, ry + layout.row_height + kSeparatorBottom};
    cell.horizontal_from = {cx + kSeparatorInset, ry + kSeparatorRow};
    cell.horizontal_to = {right - kSeparatorInset, ry + kSeparatorRow};
    cell.combo = {right - kComboRightInset, ry + kComboTop, kComboWidth, kComboHeight};
    cell.graph = {cx + kGraphLeftInset, ry + kGraphTop, layout.column_width - kGraphWidthLoss,
                  std::max(layout.row_height - kGraphHeightLoss, kMinGraphHeight)};
    return cell;
}

int card_left(int k) { return kCardsLeft + kCardPitch * k; }

CardGeometry card_geometry(int k) {
    const int x = card_left(k);
    CardGeometry card;
    card.panel = {x, kCardTop, x + kCardWidth, kCardTop + kCardHeight};
    card.swatch = {x + 16, 108, 14, 14};
    card.category = {x + 38, 120};
    card.name = {x + 16, 144};
    card.value = {x + 16, 176};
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
