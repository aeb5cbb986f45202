// TCheckComboBox under a random sequence of presses: around and inside its box and its open
// list, buttons 1 to 5, rounded style on and off, shown and hidden, enabled and disabled, with
// and without a limit to the list's height. After every press: the caption is the summary of the
// items, one press toggles at most one item, each toggle fires on_toggle and then on_change
// exactly once, and the shown rows stay within the items and the limit.

#include "tests/fuzz/widget_fuzz.h"
#include "toolkit/widgets/check_combo.h"

#include <string>
#include <vector>

using namespace calorix;

namespace {

std::vector<bool> ticks(const TCheckComboBox& combo) {
    std::vector<bool> out;
    for (const CheckItem& item : combo.items) out.push_back(item.checked);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in{data, size};
    fuzz_style_setup(in);
    const FuzzBox box = fuzz_box(in);
    ToolkitContext toolkit;
    TCheckComboBox combo(nullptr, 0, 0, nullptr, &toolkit, box.x, box.y, box.width, box.height);
    FUZZ_CHECK(combo.text == summary_text(combo.items));

    if (in.flag()) {
        clear_items(combo);
        FUZZ_CHECK(combo.text == "(none)");
        const int count = in.range(0, 12);
        for (int i = 0; i < count; ++i) {
            add_item(combo, "sensor " + std::to_string(i), in.flag());
            FUZZ_CHECK(combo.text == summary_text(combo.items));
        }
    }
    combo.item_height = in.range(1, 40);
    if (in.flag()) combo.max_list_height = in.range(1, 400);
    combo.first_row = in.range(-4, 16);

    CallbackLog log;
    combo.on_toggle = [&] {
        // Fired after the widget's own fields are updated.
        FUZZ_CHECK(combo.text == summary_text(combo.items));
        ++log.toggles;
        log.toggle_at = ++log.sequence;
    };
    combo.on_change = [&] {
        FUZZ_CHECK(combo.text == summary_text(combo.items));
        ++log.changes;
        log.change_at = ++log.sequence;
    };

    std::vector<std::string> texts;
    for (const CheckItem& item : combo.items) texts.push_back(item.text);

    for (int op = 0; op < 256 && !in.empty(); ++op) {
        const int kind = in.range(0, 7);
        if (kind == 6) {
            fuzz_flip_rounded_env(in);
            continue;
        }
        if (kind == 7) {
            if (in.flag()) {
                combo.visible = !combo.visible;
            } else {
                combo.enabled = !combo.enabled;
            }
            continue;
        }
        const int button = kind < 5 ? kind + 1 : 1;
        const int list_bottom = combo.bottom + check_list_view(combo).height + 1;
        int x = 0;
        int y = 0;
        fuzz_point(in, combo.left, combo.top, combo.right, list_bottom, 8, x, y);

        const std::vector<bool> before = ticks(combo);
        const bool was_open = combo.open;
        const bool wheel_over_list = (button == 4 || button == 5) && was_open && combo.left <= x && x <= combo.right &&
                                     hit_check_list(combo, y).part != CheckListPart::Outside;
        log.reset();
        const bool taken = press(combo, x, y, button);

        const CheckListView view = check_list_view(combo);
        FUZZ_CHECK(view.first >= 0 && view.rows >= 0);
        FUZZ_CHECK(view.first + view.rows <= static_cast<int>(combo.items.size()));
        FUZZ_CHECK(view.more_above == (view.first > 0));
        FUZZ_CHECK(view.more_below == (view.first + view.rows < static_cast<int>(combo.items.size())));
        if (view.scrolls) {
            // A scrolling list keeps to its limit unless not even one row would fit.
            FUZZ_CHECK(view.height <= combo.max_list_height || view.rows == 1);
        } else {
            FUZZ_CHECK(view.rows == static_cast<int>(combo.items.size()));
        }

        FUZZ_CHECK(combo.text == summary_text(combo.items));
        FUZZ_CHECK(combo.items.size() == texts.size());
        int flipped = 0;
        for (std::size_t i = 0; i < combo.items.size(); ++i) {
            FUZZ_CHECK(combo.items[i].text == texts[i]);
            if (combo.items[i].checked != before[i]) ++flipped;
        }
        FUZZ_CHECK(flipped <= 1);
        FUZZ_CHECK(log.toggles == flipped);
        FUZZ_CHECK(log.changes == flipped);
        if (flipped == 1) {
            FUZZ_CHECK(log.toggle_at < log.change_at);
            FUZZ_CHECK(taken);
            FUZZ_CHECK(was_open && combo.open);
        }
        if (!combo.visible || !combo.enabled) {
            // Refused presses leave the widget exactly as it was.
            FUZZ_CHECK(!taken);
            FUZZ_CHECK(combo.open == was_open);
            FUZZ_CHECK(flipped == 0);
        } else if (button != 1) {
            // The wheel over the open list is taken and only scrolls; everything else is refused.
            FUZZ_CHECK(taken == wheel_over_list);
            FUZZ_CHECK(combo.open == was_open);
            FUZZ_CHECK(flipped == 0);
        } else if (!taken) {
            // A left press the widget does not take always leaves the list closed.
            FUZZ_CHECK(!combo.open);
        }
    }
    return 0;
}
