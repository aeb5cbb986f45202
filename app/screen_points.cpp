// screen-points: prints, as shell assignments, the window points where the scripts click and the
// areas where they look for a click's effect. Everything comes from the screen layout and from
// the widgets' own hit tests (rows and arrows are found by pressing a widget built where the
// application builds it), so a script never holds a coordinate of its own. All points are
// window coordinates, inside the border.
//
//   eval "$(build/screen-points)"
#include "app/window.h"
#include "dashboard/layout.h"
#include "dashboard/screen_layout.h"
#include "toolkit/widgets/check_combo.h"
#include "toolkit/widgets/combo.h"

#include <cstdio>
#include <string>
#include <utility>

using namespace calorix;

namespace {

struct Span {
    int first = -1;
    int last = -1;
    int middle() const { return (first + last) / 2; }
    void add(int at) {
        if (first < 0) first = at;
        last = at;
    }
};

constexpr int kSearchDepth = 400;   // how far below a box the search for its list rows looks

template <typename W>
W widget_at(const Rect& box) {
    return W(nullptr, 0, 0, nullptr, nullptr, box.x, box.y, box.width, box.height);
}

// The x range along the box's middle row where a press opens the closed list: the arrow.
template <typename W>
Span arrow(const W& closed) {
    Span span;
    const int y = (closed.top + closed.bottom) / 2;
    for (int x = closed.left; x <= closed.right; ++x) {
        W copy = closed;
        if (press(copy, x, y, 1) && copy.open) span.add(x);
    }
    return span;
}

// The y range, below the box, where a press on the open list does what `took` sees, the copy
// first readied by `ready`.
template <typename W, typename Ready, typename Took>
Span list_row(const W& closed, Ready ready, Took took) {
    Span span;
    const int x = (closed.left + closed.right) / 2;
    for (int y = closed.bottom + 1; y < closed.bottom + kSearchDepth; ++y) {
        W copy = closed;
        copy.open = true;
        ready(copy);
        if (press(copy, x, y, 1) && took(copy)) span.add(y);
    }
    return span;
}

// Where a press selects item `row` of the open list.
Span combo_row(const TComboBox& closed, int row) {
    return list_row(
        closed, [row](TComboBox& c) { c.selected = row == 0 ? 1 : 0; },
        [row](const TComboBox& c) { return c.selected == row; });
}

// Where a press toggles item `row` of the open list (all start unticked).
Span picker_row(const TCheckComboBox& closed, int row) {
    return list_row(
        closed, [](TCheckComboBox&) {},
        [row](const TCheckComboBox& c) { return c.items[static_cast<std::size_t>(row)].checked; });
}

TComboBox combo_with(const Rect& box, int items) {
    TComboBox combo = widget_at<TComboBox>(box);
    clear(combo);
    for (int i = 0; i < items; ++i) combo.items.push_back("item " + std::to_string(i));
    select(combo, 0);
    return combo;
}

void value(const char* name, int v) { std::printf("%s=%d\n", name, v); }
void point(const char* name, int x, int y) { std::printf("%s_X=%d %s_Y=%d\n", name, x, name, y); }
// An area as NAME="X Y WIDTH HEIGHT", for the scripts' read-back.
void area(const char* name, int x, int y, int width, int height) {
    std::printf("%s=\"%d %d %d %d\"\n", name, x, y, width, height);
}
void area(const char* name, const Rect& r) { area(name, r.x, r.y, r.width, r.height); }

constexpr int kLayoutItems = 3;   // the layout drop-down and the graph-style drop-downs hold three
constexpr int kPickerRows = 2;    // the rows the scripts tick and untick

}  // namespace

int main() {
    std::printf("WINDOW_TITLE='%s'\n", kWindowTitle);
    value("WINDOW_X", kWindowX);
    value("WINDOW_Y", kWindowY);
    value("WINDOW_WIDTH", kWindowWidth);
    value("WINDOW_HEIGHT", kWindowHeight);
    value("WINDOW_BORDER", kWindowBorderWidth);
    // Over the header, clear of every control: where the pointer waits while a key is pressed.
    point("IDLE", kWindowWidth / 2, kControlColumn.y1 / 2);

    // The sensor picker: its box, the first rows of its open list.
    TCheckComboBox picker = widget_at<TCheckComboBox>(kSensorPickerBox);
    picker.item_height = kPickerItemHeight;
    picker.arrow_width = kPickerArrowWidth;
    clear_items(picker);
    for (int i = 0; i < kPickerRows; ++i) add_item(picker, "sensor", false);
    point("PICKER", kSensorPickerBox.x + kSensorPickerBox.width / 2, kSensorPickerBox.y + kSensorPickerBox.height / 2);
    area("PICKER_BOX", kSensorPickerBox);
    // The same size in the header's top right corner, where nothing is ever drawn: the picker's
    // box looks like this until the first frame.
    area("PICKER_BLANK", kWindowWidth - kSensorPickerBox.width, 0, kSensorPickerBox.width, kSensorPickerBox.height);
    for (int row = 0; row < kPickerRows; ++row) {
        const Span rows = picker_row(picker, row);
        const std::string name = "PICKER_ROW" + std::to_string(row);
        point(name.c_str(), kSensorPickerBox.x + kSensorPickerBox.width / 2, rows.middle());
        area(name.c_str(), kSensorPickerBox.x, rows.first, kSensorPickerBox.width, rows.last - rows.first + 1);
    }

    // The layout drop-down: its arrow, its box (the chosen layout's name), its rows.
    TComboBox layout = combo_with(kLayoutComboBox, kLayoutItems);
    point("LAYOUT_ARROW", arrow(layout).middle(), kLayoutComboBox.y + kLayoutComboBox.height / 2);
    area("LAYOUT_BOX", kLayoutComboBox);
    Span layout_rows;
    for (int row = 0; row < kLayoutItems; ++row) {
        const Span rows = combo_row(layout, row);
        layout_rows.add(rows.first);
        layout_rows.add(rows.last);
        const std::string name = "LAYOUT_ROW" + std::to_string(row);
        point(name.c_str(), kLayoutComboBox.x + kLayoutComboBox.width / 4, rows.middle());
    }
    area("LAYOUT_LIST", kLayoutComboBox.x, layout_rows.first, kLayoutComboBox.width,
         layout_rows.last - layout_rows.first + 1);

    // The sliders: a press anywhere on the box moves the knob there.
    const std::pair<const char*, Rect> sliders[] = {{"INTERVAL", kIntervalSliderBox},
                                                     {"THRESHOLD", kThresholdSliderBox}};
    for (const auto& [name, box] : sliders) {
        const std::string n = name;
        value((n + "_LEFT").c_str(), box.x);
        value((n + "_RIGHT").c_str(), box.x + box.width);
        value((n + "_Y").c_str(), box.y + box.height / 2);
        area((n + "_BOX").c_str(), box);
    }

    // The first panel's graph-style drop-down in the stacked layout (the first row's cell has the
    // same place whatever the number of panels).
    const Rect graph_box = panel_cell(cell_layout(LayoutMode::Stacked, 1), 0).combo;
    TComboBox graph = combo_with(graph_box, kLayoutItems);
    point("GRAPH_ARROW", arrow(graph).middle(), graph_box.y + graph_box.height / 2);
    area("GRAPH_BOX", graph_box);
    for (int row = 0; row < kLayoutItems; ++row) {
        const std::string name = "GRAPH_ROW" + std::to_string(row);
        point(name.c_str(), graph_box.x + graph_box.width / 4, combo_row(graph, row).middle());
    }

    // The middle of the main panel, over the graphs.
    point("MAIN", (kMainPanel.x1 + kMainPanel.x2) / 2, (kMainPanel.y1 + kMainPanel.y2) / 2);
    return 0;
}
