// Where everything sits on calorix's screen, in window pixels: the window itself, the control
// column with its four controls and their labels, the summary cards, the main panel and its
// cells, the overlay. The application places its window and controls by these numbers, the frame
// draws by them, and the tests, the benchmarks and the scripts look and click by them, so moving
// a control is one edit here.
// Everything is given from the window's top-left corner, but what repeats: a card's contents from
// the card's top-left corner, a cell's from its top row and its left or right edge, a panel's
// legend from its plot's top. Each comment says which.
#pragma once

namespace calorix {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A surface given by two corners, as the shape rasteriser takes it; its outline rectangle is
// (x1, y1, x2 - x1, y2 - y1).
struct PanelRect {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

// ---- the window ---------------------------------------------------------------------------------
// Its place on the root window and its inside size; the frame covers exactly this size.
inline constexpr int kWindowX = 60;
inline constexpr int kWindowY = 60;
inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 760;
inline constexpr int kWindowBorderWidth = 1;

// ---- the header ---------------------------------------------------------------------------------
inline constexpr Point kTitleAt{36, 44};
inline constexpr Point kSubtitleAt{36, 66};

// ---- the control column -------------------------------------------------------------------------
// The surface behind the controls, and the four controls on it from top to bottom.
inline constexpr PanelRect kControlColumn{20, 92, 320, 652};
inline constexpr Rect kSensorPickerBox{36, 118, 252, 36};
inline constexpr Rect kLayoutComboBox{36, 206, 252, 36};
inline constexpr Rect kIntervalSliderBox{36, 312, 252, 36};
inline constexpr Rect kThresholdSliderBox{36, 404, 252, 36};
// The sensor picker's rows are taller than a plain drop-down's, and its arrow wider.
inline constexpr int kPickerItemHeight = 24;
inline constexpr int kPickerArrowWidth = 28;

// The labels' baselines, each just above its control, then the help lines and the status line.
inline constexpr Point kSensorsLabelAt{36, 112};
inline constexpr Point kLayoutLabelAt{36, 200};
inline constexpr Point kIntervalLabelAt{36, 286};
inline constexpr Point kThresholdLabelAt{36, 378};
inline constexpr int kHelpLeft = 36;
inline constexpr int kHelpLineY[] = {462, 482, 502, 542};   // the last one after a blank line
inline constexpr Point kStatusAt{36, 582};

// ---- the summary cards --------------------------------------------------------------------------
// Card k (0..3) is the panel from (340 + 210 k, 92), 196 x 104; its contents from its top-left
// corner: columns from its left edge, rows from its top.
inline constexpr int kCardsLeft = 340;
inline constexpr int kCardPitch = 210;
inline constexpr int kCardTop = 92;
inline constexpr int kCardWidth = 196;
inline constexpr int kCardHeight = 104;
inline constexpr int kCardSwatchInset = 16;    // the colour swatch
inline constexpr int kCardSwatchTop = 16;
inline constexpr int kCardSwatchSize = 14;
inline constexpr int kCardCategoryInset = 38;  // the category text, right of the swatch
inline constexpr int kCardCategoryBaseline = 28;
inline constexpr int kCardTextInset = 16;      // the name and the reading, under the swatch
inline constexpr int kCardNameBaseline = 52;
inline constexpr int kCardValueBaseline = 84;
inline constexpr Point kNoCardsAt{356, 150};

// ---- the main panel -----------------------------------------------------------------------------
inline constexpr PanelRect kMainPanel{340, 212, 1160, 652};
inline constexpr Point kMainTitleAt{358, 242};
inline constexpr Point kNoPanelsAt{398, 302};

// The content area the stacked and grid cells divide.
inline constexpr int kContentLeft = 358;
inline constexpr int kContentTop = 254;
inline constexpr int kContentWidth = 784;
inline constexpr int kContentHeight = 382;
// No drawn plot is shorter than this, in any layout.
inline constexpr int kMinGraphHeight = 32;
// A note in the title's row, right-aligned to the content area, when shown sensors get no panel
// or no legend entry.
inline constexpr int kHiddenNoteRight = kContentLeft + kContentWidth;

// Inside a cell: columns from its left or right edge (R), rows from its top row. A cell's top row
// is kContentTop plus the rows above it; a separator runs along it (below the first row) and
// along its left edge (right of the first column), each leaving kSeparatorInset at both ends.
inline constexpr int kSeparatorInset = 6;
inline constexpr int kGraphComboRightInset = 158; // the graph-style drop-down from R - 158 ..
inline constexpr int kGraphComboTop = 4;          // .. 4 below the top row
inline constexpr int kGraphComboWidth = 150;
inline constexpr int kGraphComboHeight = 26;
inline constexpr int kGraphLeftInset = 40;        // room for the axis labels
inline constexpr int kGraphTop = 52;              // leaves kPanelLegendLift for the legend under the drop-down
inline constexpr int kGraphWidthLoss = 58;
inline constexpr int kGraphHeightLoss = 64;
// A panel's legend line above its plot, wherever the plot is: the swatch's top this far above the
// plot's top, the text's baseline this far; swatch and text as in the overlay's legend below.
inline constexpr int kPanelLegendLift = 40;
inline constexpr int kPanelLegendBaselineLift = 29;
// A plot's axis labels reach this far below its bottom edge (the '0' label's descent).
inline constexpr int kGraphBottomMargin = 6;
// The cell as laid out above holds its parts from this row height on: a plot of kMinGraphHeight
// kGraphTop below the top row, with its labels: a row's plot is its height less kGraphHeightLoss.
inline constexpr int kFullRowHeight = kGraphHeightLoss + kMinGraphHeight;

// A legend's text ends this far before the drop-down it shares a line with (the drop-down's
// rounded arrow casts its shadow to the right and below, never to the left), and shares the line
// only when this much room is left for it.
inline constexpr int kLegendGap = 10;
inline constexpr int kMinLegendRoom = 112;

// Cells too narrow for the legend beside the drop-down, or rows shorter than kFullRowHeight,
// put the legend on a line of its own at the cell's top, the text's baseline kLineBaseline below
// the cell's top row and its swatch from kLineSwatchTop, at the cell's left (kSeparatorInset in),
// or at the plot's left when the drop-down shares the line.
inline constexpr int kLineSwatchTop = 2;
inline constexpr int kLineBaseline = 13;
// The shorter drop-down of those cells: on the legend's line in a short row, or on a line of its
// own under the legend in a narrow one, where its arrow's shadow (11 px below) stays above the plot
// kGraphTop below the top row. It shrinks to its cell (kGraphComboInset from both edges) down to
// kMinGraphComboWidth, the width that still holds "Bars + line" and the arrow.
inline constexpr int kShortComboHeight = 20;
inline constexpr int kShortComboLineTop = 16;
inline constexpr int kGraphComboInset = 8;
inline constexpr int kMinGraphComboWidth = 104;
// A short row's plot starts right under the legend's line, its '100' label just below the
// legend's text; such a row holds that line and a plot of kMinGraphHeight with its labels.
inline constexpr int kShortGraphTop = 22;
inline constexpr int kShortRowHeight = kShortGraphTop + kMinGraphHeight + kGraphBottomMargin;
// Where no drop-down fits beside the legend (narrow short rows, and the tight rows below), the
// graph style is a narrow button, the arrow alone, kShortComboHeight high, at the right of the
// plot's first rows, kSeparatorInset from the cell's right; the plot ends kLegendGap before it, so
// the button's shadow falls beside the plot. Its open list is kMinGraphComboWidth wide and ends
// at the button's right edge.
inline constexpr int kNarrowComboWidth = 20;
// Rows shorter than kShortRowHeight are tight: the legend's line takes the row's first
// kTightGraphTop pixels (baseline at kTightBaseline), and the plot
// the rest, its bottom line on the row's last pixel but one (the line's round cap takes the last),
// its scale labels kept inside the plot's rows; its left edge kTightLabelColumn from the cell's,
// room enough for the '100' label. The shortest such row holds a plot of kMinGraphHeight. Tight
// rows share a content area kTightContentExtra pixels taller, still 6 px above the main panel's
// bottom edge, so eight of them are that tall.
inline constexpr int kTightBaseline = 12;
inline constexpr int kTightGraphTop = 15;
inline constexpr int kTightLabelColumn = 30;
// There, and in short rows with the narrow button, the legend's text starts at the cell's left
// (kSeparatorInset in) without a swatch: the plot's line right under it is in the sensor's
// colour, and the cell's whole width is room for the part of the name that tells it apart with
// the reading ("nvme0 C...", "x... 61.0 C" in the 87 and 98 px cells of 66 and 64 sensors).
inline constexpr int kMinRowHeight = kTightGraphTop + kMinGraphHeight + 2;
inline constexpr int kTightContentExtra = 10;
inline constexpr int kTightContentHeight = kContentHeight + kTightContentExtra;

// ---- the overlay --------------------------------------------------------------------------------
// The single plot area (x, y, width, height), its legend below it, its limit label inside it.
inline constexpr Rect kOverlayGraph{398, 264, 738, 330};
inline constexpr int kLegendLeft = 358;
inline constexpr int kLegendTop = 608;
inline constexpr int kLegendColumnPitch = 200;
inline constexpr int kLegendRowPitch = 20;
inline constexpr int kLegendPerRow = 4;
inline constexpr int kLegendSwatch = 12;          // also a panel legend's swatch
inline constexpr int kLegendTextIndent = 18;      // text starts 18 px right of the swatch, in both legends
inline constexpr int kLegendTextDrop = 10;        // baseline 10 px below the swatch's top
inline constexpr int kLegendEntryGap = 6;         // an entry's text ends this far before the next swatch
inline constexpr int kLimitLabelRight = 1132;     // 4 px inside the overlay plot's right edge
inline constexpr int kLimitLabelLift = 6;         // baseline 6 px above the threshold line
// The legend keeps kLegendRows rows under the plot; each row beyond them, up to kMaxLegendRows,
// takes kLegendRowPitch from the plot's height. Sensors beyond those rows are drawn in the plot
// without a legend entry.
inline constexpr int kLegendRows = 2;
inline constexpr int kMaxLegendRows = 4;

}  // namespace calorix
