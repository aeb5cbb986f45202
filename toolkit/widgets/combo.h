// TComboBox: a single-choice drop-down with an arrow button and at most max_visible rows.
#pragma once

#include "toolkit/frame/frame_recording.h"
#include "toolkit/widgets/widget_base.h"

#include <string>
#include <vector>

namespace calorix {

// The rightmost pixels of the box that open the list (the arrow button).
inline constexpr int kComboArrowWidth = 20;
// Row 0 of the open list starts this far below the box: under the list's top border and a
// one-pixel gap. Row r follows r item heights further down.
inline constexpr int kComboRowsTop = 3;

struct TComboBox : WidgetBase {
    std::vector<std::string> items;
    int selected = 0;
    bool list_only = false;
    bool open = false;
    int caret = 0;
    int item_height = 18;
    int max_visible = 6;
    // The open list's width when it is to be wider than the box (a narrow button); it then ends at
    // the box's right edge. 0 or less: as wide as the box.
    int list_width = 0;
    Rgb disabled_text_rgb = kFallbackDisabledText;
    Rgb background_rgb = kWhite;
    Notify on_change;

    // Six sample items, "Apple" selected; disabled text and background from the current theme
    // (outline, background), else grey and white. Talks to no server.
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
// A button press at window (x, y); true when taken. A row of the open list selects its item
// (on_change) and closes the list; the arrow button (rightmost 20 pixels, or the whole box with
// list_only) toggles it; the text part moves the caret to the end. Presses the widget does not
// take close the list. A hidden drop-down takes no press, not even on its open list. Needs no
// server; item_height must be positive.
bool press(TComboBox& combo, int x, int y, int button);
// The columns the open list takes: the box's, or list_width of them ending at its right edge.
struct ComboListSpan {
    int left = 0;
    int right = 0;
};
ComboListSpan combo_list_span(const TComboBox& combo);
// Box, text (cut with "..." before the arrow button; none where not even that fits), caret,
// arrow button and, when open, the rows with the selected one highlighted; ends with XFlush.
// Nothing when hidden or built without a display.
void paint(TComboBox& combo);
// The same appended to a frame being built (frame_recording.h); the one above draws at once,
// into the frame's back buffer while a frame of its window is drawn, else into the window.
void paint(TComboBox& combo, Frame& frame);

}  // namespace calorix
