// TCheckComboBox: a drop-down of check items with a one-line summary of what is ticked.
#pragma once

#include "toolkit/widgets/widget_base.h"

#include <string>
#include <vector>

namespace calorix {

struct CheckItem {
    std::string text;
    bool checked = false;
};

// Row 0 of the open list starts this far below the box, right under the list's top border. Row r
// follows r item heights further down.
inline constexpr int kCheckComboRowsTop = 2;

struct TCheckComboBox : WidgetBase {
    std::vector<CheckItem> items;
    bool open = false;
    int item_height = 18;
    int arrow_width = 18;
    Rgb disabled_text_rgb = kFallbackDisabledText;
    Rgb box_rgb = kWhite;
    Rgb list_rgb = kWhite;
    Rgb check_rgb = kWhite;
    Notify on_toggle;
    Notify on_change;

    // Five sample items ("Bold" and "Underline" ticked); box and list in the current theme's
    // background, else white. Talks to no server.
    TCheckComboBox() : TCheckComboBox(nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0) {}
    TCheckComboBox(Display* display, int screen, Window window, GC gc, ToolkitContext* toolkit, int x, int y,
                   int width, int height);
};

// "(none)", one or two ticked texts joined by ", ", or "N items checked".
std::string summary_text(const std::vector<CheckItem>& items);
// Appends an item and refreshes `text`.
void add_item(TCheckComboBox& combo, const std::string& text, bool checked);
// Removes every item; `text` becomes "(none)".
void clear_items(TCheckComboBox& combo);
// A button press at window (x, y); true when taken: the box toggles the list, a row of the open
// list toggles its item (on_toggle, then on_change) and keeps it open. Any other left press
// closes the list and is not taken. Needs no server; item_height must be positive.
bool press(TCheckComboBox& combo, int x, int y, int button);
// Box, caption, arrow cell and, when open, the list with its check squares; ends with XFlush.
// Nothing when hidden or built without a display.
void paint(TCheckComboBox& combo);

}  // namespace calorix
