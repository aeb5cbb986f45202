// A sensor whose latest read failed shows its last reading as not current: on its card and in its
// legend the reading is drawn in the muted colour with " ?" after it (a card's reading at or above
// the threshold keeps the alert colour, with the mark); a current one as before.
// The texts are compared pixel for pixel with the same text rendered apart, at their places.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace calorix {

namespace {

enum class Shown { Current, Muted, Alert };

struct Place {
    const char* what;
    Point baseline;
    int strip_width;
    const char* text;
    Shown shown;
};

// Sensors "sensor 0" (GPU, 40.0), "sensor 1" (CPU, 41.0, its read failed) and "sensor 2"
// (Motherboard, 90.0 above the threshold, its read failed).
std::vector<Sensor> three_sensors() {
    std::vector<Sensor> sensors = numbered_sensors(3);
    sensors[1].read_failed = true;
    sensors[2].value = 90.0;
    sensors[2].read_failed = true;
    return sensors;
}

struct LookCase {
    int theme;   // -1: flat
    LayoutMode layout;
    std::vector<Place> places;
};

class NotCurrent : public ::testing::TestWithParam<LookCase> {};

TEST_P(NotCurrent, ReadingIsMutedAndMarked) {
    ASSERT_NE(test_display(), nullptr);
    const LookCase& c = GetParam();
    DashboardWindow w(test_display(), c.theme);
    ASSERT_NE(w.style.font, nullptr);
    w.layout = c.layout;
    w.build(three_sensors(), {true, true, true});
    w.draw();
    const XFontStruct* font = w.style.font;
    const Rgb colours[] = {w.view.text_colour, w.view.muted_colour, kAlertColour};
    for (const Place& p : c.places) {
        SCOPED_TRACE(p.what);
        const Rgb colour = colours[static_cast<int>(p.shown)];
        const Rect strip{p.baseline.x - 4, p.baseline.y - font->ascent, p.strip_width, font->ascent + font->descent};
        Capture capture(w.display, w.window, strip);
        ASSERT_TRUE(capture.ok());
        for (const Rgb other : colours) {
            if (other == colour) {
                EXPECT_GT(capture.count(other), 30);
            } else {
                EXPECT_EQ(capture.count(other), 0);
            }
        }
        // The mark's "?": the last of a marked text's 7-pixel cells, two cells after a current one.
        const int cells = static_cast<int>(std::string_view(p.text).size());
        const int mark_x = p.baseline.x + 7 * (p.shown == Shown::Current ? cells + 1 : cells - 1);
        Capture mark(w.display, w.window, Rect{mark_x, strip.y, 7, strip.height});
        EXPECT_EQ(mark.count(colour) > 0, p.shown != Shown::Current) << "the mark at x " << mark_x;
        // Flat surfaces lie evenly under the text: the whole strip is exactly that text.
        if (c.theme < 0) {
            EXPECT_EQ(compare_text(w.display, w.window, strip, p.baseline.x, p.baseline.y, p.text, w.style.font,
                                   colour, w.view.surface_colour),
                      "");
        }
    }
}

// Cards from x = 340, 550 and 760, readings at (x + 16, 176). Stacked with three: plots 127 rows
// apart from y = 306, legends at (416, 277 + 127 p). Overlay: legends at (376 + 200 p, 618).
const std::vector<Place> kCards = {
    {"card 0", {356, 176}, 120, "40.0 C", Shown::Current},
    {"card 1", {566, 176}, 120, "41.0 C ?", Shown::Muted},
    {"card 2, above the threshold", {776, 176}, 120, "90.0 C ?", Shown::Alert},
};

std::vector<Place> with_cards(std::vector<Place> places) {
    places.insert(places.begin(), kCards.begin(), kCards.end());
    return places;
}

const LookCase kCases[] = {
    {-1, LayoutMode::Stacked,
     with_cards({{"panel 0's legend", {416, 277}, 240, "[GPU] sensor 0  40.0 C", Shown::Current},
                 {"panel 1's legend", {416, 404}, 240, "[CPU] sensor 1  41.0 C ?", Shown::Muted}})},
    {-1, LayoutMode::Overlay,
     with_cards({{"legend entry 0", {376, 618}, 150, "sensor 0 40.0C", Shown::Current},
                 {"legend entry 1", {576, 618}, 150, "sensor 1 41.0C ?", Shown::Muted}})},
    {6, LayoutMode::Stacked,
     with_cards({{"panel 1's legend", {416, 404}, 240, "[CPU] sensor 1  41.0 C ?", Shown::Muted}})},
    {6, LayoutMode::Overlay, with_cards({{"legend entry 1", {576, 618}, 150, "sensor 1 41.0C ?", Shown::Muted}})},
};

std::string case_name(const ::testing::TestParamInfo<LookCase>& info) {
    return std::string(info.param.theme < 0 ? "flat" : "nord") +
           (info.param.layout == LayoutMode::Overlay ? "_Overlay" : "_Stacked");
}

INSTANTIATE_TEST_SUITE_P(Looks, NotCurrent, ::testing::ValuesIn(kCases), case_name);

}  // namespace

}  // namespace calorix
