#include "dashboard/computed_geometry.h"

#include "dashboard/plot_coordinates.h"
#include "toolkit/paint/text_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace calorix {

namespace {

struct GridShape {
    int cols;
    int rows;
};

// Grid takes the rounded-up square root as columns, then as many rows as needed: 5 panels give 3
// columns and (5 + 2) / 3 = 2 rows. In Grid, n must be at least 1, because 0 columns would divide
// by zero.
GridShape grid_shape(LayoutMode layout, int n) {
    if (layout != LayoutMode::Grid) return {1, n};
    const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    return {cols, (n + cols - 1) / cols};
}

// The most panels, up to `shown`, whose rows are at least kMinRowHeight high (as tight rows).
int fitting_panels(LayoutMode layout, int shown) {
    int n = shown;
    while (n > 1 && kTightContentHeight / grid_shape(layout, n).rows < kMinRowHeight) --n;
    return n;
}

// The room a legend has on the drop-down's line, from the plot's left, in a cell `width` wide.
int room_beside_combo(int width) {
    return width - kGraphLeftInset - kLegendTextIndent - kGraphComboRightInset - kLegendGap;
}

// room_end is an x coordinate, not a width; the room stored is what remains between the text's
// start and it.
LegendPlace legend_line_at(int x, int top, int room_end) {
    const Point text{x + kLegendTextIndent, top + kLineBaseline};
    return LegendPlace{{x, top + kLineSwatchTop, kLegendSwatch, kLegendSwatch}, text, room_end - text.x};
}

}  // namespace

CellLayout cell_layout(LayoutMode layout, int shown) {
    CellLayout cells;
    cells.drawn = fitting_panels(layout, std::max(shown, 0));
    cells.hidden = std::max(shown, 0) - cells.drawn;
    const GridShape shape = grid_shape(layout, std::max(cells.drawn, 1));
    cells.cols = shape.cols;
    cells.rows = shape.rows;
    cells.column_width = kContentWidth / cells.cols;
    cells.row_height = kContentHeight / cells.rows;
    if (cells.row_height < kShortRowHeight) {
        cells.form = CellForm::Tight;
        cells.row_height = kTightContentHeight / cells.rows;
    } else if (cells.row_height < kFullRowHeight) {
        cells.form = CellForm::Short;
    } else if (room_beside_combo(cells.column_width) < kMinLegendRoom) {
        cells.form = CellForm::TwoLines;
    } else {
        cells.form = CellForm::Beside;
    }
    return cells;
}

LegendPlace legend_above_plot(int x, int y, int width) {
    const Point text{x + kLegendTextIndent, y - kPanelLegendBaselineLift};
    return LegendPlace{{x, y - kPanelLegendLift, kLegendSwatch, kLegendSwatch}, text, x + width - text.x};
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
    const int top = kContentTop + ry;
    cell.place = {cx, top, layout.column_width, layout.row_height};
    cell.vertical_separator = cell.column > 0;
    cell.horizontal_separator = cell.row > 0;
    cell.vertical_from = {cx, top + kSeparatorInset};
    cell.vertical_to = {cx, top + layout.row_height - kSeparatorInset};
    cell.horizontal_from = {cx + kSeparatorInset, top};
    cell.horizontal_to = {right - kSeparatorInset, top};
    const int plot_left = cx + kGraphLeftInset;
    const int plot_width = layout.column_width - kGraphWidthLoss;

    // The narrow button beside the plot's first rows from `plot_top`, and the plot from
    // `plot_left` ending before it.
    auto narrow_button = [&](int plot_left_edge, int plot_top, int plot_height) {
        cell.combo = {right - kSeparatorInset - kNarrowComboWidth, plot_top, kNarrowComboWidth, kShortComboHeight};
        cell.list_width = kMinGraphComboWidth;
        cell.graph = {plot_left_edge, plot_top, cell.combo.x - kLegendGap - plot_left_edge, plot_height};
    };
    switch (layout.form) {
        case CellForm::Beside:
            cell.combo = {right - kGraphComboRightInset, top + kGraphComboTop, kGraphComboWidth, kGraphComboHeight};
            cell.graph = {plot_left, top + kGraphTop, plot_width, layout.row_height - kGraphHeightLoss};
            cell.legend = legend_above_plot(cell.graph.x, cell.graph.y, cell.graph.width);
            cell.legend.room = cell.combo.x - kLegendGap - cell.legend.text.x;
            break;
        case CellForm::TwoLines: {
            // The plot as in a Beside cell; the legend takes the drop-down's line, and the drop-down a
            // shorter line of its own under it, shrunk to the cell.
            const int width = std::min(kGraphComboWidth, layout.column_width - 2 * kGraphComboInset);
            cell.combo_shown = width >= kMinGraphComboWidth;
            cell.combo = {right - kGraphComboInset - width, top + kShortComboLineTop, width, kShortComboHeight};
            cell.graph = {plot_left, top + kGraphTop, plot_width, layout.row_height - kGraphHeightLoss};
            cell.legend = legend_line_at(cx + kSeparatorInset, top, right - kSeparatorInset);
            break;
        }
        case CellForm::Short: {
            const int graph_height = layout.row_height - kShortGraphTop - kGraphBottomMargin;
            if (room_beside_combo(layout.column_width) >= kMinLegendRoom) {
                // The drop-down on the legend's line, the legend from the plot's left, the plot ending
                // before the drop-down, whose box reaches the plot's top row.
                cell.combo = {right - kGraphComboRightInset, top + kLineSwatchTop, kGraphComboWidth, kShortComboHeight};
                const int room_end = cell.combo.x - kLegendGap;
                cell.legend = legend_line_at(plot_left, top, room_end);
                cell.graph = {plot_left, top + kShortGraphTop, room_end - plot_left, graph_height};
            } else {
                // No swatch: the cell's whole width for the name and the reading.
                const int text_x = cx + kSeparatorInset;
                cell.legend = LegendPlace{{text_x, top, 0, 0}, {text_x, top + kLineBaseline}, right - kSeparatorInset - text_x};
                narrow_button(plot_left, top + kShortGraphTop, graph_height);
            }
            break;
        }
        case CellForm::Tight: {
            const int text_x = cx + kSeparatorInset;
            cell.legend = LegendPlace{{text_x, top, 0, 0}, {text_x, top + kTightBaseline}, right - kSeparatorInset - text_x};
            // The plot's bottom line on the row's last pixel, the labels inside the plot's rows.
            narrow_button(cx + kTightLabelColumn, top + kTightGraphTop, layout.row_height - kTightGraphTop - 2);
            cell.label_top = cell.graph.y;
            cell.label_bottom = cell.graph.y + cell.graph.height + 1;
            break;
        }
    }
    return cell;
}

std::string_view fit_legend_line(std::string_view prefix, std::string_view name, const NameParts& parts,
                                 std::string_view gap, std::string_view value, int room, const TextWidth& width,
                                 char* buffer, std::size_t size) {
    std::size_t length = 0;
    auto put = [&](std::string_view part) {
        const std::size_t n = std::min(part.size(), size - length);
        if (n > 0) std::memcpy(buffer + length, part.data(), n);   // an empty part may have no data
        length += n;
    };
    if (size == 0) return {};
    const int tail = width(gap) + width(value);
    if (width(prefix) + width(name) + tail <= room) {
        put(prefix);
        put(name);
        put(gap);
        put(value);
        return {buffer, length};
    }
    if (width(name) + tail <= room) {
        put(name);
        put(gap);
        put(value);
        return {buffer, length};
    }
    // The name's distinguishing part with the reading, the gap down to one blank where needed.
    for (const std::string_view between : {gap, std::string_view(" ")}) {
        const std::string fitted =
            fit_name(name, parts, room - width(between) - width(value), width, NameKeep::Distinct);
        if (fitted.empty()) continue;
        put(fitted);
        put(between);
        put(value);
        return {buffer, length};
    }
    // No room for both: the name before the reading (a reading is of no use without knowing whose
    // it is, and the plot still shows its level); the reading where no part of the name fits.
    const std::string alone = fit_name(name, parts, room, width, NameKeep::Distinct);
    if (!alone.empty()) {
        put(alone);
    } else if (width(value) <= room) {
        put(value);
    } else {
        put(fit_name(name, parts, room, width));
    }
    return {buffer, length};
}

int card_left(int k) { return kCardsLeft + kCardPitch * k; }

CardGeometry card_geometry(int k) {
    const int x = card_left(k);
    CardGeometry card;
    card.panel = {x, kCardTop, x + kCardWidth, kCardTop + kCardHeight};
    card.swatch = {x + kCardSwatchInset, kCardTop + kCardSwatchTop, kCardSwatchSize, kCardSwatchSize};
    card.category = {x + kCardCategoryInset, kCardTop + kCardCategoryBaseline};
    card.name = {x + kCardTextInset, kCardTop + kCardNameBaseline};
    card.name_room = kCardWidth - 2 * kCardTextInset;
    card.value = {x + kCardTextInset, kCardTop + kCardValueBaseline};
    return card;
}

OverlayLayout overlay_layout(int shown) {
    OverlayLayout overlay;
    overlay.entries = std::clamp(shown, 0, kMaxLegendRows * kLegendPerRow);
    overlay.hidden = std::max(shown, 0) - overlay.entries;
    const int rows = (overlay.entries + kLegendPerRow - 1) / kLegendPerRow;
    // Each row beyond kLegendRows raises the legend by one row pitch and takes the same height off
    // the graph, so the legend's lower end stays put.
    const int lift = std::max(rows - kLegendRows, 0) * kLegendRowPitch;
    overlay.graph = {kOverlayGraph.x, kOverlayGraph.y, kOverlayGraph.width, kOverlayGraph.height - lift};
    overlay.legend_top = kLegendTop - lift;
    return overlay;
}

LegendPlace overlay_legend_entry(const OverlayLayout& overlay, int position) {
    const int column = position % kLegendPerRow;
    const int row = position / kLegendPerRow;
    const int x = kLegendLeft + kLegendColumnPitch * column;
    const int y = overlay.legend_top + kLegendRowPitch * row;
    // The room stops kLegendEntryGap before the next column's swatch.
    return LegendPlace{{x, y, kLegendSwatch, kLegendSwatch},
                       {x + kLegendTextIndent, y + kLegendTextDrop},
                       kLegendColumnPitch - kLegendTextIndent - kLegendEntryGap};
}

Point overlay_limit_label(const OverlayLayout& overlay, double threshold, int label_width) {
    // The line's row taken from a bottom six pixels higher, so a far-off threshold saturates
    // in one step.
    const int bottom = overlay.graph.y + overlay.graph.height;
    // Subtracting the label's width keeps its right edge at kLimitLabelRight whatever the text.
    return Point{kLimitLabelRight - label_width,
                 threshold_y(threshold, bottom - kLimitLabelLift, overlay.graph.height, kScaleMax)};
}

// Right-aligned like the limit label, level with the main title.
Point hidden_note_at(int note_width) { return Point{kHiddenNoteRight - note_width, kMainTitleAt.y}; }

}  // namespace calorix
