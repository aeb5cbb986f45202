// TCheckComboBox: press logic (pure), then painting. The whole rectangle of the box is live:
// unlike the other two widgets it does not cut off rounded corners in its hit test.

#include "toolkit/widgets/check_combo.h"

#include "toolkit/colours.h"
#include "toolkit/drawing.h"
#include "toolkit/shapes.h"
#include "toolkit/text.h"
#include "toolkit/themes.h"

#include <cstdint>

namespace calorix {

namespace {

constexpr const char* kClassName = "TCheckComboBox";

// Items of a fresh widget, so an unconfigured one shows what it does; the owner replaces them.
const CheckItem kSampleItems[] = {
    {"Bold", true}, {"Italic", false}, {"Underline", true}, {"Strikeout", false}, {"Small caps", false},
};

constexpr int kTextInset = 4;        // caption and check squares from the left edge
constexpr int kItemTextInset = 21;   // item texts, right of the squares
constexpr int kSquareSize = 12;
constexpr int kArrowHalfWidth = 4;   // the arrow is 9 pixels wide at the top

// The tick in a ticked square: two strokes through three points, offsets from the square's
// top-left corner, drawn this wide.
struct TickPoint {
    int dx;
    int dy;
};
constexpr TickPoint kTickStart{1, 6};
constexpr TickPoint kTickBottom{5, 11};
constexpr TickPoint kTickEnd{11, 1};
constexpr int kTickLineWidth = 2;

// The list's height beyond its rows: its top and bottom borders.
constexpr int kListBorders = 2;
// A press is on the list down to the pixel row just under its bottom border, 3 pixels past the
// last row's start offset.
constexpr int kListSlack = kDropListTop + kListBorders;

// XDrawRectangle's size for an outline just inside a span of `extent` pixels (never negative:
// Xlib takes it unsigned).
unsigned outline_span(int extent) { return static_cast<unsigned>(extent > 0 ? extent - 1 : 0); }

}  // namespace

TCheckComboBox::TCheckComboBox(Display* display, int screen, Window window, GC gc, ToolkitContext* toolkit, int x,
                               int y, int width, int height) {
    init_widget_base(*this, display, screen, window, gc, toolkit, x, y, width, height, kClassName);
    items.assign(std::begin(kSampleItems), std::end(kSampleItems));
    box_rgb = theme_colour(kSlotBackground, kWhite);
    list_rgb = box_rgb;
    text = summary_text(items);
}

std::string summary_text(const std::vector<CheckItem>& items) {
    int count = 0;
    std::string joined;
    for (const CheckItem& item : items) {
        if (!item.checked) continue;
        ++count;
        if (count <= 2) {
            if (count == 2) joined += ", ";
            joined += item.text;
        }
    }
    if (count == 0) return "(none)";
    if (count <= 2) return joined;
    return std::to_string(count) + " items checked";
}

void add_item(TCheckComboBox& combo, const std::string& text, bool checked) {
    combo.items.push_back(CheckItem{text, checked});
    combo.text = summary_text(combo.items);
}

void clear_items(TCheckComboBox& combo) {
    combo.items.clear();
    combo.text = summary_text(combo.items);
}

bool press(TCheckComboBox& combo, int x, int y, int button) {
    if (!combo.visible) return false;
    if (!combo.enabled || button != 1) return false;

    const bool in_columns = combo.left <= x && x <= combo.right;
    if (!combo.open) {
        if (in_columns && combo.top <= y && y <= combo.bottom) {
            combo.focused = true;
            combo.open = true;
            return true;
        }
        return false;
    }

    if (!in_columns) {
        combo.open = false;
        return false;
    }
    if (y > combo.bottom) {
        const std::int64_t count = static_cast<std::int64_t>(combo.items.size());
        const std::int64_t list_end = static_cast<std::int64_t>(combo.bottom) + count * combo.item_height + kListSlack;
        if (y > list_end) {
            combo.open = false;
            return false;
        }
        // Truncation toward zero puts the row just under the box (y = bottom + 1) in row 0.
        const std::int64_t row = (static_cast<std::int64_t>(y) - combo.bottom - kCheckComboRowsTop) / combo.item_height;
        if (row >= 0 && row < count) {
            CheckItem& item = combo.items[static_cast<std::size_t>(row)];
            item.checked = !item.checked;
            combo.text = summary_text(combo.items);
            fire(combo.on_toggle);
            fire(combo.on_change);
        }
        return true;
    }
    if (y < combo.top) {
        combo.open = false;
        return false;
    }
    combo.focused = true;
    combo.open = false;
    return true;
}

void paint(TCheckComboBox& combo) {
    if (!paint_wanted(combo)) return;
    const WidgetStyle style = paint_style(combo, combo.disabled_text_rgb);
    Display* display = combo.display;
    const Drawable target = paint_drawable(combo);
    GC gc = combo.gc;
    const int width = combo.right - combo.left;
    const int height = combo.bottom - combo.top;

    fill_rect_rgb(combo, combo.box_rgb, combo.left, combo.top, width, height);
    XSetForeground(display, gc, style.outline_pixel);
    set_line_width(combo, 1);
    draw_rectangle(display, target, gc, combo.left, combo.top, outline_span(width), outline_span(height));
    draw_text_left(display, target, gc, style, combo.left + kTextInset, combo.top, combo.bottom, combo.text);

    draw_control_box(display, target, gc, style, combo.right - combo.arrow_width, combo.top, combo.right,
                     combo.bottom);
    draw_drop_arrow(combo, style.text_pixel, combo.right - combo.arrow_width + combo.arrow_width / 2,
                    kArrowHalfWidth);

    if (combo.open) {
        const int count = static_cast<int>(combo.items.size());
        const int list_top = combo.bottom + kDropListTop;
        const int list_height = count * combo.item_height + kListBorders;
        fill_rect_rgb(combo, combo.list_rgb, combo.left, list_top, width, list_height);
        XSetForeground(display, gc, style.outline_pixel);
        draw_rectangle(display, target, gc, combo.left, list_top, outline_span(width), outline_span(list_height));

        const int sx = combo.left + kTextInset;
        for (int i = 0; i < count; ++i) {
            const CheckItem& item = combo.items[static_cast<std::size_t>(i)];
            const int row_top = combo.bottom + kCheckComboRowsTop + i * combo.item_height;
            const int sy = row_top + (combo.item_height - kSquareSize) / 2;
            fill_rect_rgb(combo, combo.check_rgb, sx, sy, kSquareSize, kSquareSize);
            XSetForeground(display, gc, style.outline_pixel);
            draw_rectangle(display, target, gc, sx, sy, kSquareSize, kSquareSize);
            if (item.checked) {
                XSetForeground(display, gc, style.text_pixel);
                set_line_width(combo, kTickLineWidth);
                draw_line(display, target, gc, sx + kTickStart.dx, sy + kTickStart.dy, sx + kTickBottom.dx,
                          sy + kTickBottom.dy);
                draw_line(display, target, gc, sx + kTickBottom.dx, sy + kTickBottom.dy, sx + kTickEnd.dx,
                          sy + kTickEnd.dy);
                set_line_width(combo, 1);
            }
            // Same baseline as row_top + (item_height + ascent - descent) / 2.
            draw_text_left(display, target, gc, style, combo.left + kItemTextInset, row_top,
                           row_top + combo.item_height, item.text);
        }
    }
    XFlush(display);
}

}  // namespace calorix
