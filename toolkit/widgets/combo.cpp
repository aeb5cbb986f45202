// TComboBox: selection operations and press logic (pure), then painting.

#include "toolkit/widgets/combo.h"

#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/shapes.h"
#include "toolkit/text.h"
#include "toolkit/paint/themes.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace calorix {

namespace {

constexpr const char* kClassName = "TComboBox";

// Items of a fresh widget; the owner clears them and adds its own.
const char* const kSampleItems[] = {"Apple", "Banana", "Cherry", "Date", "Elderberry", "Fig"};

constexpr int kTextInset = 6;           // text, caret and item texts from the left edge
constexpr int kCaretMargin = 4;         // caret line ends this far inside the box
constexpr int kArrowButtonInset = 1;    // the arrow button sits inside the box's outline
constexpr int kArrowHalfWidth = 5;      // the arrow is 11 pixels wide at the top

// The list's height beyond its rows: border and gap above them, a gap below (the outline's
// bottom edge lies one past that).
constexpr int kListBorderAndGaps = 3;
// A press is on the list down to its outline's bottom edge, 4 pixels past the last row's start
// offset.
constexpr int kListSlack = kDropListTop + kListBorderAndGaps;
constexpr int kHighlightInset = 2;      // the highlight bar leaves the list's border and a gap

}  // namespace

TComboBox::TComboBox(Display* display, int screen, Window window, GC gc, ToolkitContext* toolkit, int x, int y,
                     int width, int height) {
    init_widget_base(*this, display, screen, window, gc, toolkit, x, y, width, height, kClassName);
    items.assign(std::begin(kSampleItems), std::end(kSampleItems));
    disabled_text_rgb = theme_colour(kSlotOutline, kFallbackDisabledText);
    background_rgb = theme_colour(kSlotBackground, kWhite);
    select(*this, 0);
}

int visible_rows(const TComboBox& combo) {
    if (combo.max_visible < 1) return 1;
    return std::max(1, static_cast<int>(std::min(combo.items.size(), static_cast<std::size_t>(combo.max_visible))));
}

void select(TComboBox& combo, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= combo.items.size()) return;
    combo.selected = index;
    combo.text = combo.items[static_cast<std::size_t>(index)];
    combo.caret = static_cast<int>(combo.text.size());
}

void clear(TComboBox& combo) {
    combo.items.clear();
    combo.selected = -1;
    combo.text.clear();
    combo.caret = 0;
}

ComboListSpan combo_list_span(const TComboBox& combo) {
    const int width = combo.right - combo.left;
    if (combo.list_width <= width) return {combo.left, combo.right};
    return {combo.right - combo.list_width, combo.right};
}

bool press(TComboBox& combo, int x, int y, int button) {
    if (!combo.enabled || button != 1) return false;
    // Visibility comes before the list: a drop-down hidden while its list was open must not pick
    // a row the user cannot see. Like any press it does not take, this one closes the list.
    if (!combo.visible) {
        combo.open = false;
        return false;
    }

    const bool in_columns = combo.left <= x && x <= combo.right;
    const ComboListSpan list = combo_list_span(combo);
    const bool in_list_columns = list.left <= x && x <= list.right;
    const int rows = visible_rows(combo);
    if (combo.open && in_list_columns && y > combo.bottom &&
        y <= static_cast<std::int64_t>(combo.bottom) + static_cast<std::int64_t>(rows) * combo.item_height + kListSlack) {
        // Truncation toward zero puts y = bottom + 1 and + 2 in row 0. With rows of one or two
        // pixels those land above row 0; they pick nothing rather than a negative index.
        const std::int64_t row = (static_cast<std::int64_t>(y) - combo.bottom - kComboRowsTop) / combo.item_height;
        const bool hit = row >= 0 && row < rows && static_cast<std::size_t>(row) < combo.items.size();
        if (hit) {
            combo.selected = static_cast<int>(row);
            combo.text = combo.items[static_cast<std::size_t>(row)];
            combo.caret = static_cast<int>(combo.text.size());
        }
        combo.open = false;
        combo.focused = true;
        if (hit) fire(combo.on_change);
        return true;
    }
    if (!in_columns) {
        combo.open = false;
        return false;
    }
    if (combo.top <= y && y <= combo.bottom) {
        if (in_cut_off_corner(combo, x, y)) {
            combo.open = false;
            return false;
        }
        combo.focused = true;
        if (x >= combo.right - kComboArrowWidth || combo.list_only) {
            combo.open = !combo.open;
        } else {
            combo.caret = static_cast<int>(combo.text.size());
        }
        return true;
    }
    combo.open = false;
    return false;
}

void paint(TComboBox& combo, Frame& frame) {
    if (!paint_wanted(combo)) return;
    const WidgetStyle style = paint_style(combo, combo.disabled_text_rgb);
    Display* display = combo.display;
    GC gc = combo.gc;
    const int width = combo.right - combo.left;
    const int height = combo.bottom - combo.top;
    const int text_x = combo.left + kTextInset;

    fill_rect_rgb(frame, combo, combo.background_rgb, combo.left, combo.top, width, height);
    // The arrow button before the box's outline: its shadow then falls on the box's fill and what
    // lies around the box, pixels the frame knows, instead of on the outline's lines, which the
    // frame would have to read back from the server to blend over; the outline is drawn over the
    // shadow's edge instead.
    draw_control_box(frame, gc, style, combo.right - kComboArrowWidth, combo.top + kArrowButtonInset,
                     combo.right - kArrowButtonInset, combo.bottom - kArrowButtonInset);
    outline_control_box(frame, gc, style, combo.left, combo.top, combo.right, combo.bottom);
    // A caption wider than the room before the arrow button is cut, so it never runs past the box.
    const std::string caption = fit_text(style.font, combo.text, combo.right - kComboArrowWidth - text_x);
    draw_text_left(frame, gc, style, text_x, combo.top, combo.bottom, caption);

    if (combo.focused && !combo.list_only && style.font) {
        const std::size_t caret = static_cast<std::size_t>(std::max(combo.caret, 0));
        const int x = text_x + text_width(style.font, std::string_view(caption).substr(0, std::min(caret, caption.size())));
        XSetForeground(display, gc, style.text_pixel);
        draw_line(frame, gc, x, combo.top + kCaretMargin, x, combo.bottom - kCaretMargin);
    }

    // Centred in the arrow button, 10 pixels from the right.
    draw_drop_arrow(frame, combo, style.text_pixel, combo.right - kComboArrowWidth / 2, kArrowHalfWidth);

    if (combo.open) {
        const int rows = visible_rows(combo);
        const int list_top = combo.bottom + kDropListTop;
        const int list_height = rows * combo.item_height + kListBorderAndGaps;
        const ComboListSpan list = combo_list_span(combo);
        const int list_width = list.right - list.left;
        const int item_x = list.left + kTextInset;
        fill_rect_rgb(frame, combo, combo.background_rgb, list.left, list_top, list_width, list_height);
        XSetForeground(display, gc, style.outline_pixel);
        set_line_width(combo, 1);
        draw_rectangle(frame, gc, list.left, list_top, static_cast<unsigned>(std::max(list_width, 0)),
                       static_cast<unsigned>(list_height));

        // The highlighted row's text is drawn in the background colour on the highlight bar, or in
        // the style's text colour where that reads better; where neither reads well enough (the
        // two are often close to the highlight), in black or white.
        WidgetStyle highlighted = style;
        highlighted.text = style.has_colours
                               ? readable_text_colour(style.highlight, combo.background_rgb, style.text)
                               : combo.background_rgb;
        highlighted.text_pixel = rgb_pixel(display, combo.toolkit->screen, highlighted.text);
        for (int i = 0; i < rows; ++i) {
            const int row_top = combo.bottom + kComboRowsTop + i * combo.item_height;
            const bool is_selected = i == combo.selected;
            if (is_selected) {
                fill_rect_pixel(frame, combo, style.highlight_pixel, list.left + kHighlightInset, row_top,
                                list_width - 2 * kHighlightInset, combo.item_height);
            }
            if (static_cast<std::size_t>(i) >= combo.items.size()) continue;
            // Same baseline as row_top + (item_height + ascent - descent) / 2.
            draw_text_left(frame, gc, is_selected ? highlighted : style, item_x, row_top,
                           row_top + combo.item_height, combo.items[static_cast<std::size_t>(i)]);
        }
    }
    XFlush(display);
}

void paint(TComboBox& combo) {
    if (!paint_wanted(combo)) return;
    draw_now(combo.display, paint_drawable(combo), [&combo](Frame& frame) { paint(combo, frame); });
    XFlush(combo.display);
}

}  // namespace calorix
