// TComboBox: a single-choice drop-down with an arrow button and at most max_visible rows.
#pragma once

#include "toolkit/widgets/widget_base.h"

#include <string>
#include <vector>

struct TComboBox : WidgetBase {
    std::vector<std::string> items;
    int selected = 0;
    bool list_only = false;
    bool open = false;
    int caret = 0;
    int item_height = 18;
    int max_visible = 6;
    Rgb disabled_text_rgb{140, 140, 140};
    Rgb background_rgb{255, 255, 255};
    Notify on_change;

    TComboBox() : TComboBox(nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0) {}
    TComboBox(Display* display, int screen, Window window, GC gc, ToolkitContext* toolkit, int x, int y,
              int width, int height);
};

// Rows of the open list: min(items, max_visible), at least 1.
int visible_rows(const TComboBox& combo);
// Selects an existing item without notifying; other indexes are ignored.
void select(TComboBox& combo, int index);
// No items, nothing selected, empty text.
void clear(TComboBox& combo);
bool press(TComboBox& combo, int x, int y, int button);
void paint(TComboBox& combo);
