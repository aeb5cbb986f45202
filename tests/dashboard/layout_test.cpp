#include <gtest/gtest.h>

#include "dashboard/plot_coordinates.h"
#include "dashboard/computed_geometry.h"
#include "dashboard/view_modes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace calorix {

TEST(CellLayout, GridWithFiveSensors) {
    CellLayout cells = cell_layout(LayoutMode::Grid, 5);
    EXPECT_EQ(cells.cols, 3);
    EXPECT_EQ(cells.column_width, 261);
    EXPECT_EQ(cells.rows, 2);
    EXPECT_EQ(cells.row_height, 191);
    PanelCell last = panel_cell(cells, 4);
    EXPECT_EQ(last.graph.width, 203);
    EXPECT_EQ(last.graph.height, 127);
}

TEST(CellLayout, GridWithThreeSensorsLeavesTheFourthCellEmpty) {
    CellLayout cells = cell_layout(LayoutMode::Grid, 3);
    EXPECT_EQ(cells.cols, 2);
    EXPECT_EQ(cells.column_width, 392);
    EXPECT_EQ(cells.rows, 2);
    PanelCell third = panel_cell(cells, 2);
    EXPECT_EQ(third.column, 0);
    EXPECT_EQ(third.row, 1);
}

// The cells share the 784 x 382 content area; widths and heights are cut down to whole pixels.
TEST(CellLayout, GridTable) {
    struct Case {
        int shown, cols, rows, column_width, row_height;
    };
    const Case cases[] = {
        {0, 1, 1, 784, 382},   // nothing shown still lays out one cell
        {1, 1, 1, 784, 382},
        {2, 2, 1, 392, 382},
        {3, 2, 2, 392, 191},
        {4, 2, 2, 392, 191},
        {9, 3, 3, 261, 127},   // 784 / 3 = 261.3, 382 / 3 = 127.3
        {10, 4, 3, 196, 127},
    };
    for (const Case& c : cases) {
        CellLayout cells = cell_layout(LayoutMode::Grid, c.shown);
        EXPECT_EQ(cells.cols, c.cols) << c.shown << " shown";
        EXPECT_EQ(cells.rows, c.rows) << c.shown << " shown";
        EXPECT_EQ(cells.column_width, c.column_width) << c.shown << " shown";
        EXPECT_EQ(cells.row_height, c.row_height) << c.shown << " shown";
    }
}

TEST(CellLayout, StackedWithTwoSensors) {
    CellLayout cells = cell_layout(LayoutMode::Stacked, 2);
    EXPECT_EQ(cells.cols, 1);
    EXPECT_EQ(cells.rows, 2);
    EXPECT_EQ(cells.row_height, 191);
    EXPECT_EQ(panel_cell(cells, 0).graph, (Rect{398, 306, 726, 127}));
    EXPECT_EQ(panel_cell(cells, 1).graph, (Rect{398, 497, 726, 127}));
}

// Rows of at least 49 px hold a legend line and a plot of 32 px with its labels: eight stacked
// (tight rows share 392 px), the rest counted as not shown.
TEST(CellLayout, StackedWithVeryManySensorsDrawsTheEightThatFit) {
    CellLayout cells = cell_layout(LayoutMode::Stacked, 100);
    EXPECT_EQ(cells.drawn, 8);
    EXPECT_EQ(cells.hidden, 92);
    EXPECT_EQ(cells.rows, 8);
    EXPECT_EQ(cells.row_height, 49);
    EXPECT_EQ(cells.form, CellForm::Tight);
    // The last row: its cell from 254 + 7 x 49 = 597 to 646; the legend's line in its first 15
    // rows, the plot from 612 to its bottom line at 644, 32 high; the narrow button beside the
    // plot's first rows at the right, the plot ending 10 px before it.
    PanelCell last = panel_cell(cells, 7);
    EXPECT_EQ(last.place, (Rect{358, 597, 784, 49}));
    EXPECT_TRUE(last.combo_shown);
    EXPECT_EQ(last.combo, (Rect{1116, 612, 20, 20}));
    EXPECT_EQ(last.list_width, 104);
    EXPECT_EQ(last.legend.swatch.width, 0);   // no swatch: the plot's line under it has the colour
    EXPECT_EQ(last.legend.text, (Point{364, 609}));
    EXPECT_EQ(last.legend.room, 772);
    EXPECT_EQ(last.graph, (Rect{388, 612, 718, 32}));
    EXPECT_EQ(last.label_top, 612);
    EXPECT_EQ(last.label_bottom, 645);
    EXPECT_EQ(cell_layout(LayoutMode::Stacked, 1000).drawn, 8);
    EXPECT_EQ(cell_layout(LayoutMode::Stacked, 8).hidden, 0);
    EXPECT_EQ(cell_layout(LayoutMode::Stacked, 0).drawn, 0);
}

// Up to three stacked rows are laid out in full; four to six are short rows, seven and eight tight.
TEST(CellLayout, FormsByCount) {
    struct Case {
        LayoutMode layout;
        int shown, drawn;
        CellForm form;
    };
    const Case cases[] = {
        {LayoutMode::Stacked, 3, 3, CellForm::Beside},     // rows of 127
        {LayoutMode::Stacked, 4, 4, CellForm::Short},      // 95: a full row's plot would be 31 high
        {LayoutMode::Stacked, 5, 5, CellForm::Short},      // 76
        {LayoutMode::Stacked, 6, 6, CellForm::Short},      // 63
        {LayoutMode::Stacked, 7, 7, CellForm::Tight},      // 54 (tight rows: 392 / 7 = 56)
        {LayoutMode::Grid, 4, 4, CellForm::Beside},        // 392 x 191
        {LayoutMode::Grid, 5, 5, CellForm::TwoLines},      // 261 wide
        {LayoutMode::Grid, 12, 12, CellForm::TwoLines},    // 196 x 127
        {LayoutMode::Grid, 13, 13, CellForm::Short},       // 196 x 95
        {LayoutMode::Grid, 25, 25, CellForm::Short},       // 156 x 76
        {LayoutMode::Grid, 30, 30, CellForm::Short},       // 130 x 76
        {LayoutMode::Grid, 31, 31, CellForm::Short},       // 130 x 63
        {LayoutMode::Grid, 43, 43, CellForm::Tight},       // 112 x 54
        {LayoutMode::Grid, 64, 64, CellForm::Tight},       // 98 x 49
        {LayoutMode::Grid, 72, 72, CellForm::Tight},       // 9 x 8 cells of 87 x 49
        {LayoutMode::Grid, 73, 72, CellForm::Tight},       // 9 x 9 would leave rows of 43
        {LayoutMode::Grid, 1000, 72, CellForm::Tight},
    };
    for (const Case& c : cases) {
        const CellLayout cells = cell_layout(c.layout, c.shown);
        EXPECT_EQ(cells.drawn, c.drawn) << c.shown;
        EXPECT_EQ(cells.hidden, c.shown - c.drawn) << c.shown;
        EXPECT_EQ(cells.form, c.form) << c.shown;
    }
}

// Twelve in the grid: cells of 196 x 127. The legend takes the cell's first line from its left,
// the drop-down a 20 px line under it at the right, the plot stays where a full cell has it.
TEST(PanelCell, NarrowGridCellPutsTheDropDownUnderTheLegend) {
    const PanelCell cell = panel_cell(cell_layout(LayoutMode::Grid, 12), 5);   // column 1, row 1
    EXPECT_EQ(cell.place, (Rect{554, 381, 196, 127}));
    EXPECT_EQ(cell.legend.swatch, (Rect{560, 383, 12, 12}));
    EXPECT_EQ(cell.legend.text, (Point{578, 394}));
    EXPECT_EQ(cell.legend.room, 166);
    EXPECT_TRUE(cell.combo_shown);
    EXPECT_EQ(cell.combo, (Rect{592, 397, 150, 20}));
    EXPECT_EQ(cell.list_width, 0);
    EXPECT_EQ(cell.graph, (Rect{594, 433, 138, 63}));
}

// Rows too short for a second line, in cells too narrow for the drop-down beside the legend: the
// legend's text starts at the cell's left without a swatch, the plot right under it, and the graph
// style is a narrow button at the right of the plot's first rows, the plot ending 10 px before it.
TEST(PanelCell, ShortNarrowCellHasTheNarrowButtonBesideThePlot) {
    struct Case {
        int shown, position;
        Rect place, swatch;
        Point text;
        int room;
        Rect combo, graph;
    };
    const Case cases[] = {
        // 16: 4 x 4 of 196 x 95, column 1, row 1.
        {16, 5, {554, 349, 196, 95}, {560, 349, 0, 0}, {560, 362}, 184, {724, 371, 20, 20}, {594, 371, 120, 67}},
        // 41: 7 x 6 of 112 x 63.
        {41, 8, {470, 317, 112, 63}, {476, 317, 0, 0}, {476, 330}, 100, {556, 339, 20, 20}, {510, 339, 36, 35}},
    };
    for (const Case& c : cases) {
        const PanelCell cell = panel_cell(cell_layout(LayoutMode::Grid, c.shown), c.position);
        EXPECT_EQ(cell.place, c.place) << c.shown;
        EXPECT_TRUE(cell.combo_shown) << c.shown;
        EXPECT_EQ(cell.legend.swatch, c.swatch) << c.shown;
        EXPECT_EQ(cell.legend.text, c.text) << c.shown;
        EXPECT_EQ(cell.legend.room, c.room) << c.shown;
        EXPECT_EQ(cell.combo, c.combo) << c.shown;
        EXPECT_EQ(cell.list_width, 104) << c.shown;
        EXPECT_EQ(cell.graph, c.graph) << c.shown;
    }
}

// For every count up to 100, each drawn panel's parts lie inside its cell and apart from each
// other, with the start-up font's measures: text 11 px above its baseline and 2 below; the axis
// labels in a column 21 px wide ending 8 px left of the plot, from 7 px above its top to 5 below
// its bottom, or only the band of rows they are kept in; the line's round caps one pixel beyond the
// plot; the drop-down's box, and under the
// rounded looks its arrow's shadow, 27 px left of its right edge to 5 px right of it and 11 below.
TEST(PanelCell, EveryPartStaysInItsCellAndApart) {
    struct Area {
        int x1, y1, x2, y2;   // x1 <= x < x2, y1 <= y < y2
        bool inside(const Area& outer) const {
            return outer.x1 <= x1 && x2 <= outer.x2 && outer.y1 <= y1 && y2 <= outer.y2;
        }
        bool meets(const Area& other) const {
            return x1 < other.x2 && other.x1 < x2 && y1 < other.y2 && other.y1 < y2;
        }
    };
    const Area content{358, 254, 1142, 636};
    const Area tight_content{358, 254, 1142, 646};   // tight rows: 10 px more, still inside the main panel
    for (const LayoutMode layout : {LayoutMode::Stacked, LayoutMode::Grid}) {
        for (int shown = 1; shown <= 100; ++shown) {
            const CellLayout cells = cell_layout(layout, shown);
            for (int p = 0; p < cells.drawn; ++p) {
                SCOPED_TRACE(std::to_string(shown) + (layout == LayoutMode::Grid ? " in the grid" : " stacked") +
                             ", position " + std::to_string(p));
                const PanelCell cell = panel_cell(cells, p);
                const Area place{cell.place.x, cell.place.y, cell.place.x + cell.place.width,
                                 cell.place.y + cell.place.height};
                ASSERT_TRUE(place.inside(cells.form == CellForm::Tight ? tight_content : content));
                const Rect g = cell.graph;
                const Area plot{g.x, g.y - 1, g.x + g.width + 2, g.y + g.height + 2};
                // Labels kept inside a band of rows take only those rows.
                const bool banded = cell.label_bottom > cell.label_top;
                const Area labels{g.x - 29, banded ? cell.label_top : g.y - 7, g.x - 8,
                                  banded ? cell.label_bottom : g.y + g.height + 6};
                EXPECT_TRUE(plot.inside(place));
                EXPECT_TRUE(labels.inside(place));
                EXPECT_GE(g.height, 32);
                const LegendPlace& legend = cell.legend;
                const Area swatch{legend.swatch.x, legend.swatch.y, legend.swatch.x + legend.swatch.width,
                                  legend.swatch.y + legend.swatch.height};
                const Area line{legend.text.x, legend.text.y - 11, legend.text.x + legend.room, legend.text.y + 2};
                EXPECT_TRUE(swatch.inside(place));
                EXPECT_TRUE(line.inside(place));
                for (const Area& part : {plot, labels}) {
                    EXPECT_FALSE(line.meets(part));
                    EXPECT_FALSE(swatch.meets(part));
                }
                EXPECT_GE(legend.room, 49) << "room for a reading of \"100.0 C\"";
                if (layout == LayoutMode::Stacked || shown <= 25) {
                    EXPECT_GE(legend.room, 112);
                }
                // Every drawn panel's graph style can be chosen.
                ASSERT_TRUE(cell.combo_shown);
                const Rect c = cell.combo;
                const int right = c.x + c.width;
                const Area box{c.x, c.y, right + 1, c.y + c.height + 1};
                const Area shadow{right - 27, c.y, right + 6, c.y + c.height + 12};
                EXPECT_GE(std::max(c.width, cell.list_width), 104) << "a list that holds \"Bars + line\"";
                for (const Area& part : {box, shadow}) {
                    EXPECT_TRUE(part.inside(place));
                    EXPECT_FALSE(part.meets(line));
                    EXPECT_FALSE(part.meets(swatch));
                    EXPECT_FALSE(part.meets(plot));
                    EXPECT_FALSE(part.meets(labels));
                }
            }
        }
    }
}

TEST(CellLayout, AnyLayoutButGridIsStacked) {
    CellLayout cells = cell_layout(static_cast<LayoutMode>(-1), 3);
    EXPECT_EQ(cells.cols, 1);
    EXPECT_EQ(cells.rows, 3);
}

TEST(PanelCell, SeparatorsAndDropDownOfALaterCell) {
    // Grid with 5: position 4 is column 1, row 1.
    PanelCell cell = panel_cell(cell_layout(LayoutMode::Grid, 5), 4);
    EXPECT_EQ(cell.cell_left, 619);
    EXPECT_EQ(cell.cell_offset, 191);
    EXPECT_EQ(cell.cell_right, 880);
    EXPECT_TRUE(cell.vertical_separator);
    EXPECT_TRUE(cell.horizontal_separator);
    EXPECT_EQ(cell.vertical_from, (Point{619, 451}));
    EXPECT_EQ(cell.vertical_to, (Point{619, 630}));
    EXPECT_EQ(cell.horizontal_from, (Point{625, 445}));
    EXPECT_EQ(cell.horizontal_to, (Point{874, 445}));
    // 261 px leave too little beside the drop-down: it takes a 20 px line under the legend.
    EXPECT_EQ(cell.combo, (Rect{722, 461, 150, 20}));
    EXPECT_EQ(cell.graph, (Rect{659, 497, 203, 127}));

    PanelCell first = panel_cell(cell_layout(LayoutMode::Grid, 5), 0);
    EXPECT_FALSE(first.vertical_separator);
    EXPECT_FALSE(first.horizontal_separator);
    EXPECT_EQ(first.combo, (Rect{461, 270, 150, 20}));

    // Four: 392 wide, the drop-down at its full 150 x 26 with the legend beside it, 166 px of room.
    PanelCell wide = panel_cell(cell_layout(LayoutMode::Grid, 4), 3);
    EXPECT_EQ(wide.combo, (Rect{984, 449, 150, 26}));
    EXPECT_EQ(wide.legend.swatch, (Rect{790, 457, 12, 12}));
    EXPECT_EQ(wide.legend.text, (Point{808, 468}));
    EXPECT_EQ(wide.legend.room, 166);
}

TEST(Cards, FourCardsSideBySide) {
    CardGeometry last = card_geometry(3);
    EXPECT_EQ(card_left(3), 970);
    EXPECT_EQ(last.panel, (PanelRect{970, 92, 1166, 196}));
    EXPECT_EQ(last.swatch, (Rect{986, 108, 14, 14}));
    EXPECT_EQ(last.category, (Point{1008, 120}));
    EXPECT_EQ(last.name, (Point{986, 144}));
    EXPECT_EQ(last.value, (Point{986, 176}));
    EXPECT_EQ(card_geometry(0).panel, (PanelRect{340, 92, 536, 196}));
}

TEST(Overlay, LegendFourToARow) {
    const OverlayLayout overlay = overlay_layout(8);
    EXPECT_EQ(overlay_legend_entry(overlay, 0).swatch, (Rect{358, 608, 12, 12}));
    EXPECT_EQ(overlay_legend_entry(overlay, 0).text, (Point{376, 618}));
    EXPECT_EQ(overlay_legend_entry(overlay, 3).swatch, (Rect{958, 608, 12, 12}));
    EXPECT_EQ(overlay_legend_entry(overlay, 5).swatch, (Rect{558, 628, 12, 12}));
    EXPECT_EQ(overlay_legend_entry(overlay, 5).text, (Point{576, 638}));
}

TEST(Overlay, LimitLabelSixPixelsAboveTheThresholdLine) {
    const OverlayLayout overlay = overlay_layout(3);
    EXPECT_EQ(overlay_limit_label(overlay, 80.0, 60), (Point{1072, 324}));
    // 330 x 77 / 100 = 254.1 truncates to 254.
    EXPECT_EQ(overlay_limit_label(overlay, 77.0, 0), (Point{1132, 334}));
    EXPECT_EQ(overlay_limit_label(overlay, 100.0, 10).y, 258);
}

TEST(Overlay, LimitLabelOfAThresholdFarOffTheScaleStaysOnItsSide) {
    const OverlayLayout overlay = overlay_layout(1);
    // Far below the scale the label belongs below the plot, far above it above the plot;
    // the arithmetic saturates instead of wrapping around.
    EXPECT_EQ(overlay_limit_label(overlay, -1e12, 0).y, std::numeric_limits<int>::max());
    EXPECT_EQ(overlay_limit_label(overlay, 1e12, 0).y, std::numeric_limits<int>::min());
    EXPECT_EQ(overlay_limit_label(overlay, -1e12, 50).x, 1082);
}

TEST(GraphGeometry, ValueHeightClampsAndTruncates) {
    struct Case {
        double value;
        int height;
        int want;
    };
    const Case cases[] = {
        {50.0, 330, 165}, {120.0, 330, 330}, {-5.0, 330, 0}, {0.0, 330, 0}, {33.3, 100, 33},
        {99.9, 127, 126}, {std::nan(""), 330, 0}, {std::numeric_limits<double>::infinity(), 330, 330},
    };
    for (const Case& c : cases) EXPECT_EQ(value_height(c.value, c.height, 100.0), c.want) << c.value;
}

TEST(GraphGeometry, ThresholdIsNotClamped) {
    EXPECT_EQ(threshold_height(80.0, 330, 100.0), 264);
    EXPECT_EQ(threshold_height(120.0, 330, 100.0), 396);
    EXPECT_EQ(threshold_height(std::nan(""), 330, 100.0), 0);
    // The row: 330 above the overlay's bottom edge 594 at 100 C, below it for a negative one.
    EXPECT_EQ(threshold_y(100.0, 594, 330, 100.0), 264);
    EXPECT_EQ(threshold_y(77.0, 594, 330, 100.0), 340);
    EXPECT_EQ(threshold_y(-10.0, 594, 330, 100.0), 627);
    EXPECT_EQ(threshold_y(std::nan(""), 594, 330, 100.0), 594);
}

TEST(GraphGeometry, TruncationSaturatesInsteadOfOverflowing) {
    EXPECT_EQ(truncate_to_int(-2.7), -2);
    EXPECT_EQ(truncate_to_int(2.7), 2);
    EXPECT_EQ(truncate_to_int(1e30), std::numeric_limits<int>::max());
    EXPECT_EQ(truncate_to_int(-1e30), std::numeric_limits<int>::min());
}

TEST(GraphGeometry, SamplePositions) {
    EXPECT_EQ(sample_x(0, 1, 398, 738), 1136);      // a single sample sits at the right edge
    EXPECT_EQ(sample_x(0, 2, 398, 738), 398);
    EXPECT_EQ(sample_x(1, 2, 398, 738), 1136);
    EXPECT_EQ(sample_x(100, 240, 398, 738), 706);   // 100 / 239 x 738 = 308.79
    EXPECT_EQ(sample_x(239, 240, 398, 738), 1136);
    EXPECT_EQ(sample_x(1, 3, 0, 5), 2);
}

TEST(GraphGeometry, BarSlotsAndWidths) {
    EXPECT_EQ(bar_slot(738, 1), 736);
    EXPECT_EQ(bar_slot(738, 2), 367);
    EXPECT_EQ(bar_slot(738, 240), 2);               // 1, raised to 2
    EXPECT_EQ(bar_width(736, 1), 736);
    EXPECT_EQ(bar_width(2, 1), 2);
    EXPECT_EQ(bar_width(2, 3), 1);                  // 0, raised to 1
    EXPECT_EQ(bar_width(367, 2), 183);
}

// The overlay's plot, 398 to 1136: bars centred on their sample, cut at both edges.
TEST(GraphGeometry, BarColumnsAreCutAtThePlotsEdges) {
    struct Case {
        int sample_x, shift, slot, bar_width;
        int left, right;
    };
    const Case cases[] = {
        {700, 0, 2, 2, 699, 701},          // inside: from sample_x - slot / 2
        {700, 2, 3, 1, 701, 702},          // a later sensor's bar, shifted
        {398, 0, 367, 367, 398, 582},      // the first sample's bar, from 215: its left half cut
        {1136, 0, 367, 367, 953, 1136},    // the last sample's bar, to 1320: its right half cut
        {1136, 183, 367, 183, 1136, 1136}, // shifted to start at the right edge: nothing inside
        {398, 0, 367, 183, 398, 398},      // ends at the left edge: nothing inside
        {1136, 0, 736, 736, 768, 1136},    // one sample, slot 736: from 768, cut at 1136
        {400, -300, 4, 4, 398, 102},       // 98 .. 102, wholly left of the plot: nothing inside
    };
    for (const Case& c : cases) {
        const BarColumns got = bar_columns(c.sample_x, c.shift, c.slot, c.bar_width, 398, 738);
        EXPECT_EQ(got.left, c.left) << c.sample_x << " + " << c.shift;
        EXPECT_EQ(got.right, c.right) << c.sample_x << " + " << c.shift;
    }
}

// Widths of 7 px a byte, as without a font.
TEST(LegendLine, FitsItsRoomDroppingTheCategoryThenTheNamesEnd) {
    const TextWidth width = [](std::string_view text) { return 7 * static_cast<int>(text.size()); };
    struct Case {
        const char* name;
        int room;
        const char* want;
    };
    const Case cases[] = {
        {"nct6798 SYSTIN", 252, "[Motherboard] nct6798 SYSTIN  33.0 C"},   // exactly 36 characters
        {"nct6798 SYSTIN", 251, "nct6798 SYSTIN  33.0 C"},
        {"nct6798 SYSTIN", 154, "nct6798 SYSTIN  33.0 C"},
        {"nct6798 SYSTIN", 153, "nct6798 SY...  33.0 C"},                 // 21 characters: 10 of the name
        {"nct6798 SYSTIN", 135, "nct6798...  33.0 C"},                    // 8: "nct6798 " loses its blank
        {"nct6798 SYSTIN", 84, "n...  33.0 C"},
        {"nct6798 SYSTIN", 83, "n... 33.0 C"},                            // one blank before the reading
        {"nct6798 SYSTIN", 77, "n... 33.0 C"},
        // Too narrow for the name and the reading: the name alone, fitted to the whole room.
        {"nct6798 SYSTIN", 76, "nct6798..."},
        {"nct6798 SYSTIN", 41, "nc..."},
        {"nct6798 SYSTIN", 27, ""},                                       // nothing fits: nothing runs past
        {"nct6798 SYSTIN", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[128];
        EXPECT_EQ(fit_legend_line("[Motherboard] ", c.name, NameParts{}, "  ", "33.0 C", c.room, width, buffer, sizeof buffer),
                  c.want)
            << c.name << " in " << c.room;
    }
    // A name that shares its start with another shown name keeps the part that tells it apart:
    // with the reading while both fit, then alone.
    const NameParts core12 = name_parts({"coretemp Core 12", "coretemp Core 16", "coretemp Package id 0"})[0];
    const struct {
        int room;
        const char* want;
    } shared[] = {
        {175, "coretemp Core 12  61.0 C"},   // [CPU] left out first
        {161, "Core 12  61.0 C"},             // then the word it shares with the others
        {112, "Core 12  61.0 C"},
        {104, "12  61.0 C"},
        {63, "12 61.0 C"},
        {62, "Core 12"},                      // no room for both: the name's own part alone
        {20, "12"},
        {13, ""},
    };
    for (const auto& c : shared) {
        char buffer[128];
        EXPECT_EQ(fit_legend_line("[CPU] ", "coretemp Core 12", core12, "  ", "61.0 C", c.room, width, buffer,
                                  sizeof buffer),
                  c.want)
            << "in " << c.room;
    }
    // A short buffer cuts the line, never overruns.
    char small[8];
    EXPECT_EQ(fit_legend_line("[CPU] ", "k10temp", NameParts{}, "  ", "52.1 C", 999, width, small, sizeof small), "[CPU] k1");
}

TEST(GraphGeometry, GridValues) {
    EXPECT_EQ(grid_value(0, 100.0), 0.0);
    EXPECT_EQ(grid_value(1, 100.0), 50.0);
    EXPECT_EQ(grid_value(2, 100.0), 100.0);
}

TEST(Modes, DropDownSelectionToGraphMode) {
    EXPECT_EQ(graph_mode_from_index(0, GraphMode::Both), GraphMode::Line);
    EXPECT_EQ(graph_mode_from_index(1, GraphMode::Both), GraphMode::Bars);
    EXPECT_EQ(graph_mode_from_index(2, GraphMode::Line), GraphMode::Both);
    // A cleared drop-down selects -1: the configured style stands in.
    EXPECT_EQ(graph_mode_from_index(-1, GraphMode::Bars), GraphMode::Bars);
    EXPECT_EQ(graph_mode_from_index(3, GraphMode::Line), GraphMode::Line);
}

}  // namespace calorix
