// TComboBox without a server: construction, select and clear, and every branch of press in its
// order, at a graph-style drop-down's real size (150 x 26).
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/widget_test_support.h"
#include "toolkit/shapes.h"
#include "toolkit/widgets/combo.h"

#include <string>
#include <vector>

namespace calorix {

namespace {

constexpr int kLeft = 600;
constexpr int kTop = 300;
constexpr int kWidth = 150;
constexpr int kHeight = 26;
constexpr int kRight = kLeft + kWidth;     // 750
constexpr int kBottom = kTop + kHeight;    // 326
constexpr int kItemHeight = 18;
constexpr int kRows = 6;                   // the six sample items
// This is 326 + 108 + 4 = 438, the same row as the list outline's lower edge. A press there still
// belongs to the list; 439 is outside.
constexpr int kListEnd = kBottom + kRows * kItemHeight + 4;   // last pixel of the list's area
constexpr int kMidY = kTop + kHeight / 2;

class ComboPress : public ThemeStateTest {
protected:
    // The null display and graphics context and the zero ids suffice because these tests never
    // paint.
    TComboBox make() { return TComboBox(nullptr, 0, 0, nullptr, &toolkit_, kLeft, kTop, kWidth, kHeight); }
    // The callback copies the combo's fields at the moment it fires, so a test can check that they
    // were already updated. It holds a reference to this very combo, which must therefore stay
    // alive and in place while the callback can run.
    void wire(TComboBox& combo) {
        combo.on_change = [this, &combo] {
            log_.push_back("change");
            seen_selected_ = combo.selected;
            seen_text_ = combo.text;
            seen_open_ = combo.open;
        };
    }
    ToolkitContext toolkit_;
    CallLog log_;
    // These start values differ from what a row pick delivers: -99 is neither an item index nor
    // the -1 for no selection, and the list is reported closed after a pick.
    int seen_selected_ = -99;
    std::string seen_text_;
    bool seen_open_ = true;
};

TEST_F(ComboPress, FreshWidgetSelectsTheFirstSample) {
    TComboBox combo = make();
    EXPECT_EQ(combo.class_name, "TComboBox");
    EXPECT_EQ(combo.right, kRight);
    EXPECT_EQ(combo.bottom, kBottom);
    EXPECT_EQ(combo.items, (std::vector<std::string>{"Apple", "Banana", "Cherry", "Date", "Elderberry", "Fig"}));
    EXPECT_EQ(combo.selected, 0);
    EXPECT_EQ(combo.text, "Apple");
    // The caret starts behind the last character: "Apple" has five.
    EXPECT_EQ(combo.caret, 5);
    EXPECT_FALSE(combo.list_only);
    EXPECT_FALSE(combo.open);
    EXPECT_FALSE(combo.focused);
    EXPECT_EQ(combo.item_height, 18);
    EXPECT_EQ(combo.max_visible, 6);
    EXPECT_EQ(combo.disabled_text_rgb, (Rgb{140, 140, 140}));
    EXPECT_EQ(combo.background_rgb, kWhite);
    EXPECT_FALSE(combo.on_change);
}

TEST_F(ComboPress, ThemeGivesDisabledTextAndBackground) {
    const Theme& theme = kThemes[5];
    // The theme must be current before the combo is made, since the colours are already in its
    // fields right after construction. Disabled text takes the theme's outline slot.
    select_current_theme(theme);
    TComboBox combo = make();
    EXPECT_EQ(combo.disabled_text_rgb, theme_slot_rgb(theme, kSlotOutline));
    EXPECT_EQ(combo.background_rgb, theme_slot_rgb(theme, kSlotBackground));
}

TEST_F(ComboPress, SelectAndClear) {
    TComboBox combo = make();
    wire(combo);
    select(combo, 4);
    EXPECT_EQ(combo.selected, 4);
    EXPECT_EQ(combo.text, "Elderberry");
    EXPECT_EQ(combo.caret, 10);
    // With six items the valid indices are 0 to 5. Anything else is ignored and is not clamped to
    // the nearest item, so the earlier choice stays.
    for (int bad : {-1, 6, 100}) {
        select(combo, bad);
        EXPECT_EQ(combo.selected, 4) << bad;
        EXPECT_EQ(combo.text, "Elderberry") << bad;
    }
    combo.items.push_back("Grape");   // appending changes neither selection nor text
    EXPECT_EQ(combo.selected, 4);
    EXPECT_EQ(combo.text, "Elderberry");

    clear(combo);
    EXPECT_TRUE(combo.items.empty());
    EXPECT_EQ(combo.selected, -1);
    EXPECT_EQ(combo.text, "");
    EXPECT_EQ(combo.caret, 0);
    // On an empty list even index 0 is out of range, so the selection stays at -1.
    select(combo, 0);
    EXPECT_EQ(combo.selected, -1);
    EXPECT_EQ(combo.text, "");
    EXPECT_TRUE(log_.empty());   // select never notifies
}

// The row count is the number of items, capped by max_visible, and never below 1. Seven items give
// 6, three give 3, and an empty list or a limit of 0 or -3 gives 1, so an open list always has
// some height.
TEST_F(ComboPress, VisibleRows) {
    TComboBox combo = make();
    EXPECT_EQ(visible_rows(combo), 6);
    combo.items.push_back("Seventh");
    EXPECT_EQ(visible_rows(combo), 6);
    combo.items.resize(3);
    EXPECT_EQ(visible_rows(combo), 3);
    clear(combo);
    EXPECT_EQ(visible_rows(combo), 1);
    combo.items = {"a", "b"};
    combo.max_visible = 0;
    EXPECT_EQ(visible_rows(combo), 1);
    combo.max_visible = -3;
    EXPECT_EQ(visible_rows(combo), 1);
}

// One press with the state before it and the state expected after it; taken is the value press
// returns.
struct PressCase {
    const char* name;
    bool open_before;
    bool list_only;
    int x;
    int y;
    int button;
    bool taken;
    bool open_after;
    int selected_after;   // the case starts with item 3 selected and the caret at 0
    int caret_after;
    bool focused_after;
    // The default lets the cases for a shown combo leave this out; only the hidden ones spell out
    // false.
    bool visible = true;
};

// The list begins at y = 327 and its row 0 at 329, so the row 2 press at 370 gives (370 - 329) /
// 18 = 2. The two lines above row 0 count as row 0, and y = 437 and 438 are taken without a pick.
// In the box, columns 730 to 750 are the arrow button. A press on the text part puts the caret at
// the end of "Date", 4, whatever its x. A button other than the left one leaves even a hidden open
// list open, so the button is decided before visibility.
const PressCase kPressCases[] = {
    // The list area.
    {"open: just below the box is row 0", true, false, 650, kBottom + 1, 1, true, false, 0, 5, true},
    {"open: two below the box is row 0", true, false, 650, kBottom + 2, 1, true, false, 0, 5, true},
    {"open: row 2", true, false, 650, kBottom + 3 + 2 * kItemHeight + 5, 1, true, false, 2, 6, true},
    {"open: last row, right edge", true, false, kRight, kBottom + 3 + 5 * kItemHeight, 1, true, false, 5, 3, true},
    {"open: under the last row +3", true, false, 650, kBottom + kRows * kItemHeight + 3, 1, true, false, 3, 0, true},
    {"open: under the last row +4", true, false, kLeft, kListEnd, 1, true, false, 3, 0, true},
    {"open: one further closes", true, false, 650, kListEnd + 1, 1, false, false, 3, 0, false},
    {"open: left of the list", true, false, kLeft - 1, kBottom + 10, 1, false, false, 3, 0, false},
    {"open: above the box", true, false, 650, kTop - 1, 1, false, false, 3, 0, false},
    // The box.
    {"closed: text part sets the caret", false, false, 620, kMidY, 1, true, false, 3, 4, true},
    {"open: text part keeps the list open", true, false, kLeft, kTop, 1, true, true, 3, 4, true},
    {"closed: one left of the arrow button", false, false, kRight - 21, kMidY, 1, true, false, 3, 4, true},
    {"closed: arrow button's first column opens", false, false, kRight - 20, kMidY, 1, true, true, 3, 0, true},
    {"closed: right edge opens", false, false, kRight, kBottom, 1, true, true, 3, 0, true},
    {"open: arrow button closes", true, false, kRight - 5, kTop, 1, true, false, 3, 0, true},
    {"closed, list only: text part opens", false, true, 620, kMidY, 1, true, true, 3, 0, true},
    {"open, list only: text part closes", true, true, 620, kMidY, 1, true, false, 3, 0, true},
    {"closed: right of the box", false, false, kRight + 1, kMidY, 1, false, false, 3, 0, false},
    {"closed: below the box", false, false, 650, kBottom + 1, 1, false, false, 3, 0, false},
    // Buttons other than the left one, even on an open list.
    {"open: right button on a row", true, false, 650, kBottom + 10, 3, false, true, 3, 0, false},
    {"open: wheel on the arrow", true, false, kRight - 5, kMidY, 4, false, true, 3, 0, false},
    {"closed: wheel on the arrow", false, false, kRight - 5, kMidY, 5, false, false, 3, 0, false},
    // Hidden: every press is refused, an open list's rows too, and the list closes.
    {"hidden, open: row 2", true, false, 650, kBottom + 3 + 2 * kItemHeight + 5, 1, false, false, 3, 0, false, false},
    {"hidden, open: just below the box", true, false, 650, kBottom + 1, 1, false, false, 3, 0, false, false},
    {"hidden, open: under the last row +4", true, false, kLeft, kListEnd, 1, false, false, 3, 0, false, false},
    {"hidden, open: arrow button", true, false, kRight - 5, kMidY, 1, false, false, 3, 0, false, false},
    {"hidden, closed: arrow button", false, false, kRight - 5, kMidY, 1, false, false, 3, 0, false, false},
    {"hidden, open, list only: text part", true, true, 620, kMidY, 1, false, false, 3, 0, false, false},
    {"hidden, open: right button on a row", true, false, 650, kBottom + 10, 3, false, true, 3, 0, false, false},
};

TEST_F(ComboPress, Table) {
    for (const PressCase& c : kPressCases) {
        SCOPED_TRACE(c.name);
        TComboBox combo = make();
        wire(combo);
        select(combo, 3);   // "Date"
        // This has to follow select, which leaves the caret at 4. Starting from 0 makes a press
        // that moves the caret distinguishable from one that leaves it alone.
        combo.caret = 0;
        combo.open = c.open_before;
        combo.list_only = c.list_only;
        combo.visible = c.visible;
        // The log belongs to the fixture and is shared by all cases, so an entry from the previous
        // case would otherwise be counted here.
        log_.clear();

        EXPECT_EQ(press(combo, c.x, c.y, c.button), c.taken);
        EXPECT_EQ(combo.open, c.open_after);
        EXPECT_EQ(combo.selected, c.selected_after);
        // Text and selection must agree after every press, refused ones included. The index is
        // valid because the table never expects -1.
        EXPECT_EQ(combo.text, combo.items[static_cast<std::size_t>(combo.selected)]);
        EXPECT_EQ(combo.caret, c.caret_after);
        EXPECT_EQ(combo.focused, c.focused_after);
        // A changed selection stands for a picked row here. A case that picked row 3 would land in
        // the else branch and expect no notice, so the table picks only rows 0, 2 and 5.
        if (c.selected_after != 3) {
            EXPECT_EQ(log_, CallLog{"change"});
            EXPECT_EQ(seen_selected_, c.selected_after);   // fired after the fields were updated
            EXPECT_EQ(seen_text_, combo.text);
            // The list is closed before the callback runs, so a handler sees the combo in its
            // final state.
            EXPECT_FALSE(seen_open_);
        } else {
            EXPECT_TRUE(log_.empty());
        }
    }
}

TEST_F(ComboPress, DisabledRefusesEverything) {
    TComboBox combo = make();
    wire(combo);
    // Disabled differs from hidden: a left press on a hidden combo closes its open list, while a
    // disabled combo changes nothing at all.
    combo.enabled = false;
    combo.open = true;
    combo.caret = 0;
    EXPECT_FALSE(press(combo, 650, kBottom + 10, 1));   // a row
    EXPECT_FALSE(press(combo, kRight - 5, kMidY, 1));    // the arrow
    EXPECT_FALSE(press(combo, 620, kMidY, 1));           // the text part
    EXPECT_FALSE(press(combo, 10, 10, 1));               // elsewhere: the list stays open
    EXPECT_TRUE(combo.open);
    EXPECT_EQ(combo.selected, 0);
    // The row pressed is row 0, which is already selected, so the selection alone would not reveal
    // a pick. The caret would, because a pick or a press on the text moves it to 5.
    EXPECT_EQ(combo.caret, 0);
    EXPECT_FALSE(combo.focused);
    EXPECT_TRUE(log_.empty());
}

TEST_F(ComboPress, SeventhItemOnlyThroughSelect) {
    TComboBox combo = make();
    wire(combo);
    combo.items.push_back("Grape");
    ASSERT_EQ(visible_rows(combo), 6);
    combo.open = true;
    // Where a seventh row would start is the list's bottom frame: taken, nothing picked.
    EXPECT_TRUE(press(combo, 650, kBottom + 3 + 6 * kItemHeight, 1));
    EXPECT_EQ(combo.selected, 0);
    EXPECT_FALSE(combo.open);
    // The previous press closed the list, so it is opened again; this one at y = 442 lies below
    // the list and is refused.
    combo.open = true;
    EXPECT_FALSE(press(combo, 650, kBottom + 3 + 6 * kItemHeight + 5, 1));
    EXPECT_TRUE(log_.empty());
    // select checks against the number of items and not the visible rows, so index 6 is valid with
    // seven items.
    select(combo, 6);
    EXPECT_EQ(combo.text, "Grape");
}

TEST_F(ComboPress, EmptyListHasOneEmptyRow) {
    TComboBox combo = make();
    wire(combo);
    clear(combo);
    combo.open = true;
    // The single row begins at 329, so y = 331 falls in row 0, which has no item behind it. The
    // press is taken and closes the list, but there is nothing to select and no notice.
    EXPECT_TRUE(press(combo, 650, kBottom + 5, 1));
    EXPECT_EQ(combo.selected, -1);
    EXPECT_EQ(combo.text, "");
    EXPECT_FALSE(combo.open);
    EXPECT_TRUE(log_.empty());
}

TEST_F(ComboPress, ThinRowsNeverPickANegativeRow) {
    // With one-pixel rows the two pixels under the box come before row 0: taken, nothing picked.
    TComboBox combo = make();
    wire(combo);
    // With 18-pixel rows the lines at 327 and 328 count as row 0. With one-pixel rows they lie one
    // or two whole rows above it, and must not turn into a negative index.
    combo.item_height = 1;
    select(combo, 4);
    for (int dy : {1, 2}) {
        // Every taken press on the list closes it, so it has to be reopened for the next one.
        combo.open = true;
        EXPECT_TRUE(press(combo, 650, kBottom + dy, 1)) << dy;
        EXPECT_EQ(combo.selected, 4) << dy;
        EXPECT_FALSE(combo.open);
    }
    combo.open = true;
    EXPECT_TRUE(press(combo, 650, kBottom + 3, 1));
    EXPECT_EQ(combo.selected, 0);
    // Exactly one notice proves that the two presses above row 0 sent none; only the one at 329
    // picked an item.
    EXPECT_EQ(log_, CallLog{"change"});
}

TEST_F(ComboPress, RoundedStyleCutsOffTheCorners) {
    apply_rounded_style(&kThemes[0]);
    ASSERT_TRUE(rounded_style_active());
    // The coordinates below are worked out for a radius of 8, so the test stops here if the style
    // yields another one.
    ASSERT_EQ(corner_radius(kWidth, kHeight, 0), 8);

    struct Case {
        int x, y;
        bool taken;
    };
    // Corner centre at (left + 8, top + 8) etc.; (left + 2, top + 2) lies 6 * sqrt(2) > 8 away,
    // (left + 3, top + 3) 5 * sqrt(2) < 8.
    const Case cases[] = {
        {kLeft, kTop, false},          {kLeft + 2, kTop + 2, false},   {kLeft + 3, kTop + 3, true},
        {kLeft, kTop + 8, true},       {kRight, kBottom, false},       {kRight - 3, kBottom - 3, true},
        {kRight, kTop, false},         {kLeft, kBottom, false},        {kLeft + 8, kTop, true},
    };
    for (const Case& c : cases) {
        TComboBox combo = make();
        // An open list shows that a cut-off corner counts as a press outside. The lower corners
        // are at y = 326, one line above the list, so they do not fall through to a row.
        combo.open = true;
        EXPECT_EQ(press(combo, c.x, c.y, 1), c.taken) << c.x << "," << c.y;
        if (!c.taken) {
            EXPECT_FALSE(combo.open) << c.x << "," << c.y;   // a cut-off corner closes an open list
            EXPECT_FALSE(combo.focused);
        }
    }

    // QUORVEL_ROUNDED=off is read at every press: the whole box is live again.
    setenv("QUORVEL_ROUNDED", "off", 1);
    // The rounded style is not applied again or removed; the variable alone makes the corner at
    // (600, 300), refused in the loop above, accept a press.
    TComboBox combo = make();
    EXPECT_TRUE(press(combo, kLeft, kTop, 1));
    EXPECT_TRUE(combo.focused);
}

}  // namespace

}  // namespace calorix

namespace calorix {

// A narrow button (the arrow alone, 20 px) with a list 104 px wide: the list ends at the button's
// right edge, and its rows there take the press; left of the list nothing does.
TEST_F(ComboPress, ANarrowButtonsWiderListTakesPressesAcrossItsWidth) {
    TComboBox combo(nullptr, 0, 0, nullptr, &toolkit_, 1116, 300, 20, 20);
    combo.items = {"Line", "Bars", "Bars + line"};
    combo.list_only = true;
    combo.list_width = 104;
    EXPECT_EQ(combo_list_span(combo).left, 1032);
    EXPECT_EQ(combo_list_span(combo).right, 1136);
    struct Case {
        int x;
        int row;   // the item picked, -1 for none
        bool taken;
    };
    const Case cases[] = {
        {1032, 2, true},    // the list's left edge
        {1080, 2, true},    // under nothing but the list
        {1136, 2, true},    // the right edge, the button's too
        {1031, -1, false},  // left of the list: closes it
    };
    for (const Case& c : cases) {
        combo.selected = 0;
        ASSERT_TRUE(press(combo, 1126, 310, 1)) << "the button opens it";
        ASSERT_TRUE(combo.open);
        const int y = 320 + kComboRowsTop + 2 * combo.item_height + 5;   // inside row 2
        EXPECT_EQ(press(combo, c.x, y, 1), c.taken) << c.x;
        EXPECT_EQ(combo.selected, c.row < 0 ? 0 : c.row) << c.x;
        EXPECT_FALSE(combo.open) << c.x;
    }
    // A list no wider than the box is the box's.
    combo.list_width = 10;
    EXPECT_EQ(combo_list_span(combo).left, 1116);
    EXPECT_EQ(combo_list_span(combo).right, 1136);
}

}  // namespace calorix
