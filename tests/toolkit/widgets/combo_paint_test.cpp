// TComboBox painted on Xvfb at a graph-style drop-down's size (150 x 26, here at 600, 300),
// pixels read back where the drawing steps put them.
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/widget_paint_support.h"
#include "toolkit/text.h"
#include "toolkit/widgets/combo.h"

#include <utility>

namespace calorix {

namespace {

constexpr int kLeft = 600;
constexpr int kTop = 300;
constexpr int kRight = 750;
constexpr int kBottom = 326;
// The arrow's expected position follows from the box: 750 - 10 = 740 across and 300 + 13 + 2 - 5 =
// 310 down. If the box constants change, these two literals have to be worked out again by hand,
// while kListBottom follows kBottom.
constexpr int kArrowX = 740;       // right - 10
constexpr int kArrowTopRow = 310;  // top + 26 / 2 + 2 - 5
constexpr int kListBottom = kBottom + 1 + 6 * 18 + 3;   // the outline's last row, 438
constexpr Rgb kBackground{250, 250, 235};

// Each test sets fields on a combo, paints it once per state and reads the window back. Style
// colours go through hex() before the comparison, while kWindowBackground is compared as it stands
// because it is already a pixel value.
class ComboPaint : public WidgetPaintTest {
protected:
    // The two colours are assigned after construction, so they replace whatever the constructor
    // chose. That gives the box a fill that can be told apart from the window around it and from
    // the style's colours.
    TComboBox make() {
        TComboBox combo(display_, screen_, window_, gc_, &toolkit_, kLeft, kTop, 150, 26);
        combo.background_rgb = kBackground;
        combo.disabled_text_rgb = kDisabledText;
        return combo;
    }
    // The caret stands after the first caret characters, so its column is the text start at left +
    // 6 plus the width of that prefix; caret 0 gives 606. The caret must lie between 0 and the
    // text length, because substr throws when the start or the cast of a negative value breaks
    // that range for the caller's intent.
    int caret_x(const TComboBox& combo, int caret) {
        return kLeft + 6 + text_width(font_, combo.text.substr(0, static_cast<std::size_t>(caret)));
    }
};

TEST_F(ComboPaint, ClosedBox) {
    register_known_style();
    TComboBox combo = make();
    paint(combo);

    EXPECT_EQ(pixel(680, 310), hex(kBackground));
    // outline_control_box over the whole box, flat: XDrawRectangle (left, top, 150, 26).
    for (auto [x, y] : {std::pair{kLeft, 310}, {680, kTop}, {680, kBottom}, {kRight, 310}}) {
        EXPECT_EQ(pixel(x, y), hex(kStyleOutline)) << x << "," << y;
    }
    // XDrawRectangle with width 150 and height 26 covers 151 by 27 pixels, so column 750 and row
    // 326 belong to the outline. The first untouched pixels are column 751 and row 327.
    EXPECT_EQ(pixel(kRight + 1, 310), kWindowBackground);
    EXPECT_EQ(pixel(680, kBottom + 1), kWindowBackground);
    // The arrow button over (730, 301)-(749, 325).
    EXPECT_EQ(pixel(735, 305), hex(kStyleSurface));
    for (auto [x, y] : {std::pair{730, 305}, {749, 305}, {735, 301}, {735, 325}}) {
        EXPECT_EQ(pixel(x, y), hex(kStyleOutline)) << x << "," << y;
    }
    EXPECT_EQ(pixel(729, 305), hex(kBackground));
    // The arrow: rows 310 (widest) to 314 (tip) around x = 740.
    for (int x = kArrowX - 4; x <= kArrowX + 4; ++x) EXPECT_EQ(pixel(x, kArrowTopRow), hex(kStyleText)) << x;
    // The tip is two pixels wide, columns 739 and 740, although the top row runs evenly from 736
    // to 744. Column 738 is therefore already button surface in the tip's row.
    for (int x : {kArrowX - 1, kArrowX}) EXPECT_EQ(pixel(x, kArrowTopRow + 4), hex(kStyleText)) << x;
    EXPECT_EQ(pixel(kArrowX - 2, kArrowTopRow + 4), hex(kStyleSurface));
    EXPECT_EQ(pixel(kArrowX, kArrowTopRow + 5), hex(kStyleSurface));
    EXPECT_EQ(pixel(kArrowX - 6, kArrowTopRow), hex(kStyleSurface));
    // "Apple" from left + 6; no caret while the widget has not been pressed.
    EXPECT_GT(count_colour(kLeft + 6, kTop + 1, 700, kBottom - 1, kStyleText), 20);
    // The five columns between the outline and the text start, 601 to 605, must stay free of text
    // colour; this pins the left margin without depending on glyph shapes.
    EXPECT_EQ(count_colour(kLeft + 1, kTop + 1, kLeft + 5, kBottom - 1, kStyleText), 0);
    const int x = caret_x(combo, 5);
    EXPECT_EQ(count_colour(x, kTop + 4, x, kBottom - 5, kStyleText), 0);
}

TEST_F(ComboPaint, CaretLineWhenFocused) {
    register_known_style();
    TComboBox combo = make();
    combo.focused = true;
    for (int caret : {5, 0, 2}) {
        SCOPED_TRACE(caret);
        // Clearing first means the pixels read in each round come from that round's paint and not
        // from a caret left at the previous position.
        clear_window();
        combo.caret = caret;
        paint(combo);
        const int x = caret_x(combo, caret);
        EXPECT_EQ(pixel(x, kTop + 4), hex(kStyleText));
        EXPECT_EQ(pixel(x, kTop + 13), hex(kStyleText));
        // The line covers at least rows 304 to 321. Row 303 above and row 323 below must be free,
        // so its lower end may be row 321 or 322.
        EXPECT_EQ(pixel(x, kBottom - 5), hex(kStyleText));
        EXPECT_NE(pixel(x, kTop + 3), hex(kStyleText));
        EXPECT_NE(pixel(x, kBottom - 3), hex(kStyleText));
    }

    // A list-only drop-down shows no caret.
    clear_window();
    combo.list_only = true;
    // The combo is still focused here, so list_only alone suppresses the caret. Position 5 lies
    // behind the last letter of "Apple", where no glyph could be mistaken for a caret line.
    combo.caret = 5;
    paint(combo);
    const int x = caret_x(combo, 5);
    EXPECT_EQ(count_colour(x, kTop + 4, x, kBottom - 5, kStyleText), 0);
}

TEST_F(ComboPaint, OpenListHighlightsTheSelectedRow) {
    register_known_style();
    TComboBox combo = make();
    select(combo, 2);
    // Added after the selection is made, this gives seven items against a limit of six rows, so
    // the frame must still end at row 438.
    combo.items.push_back("Grape");   // a seventh item is never shown
    combo.open = true;
    paint(combo);

    // Fill and outline share (left, bottom + 1, 150, 6 * 18 + 3): the outline reaches one further.
    EXPECT_EQ(pixel(700, 335), hex(kBackground));
    for (auto [x, y] : {std::pair{680, kBottom + 1}, {kLeft, 380}, {kRight, 380}, {680, kListBottom}}) {
        EXPECT_EQ(pixel(x, y), hex(kStyleOutline)) << x << "," << y;
    }
    EXPECT_EQ(pixel(680, kListBottom + 1), kWindowBackground);
    EXPECT_EQ(pixel(kRight + 1, 380), kWindowBackground);

    // Row 2 from y = bottom + 3 + 36: a bar (left + 2, 365, 146, 18) in the highlight colour,
    // its text in the background colour.
    const int bar_top = kBottom + 3 + 2 * 18;
    EXPECT_EQ(pixel(700, bar_top), hex(kStyleHighlight));
    EXPECT_EQ(pixel(700, bar_top + 17), hex(kStyleHighlight));
    EXPECT_EQ(pixel(kLeft + 2, bar_top + 5), hex(kStyleHighlight));
    EXPECT_EQ(pixel(kRight - 3, bar_top + 5), hex(kStyleHighlight));
    EXPECT_EQ(pixel(kLeft + 1, bar_top + 5), hex(kBackground));
    EXPECT_EQ(pixel(kRight - 2, bar_top + 5), hex(kBackground));
    EXPECT_EQ(pixel(700, bar_top - 1), hex(kBackground));
    EXPECT_EQ(pixel(700, bar_top + 18), hex(kBackground));
    // The bar has covered the fill in this area, so background-coloured pixels here can only come
    // from the row's text.
    EXPECT_GT(count_colour(kLeft + 6, bar_top, 690, bar_top + 17, kBackground), 10);
    EXPECT_EQ(count_colour(kLeft + 2, bar_top, kRight - 3, bar_top + 17, kStyleText), 0);
    // The other rows' texts in the text colour, from left + 6; nothing in a seventh row.
    for (int row : {0, 1, 3, 4, 5}) {
        // Row 0 starts at 329 and row 5 ends at 436. Row 2 is left out because its text is not in
        // the text colour.
        const int row_top = kBottom + 3 + row * 18;
        EXPECT_GT(count_colour(kLeft + 6, row_top, 700, row_top + 17, kStyleText), 10) << row;
        EXPECT_EQ(count_colour(kLeft + 1, row_top, kLeft + 5, row_top + 17, kStyleText), 0) << row;
    }
    EXPECT_EQ(count_colour(kLeft, kListBottom + 1, kRight, kListBottom + 30, kStyleText), 0);
}

TEST_F(ComboPaint, EmptyOpenListIsOneEmptyRow) {
    register_known_style();
    TComboBox combo = make();
    clear(combo);
    combo.open = true;
    paint(combo);

    // One row of 18 plus the frame: (left, bottom + 1, 150, 21), nothing highlighted or written.
    const int frame_bottom = kBottom + 1 + 18 + 3;
    EXPECT_EQ(pixel(680, frame_bottom), hex(kStyleOutline));
    EXPECT_EQ(pixel(680, frame_bottom + 1), kWindowBackground);
    EXPECT_EQ(pixel(680, frame_bottom - 1), hex(kBackground));
    EXPECT_EQ(pixel(kLeft, frame_bottom - 5), hex(kStyleOutline));
    // The inside spans columns 601 to 749 and rows 328 to 347, which is 149 * 20 = 2980 pixels.
    // Requiring all of them in the background colour rules out a highlight bar and stray text at
    // once.
    EXPECT_EQ(count_colour(kLeft + 1, kBottom + 2, kRight - 1, frame_bottom - 1, kBackground),
              (kRight - kLeft - 1) * (frame_bottom - kBottom - 2));
}

TEST_F(ComboPaint, DisabledDrawsTextCaretAndArrowInItsColour) {
    register_known_style();
    TComboBox combo = make();
    combo.enabled = false;
    // Focus is set as well, to show that a disabled combo still draws its caret and only changes
    // the colour.
    combo.focused = true;
    paint(combo);

    EXPECT_GT(count_colour(kLeft + 6, kTop + 1, 700, kBottom - 1, kDisabledText), 20);
    EXPECT_EQ(count_colour(kLeft, kTop, kRight, kBottom, kStyleText), 0);
    EXPECT_EQ(pixel(caret_x(combo, 5), kTop + 13), hex(kDisabledText));
    EXPECT_EQ(pixel(kArrowX, kArrowTopRow), hex(kDisabledText));
    // The outline keeps its normal colour; being disabled affects the text, the caret and the
    // arrow.
    EXPECT_EQ(pixel(kLeft, 310), hex(kStyleOutline));
}

TEST_F(ComboPaint, HiddenPaintsNothing) {
    register_known_style();
    TComboBox combo = make();
    combo.visible = false;
    // With open set too, the search below has to reach past the list's last row, so that a list
    // drawn for a hidden box would be caught.
    combo.open = true;
    paint(combo);
    EXPECT_EQ(count_colour(kLeft - 2, kTop - 2, kRight + 2, kListBottom + 2, kStyleOutline), 0);
}

TEST_F(ComboPaint, PaintEndsWithAFlush) {
    register_known_style();
    // A second connection is needed because reading pixels back over the painting connection would
    // itself send the buffered requests and hide a paint that never flushed.
    DisplayHolder other(XOpenDisplay(test_xvfb().display_name.c_str()));
    ASSERT_NE(other.get(), nullptr);
    TComboBox combo = make();
    paint(combo);
    EXPECT_TRUE(pixel_reaches(other.get(), window_, kArrowX, kArrowTopRow, hex(kStyleText)));
}

}  // namespace

}  // namespace calorix
