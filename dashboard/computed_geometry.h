// The frame's geometry computed from the screen layout: grid cells, graph rectangles, drop-down
// boxes, legend lines fitted to their room, cards, the overlay's plot, legend and limit label, the
// note about sensors left out. Pure computations in window pixels (text widths come from the
// caller), so the layouts are checked without an X server.
#pragma once

#include "dashboard/view_modes.h"
#include "dashboard/window_geometry.h"
#include "toolkit/paint/text_fit.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace calorix {

inline constexpr int kCardCount = 4;                  // cards for the first four shown sensors

// How a stacked or grid cell arranges its legend line, its graph-style drop-down and its plot.
enum class CellForm {
    Beside,     // legend and drop-down share the cell's first line, the plot under them
    TwoLines,   // the legend's line, the drop-down's line under it, then the plot (narrow cells)
    Short,      // one line for the legend and the drop-down (or the narrow button) beside it, the
                // plot right under it, ending before the drop-down (rows shorter than
                // kFullRowHeight)
    Tight,      // a line of kTightGraphTop for the legend and the narrow button, the plot from
                // right under it to the row's end, its labels inside it (rows shorter than
                // kShortRowHeight)
};

struct CellLayout {
    int cols = 1;
    int rows = 1;
    int column_width = 0;
    int row_height = 0;
    int drawn = 0;      // panels drawn: the first `drawn` of the shown list
    int hidden = 0;     // shown sensors beyond them, which get no panel
    CellForm form = CellForm::Beside;
};

// Columns, rows and cell size for `shown` panels (at least 1) in Stacked or Grid; any layout
// other than Grid is laid out stacked. As many panels are drawn as leave rows of at least
// kMinRowHeight: 8 stacked, 72 in the grid; the rest are counted in `hidden`. Every drawn plot is
// at least kMinGraphHeight high.
CellLayout cell_layout(LayoutMode layout, int shown);

// Where a legend line goes: its colour swatch, the left end of its text's baseline, and the pixels
// its text may take from there.
struct LegendPlace {
    Rect swatch;        // empty: no swatch
    Point text;
    int room = 0;
};

// The legend above a plot at (x, y), `width` wide: the swatch 40 px above the plot, the text's
// baseline 29 px above, its room up to the plot's right edge.
LegendPlace legend_above_plot(int x, int y, int width);

// What a panel's texts need beyond its plot: where its legend goes, the rows its scale labels may
// take (label_top .. label_bottom, bottom exclusive; both 0: no limit) and what tells its sensor's
// name apart from the other shown names.
struct PanelTexts {
    LegendPlace legend;
    int label_top = 0;
    int label_bottom = 0;
    NameParts name;
};

struct PanelCell {
    int column = 0;
    int row = 0;
    int cell_left = 0;          // cx
    int cell_offset = 0;        // the rows above it: its top row is kContentTop + cell_offset
    int cell_right = 0;         // R
    Rect place;                 // the cell: cx .. R, from its top row, one row high
    bool vertical_separator = false;    // along cx, 6 px short of the cell's top and bottom rows
    bool horizontal_separator = false;  // along the top row, 6 px short of cx and R
    Point vertical_from;
    Point vertical_to;
    Point horizontal_from;
    Point horizontal_to;
    bool combo_shown = true;    // false: the cell is too narrow for the drop-down, which gives way
    Rect combo;                 // the graph-style drop-down, 150 x 26 in a Beside cell
    int list_width = 0;         // its open list's width when wider than the box (the narrow button)
    Rect graph;                 // the plot area
    LegendPlace legend;
    int label_top = 0;          // the rows the plot's scale labels may take, bottom exclusive
    int label_bottom = 0;
};

// The cell of position p among the drawn panels.
PanelCell panel_cell(const CellLayout& layout, int position);

// The function that gives a text's width in pixels, in the font it is drawn with.
using TextWidth = TextWidthFn;

// The legend line `prefix name gap value` as it fits in `room` pixels, written into `buffer` (cut
// to its size), the first that fits of: whole; without the prefix (the category gives way before
// the name); the name fitted by fit_name keeping what tells it apart, with the gap, then with one
// blank; then, with no room for name and value, the name alone as it tells the sensor apart; the
// value alone; the name cut as far as needed; nothing.
std::string_view fit_legend_line(std::string_view prefix, std::string_view name, const NameParts& parts,
                                 std::string_view gap, std::string_view value, int room, const TextWidth& width,
                                 char* buffer, std::size_t size);

// Card k (0..3): left edge 340 + 210 k.
int card_left(int k);

struct CardGeometry {
    PanelRect panel;
    Rect swatch;        // the sensor's colour, 14 x 14
    Point category;     // baselines of the three texts
    Point name;
    int name_room = 0;  // the name's pixels, up to the card's right inset
    Point value;
};
CardGeometry card_geometry(int k);

// The overlay: its plot, its legend under the plot four to a row, and how many shown sensors
// have no legend entry. Up to 8 shown the plot and legend keep their full size (plot 738 x 330 at
// (398, 264), legend from 608); each legend row beyond two takes 20 px from the plot's bottom, up
// to four rows (16 entries).
struct OverlayLayout {
    Rect graph;
    int legend_top = kLegendTop;
    int entries = 0;
    int hidden = 0;
};
OverlayLayout overlay_layout(int shown);

// The overlay legend entry of position p, four to a row; its text ends 6 px before the next
// column's swatch.
LegendPlace overlay_legend_entry(const OverlayLayout& overlay, int position);

// Where the overlay's "%.0f C limit" label goes: right-aligned to 1132, six pixels above the
// dashed threshold line of the overlay's plot. `label_width` in pixels.
Point overlay_limit_label(const OverlayLayout& overlay, double threshold, int label_width);

// The left end of the baseline of the note about sensors without a panel or legend entry: in the
// main panel's title row, right-aligned to the content area. `note_width` in pixels.
Point hidden_note_at(int note_width);

}  // namespace calorix
