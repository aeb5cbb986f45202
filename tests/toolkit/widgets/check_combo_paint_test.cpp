// TCheckComboBox painted on Xvfb at the sensor picker's size (252 x 36 at 36, 118; rows of 24
// pixels; a 28-pixel arrow cell), pixels read back where the drawing steps put them.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/widget_paint_support.h"
#include "toolkit/widgets/check_combo.h"

#include <string>
#include <utility>

namespace calorix {

namespace {

constexpr int kLeft = 36;
constexpr int kTop = 118;
constexpr int kRight = 288;
constexpr int kBottom = 154;
constexpr int kArrowX = 274;       // right - 28 + 14
constexpr int kArrowTopRow = 134;  // top + 36 / 2 + 2 - 4
constexpr Rgb kBox{240, 240, 200};
constexpr Rgb kList{230, 255, 230};
constexpr Rgb kCheck{255, 250, 180};

// Row i of the open list starts at bottom + 2 + 24 i; its square at row top + 6.
constexpr int square_top(int row) { return kBottom + 2 + 24 * row + 6; }

class CheckComboPaint : public WidgetPaintTest {
protected:
    TCheckComboBox make() {
        TCheckComboBox combo(display_, screen_, window_, gc_, &toolkit_, kLeft, kTop, 252, 36);
        combo.item_height = 24;
        combo.arrow_width = 28;
        combo.box_rgb = kBox;
        combo.list_rgb = kList;
        combo.check_rgb = kCheck;
        combo.disabled_text_rgb = kDisabledText;
        return combo;
    }
};

TEST_F(CheckComboPaint, ClosedBox) {
    register_known_style();
    TCheckComboBox combo = make();
    paint(combo);

    EXPECT_EQ(pixel(200, 121), hex(kBox));
    EXPECT_EQ(pixel(255, 150), hex(kBox));
    // One-pixel outline just inside the box: its right and bottom lines at right - 1, bottom - 1.
    for (auto [x, y] : {std::pair{kLeft, kTop}, {kLeft, 140}, {150, kTop}, {150, kBottom - 1}, {kLeft, kBottom - 1}}) {
        EXPECT_EQ(pixel(x, y), hex(kStyleOutline)) << x << "," << y;
    }
    EXPECT_EQ(pixel(150, kBottom), kWindowBackground);
    EXPECT_EQ(pixel(kLeft - 1, 140), kWindowBackground);
    // The arrow cell, flat: filled in the surface colour and outlined over its whole rectangle.
    EXPECT_EQ(pixel(265, 125), hex(kStyleSurface));
    EXPECT_EQ(pixel(260, 125), hex(kStyleOutline));
    EXPECT_EQ(pixel(kRight, 125), hex(kStyleOutline));
    EXPECT_EQ(pixel(265, kBottom), hex(kStyleOutline));
    // The arrow: rows 134 (widest) to 137 (tip) around x = 274, nothing under the tip.
    for (int x = kArrowX - 3; x <= kArrowX + 3; ++x) EXPECT_EQ(pixel(x, kArrowTopRow), hex(kStyleText)) << x;
    for (int x : {kArrowX - 1, kArrowX}) EXPECT_EQ(pixel(x, kArrowTopRow + 3), hex(kStyleText)) << x;
    EXPECT_EQ(pixel(kArrowX - 2, kArrowTopRow + 3), hex(kStyleSurface));
    EXPECT_EQ(pixel(kArrowX, kArrowTopRow + 4), hex(kStyleSurface));
    EXPECT_EQ(pixel(kArrowX - 5, kArrowTopRow), hex(kStyleSurface));
    EXPECT_EQ(pixel(kArrowX, kArrowTopRow - 1), hex(kStyleSurface));
    // The caption from left + 4, and no list below the box.
    EXPECT_GT(count_colour(kLeft + 4, kTop + 1, 150, kBottom - 2, kStyleText), 20);
    EXPECT_EQ(count_colour(kLeft + 1, kTop + 1, kLeft + 3, kBottom - 2, kStyleText), 0);
    EXPECT_EQ(count_colour(kLeft, kBottom + 1, kRight, kBottom + 130, kList), 0);
}

TEST_F(CheckComboPaint, OpenListWithSquaresTicksAndTexts) {
    register_known_style();
    TCheckComboBox combo = make();
    combo.open = true;   // Bold and Underline (rows 0 and 2) ticked
    paint(combo);

    // Frame of 5 rows of 24 plus 2: filled from bottom + 1, outlined just inside.
    EXPECT_EQ(pixel(200, 160), hex(kList));
    EXPECT_EQ(pixel(200, 275), hex(kList));
    EXPECT_EQ(pixel(150, kBottom + 1), hex(kStyleOutline));
    EXPECT_EQ(pixel(kLeft, 200), hex(kStyleOutline));
    EXPECT_EQ(pixel(kRight - 1, 200), hex(kStyleOutline));
    EXPECT_EQ(pixel(150, kBottom + 1 + 5 * 24 + 1), hex(kStyleOutline));
    EXPECT_EQ(pixel(150, kBottom + 1 + 5 * 24 + 2), kWindowBackground);
    EXPECT_EQ(pixel(kRight, 200), kWindowBackground);

    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const int sy = square_top(row);
        // 12 x 12 fill at (left + 4, sy), outline 13 x 13 over it.
        for (auto [x, y] : {std::pair{40, sy}, {52, sy}, {40, sy + 12}, {52, sy + 12}, {46, sy}}) {
            EXPECT_EQ(pixel(x, y), hex(kStyleOutline)) << x << "," << y;
        }
        // The line width went back to 1 after each tick: the outline stays one pixel thick.
        EXPECT_EQ(pixel(39, sy + 4), hex(kList));
        EXPECT_EQ(pixel(53, sy + 4), hex(kList));
        const int tick_pixels = count_colour(41, sy + 1, 51, sy + 11, kStyleText);
        if (row == 0 || row == 2) {
            EXPECT_GT(tick_pixels, 10);
            EXPECT_EQ(pixel(48, sy + 6), hex(kStyleText));   // on the long stroke (45, sy + 11)-(51, sy + 1)
            EXPECT_EQ(pixel(43, sy + 8), hex(kStyleText));   // on the short stroke (41, sy + 6)-(45, sy + 11)
        } else {
            EXPECT_EQ(tick_pixels, 0);
            EXPECT_EQ(pixel(46, sy + 6), hex(kCheck));
        }
        // The item's text from left + 21.
        const int row_top = kBottom + 2 + 24 * row;
        EXPECT_GT(count_colour(kLeft + 21, row_top, 150, row_top + 23, kStyleText), 10);
        EXPECT_EQ(count_colour(53, row_top, kLeft + 20, row_top + 23, kStyleText), 0);
    }
}

TEST_F(CheckComboPaint, DisabledDrawsTextArrowAndTicksInItsColour) {
    register_known_style();
    TCheckComboBox combo = make();
    combo.open = true;
    combo.enabled = false;
    paint(combo);

    EXPECT_GT(count_colour(kLeft + 4, kTop + 1, 150, kBottom - 2, kDisabledText), 20);
    EXPECT_EQ(count_colour(kLeft, kTop, kRight, kBottom + 130, kStyleText), 0);
    EXPECT_EQ(pixel(kArrowX, kArrowTopRow), hex(kDisabledText));
    EXPECT_EQ(pixel(48, square_top(0) + 6), hex(kDisabledText));
    EXPECT_GT(count_colour(kLeft + 21, kBottom + 2 + 48, 150, kBottom + 2 + 71, kDisabledText), 10);
    // Outlines keep the style's colour.
    EXPECT_EQ(pixel(kLeft, kTop), hex(kStyleOutline));
}

TEST_F(CheckComboPaint, DisabledStyleCopyCountsAsColoured) {
    // A style registered without has_colours draws its arrow cell flat even with the rounded
    // style on; the disabled copy has colours, so the same cell comes out as a rounded gradient.
    apply_rounded_style(&kThemes[0]);
    ASSERT_TRUE(rounded_style_active());
    register_known_style();
    toolkit_.styles.back().has_colours = false;
    TCheckComboBox combo = make();

    const WidgetStyle enabled = paint_style(combo, combo.disabled_text_rgb);
    EXPECT_FALSE(enabled.has_colours);
    EXPECT_EQ(enabled.text, kStyleText);
    combo.enabled = false;
    const WidgetStyle disabled = paint_style(combo, combo.disabled_text_rgb);
    EXPECT_TRUE(disabled.has_colours);
    EXPECT_EQ(disabled.text, kDisabledText);
    EXPECT_EQ(disabled.text_pixel, rgb_pixel(display_, screen_, kDisabledText));
    EXPECT_EQ(disabled.outline_pixel, enabled.outline_pixel);
    EXPECT_EQ(disabled.surface, enabled.surface);

    combo.enabled = true;
    paint(combo);
    EXPECT_EQ(pixel(266, kTop + 4), hex(kStyleSurface));
    EXPECT_EQ(pixel(266, kTop + 31), hex(kStyleSurface));
    EXPECT_EQ(pixel(260, 125), hex(kStyleOutline));

    clear_window();
    combo.enabled = false;
    paint(combo);
    // Worked out by hand from the style's surface (200, 220, 240): the top is 7 % of the way to
    // white, 200 + 55 * 0.07 = 203.85 and so on: (204, 222, 241); the bottom 5 % of the way to
    // black, 200 * 0.95 = 190: (190, 209, 228). Row y of 36 moves y / 35 of the way down: row 4
    // by 1.6 in red and 1.49 in green and blue, row 31 by 12.4 and 11.51. Column 266 is clear of
    // the corners and the border, so the row colour arrives exactly.
    struct Row {
        int y;
        Rgb want;
    };
    for (const Row& row : {Row{4, {202, 221, 240}}, Row{31, {192, 210, 229}}}) {
        EXPECT_EQ(pixel(266, kTop + row.y), hex(row.want)) << "row " << row.y;
    }
    EXPECT_NE(pixel(266, kTop + 4), pixel(266, kTop + 31));
}

TEST_F(CheckComboPaint, WithoutAFontBoxesAndTicksButNoText) {
    WidgetStyle style;
    style.outline = kStyleOutline;
    style.outline_pixel = rgb_pixel(display_, screen_, kStyleOutline);
    style.text = kStyleText;
    style.text_pixel = rgb_pixel(display_, screen_, kStyleText);
    style.surface_pixel = rgb_pixel(display_, screen_, kStyleSurface);
    register_style(toolkit_, style);
    TCheckComboBox combo = make();
    combo.open = true;
    paint(combo);

    EXPECT_EQ(pixel(kArrowX, kArrowTopRow), hex(kStyleText));
    EXPECT_EQ(pixel(48, square_top(0) + 6), hex(kStyleText));
    EXPECT_EQ(count_colour(kLeft + 1, kTop + 1, 250, kBottom - 2, kStyleText), 0);
    EXPECT_EQ(count_colour(kLeft + 21, kBottom + 2, 250, kBottom + 121, kStyleText), 0);
}

TEST_F(CheckComboPaint, HiddenPaintsNothing) {
    register_known_style();
    TCheckComboBox combo = make();
    combo.open = true;
    combo.visible = false;
    paint(combo);
    EXPECT_EQ(count_colour(kLeft - 2, kTop - 2, kRight + 2, kBottom + 130, kStyleOutline), 0);
    EXPECT_EQ(pixel(200, 121), kWindowBackground);

    combo.visible = true;   // the list comes back with the widget
    paint(combo);
    EXPECT_EQ(pixel(200, 160), hex(kList));
}

TEST_F(CheckComboPaint, ThemedArrowCellIsARoundedGradient) {
    const Theme& theme = kThemes[0];
    select_current_theme(theme);
    apply_rounded_style(&theme);
    ASSERT_TRUE(rounded_style_active());
    const WidgetStyle style = install_default_style(toolkit_, font_);
    ASSERT_TRUE(style.has_colours);
    TCheckComboBox combo(display_, screen_, window_, gc_, &toolkit_, kLeft, kTop, 252, 36);
    combo.item_height = 24;
    combo.arrow_width = 28;
    ASSERT_EQ(combo.box_rgb, theme_slot_rgb(theme, kSlotBackground));
    paint(combo);

    EXPECT_EQ(pixel(200, 121), hex(theme_slot_rgb(theme, kSlotBackground)));
    EXPECT_EQ(pixel(kLeft, 140), hex(theme_slot_rgb(theme, kSlotOutline)));
    EXPECT_EQ(pixel(kArrowX, kArrowTopRow), hex(theme_slot_rgb(theme, kSlotText)));

    // Inside the cell the surface runs from a lighter top to a darker bottom: row y of the
    // 36-row shape is top + (bottom - top) * y / 35.
    ASSERT_EQ(theme_slot_rgb(theme, kSlotSurface), (Rgb{22, 27, 34}));
    // Worked out by hand: the top is the surface 7 % of the way to white, 22 + 233 * 0.07 =
    // 38.31 and so on: (38, 43, 49); the bottom 5 % of the way to black, 22 * 0.95 = 20.9:
    // (21, 26, 32). Each channel falls by 17 over 35 rows: row 4 by 1.94, row 10 by 4.86, row 28
    // by 13.6, row 31 by 15.06. Column 266 is clear of the corners and the border, so the row
    // colour arrives exactly.
    struct Row {
        int y;
        Rgb want;
    };
    for (const Row& row :
         {Row{4, {36, 41, 47}}, Row{10, {33, 38, 44}}, Row{28, {24, 29, 35}}, Row{31, {23, 28, 34}}}) {
        EXPECT_EQ(pixel(266, kTop + row.y), hex(row.want)) << "row " << row.y;
    }
    EXPECT_NE(pixel(266, kTop + 4), pixel(266, kTop + 31));
}

TEST_F(CheckComboPaint, PaintEndsWithAFlush) {
    register_known_style();
    DisplayHolder other(XOpenDisplay(test_xvfb().display_name.c_str()));
    ASSERT_NE(other.get(), nullptr);
    TCheckComboBox combo = make();
    paint(combo);
    // No XSync on the painting connection: the arrow, drawn last, arrives only if paint flushed.
    EXPECT_TRUE(pixel_reaches(other.get(), window_, kArrowX, kArrowTopRow, hex(kStyleText)));
}

// The test window is 600 pixels high: under the box (bottom 154, list from 155) the list may be
// 445 high. That leaves 445 - 2 borders - 2 strips of 12 = 419 for rows: 17 of 24, 434 pixels in
// all, so the list's bottom border is on row 588. Rows start at 168, the lower strip at 576.
constexpr int kLimit = 445;
constexpr int kListBottomBorder = 588;
constexpr int kScrollRowsTop = 168;
constexpr int kLowerStripTop = 576;
constexpr int kShownRows = 17;
// The arrows, lines from x - n to x + n around left + 252 / 2, drawn with the list's one-pixel
// line, which leaves out each line's last pixel: the upper one's tip (2 pixels) on row 160, its
// base (8 pixels, 158 to 165) on 163; the lower one's base on 580, its tip on 583. 8 + 6 + 4 + 2
// pixels each.
constexpr int kMarkX = 162;
constexpr int kUpTipY = 160;
constexpr int kDownTipY = 583;
constexpr int kMarkPixels = 20;

constexpr int scroll_square_top(int shown_row) { return kScrollRowsTop + 24 * shown_row + 6; }

class CheckComboScrollPaint : public CheckComboPaint {
protected:
    TCheckComboBox make_long(int count) {
        TCheckComboBox combo = make();
        clear_items(combo);
        for (int i = 0; i < count; ++i) add_item(combo, "sensor " + std::to_string(i), false);
        combo.max_list_height = kLimit;
        combo.open = true;
        return combo;
    }
    // Text-coloured pixels in the upper and the lower strip, borders left out.
    int upper_strip_ink() { return count_colour(kLeft + 1, kBottom + 2, kRight - 2, kScrollRowsTop - 1, kStyleText); }
    int lower_strip_ink() {
        return count_colour(kLeft + 1, kLowerStripTop, kRight - 2, kListBottomBorder - 1, kStyleText);
    }
};

TEST_F(CheckComboScrollPaint, FortyOneItemsStayInsideTheWindow) {
    register_known_style();
    TCheckComboBox combo = make_long(41);
    paint(combo);

    // The list's bottom border, and nothing of the list under it down to the window's edge.
    EXPECT_EQ(pixel(150, kListBottomBorder), hex(kStyleOutline));
    EXPECT_EQ(pixel(kLeft, kListBottomBorder - 5), hex(kStyleOutline));
    EXPECT_EQ(pixel(150, kListBottomBorder - 1), hex(kList));
    for (Rgb colour : {kList, kStyleOutline, kCheck, kStyleText}) {
        EXPECT_EQ(count_colour(0, kListBottomBorder + 1, kWindowWidth - 1, kWindowHeight - 1, colour), 0);
    }
    // Seventeen whole rows, each with its square; none in the strips.
    for (int row = 0; row < kShownRows; ++row) {
        EXPECT_EQ(pixel(46, scroll_square_top(row)), hex(kStyleOutline)) << row;
        EXPECT_EQ(pixel(46, scroll_square_top(row) + 6), hex(kCheck)) << row;
    }
    EXPECT_EQ(count_colour(kLeft + 1, kBottom + 2, kRight - 2, kScrollRowsTop - 1, kCheck), 0);
    EXPECT_EQ(count_colour(kLeft + 1, kLowerStripTop, kRight - 2, kListBottomBorder - 1, kCheck), 0);
}

TEST_F(CheckComboScrollPaint, ArrowsShowWhereAndOnlyWhereRowsAreHidden) {
    register_known_style();
    struct Case {
        int first_row;
        bool up;
        bool down;
    };
    // 41 items, 17 shown: the list ends at first row 24.
    for (const Case& c : {Case{0, false, true}, Case{8, true, true}, Case{24, true, false}, Case{30, true, false}}) {
        SCOPED_TRACE(c.first_row);
        clear_window();
        TCheckComboBox combo = make_long(41);
        combo.first_row = c.first_row;
        paint(combo);
        EXPECT_EQ(upper_strip_ink(), c.up ? kMarkPixels : 0);
        EXPECT_EQ(lower_strip_ink(), c.down ? kMarkPixels : 0);
        if (c.up) {
            // Pointing up: the tip on top.
            EXPECT_EQ(pixel(kMarkX, kUpTipY), hex(kStyleText));
            EXPECT_EQ(pixel(kMarkX - 2, kUpTipY), hex(kList));
            EXPECT_EQ(pixel(kMarkX - 4, kUpTipY + 3), hex(kStyleText));
            EXPECT_EQ(pixel(kMarkX + 3, kUpTipY + 3), hex(kStyleText));
        }
        if (c.down) {
            EXPECT_EQ(pixel(kMarkX, kDownTipY), hex(kStyleText));
            EXPECT_EQ(pixel(kMarkX - 2, kDownTipY), hex(kList));
            EXPECT_EQ(pixel(kMarkX - 4, kDownTipY - 3), hex(kStyleText));
            EXPECT_EQ(pixel(kMarkX + 3, kDownTipY - 3), hex(kStyleText));
        }
    }

    // A list that shows all its items has no strips and no arrows: its rows start under the box.
    clear_window();
    TCheckComboBox all_shown = make_long(5);
    paint(all_shown);
    EXPECT_EQ(pixel(46, square_top(0)), hex(kStyleOutline));
    EXPECT_EQ(count_colour(140, kBottom + 1, 185, kBottom + 5 * 24 + 2, kStyleText), 0);
}

TEST_F(CheckComboScrollPaint, RowsShowTheItemsFromTheFirstShownOne) {
    register_known_style();
    TCheckComboBox combo = make_long(41);
    combo.first_row = 8;
    combo.items[8].checked = true;    // shown in row 0
    combo.items[24].checked = true;   // shown in row 16, the last
    combo.items[25].checked = true;   // hidden below
    paint(combo);
    for (int row = 0; row < kShownRows; ++row) {
        const bool ticked = row == 0 || row == 16;
        EXPECT_EQ(pixel(48, scroll_square_top(row) + 6), hex(ticked ? kStyleText : kCheck)) << row;
    }
}

TEST_F(CheckComboScrollPaint, LongTextsEndInsideTheBoxAndTheList) {
    register_known_style();
    TCheckComboBox combo = make();
    clear_items(combo);
    add_item(combo, "[GPU] NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design", true);
    add_item(combo, "[CPU] coretemp Package id 0 and a label far longer than any list", true);
    add_item(combo, "[Other] nvme Composite", false);
    combo.open = true;
    paint(combo);

    // Item texts start at left + 21 = 57 and end by 283, four pixels inside the list's right edge.
    const int list_bottom = kBottom + 3 * 24 + 2;
    EXPECT_EQ(count_colour(284, kBottom + 1, kWindowWidth - 1, list_bottom, kStyleText), 0);
    for (int row = 0; row < 2; ++row) {
        const int row_top = kBottom + 2 + 24 * row;
        EXPECT_GT(count_colour(240, row_top, 283, row_top + 23, kStyleText), 10) << "cut, not dropped: row " << row;
    }
    // The caption (the two ticked texts) ends by 255, four pixels before the arrow cell at 260;
    // right of the box nothing.
    EXPECT_EQ(count_colour(256, kTop + 1, 259, kBottom - 2, kStyleText), 0);
    EXPECT_EQ(count_colour(kRight + 1, kTop, kWindowWidth - 1, kBottom, kStyleText), 0);
    EXPECT_GT(count_colour(200, kTop + 1, 255, kBottom - 2, kStyleText), 10);
}

}  // namespace

}  // namespace calorix
