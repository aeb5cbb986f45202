// TComboBox under a random sequence of presses and selections: default or own items (none at
// all, more than max_visible), list_only on and off, rounded style on and off, hidden and
// disabled. After every step: `selected` is -1 or a valid index and `text` matches it, the
// caret stays inside the text, on_change fires once per selection from the list, never from
// select(), and a hidden drop-down takes no press, even with its list open.

#include "tests/fuzz/widget_fuzz.h"
#include "toolkit/widgets/combo.h"

#include <algorithm>
#include <string>

using namespace calorix;

namespace {

void check_selection(const TComboBox& combo) {
    FUZZ_CHECK(combo.selected >= -1 && combo.selected < static_cast<int>(combo.items.size()));
    if (combo.selected >= 0) {
        FUZZ_CHECK(combo.text == combo.items[static_cast<std::size_t>(combo.selected)]);
    } else {
        FUZZ_CHECK(combo.text.empty());
    }
    FUZZ_CHECK(combo.caret >= 0 && combo.caret <= static_cast<int>(combo.text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in{data, size};
    fuzz_style_setup(in);
    const FuzzBox box = fuzz_box(in);
    ToolkitContext toolkit;
    TComboBox combo(nullptr, 0, 0, nullptr, &toolkit, box.x, box.y, box.width, box.height);
    FUZZ_CHECK(combo.selected == 0 && combo.text == "Apple" && combo.caret == 5);

    if (in.flag()) {
        clear(combo);
        check_selection(combo);
        const int count = in.range(0, 10);
        for (int i = 0; i < count; ++i) {
            // Appending leaves selected and text alone.
            combo.items.push_back(in.range(0, 3) == 0 ? std::string() : "Layout " + std::to_string(i));
            check_selection(combo);
        }
        select(combo, in.range(-2, 12));
        check_selection(combo);
    }
    combo.max_visible = in.range(-2, 8);
    combo.item_height = in.range(1, 40);
    combo.list_only = in.flag();

    int changes = 0;
    combo.on_change = [&] {
        // Fired after the widget's own fields are updated.
        FUZZ_CHECK(combo.selected >= 0 && combo.selected < static_cast<int>(combo.items.size()));
        FUZZ_CHECK(combo.text == combo.items[static_cast<std::size_t>(combo.selected)]);
        ++changes;
    };

    const int expected_rows = std::max(1, std::min(static_cast<int>(combo.items.size()), combo.max_visible));
    FUZZ_CHECK(visible_rows(combo) == expected_rows);

    for (int op = 0; op < 256 && !in.empty(); ++op) {
        const int kind = in.range(0, 8);
        changes = 0;
        if (kind == 6) {
            select(combo, in.range(-2, 12));
            check_selection(combo);
            FUZZ_CHECK(changes == 0);
            continue;
        }
        if (kind == 7) {
            fuzz_flip_rounded_env(in);
            continue;
        }
        if (kind == 8) {
            if (in.flag()) {
                combo.visible = !combo.visible;
            } else {
                combo.enabled = !combo.enabled;
            }
            continue;
        }
        const int button = kind < 5 ? kind + 1 : 1;
        const int list_bottom = combo.bottom + expected_rows * combo.item_height + 4;
        int x = 0;
        int y = 0;
        fuzz_point(in, combo.left, combo.top, combo.right, list_bottom, 8, x, y);

        const int selected_before = combo.selected;
        const std::string text_before = combo.text;
        const bool was_open = combo.open;
        const bool visible = combo.visible;
        const bool taken = press(combo, x, y, button);

        check_selection(combo);
        FUZZ_CHECK(changes <= 1);
        if (changes == 1) {
            // Only a press on a shown row of the open list selects, and it closes the list.
            FUZZ_CHECK(taken && was_open && !combo.open);
            FUZZ_CHECK(combo.selected >= 0 && combo.selected < expected_rows);
        } else {
            FUZZ_CHECK(combo.selected == selected_before && combo.text == text_before);
        }
        if (button != 1 || !combo.enabled) {
            FUZZ_CHECK(!taken && changes == 0 && combo.open == was_open);
        } else if (!visible) {
            // A hidden drop-down takes no press, not even on a row of the list it left open, and
            // the press closes that list.
            FUZZ_CHECK(!taken && changes == 0 && !combo.open);
        } else if (!taken) {
            FUZZ_CHECK(!combo.open);
        }
    }
    return 0;
}
