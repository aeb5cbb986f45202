// TCheckComboBox without a server: construction, the caption rule and every branch of press,
// at the sensor picker's real size (252 x 36 at 36, 118, rows of 24 pixels).
#include <gtest/gtest.h>

#include "tests/toolkit/widgets/widget_test_support.h"
#include "toolkit/widgets/check_combo.h"

#include <string>
#include <vector>

namespace calorix {

namespace {

// Drives a combo box by calling press and its helper functions directly and comparing the returned
// value, the tick flags, the caption and the callback log with expected values. Most tests are
// tables of cases with a fresh widget for each case, so no state passes from one row to the next.
// Pixel positions are derived from the box edges and the row height, and the expected numbers hold
// only while the widget under test uses those same values. The later tests build widgets with a
// height limit, check the computed list view and hit testing first, and then press through the
// same geometry. The last test checks how a caption is shortened to a given width.
constexpr int kLeft = 36;
constexpr int kTop = 118;
constexpr int kWidth = 252;
constexpr int kHeight = 36;
// Edges are inclusive: a press at x = 288 still hits the box and 289 misses it, so the clickable
// width is one pixel more than kWidth.
constexpr int kRight = kLeft + kWidth;     // 288
constexpr int kBottom = kTop + kHeight;    // 154
constexpr int kItemHeight = 24;
constexpr int kItems = 5;                  // the sample items
// 154 + 5 * 24 + 3 = 277. The rows and two border lines fill 155 to 276, and one more pixel row
// under the border still belongs to the list, so 278 is the first y outside.
constexpr int kListEnd = kBottom + kItems * kItemHeight + 3;   // last pixel of the list's area

class CheckComboPress : public ThemeStateTest {
protected:
    // Sets the row height that the y constants assume; with the constructor's 18 pixels the same
    // presses would land on other rows.
    TCheckComboBox make() {
        TCheckComboBox combo(nullptr, 0, 0, nullptr, &toolkit_, kLeft, kTop, kWidth, kHeight);
        combo.item_height = kItemHeight;
        combo.arrow_width = 28;
        return combo;
    }
    // Wires the log after the widget has its final address (callbacks read its new state).
    void wire(TCheckComboBox& combo) {
        // The lambda holds a reference to combo, so the widget has to stay in place for as long as
        // presses can fire the callback. Copying the caption here, instead of reading it after
        // press returns, is what shows whether it was already up to date when on_toggle ran.
        combo.on_toggle = [this, &combo] {
            log_.push_back("toggle");
            last_text_ = combo.text;
        };
        combo.on_change = [this] { log_.push_back("change"); };
    }
    ToolkitContext toolkit_;
    // Both callbacks write to this one log, so it records their relative order as well as their
    // number.
    CallLog log_;
    std::string last_text_;
};

// Returns a copy, so a snapshot taken before a press doesn't change along with the widget.
std::vector<bool> ticks(const TCheckComboBox& combo) {
    std::vector<bool> out;
    for (const CheckItem& item : combo.items) out.push_back(item.checked);
    return out;
}

TEST_F(CheckComboPress, FreshWidgetHasSampleItemsAndFlatDefaults) {
    // Built directly because make() overwrites item_height and arrow_width, whose defaults are
    // checked below.
    TCheckComboBox combo(nullptr, 0, 0, nullptr, &toolkit_, kLeft, kTop, kWidth, kHeight);
    EXPECT_EQ(combo.class_name, "TCheckComboBox");
    EXPECT_EQ(combo.left, kLeft);
    EXPECT_EQ(combo.top, kTop);
    EXPECT_EQ(combo.right, kRight);
    EXPECT_EQ(combo.bottom, kBottom);
    EXPECT_TRUE(combo.visible);
    EXPECT_TRUE(combo.enabled);
    EXPECT_FALSE(combo.focused);
    EXPECT_FALSE(combo.open);
    EXPECT_TRUE(combo.style_name.empty());
    // An assertion that stops the test, because the loop below indexes items by position.
    ASSERT_EQ(combo.items.size(), 5u);
    const std::vector<std::string> texts = {"Bold", "Italic", "Underline", "Strikeout", "Small caps"};
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(combo.items[i].text, texts[i]);
    EXPECT_EQ(ticks(combo), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(combo.text, "Bold, Underline");
    EXPECT_EQ(combo.item_height, 18);
    EXPECT_EQ(combo.arrow_width, 18);
    EXPECT_EQ(combo.disabled_text_rgb, (Rgb{140, 140, 140}));
    EXPECT_EQ(combo.box_rgb, kWhite);
    EXPECT_EQ(combo.list_rgb, kWhite);
    EXPECT_EQ(combo.check_rgb, kWhite);
    EXPECT_FALSE(combo.on_toggle);
    EXPECT_FALSE(combo.on_change);
    EXPECT_EQ(combo.max_list_height, 0);   // no limit: every row shown
    EXPECT_EQ(combo.first_row, 0);
}

TEST_F(CheckComboPress, ThemeGivesBoxAndListBackground) {
    const Theme& theme = kThemes[3];
    // The theme has to be selected before the widget is built, since the colours are read straight
    // after construction with no refresh in between.
    select_current_theme(theme);
    TCheckComboBox combo(nullptr, 0, 0, nullptr, &toolkit_, kLeft, kTop, kWidth, kHeight);
    EXPECT_EQ(combo.box_rgb, theme_slot_rgb(theme, kSlotBackground));
    EXPECT_EQ(combo.list_rgb, theme_slot_rgb(theme, kSlotBackground));
    // The check squares and the disabled text keep their own colours under a theme.
    EXPECT_EQ(combo.check_rgb, kWhite);
    EXPECT_EQ(combo.disabled_text_rgb, (Rgb{140, 140, 140}));
}

// No ticks give "(none)", one or two give the names joined by ", ", and three or more give a
// count. The count is of ticked items, not of visible names: a, "", d and e make 4. A single
// ticked item with an empty name therefore gives an empty caption, not "(none)".
TEST(CheckComboSummary, CaptionRule) {
    struct Case {
        std::vector<CheckItem> items;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "(none)"},
        {{{"a", false}, {"b", false}}, "(none)"},
        {{{"a", false}, {"b", true}}, "b"},
        {{{"b", true}, {"a", true}}, "b, a"},   // list order, not sorted
        {{{"a", true}, {"b", true}, {"c", true}}, "3 items checked"},
        {{{"a", true}, {"", true}, {"c", false}, {"d", true}, {"e", true}}, "4 items checked"},
        {{{"", true}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(summary_text(c.items), c.expected) << c.expected;
}

// The caption is checked after each call without any explicit refresh, so clear_items and add_item
// must both recompute it. Adding the unticked "Tctl" leaves it alone, and the third ticked item
// switches it from names to a count.
TEST_F(CheckComboPress, AddAndClearKeepTheCaption) {
    TCheckComboBox combo = make();
    clear_items(combo);
    EXPECT_TRUE(combo.items.empty());
    EXPECT_EQ(combo.text, "(none)");
    add_item(combo, "GPU 0", true);
    EXPECT_EQ(combo.text, "GPU 0");
    add_item(combo, "Tctl", false);
    EXPECT_EQ(combo.text, "GPU 0");
    add_item(combo, "acpitz", true);
    EXPECT_EQ(combo.text, "GPU 0, acpitz");
    add_item(combo, "nvme", true);
    EXPECT_EQ(combo.text, "3 items checked");
    ASSERT_EQ(combo.items.size(), 4u);
    EXPECT_EQ(combo.items[3].text, "nvme");
    EXPECT_TRUE(combo.items[3].checked);
}

struct PressCase {
    const char* name;
    bool open_before;
    int x;
    int y;
    // 1 is the left button, 3 the right one, 4 wheel up and 5 wheel down.
    int button;
    // The value press returns. A press outside an open list closes it yet returns false, so this
    // can't be inferred from open_after.
    bool taken;
    bool open_after;
    int toggled_row;     // -1: no item changes
    // Only a left press on the box itself gives focus in these cases; toggling a row leaves it as
    // it was.
    bool focused_after;
};

// Every branch of press, in the order press tests them, with the edge rows of the list.
const PressCase kPressCases[] = {
    {"closed: box centre opens", false, 150, 136, 1, true, true, -1, true},
    {"closed: top-left corner pixel opens", false, kLeft, kTop, 1, true, true, -1, true},
    {"closed: bottom-right edge opens", false, kRight, kBottom, 1, true, true, -1, true},
    {"closed: right of the box", false, kRight + 1, 136, 1, false, false, -1, false},
    {"closed: just below the box", false, 150, kBottom + 1, 1, false, false, -1, false},
    {"closed: right button on the box", false, 150, 136, 3, false, false, -1, false},
    {"closed: wheel on the box", false, 150, 136, 4, false, false, -1, false},
    {"open: box bottom edge closes", true, 150, kBottom, 1, true, false, -1, true},
    {"open: box top edge closes", true, 150, kTop, 1, true, false, -1, true},
    {"open: just below the box is row 0", true, 150, kBottom + 1, 1, true, true, 0, false},
    {"open: last pixel of row 0", true, 150, kBottom + 1 + kItemHeight, 1, true, true, 0, false},
    {"open: first pixel of row 1", true, 150, kBottom + 2 + kItemHeight, 1, true, true, 1, false},
    {"open: row 2", true, 150, kBottom + 2 + 2 * kItemHeight + 10, 1, true, true, 2, false},
    {"open: last row", true, kRight, kBottom + 2 + 4 * kItemHeight, 1, true, true, 4, false},
    {"open: under the last row +2", true, 150, kBottom + kItems * kItemHeight + 2, 1, true, true, -1, false},
    {"open: under the last row +3", true, 150, kListEnd, 1, true, true, -1, false},
    {"open: one further closes", true, 150, kListEnd + 1, 1, false, false, -1, false},
    {"open: left of the list", true, kLeft - 1, kBottom + 10, 1, false, false, -1, false},
    {"open: right of the box", true, kRight + 1, 136, 1, false, false, -1, false},
    {"open: above the box", true, 150, kTop - 1, 1, false, false, -1, false},
    {"open: right button on a row", true, 150, kBottom + 10, 3, false, true, -1, false},
    {"open: wheel on the box", true, 150, 136, 5, false, true, -1, false},
};

// With rows from y = 156, the row is (y - 156) / 24: 179 gives 0 and 180 gives 1. The pixel at 155
// also counts as row 0, because -1 / 24 truncates to 0.
TEST_F(CheckComboPress, Table) {
    for (const PressCase& c : kPressCases) {
        SCOPED_TRACE(c.name);
        TCheckComboBox combo = make();
        wire(combo);
        // Opened by setting the field, not by a press on the box, which would also set focus and
        // hide what the tested press does to it.
        combo.open = c.open_before;
        const std::vector<bool> before = ticks(combo);
        log_.clear();

        EXPECT_EQ(press(combo, c.x, c.y, c.button), c.taken);
        EXPECT_EQ(combo.open, c.open_after);
        EXPECT_EQ(combo.focused, c.focused_after);
        std::vector<bool> expected = before;
        // The guard matters because -1 cast to std::size_t would become a huge index.
        if (c.toggled_row >= 0) {
            const auto row = static_cast<std::size_t>(c.toggled_row);
            expected[row] = !expected[row];
        }
        // Compares the whole list, so a press that flips the right row and also disturbs another
        // one fails.
        EXPECT_EQ(ticks(combo), expected);
        // Holds for cases that toggle nothing too: the stored caption must agree with the ticks at
        // all times.
        EXPECT_EQ(combo.text, summary_text(combo.items));
        if (c.toggled_row >= 0) {
            EXPECT_EQ(log_, (CallLog{"toggle", "change"}));
            EXPECT_EQ(last_text_, combo.text);   // the caption was refreshed before on_toggle
        } else {
            EXPECT_TRUE(log_.empty());
        }
    }
}

// Runs all four combinations of hidden or disabled with closed or open. Each of the three presses
// would change something on a live widget in at least one of those states, so the unchanged open,
// focus, ticks and log show that press returns before any of its branches.
TEST_F(CheckComboPress, HiddenOrDisabledFreezesTheState) {
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "disabled");
        for (bool open : {false, true}) {
            TCheckComboBox combo = make();
            wire(combo);
            combo.open = open;
            (hide ? combo.visible : combo.enabled) = false;
            log_.clear();
            const std::vector<bool> before = ticks(combo);
            EXPECT_FALSE(press(combo, 150, 136, 1));                // the box
            EXPECT_FALSE(press(combo, 150, kBottom + 10, 1));       // row 0
            EXPECT_FALSE(press(combo, kRight + 50, kTop - 50, 1));  // elsewhere: an open list stays open
            EXPECT_EQ(combo.open, open);
            EXPECT_FALSE(combo.focused);
            EXPECT_EQ(ticks(combo), before);
            EXPECT_TRUE(log_.empty());
        }
    }
}

TEST_F(CheckComboPress, RoundedStyleDoesNotCutTheCorners) {
    apply_rounded_style(&kThemes[0]);
    // Without this check the corner presses below would also succeed with the rounded style off
    // and prove nothing about it.
    ASSERT_TRUE(rounded_style_active());
    TCheckComboBox combo = make();
    EXPECT_TRUE(press(combo, kLeft, kTop, 1));
    EXPECT_TRUE(combo.open);
    // The opposite corner of the same box, now with the list open, so a hit shows up as closing
    // it.
    EXPECT_TRUE(press(combo, kRight, kBottom, 1));
    EXPECT_FALSE(combo.open);
}

// Starts from the sample ticks, Bold and Underline, and passes through three, two, one and no
// ticked items, so the caption is seen moving from a count back to names.
TEST_F(CheckComboPress, TogglingWalksTheCaptionThroughItsForms) {
    TCheckComboBox combo = make();
    wire(combo);
    ASSERT_TRUE(press(combo, 150, 136, 1));
    // 154 + 2 + 24 + 5 = 185, five pixels into row 1, away from the row edges that the press table
    // covers.
    const int italic_y = kBottom + 2 + kItemHeight + 5;   // row 1
    const int bold_y = kBottom + 2 + 5;                   // row 0
    const int underline_y = kBottom + 2 + 2 * kItemHeight + 5;

    EXPECT_TRUE(press(combo, 100, italic_y, 1));
    EXPECT_EQ(combo.text, "3 items checked");
    EXPECT_TRUE(press(combo, 100, bold_y, 1));
    EXPECT_EQ(combo.text, "Italic, Underline");
    EXPECT_TRUE(press(combo, 100, underline_y, 1));
    EXPECT_EQ(combo.text, "Italic");
    EXPECT_TRUE(press(combo, 100, italic_y, 1));
    EXPECT_EQ(combo.text, "(none)");
    EXPECT_TRUE(combo.open);   // item presses keep the list open
    // Four row presses with two entries each; the press that opened the list adds nothing.
    EXPECT_EQ(log_.size(), 8u);
    for (std::size_t i = 0; i < log_.size(); ++i) EXPECT_EQ(log_[i], i % 2 == 0 ? "toggle" : "change");
}

TEST_F(CheckComboPress, ListAreaFollowsTheItemCount) {
    TCheckComboBox combo = make();
    clear_items(combo);
    combo.open = true;
    // With no items the area below the box is the list's 3-pixel frame only.
    EXPECT_TRUE(press(combo, 100, kBottom + 3, 1));
    EXPECT_TRUE(combo.open);
    // With zero rows the area ends at 154 + 0 + 3 = 157, so 158 is outside and closes the list. It
    // has to be reopened below before rows can be pressed.
    EXPECT_FALSE(press(combo, 100, kBottom + 4, 1));
    EXPECT_FALSE(combo.open);

    for (int i = 0; i < 12; ++i) add_item(combo, "sensor " + std::to_string(i), false);
    combo.open = true;
    wire(combo);
    log_.clear();
    // 154 + 2 + 11 * 24 = 420, and (420 - 156) / 24 = 11. max_list_height is still 0, so the list
    // shows all twelve rows and doesn't scroll.
    EXPECT_TRUE(press(combo, 100, kBottom + 2 + 11 * kItemHeight, 1));   // row 11, beyond any window limit
    EXPECT_TRUE(combo.items[11].checked);
    EXPECT_EQ(combo.text, "sensor 11");
    EXPECT_EQ(log_, (CallLog{"toggle", "change"}));
}

TEST_F(CheckComboPress, ThinRowsLeaveThePixelUnderTheBoxEmpty) {
    // With one-pixel rows y = bottom + 1 gives row -1: taken, nothing toggled, the list stays
    // open; rows then start at bottom + 2.
    TCheckComboBox combo = make();
    wire(combo);
    combo.item_height = 1;
    combo.open = true;
    const std::vector<bool> before = ticks(combo);
    // Here the truncation that helps taller rows has no effect: (155 - 156) / 1 is -1, not 0. The
    // row must be checked for being negative before it is used as an index.
    EXPECT_TRUE(press(combo, 100, kBottom + 1, 1));
    EXPECT_TRUE(combo.open);
    EXPECT_EQ(ticks(combo), before);
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(press(combo, 100, kBottom + 2, 1));
    // Bold starts ticked, so a toggle of row 0 clears it; row 4 starts unticked and becomes ticked
    // by the next press.
    EXPECT_FALSE(combo.items[0].checked);
    EXPECT_TRUE(press(combo, 100, kBottom + 6, 1));
    EXPECT_TRUE(combo.items[4].checked);
    EXPECT_EQ(log_, (CallLog{"toggle", "change", "toggle", "change"}));
    // The area ends at bottom + 5 * 1 + 3.
    EXPECT_TRUE(press(combo, 100, kBottom + 8, 1));
    EXPECT_FALSE(press(combo, 100, kBottom + 9, 1));
    EXPECT_FALSE(combo.open);
}

// The sensor picker in its window: 760 pixels high, so its list may be 760 - 155 = 605 high.
constexpr int kWindowLimit = 605;
constexpr int kListTop = kBottom + 1;           // 155: the list's outline
// 155 is the outline, 156 to 167 the strip for scrolling up, and rows start at 168. A list that
// doesn't scroll has no strip, and its rows start at 156.
constexpr int kScrollingRowsTop = kBottom + 14; // 168: under the list's top border and a 12-pixel strip

// Stores first_row as given, even when it is out of range, so that the callers can check how the
// list code clamps it. The items are all unticked, so the caption starts as "(none)".
TCheckComboBox with_items(int count, int limit, int first_row) {
    TCheckComboBox combo(nullptr, 0, 0, nullptr, nullptr, kLeft, kTop, kWidth, kHeight);
    combo.item_height = kItemHeight;
    clear_items(combo);
    for (int i = 0; i < count; ++i) add_item(combo, "sensor " + std::to_string(i), false);
    combo.max_list_height = limit;
    combo.first_row = first_row;
    return combo;
}

// The list scrolls when there is a limit, more than one item, and items * 24 + 2 exceeds the
// limit. It then shows (limit - 26) / 24 rows, but at least one, and is rows * 24 + 26 high: a
// limit of 121 gives 3 rows and 98 pixels. The first row is clamped to 0 up to items - rows, so 40
// of 41 items becomes 17. The minimum of one row means the height can exceed the limit, as with 50
// pixels for a limit of 10.
TEST(CheckListView, ShowsTheRowsThatFitAndKeepsTheFirstInRange) {
    struct Case {
        const char* name;
        int items;
        int limit;
        int first_row;
        int rows;
        int first;
        bool scrolls;
        int height;
        int rows_top;
        // True when the first shown row is above 0; below is true when first + rows is less than
        // the item count.
        bool above;
        bool below;
    };
    const Case cases[] = {
        // 605 - 2 borders - 2 strips of 12 leaves 579: 24 rows of 24, 602 pixels in all.
        {"41 items, at the top", 41, kWindowLimit, 0, 24, 0, true, 602, kScrollingRowsTop, false, true},
        {"41 items, in the middle", 41, kWindowLimit, 8, 24, 8, true, 602, kScrollingRowsTop, true, true},
        {"41 items, at the end", 41, kWindowLimit, 17, 24, 17, true, 602, kScrollingRowsTop, true, false},
        {"41 items, first beyond the end", 41, kWindowLimit, 40, 24, 17, true, 602, kScrollingRowsTop, true, false},
        {"41 items, first before the start", 41, kWindowLimit, -3, 24, 0, true, 602, kScrollingRowsTop, false, true},
        {"64 items, first beyond the end", 64, kWindowLimit, 99, 24, 40, true, 602, kScrollingRowsTop, true, false},
        // 25 rows of 24 and the borders are 602 pixels: all fit without strips.
        {"25 items fit", 25, kWindowLimit, 3, 25, 0, false, 602, kBottom + 2, false, false},
        {"26 items scroll", 26, kWindowLimit, 0, 24, 0, true, 602, kScrollingRowsTop, false, true},
        {"no limit", 41, 0, 5, 41, 0, false, 41 * 24 + 2, kBottom + 2, false, false},
        {"exactly the limit", 5, 122, 0, 5, 0, false, 122, kBottom + 2, false, false},
        {"one pixel less", 5, 121, 0, 3, 0, true, 98, kScrollingRowsTop, false, true},
        {"room for no row still shows one", 5, 10, 4, 1, 4, true, 50, kScrollingRowsTop, true, false},
        {"a single item never scrolls", 1, 10, 0, 1, 0, false, 26, kBottom + 2, false, false},
        {"no items", 0, 1, 0, 0, 0, false, 2, kBottom + 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckListView view = check_list_view(with_items(c.items, c.limit, c.first_row));
        EXPECT_EQ(view.top, kListTop);
        EXPECT_EQ(view.rows, c.rows);
        EXPECT_EQ(view.first, c.first);
        EXPECT_EQ(view.scrolls, c.scrolls);
        EXPECT_EQ(view.height, c.height);
        EXPECT_EQ(view.rows_top, c.rows_top);
        EXPECT_EQ(view.more_above, c.above);
        EXPECT_EQ(view.more_below, c.below);
    }
}

// Within the rows the item is the clamped first row plus (y - 168) / 24: y = 743 gives 23, so a
// first row of 10 yields item 33. When all rows fit, the stored first row of 7 is ignored and
// counting starts at 156.
TEST(CheckListHit, RowsStripsAndTheEndOfTheArea) {
    struct Case {
        int items;
        int first_row;
        // A y in the same coordinates as the box, not relative to the list. No x is passed, so the
        // caller has to test the horizontal range itself.
        int y;
        CheckListPart part;
        int item;
    };
    using P = CheckListPart;
    const Case cases[] = {
        // Scrolling: strip 155..167 (the outline row included), rows from 168, strip from 744.
        {41, 0, kBottom, P::Outside, -1},   // the box
        {41, 0, 155, P::UpStrip, -1},
        {41, 0, 167, P::UpStrip, -1},
        {41, 0, 168, P::Row, 0},
        {41, 0, 191, P::Row, 0},
        {41, 0, 192, P::Row, 1},
        {41, 0, 720, P::Row, 23},
        {41, 0, 743, P::Row, 23},
        {41, 0, 744, P::DownStrip, -1},
        {41, 0, 757, P::DownStrip, -1},     // the pixel row under the bottom border
        {41, 0, 758, P::Outside, -1},
        {41, 10, 168, P::Row, 10},
        {41, 10, 743, P::Row, 33},
        {41, 17, 743, P::Row, 40},
        {41, 30, 743, P::Row, 40},          // a first row beyond the end counts as the last one that fills the list
        {64, 40, 720, P::Row, 63},
        // All rows shown: row 0 from the pixel row under the box, the area to 154 + 5 * 24 + 3.
        {5, 7, 155, P::Row, 0},
        {5, 7, 156, P::Row, 0},
        {5, 7, 252, P::Row, 4},
        {5, 7, 276, P::Frame, -1},
        {5, 7, 277, P::Frame, -1},
        {5, 7, 278, P::Outside, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items from " << c.first_row << ", y " << c.y);
        const CheckListHit hit = hit_check_list(with_items(c.items, kWindowLimit, c.first_row), c.y);
        EXPECT_EQ(hit.part, c.part);
        EXPECT_EQ(hit.item, c.item);
    }
}

// The step is applied to the clamped first row and the result is clamped again: 15 + 3 stops at 17
// and still counts as moved, while 30 is first taken as 17 and then goes to 14.
TEST(CheckListScroll, MovesWithinRange) {
    struct Case {
        int items;
        int first_row;
        int by;
        int first_after;
        bool moved;
    };
    const Case cases[] = {
        {41, 0, 3, 3, true},   {41, 15, 3, 17, true},  {41, 17, 3, 17, false}, {41, 0, -3, 0, false},
        {41, 2, -3, 0, true},  {41, 30, -3, 14, true}, // from where the list shows it (17)
        {64, 38, 3, 40, true}, {5, 0, 3, 0, false},    // all shown: nothing to scroll
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items from " << c.first_row << " by " << c.by);
        TCheckComboBox combo = with_items(c.items, kWindowLimit, c.first_row);
        EXPECT_EQ(scroll_check_list(combo, c.by), c.moved);
        // Read through the view because the stored first_row may lie outside the range that is
        // shown.
        EXPECT_EQ(check_list_view(combo).first, c.first_after);
    }
}

struct ScrollPressCase {
    const char* name;
    int items;
    bool open_before;
    int first_row;
    int x;
    int y;
    int button;
    // The wheel over an open list is taken even when it can't scroll, at either end or when all
    // rows are shown.
    bool taken;
    bool open_after;
    int toggled_item;   // -1: none
    // Compared with the stored first_row itself, so presses that don't scroll must leave the field
    // untouched.
    int first_after;
};

// Presses on a list that shows 24 of its items: rows toggle the item shown there, strips and
// the wheel scroll by 3, and the wheel is taken only over the open list.
const ScrollPressCase kScrollPressCases[] = {
    {"wheel down over a row", 41, true, 0, 150, 300, 5, true, true, -1, 3},
    {"wheel up at the top", 41, true, 0, 150, 300, 4, true, true, -1, 0},
    {"wheel up", 41, true, 6, 150, 300, 4, true, true, -1, 3},
    {"wheel down at the end", 41, true, 17, 150, 300, 5, true, true, -1, 17},
    {"wheel over a strip", 41, true, 0, kRight, 757, 5, true, true, -1, 3},
    {"wheel over a list that shows all", 5, true, 0, 150, 200, 5, true, true, -1, 0},
    {"wheel on the box", 41, true, 6, 150, 136, 5, false, true, -1, 6},
    {"wheel on the closed box", 41, false, 6, 150, 136, 5, false, false, -1, 6},
    {"wheel where the closed list would be", 41, false, 6, 150, 300, 5, false, false, -1, 6},
    {"wheel under the list", 41, true, 6, 150, 758, 5, false, true, -1, 6},
    {"wheel left of the list", 41, true, 6, kLeft - 1, 300, 5, false, true, -1, 6},
    {"press on the first shown row", 41, true, 10, 150, 170, 1, true, true, 10, 10},
    {"press on the last shown row", 41, true, 17, 150, 743, 1, true, true, 40, 17},
    {"press on the last row of 64", 64, true, 40, kLeft, 720, 1, true, true, 63, 40},
    {"press on the upper strip", 41, true, 6, 150, 160, 1, true, true, -1, 3},
    {"press on the lower strip", 41, true, 0, 150, 750, 1, true, true, -1, 3},
    {"press under the list closes", 41, true, 6, 150, 758, 1, false, false, -1, 6},
    {"right button on a row", 41, true, 6, 150, 300, 3, false, true, -1, 6},
};

TEST(CheckListScroll, PressTable) {
    for (const ScrollPressCase& c : kScrollPressCases) {
        SCOPED_TRACE(c.name);
        TCheckComboBox combo = with_items(c.items, kWindowLimit, c.first_row);
        combo.open = c.open_before;
        CallLog log;
        combo.on_toggle = [&log] { log.push_back("toggle"); };
        combo.on_change = [&log] { log.push_back("change"); };

        EXPECT_EQ(press(combo, c.x, c.y, c.button), c.taken);
        EXPECT_EQ(combo.open, c.open_after);
        EXPECT_EQ(combo.first_row, c.first_after);
        for (int i = 0; i < c.items; ++i) {
            // Checks each item, so toggling the row's position on screen instead of the item
            // scrolled into it would fail: the press at y = 170 with a first row of 10 must tick
            // item 10, not item 0.
            EXPECT_EQ(combo.items[static_cast<std::size_t>(i)].checked, i == c.toggled_item) << "item " << i;
        }
        EXPECT_EQ(log, c.toggled_item >= 0 ? (CallLog{"toggle", "change"}) : CallLog{});
        EXPECT_EQ(combo.text, c.toggled_item >= 0 ? "sensor " + std::to_string(c.toggled_item) : "(none)");
    }
}

TEST(CheckListScroll, EveryItemOfALongListCanBeTickedByWheelAndPress) {
    // 64 items: the wheel brings each into view, a press on its row ticks it.
    TCheckComboBox combo = with_items(64, kWindowLimit, 0);
    combo.open = true;
    for (int item = 0; item < 64; ++item) {
        SCOPED_TRACE(item);
        // The limit of 30 notches ends the loop if scrolling stops working; the range check on
        // shown_row then fails instead of the test hanging.
        int notches = 0;
        while (item >= check_list_view(combo).first + 24 && notches++ < 30) ASSERT_TRUE(press(combo, 150, 300, 5));
        // Computed after the wheel has moved the list. For item 24 one notch moves the first row
        // from 0 to 3, which puts the item at shown row 21; for item 63 the last notch is clamped
        // to 40 and gives row 23.
        const int shown_row = item - check_list_view(combo).first;
        ASSERT_GE(shown_row, 0);
        ASSERT_LT(shown_row, 24);
        // The extra 12 pixels aim at the middle of the 24-pixel row.
        ASSERT_TRUE(press(combo, 150, kScrollingRowsTop + shown_row * kItemHeight + 12, 1));
        ASSERT_TRUE(combo.items[static_cast<std::size_t>(item)].checked);
    }
    // Each item was pressed once, so a total of 64 also shows that no later press cleared an
    // earlier tick.
    EXPECT_EQ(combo.text, "64 items checked");
    EXPECT_TRUE(combo.open);
}

}  // namespace

}  // namespace calorix

namespace calorix {

// The closed picker's caption in its room (7 px a byte): the summary whole where it fits; one or
// two ticked sensors each keep what tells them apart from the other items; else the summary cut.
TEST(CheckComboCaption, TickedNamesKeepWhatTellsThemApart) {
    // A fixed width per byte makes the expected cuts countable by hand: "[CPU] coretemp Core 12"
    // has 22 bytes and needs 154 pixels, so a room of 153 is the first that forces a shorter form.
    const auto seven = [](std::string_view text) { return 7 * static_cast<int>(text.size()); };
    TCheckComboBox combo;
    clear_items(combo);
    // The names share prefixes and endings on purpose: "[CPU] coretemp" can be dropped from a
    // core's name, but "Composite" can't stand for a drive, because both drives end with it.
    for (const char* item : {"[CPU] coretemp Package id 0", "[CPU] coretemp Core 0", "[CPU] coretemp Core 12",
                             "[Other] nvme0 Composite", "[Other] nvme1 Composite"})
        add_item(combo, item, false);
    struct Case {
        std::vector<int> ticked;
        // In pixels. At 48, "Core 12" would need 49, which leaves "12". For two names the ", "
        // takes 14 of 216, so the first may use 101: "coretemp Core 0" needs 105 and shrinks to
        // "Core 0" at 42, and the remaining 160 hold the second name whole.
        int room;
        const char* want;
    };
    const Case cases[] = {
        {{2}, 154, "[CPU] coretemp Core 12"},
        {{2}, 153, "coretemp Core 12"},                        // "[CPU] " is every CPU item's
        {{2}, 48, "12"},
        // "Composite" alone would be either drive: the end is cut where "nvme0" still tells it.
        {{3}, 100, "nvme0 Compo..."},
        {{3, 4}, 216, "nvme0 Compo..., nvme1 Compo..."},
        // The first in half the room, the second in what is left.
        {{1, 2}, 216, "Core 0, [CPU] coretemp Core 12"},
        {{0, 1, 2}, 216, "3 items checked"},
        {{0, 1, 2}, 100, "3 items che..."},
    };
    for (const Case& c : cases) {
        // One widget serves all the cases, so ticks left by the previous case have to be cleared
        // first.
        for (CheckItem& item : combo.items) item.checked = false;
        for (int i : c.ticked) combo.items[static_cast<std::size_t>(i)].checked = true;
        // The ticks were written straight into the items, which doesn't refresh the caption, so it
        // is recomputed here before the picker's caption is asked for.
        combo.text = summary_text(combo.items);
        EXPECT_EQ(picker_caption(combo, c.room, seven), c.want) << c.room;
    }
}

}  // namespace calorix
