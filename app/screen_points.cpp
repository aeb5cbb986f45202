// screen-points: prints, as shell assignments, the window points where the scripts click and the
// areas where they look for a click's effect, worked out from the screen layout and the widgets'
// row and arrow geometry, so a script never holds a coordinate of its own. All points are window
// coordinates, inside the border.
//
//   eval "$(build/screen-points)"
#include "app/window.h"
#include "dashboard/computed_geometry.h"
#include "dashboard/window_geometry.h"
#include "sensors/sensor.h"
#include "toolkit/widgets/check_combo.h"
#include "toolkit/widgets/combo.h"

#include <cstdio>
#include <string>

using namespace calorix;

namespace {

constexpr int kComboItems = 3;   // the layout drop-down and the graph-style drop-downs hold three
constexpr int kPickerRows = 2;   // the rows the scripts tick and untick

void value(const char* name, long v) { std::printf("%s=%ld\n", name, v); }
void point(const std::string& name, int x, int y) { std::printf("%s_X=%d %s_Y=%d\n", name.c_str(), x, name.c_str(), y); }
// An area as NAME="X Y WIDTH HEIGHT", for the scripts' read-back.
void area(const std::string& name, const Rect& r) {
    std::printf("%s=\"%d %d %d %d\"\n", name.c_str(), r.x, r.y, r.width, r.height);
}

int middle_y(const Rect& box) { return box.y + box.height / 2; }

// Row `row` of the open list under `box`: rows of `item_height` from `rows_top` below the box.
Rect list_row(const Rect& box, int rows_top, int item_height, int row) {
    return Rect{box.x, box.y + box.height + rows_top + row * item_height, box.width, item_height};
}

// A single-choice drop-down: its arrow, its box and the middles of its rows; the rows' whole
// span, from under the box to the last row's end, as NAME_LIST when `list` is set.
void combo_points(const std::string& name, const Rect& box, bool list) {
    const int item_height = TComboBox{}.item_height;
    point(name + "_ARROW", box.x + box.width - kComboArrowWidth / 2, middle_y(box));
    area(name + "_BOX", box);
    for (int row = 0; row < kComboItems; ++row) {
        const Rect r = list_row(box, kComboRowsTop, item_height, row);
        point(name + "_ROW" + std::to_string(row), box.x + box.width / 4, middle_y(r));
    }
    const int below = box.y + box.height + 1;
    const Rect last = list_row(box, kComboRowsTop, item_height, kComboItems - 1);
    if (list) area(name + "_LIST", Rect{box.x, below, box.width, last.y + last.height - below});
}

}  // namespace

int main() {
    std::printf("WINDOW_TITLE='%s'\n", kWindowTitle);
    value("WINDOW_X", kWindowX);
    value("WINDOW_Y", kWindowY);
    value("WINDOW_WIDTH", kWindowWidth);
    value("WINDOW_HEIGHT", kWindowHeight);
    value("WINDOW_BORDER", kWindowBorderWidth);
    value("HISTORY_LENGTH", static_cast<long>(kHistoryLength));
    // Over the header, clear of every control: where the pointer waits while a key is pressed.
    point("IDLE", kWindowWidth / 2, kControlColumn.y1 / 2);

    // The sensor picker: its box, the first rows of its open list.
    const Rect& picker = kSensorPickerBox;
    point("PICKER", picker.x + picker.width / 2, middle_y(picker));
    area("PICKER_BOX", picker);
    // The same size in the header's top right corner, where nothing is ever drawn: the picker's
    // box looks like this until the first frame.
    area("PICKER_BLANK", Rect{kWindowWidth - picker.width, 0, picker.width, picker.height});
    for (int row = 0; row < kPickerRows; ++row) {
        const Rect r = list_row(picker, kCheckComboRowsTop, kPickerItemHeight, row);
        const std::string name = "PICKER_ROW" + std::to_string(row);
        point(name, picker.x + picker.width / 2, middle_y(r));
        area(name, r);
    }

    combo_points("LAYOUT", kLayoutComboBox, true);

    // The sliders: a press anywhere on the box moves the knob there.
    for (const auto& [name, box] : {std::pair{"INTERVAL", kIntervalSliderBox}, {"THRESHOLD", kThresholdSliderBox}}) {
        const std::string n = name;
        value((n + "_LEFT").c_str(), box.x);
        value((n + "_RIGHT").c_str(), box.x + box.width);
        value((n + "_Y").c_str(), middle_y(box));
        area(n + "_BOX", box);
    }

    // The first panel's graph-style drop-down in the stacked layout (the first row's cell has the
    // same place whatever the number of panels).
    combo_points("GRAPH", panel_cell(cell_layout(LayoutMode::Stacked, 1), 0).combo, false);

    // The middle of the main panel, over the graphs; the cards and the main panel together, where
    // the pointer may wander without touching a control.
    point("MAIN", (kMainPanel.x1 + kMainPanel.x2) / 2, (kMainPanel.y1 + kMainPanel.y2) / 2);
    area("GRAPHS_AND_CARDS", Rect{kCardsLeft, kCardTop, kMainPanel.x2 - kCardsLeft, kMainPanel.y2 - kCardTop});
    return 0;
}
