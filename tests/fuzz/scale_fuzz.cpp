// GtkScale under a random sequence of presses, drags carried by the owner as the event loop
// does (value_at then set_value while `dragging`), releases and direct set_value calls: the
// ranges calorix uses, an empty range, huge ranges, boxes narrower than the insets, both
// orientations, rounded style on and off. After every step the value lies within [minimum,
// maximum] and on_change has fired exactly when the value changed.

#include "tests/fuzz/widget_fuzz.h"
#include "toolkit/widgets/scale.h"

#include <cmath>

using namespace calorix;

namespace {

struct Range {
    double minimum, maximum, step;
};

Range fuzz_range(ByteReader& in) {
    static constexpr Range kRanges[] = {
        {0.0, 100.0, 1.0}, {0.25, 10.0, 0.25}, {50.0, 100.0, 1.0}, {5.0, 5.0, 1.0}, {-1e9, 1e9, 1e7},
    };
    int choice = in.range(0, 5);
    if (choice < 5) return kRanges[choice];
    static constexpr double kSteps[] = {0.0, 0.25, 1.0, 7.5, 1000.0};
    double minimum = in.range(-500, 500);
    return {minimum, minimum + in.range(0, 1000) / 4.0, kSteps[in.range(0, 4)]};
}

// Any finite value, inside the range or far outside it.
double fuzz_value(ByteReader& in, const Range& range) {
    switch (in.range(0, 3)) {
        case 0: return 1e300;
        case 1: return -1e300;
        default: {
            double span = range.maximum - range.minimum + 20.0;
            return range.minimum - 10.0 + span * in.u16() / 65535.0;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in{data, size};
    fuzz_style_setup(in);
    const FuzzBox box = fuzz_box(in);
    ToolkitContext toolkit;
    GtkScale scale(nullptr, 0, 0, nullptr, &toolkit, box.x, box.y, box.width, box.height);
    const Range range = fuzz_range(in);
    scale.minimum = range.minimum;
    scale.maximum = range.maximum;
    scale.step = range.step;
    scale.vertical = in.flag();
    if (in.flag()) scale.inset = in.range(0, 200);
    set_value(scale, fuzz_value(in, range));

    auto in_range = [&](double v) { return std::isfinite(v) && v >= scale.minimum && v <= scale.maximum; };
    FUZZ_CHECK(in_range(scale.value));

    int changes = 0;
    double value_before = scale.value;
    scale.on_change = [&] {
        // Fired after the value is stored, and only for a change.
        FUZZ_CHECK(in_range(scale.value));
        FUZZ_CHECK(scale.value != value_before);
        ++changes;
    };

    for (int op = 0; op < 256 && !in.empty(); ++op) {
        const int kind = in.range(0, 9);
        changes = 0;
        value_before = scale.value;
        const bool dragging_before = scale.dragging;
        int x = 0;
        int y = 0;
        if (kind <= 5) {
            const int button = kind < 5 ? kind + 1 : 1;
            fuzz_point(in, scale.left, scale.top, scale.right, scale.bottom, 30, x, y);
            const bool taken = press(scale, x, y, button);
            if (!taken) FUZZ_CHECK(scale.dragging == dragging_before);
            if (taken && button == 1) FUZZ_CHECK(scale.dragging);
            if (button == 2 || button == 3) FUZZ_CHECK(!taken);
            if (!taken) FUZZ_CHECK(changes == 0);
        } else if (kind == 6) {
            // Pointer motion, as the event loop handles it during a drag.
            fuzz_point(in, scale.left, scale.top, scale.right, scale.bottom, 400, x, y);
            const double at = value_at(scale, x, y);
            FUZZ_CHECK(in_range(at));
            FUZZ_CHECK(value_at(scale, x, y) == at);
            FUZZ_CHECK(scale.value == value_before);
            if (scale.dragging) set_value(scale, at);
        } else if (kind == 7) {
            scale.dragging = false;   // button 1 released
        } else if (kind == 8) {
            set_value(scale, fuzz_value(in, range));
        } else {
            switch (in.range(0, 2)) {
                case 0: fuzz_flip_rounded_env(in); break;
                case 1: scale.visible = !scale.visible; break;
                default: scale.enabled = !scale.enabled; break;
            }
        }
        FUZZ_CHECK(in_range(scale.value));
        FUZZ_CHECK(changes == (scale.value != value_before ? 1 : 0));
    }
    return 0;
}
