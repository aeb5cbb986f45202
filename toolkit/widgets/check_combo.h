// TCheckComboBox: a drop-down of check items with a one-line summary of what is ticked.
#pragma once

#include "toolkit/frame/frame_recording.h"
#include "toolkit/widgets/widget_base.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace calorix {

struct CheckItem {
    std::string text;
    bool checked = false;
};

// Row 0 of the open list starts this far below the box, right under the list's top border. Row r
// follows r item heights further down.
inline constexpr int kCheckComboRowsTop = 2;
// A list that holds more items than it may show keeps a strip this high above its rows and one
// below them, where an arrow tells that rows lie beyond.
inline constexpr int kCheckComboScrollStrip = 12;
// Rows one wheel notch, or a press on a strip's arrow, moves the list by.
inline constexpr int kCheckComboScrollStep = 3;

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
    // The open list's height at most, its borders included; 0: no limit, every row is shown. A
    // list that would be taller shows as many whole rows as fit with its two strips and scrolls.
    int max_list_height = 0;
    // The item in the first shown row of a list that scrolls; check_list_view keeps it in range.
    int first_row = 0;

    // Five sample items ("Bold" and "Underline" ticked); box and list in the current theme's
    // background, else white. Talks to no server.
    TCheckComboBox() : TCheckComboBox(nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0) {}
    TCheckComboBox(Display* display, int screen, Window window, GC gc, ToolkitContext* toolkit, int x, int y,
                   int width, int height);
};

// Where the open list lies and which items it shows, from the box, the items, item_height,
// max_list_height and first_row. Needs no server.
struct CheckListView {
    int first = 0;            // the item in the first shown row
    int rows = 0;             // rows shown
    bool scrolls = false;     // not every item is shown: the strips are there
    int top = 0;              // the list's outline starts on this window row (bottom + 1)
    int height = 0;           // the list's height, borders (and strips) included
    int rows_top = 0;         // window y of the first shown row's top
    bool more_above = false;  // items before `first`
    bool more_below = false;  // items after the last shown row
};
CheckListView check_list_view(const TCheckComboBox& combo);

// What a press at window row y falls on below the box of an open list.
enum class CheckListPart { Outside, Row, UpStrip, DownStrip, Frame };
struct CheckListHit {
    CheckListPart part = CheckListPart::Outside;
    int item = -1;   // for Row: the item shown there
};
// Outside is beyond the list's area (it ends on the pixel row just under the list's bottom
// border); Frame is the rest of the area that is no row and no strip. Needs no server.
CheckListHit hit_check_list(const TCheckComboBox& combo, int y);

// Moves a scrolling list by `rows` (negative: towards the first item), kept in range; true when
// the shown rows changed.
bool scroll_check_list(TCheckComboBox& combo, int rows);

// The closed box's caption as it fits in `room` pixels: the summary whole; else, when it names
// one or two items, each fitted as the list's rows are, so what tells it apart stays; else cut at
// its end with "...".
std::string picker_caption(const TCheckComboBox& combo, int room, const std::function<int(std::string_view)>& width);
// "(none)", one or two ticked texts joined by ", ", or "N items checked".
std::string summary_text(const std::vector<CheckItem>& items);
// Appends an item and refreshes `text`.
void add_item(TCheckComboBox& combo, const std::string& text, bool checked);
// Removes every item; `text` becomes "(none)".
void clear_items(TCheckComboBox& combo);
// A button press at window (x, y); true when taken: the box toggles the list, a row of the open
// list toggles its item (on_toggle, then on_change) and keeps it open, a strip's arrow or the
// wheel (buttons 4 and 5) over the open list scrolls it. Any other left press closes the list and
// is not taken. Needs no server; item_height must be positive.
bool press(TCheckComboBox& combo, int x, int y, int button);
// Box, caption, arrow cell and, when open, the list with its check squares and, when it scrolls,
// its arrows; texts too wide are cut with "..." inside the box and the list. Ends with XFlush.
// Nothing when hidden or built without a display.
void paint(TCheckComboBox& combo);
// The same appended to a frame being built (frame_recording.h); the one above draws at once,
// into the frame's back buffer while a frame of its window is drawn, else into the window.
void paint(TCheckComboBox& combo, Frame& frame);

}  // namespace calorix
