// TCheckComboBox: press logic (pure), then painting. The whole rectangle of the box is live:
// unlike the other two widgets it does not cut off rounded corners in its hit test.

#include "toolkit/widgets/check_combo.h"

#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/shapes.h"
#include "toolkit/text.h"
#include "toolkit/paint/text_fit.h"
#include "toolkit/paint/themes.h"

#include <algorithm>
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
// The wheel's buttons: up scrolls towards the first item.
constexpr int kWheelUp = 4;
constexpr int kWheelDown = 5;

// The arrows of a scrolling list sit in the middle of their strips.
constexpr int kStripArrowInset = (kCheckComboScrollStrip - kArrowHalfWidth) / 2;

// XDrawRectangle's size for an outline just inside a span of `extent` pixels (never negative:
// Xlib takes it unsigned).
unsigned outline_span(int extent) { return static_cast<unsigned>(extent > 0 ? extent - 1 : 0); }

std::vector<NameParts> item_parts(const std::vector<CheckItem>& items) {
    std::vector<std::string_view> texts;
    texts.reserve(items.size());
    for (const CheckItem& item : items) texts.push_back(item.text);
    return name_parts(texts);
}

}  // namespace

std::string picker_caption(const TCheckComboBox& combo, int room, const TextWidthFn& width) {
    if (width(combo.text) <= room) return combo.text;
    std::vector<std::size_t> ticked;
    for (std::size_t i = 0; i < combo.items.size(); ++i) {
        if (combo.items[i].checked) ticked.push_back(i);
    }
    // The summary names one or two items: each keeps what tells it apart from the other items.
    if (combo.text == summary_text(combo.items) && (ticked.size() == 1 || ticked.size() == 2)) {
        const std::vector<NameParts> parts = item_parts(combo.items);
        const auto fitted = [&](std::size_t k, int part_room) {
            return fit_name(combo.items[ticked[k]].text, parts[ticked[k]], part_room, width);
        };
        if (ticked.size() == 1) return fitted(0, room);
        const std::string separator = ", ";
        const int each = (room - width(separator)) / 2;
        const std::string first = fitted(0, each);
        const std::string second = fitted(1, room - width(separator) - width(first));
        if (!first.empty() && !second.empty()) return first + separator + second;
    }
    const std::size_t start = fitting_start(combo.text, room - width(kEllipsis), width);
    return start == 0 ? std::string() : combo.text.substr(0, start) + std::string(kEllipsis);
}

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

CheckListView check_list_view(const TCheckComboBox& combo) {
    CheckListView view;
    const int count = static_cast<int>(combo.items.size());
    view.top = combo.bottom + kDropListTop;
    const std::int64_t full = static_cast<std::int64_t>(count) * combo.item_height + kListBorders;
    if (combo.max_list_height > 0 && full > combo.max_list_height) {
        const int room = combo.max_list_height - kListBorders - 2 * kCheckComboScrollStrip;
        // At least one row, however little room there is.
        const int rows = std::max(room / combo.item_height, 1);
        if (rows < count) {
            view.scrolls = true;
            view.rows = rows;
            view.first = std::clamp(combo.first_row, 0, count - rows);
            view.height = rows * combo.item_height + kListBorders + 2 * kCheckComboScrollStrip;
            view.rows_top = combo.bottom + kCheckComboRowsTop + kCheckComboScrollStrip;
            view.more_above = view.first > 0;
            view.more_below = view.first + rows < count;
            return view;
        }
    }
    view.rows = count;
    view.height = static_cast<int>(full);
    view.rows_top = combo.bottom + kCheckComboRowsTop;
    return view;
}

CheckListHit hit_check_list(const TCheckComboBox& combo, int y) {
    if (y <= combo.bottom) return {};
    const CheckListView view = check_list_view(combo);
    // The area ends on the pixel row just under the list's bottom border.
    if (static_cast<std::int64_t>(y) > static_cast<std::int64_t>(view.top) + view.height) return {};
    if (!view.scrolls) {
        // Truncation toward zero puts the row just under the box (y = bottom + 1) in row 0.
        const std::int64_t row = (static_cast<std::int64_t>(y) - combo.bottom - kCheckComboRowsTop) / combo.item_height;
        if (row >= 0 && row < view.rows) return {CheckListPart::Row, static_cast<int>(row)};
        return {CheckListPart::Frame, -1};
    }
    if (y < view.rows_top) return {CheckListPart::UpStrip, -1};
    const std::int64_t row = (static_cast<std::int64_t>(y) - view.rows_top) / combo.item_height;
    if (row >= view.rows) return {CheckListPart::DownStrip, -1};
    return {CheckListPart::Row, view.first + static_cast<int>(row)};
}

bool scroll_check_list(TCheckComboBox& combo, int rows) {
    const CheckListView view = check_list_view(combo);
    if (!view.scrolls) return false;
    const std::int64_t last_first = static_cast<std::int64_t>(combo.items.size()) - view.rows;
    const auto first = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(view.first) + rows, 0,
                                                                  last_first));
    combo.first_row = first;
    return first != view.first;
}

bool press(TCheckComboBox& combo, int x, int y, int button) {
    if (!combo.visible) return false;
    if (!combo.enabled) return false;

    const bool in_columns = combo.left <= x && x <= combo.right;
    if (button == kWheelUp || button == kWheelDown) {
        // Over the open list the wheel is taken even when there is nothing to scroll, so the
        // control the list covers does not move under it.
        if (!combo.open || !in_columns || hit_check_list(combo, y).part == CheckListPart::Outside) return false;
        scroll_check_list(combo, button == kWheelUp ? -kCheckComboScrollStep : kCheckComboScrollStep);
        return true;
    }
    if (button != 1) return false;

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
        const CheckListHit hit = hit_check_list(combo, y);
        switch (hit.part) {
            case CheckListPart::Outside: combo.open = false; return false;
            case CheckListPart::Row: {
                CheckItem& item = combo.items[static_cast<std::size_t>(hit.item)];
                item.checked = !item.checked;
                combo.text = summary_text(combo.items);
                fire(combo.on_toggle);
                fire(combo.on_change);
                break;
            }
            case CheckListPart::UpStrip: scroll_check_list(combo, -kCheckComboScrollStep); break;
            case CheckListPart::DownStrip: scroll_check_list(combo, kCheckComboScrollStep); break;
            case CheckListPart::Frame: break;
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

void paint(TCheckComboBox& combo, Frame& frame) {
    if (!paint_wanted(combo)) return;
    const WidgetStyle style = paint_style(combo, combo.disabled_text_rgb);
    Display* display = combo.display;
    GC gc = combo.gc;
    const int width = combo.right - combo.left;
    const int height = combo.bottom - combo.top;

    fill_rect_rgb(frame, combo, combo.box_rgb, combo.left, combo.top, width, height);
    XSetForeground(display, gc, style.outline_pixel);
    set_line_width(combo, 1);
    draw_rectangle(frame, gc, combo.left, combo.top, outline_span(width), outline_span(height));
    // The caption ends before the arrow cell, the item texts before the list's right border.
    const int caption_room = width - combo.arrow_width - 2 * kTextInset;
    const int item_room = width - kItemTextInset - kTextInset;
    XFontStruct* font = style.font;
    const TextWidthFn measure = [font](std::string_view text) { return text_width_by_bytes(font, text); };
    if (style.font != nullptr) {
        draw_text_left(frame, gc, style, combo.left + kTextInset, combo.top, combo.bottom,
                       picker_caption(combo, caption_room, measure));
    }

    draw_control_box(frame, gc, style, combo.right - combo.arrow_width, combo.top, combo.right,
                     combo.bottom);
    draw_drop_arrow(frame, combo, style.text_pixel, combo.right - combo.arrow_width + combo.arrow_width / 2,
                    kArrowHalfWidth);

    if (combo.open) {
        const CheckListView view = check_list_view(combo);
        fill_rect_rgb(frame, combo, combo.list_rgb, combo.left, view.top, width, view.height);
        XSetForeground(display, gc, style.outline_pixel);
        draw_rectangle(frame, gc, combo.left, view.top, outline_span(width), outline_span(view.height));

        const int sx = combo.left + kTextInset;
        const std::vector<NameParts> parts = item_parts(combo.items);
        for (int shown = 0; shown < view.rows; ++shown) {
            const CheckItem& item = combo.items[static_cast<std::size_t>(view.first + shown)];
            const int row_top = view.rows_top + shown * combo.item_height;
            const int sy = row_top + (combo.item_height - kSquareSize) / 2;
            fill_rect_rgb(frame, combo, combo.check_rgb, sx, sy, kSquareSize, kSquareSize);
            XSetForeground(display, gc, style.outline_pixel);
            draw_rectangle(frame, gc, sx, sy, kSquareSize, kSquareSize);
            if (item.checked) {
                XSetForeground(display, gc, style.text_pixel);
                set_line_width(combo, kTickLineWidth);
                draw_line(frame, gc, sx + kTickStart.dx, sy + kTickStart.dy, sx + kTickBottom.dx,
                          sy + kTickBottom.dy);
                draw_line(frame, gc, sx + kTickBottom.dx, sy + kTickBottom.dy, sx + kTickEnd.dx,
                          sy + kTickEnd.dy);
                set_line_width(combo, 1);
            }
            // Same baseline as row_top + (item_height + ascent - descent) / 2.
            if (style.font != nullptr) {
                draw_text_left(frame, gc, style, combo.left + kItemTextInset, row_top,
                               row_top + combo.item_height,
                               fit_name(item.text, parts[static_cast<std::size_t>(view.first + shown)], item_room,
                                        measure));
            }
        }
        // An arrow in a strip: rows lie beyond it that way.
        const int arrow_x = combo.left + width / 2;
        if (view.more_above) {
            draw_arrow_rows(frame, combo, style.text_pixel, arrow_x,
                            view.top + 1 + kStripArrowInset + kArrowHalfWidth - 1, kArrowHalfWidth, -1);
        }
        if (view.more_below) {
            draw_arrow_rows(frame, combo, style.text_pixel, arrow_x,
                            view.rows_top + view.rows * combo.item_height + kStripArrowInset, kArrowHalfWidth, 1);
        }
    }
    XFlush(display);
}

void paint(TCheckComboBox& combo) {
    if (!paint_wanted(combo)) return;
    draw_now(combo.display, paint_drawable(combo), [&combo](Frame& frame) { paint(combo, frame); });
    XFlush(combo.display);
}

}  // namespace calorix
