// The highlighted row of an open single-choice drop-down is read by the contrast of its text on its
// bar, taken from the window's pixels: the Layout drop-down and a panel's graph-style drop-down, in
// the flat look and every theme, as the application builds and colours them.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "toolkit/paint/themes.h"

#include <cctype>
#include <cmath>
#include <set>
#include <string>

namespace calorix {

namespace {

// WCAG 2's relative luminance of a 0xRRGGBB pixel: each channel's sRGB curve undone, then
// weighted by how bright the eye finds it.
double luminance(unsigned long pixel) {
    auto channel = [](unsigned long value) {
        const double c = static_cast<double>(value & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(pixel >> 16) + 0.7152 * channel(pixel >> 8) + 0.0722 * channel(pixel);
}

double contrast(unsigned long a, unsigned long b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A highlighted row's bar in window pixels, and a point of it clear of the row's text.
struct Bar {
    const char* what;
    Rect area;
    Point clear;
};

// The Layout drop-down (36, 206)-(288, 242) with "Stacked panels (default)" selected: row 0's bar
// from (38, 245), 248 x 18. The first stacked panel's graph-style drop-down (984, 258)-(1134, 284)
// with "Bars + line" selected: row 2's bar from (986, 323), 146 x 18.
constexpr Bar kBars[] = {
    {"Layout", Rect{38, 245, 248, 18}, Point{280, 253}},
    {"graph style", Rect{986, 323, 146, 18}, Point{1126, 331}},
};

class HighlightedRow : public ::testing::TestWithParam<int> {};

TEST_P(HighlightedRow, TextReadsOnItsBar) {
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), GetParam());
    ASSERT_NE(w.style.font, nullptr);
    w.layout = LayoutMode::Stacked;
    w.build(numbered_sensors(3), {true, true, true});
    select(w.graph_combos[0], 2);
    w.layout_combo.open = true;
    w.graph_combos[0].open = true;
    w.draw();

    for (const Bar& bar : kBars) {
        SCOPED_TRACE(bar.what);
        Capture capture(w.display, w.window, bar.area);
        ASSERT_TRUE(capture.ok());
        const unsigned long fill = capture.at(bar.clear.x, bar.clear.y);
        // The bar fills the row from end to end; everything else on it is the row's text.
        EXPECT_EQ(capture.at(bar.area.x, bar.area.y), fill);
        EXPECT_EQ(capture.at(bar.area.x + bar.area.width - 1, bar.area.y + bar.area.height - 1), fill);
        std::set<unsigned long> text_colours;
        int text_pixels = 0;
        for (int y = bar.area.y; y < bar.area.y + bar.area.height; ++y) {
            for (int x = bar.area.x; x < bar.area.x + bar.area.width; ++x) {
                const unsigned long p = capture.at(x, y);
                if (p == fill) continue;
                ++text_pixels;
                text_colours.insert(p);
            }
        }
        EXPECT_GT(text_pixels, 40) << "no text on the highlighted row";
        for (unsigned long colour : text_colours) {
            EXPECT_GE(contrast(colour, fill), 4.5) << std::hex << "text 0x" << colour << " on 0x" << fill;
        }
    }
}

std::string look_name(const ::testing::TestParamInfo<int>& info) {
    std::string name = info.param < 0 ? "flat" : kThemes[static_cast<std::size_t>(info.param)].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryLook, HighlightedRow, ::testing::Range(-1, static_cast<int>(kThemeCount)), look_name);

}  // namespace

}  // namespace calorix
