// What the three widget fuzzers share: the style switch (no theme, or a theme with the rounded
// style on, and QUORVEL_ROUNDED flipped on the way), the boxes the widgets get, and where a
// press lands. Widgets are built with a null display: press never talks to the server.
#pragma once

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/toolkit_reset.h"
#include "toolkit/paint/styles.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <cstdlib>

namespace calorix {

// No theme (rounded style off), or one of the twelve themes with the rounded style on.
inline void fuzz_style_setup(ByteReader& in) {
    reset_toolkit_state_for_tests();
    unsetenv("QUORVEL_ROUNDED");
    int choice = in.range(0, kThemeCount);
    if (choice < kThemeCount) apply_rounded_style(&kThemes[static_cast<std::size_t>(choice)]);
}

// The environment switch is read at every hit test, so it may change between two presses.
inline void fuzz_flip_rounded_env(ByteReader& in) {
    switch (in.range(0, 2)) {
        case 0: unsetenv("QUORVEL_ROUNDED"); break;
        case 1: setenv("QUORVEL_ROUNDED", "off", 1); break;
        default: setenv("QUORVEL_ROUNDED", "0", 1); break;
    }
}

struct FuzzBox {
    int x, y, width, height;
};

// The boxes calorix gives its controls, and odd ones: empty, thin, narrower than a slider's insets.
inline FuzzBox fuzz_box(ByteReader& in) {
    static constexpr FuzzBox kBoxes[] = {
        {36, 118, 252, 36}, {36, 206, 252, 36}, {36, 312, 252, 36}, {36, 404, 252, 36}, {600, 300, 150, 26},
    };
    int choice = in.range(0, 5);
    if (choice < 5) return kBoxes[choice];
    return {in.range(-50, 400), in.range(-50, 400), in.range(0, 320), in.range(0, 120)};
}

// A point around a widget: from `margin` pixels left of and above the box to `margin` pixels
// right of and below the area (box plus its open list), every pixel reachable.
inline void fuzz_point(ByteReader& in, int left, int top, int right, int area_bottom, int margin, int& x, int& y) {
    x = left - margin + static_cast<int>(in.u16() % static_cast<unsigned>(right - left + 2 * margin + 1));
    y = top - margin + static_cast<int>(in.u16() % static_cast<unsigned>(area_bottom - top + 2 * margin + 1));
}

// Counts and orders the callbacks a widget fires.
struct CallbackLog {
    int toggles = 0;
    int changes = 0;
    int sequence = 0;        // position of the last callback
    int toggle_at = -1;      // sequence number of the last on_toggle
    int change_at = -1;      // sequence number of the last on_change
    void reset() { *this = {}; }
};

}  // namespace calorix
