// Bars at the ends of a short history: the first and last sample positions sit on the plot's
// left and right edges, and their bars are cut there. With two readings a bar is half a plot
// wide; uncut, it covers the control column, the next grid panel or the window's right edge.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include <ostream>
#include <string>
#include <vector>

namespace calorix {

namespace {

// Sensor i's plot in the window, and the parts of its two bars (readings 40 and 60) that lie
// inside it: the earlier on the left edge, the later on the right edge. An empty rectangle is a
// bar wholly beside the plot.
struct PlotBars {
    int sensor;
    Rect plot;
    Rect first;
    Rect last;
};

struct Case {
    const char* name;
    LayoutMode layout;
    GraphMode mode;
    std::vector<PlotBars> plots;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

bool inside(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

// Stacked, two panels 726 x 127: slot 361, the bars 181 and 180 columns inside, 50 and 76 high.
const std::vector<PlotBars> kStacked = {
    {0, {398, 306, 726, 127}, {398, 383, 181, 50}, {944, 357, 180, 76}},
    {1, {398, 497, 726, 127}, {398, 574, 181, 50}, {944, 548, 180, 76}},
};
// Grid, two cells side by side, plots 334 x 318: slot 165, the bars 83 and 82 columns inside,
// 127 and 190 high. Uncut, each panel's bars would reach into the other's plot.
const std::vector<PlotBars> kGrid = {
    {0, {398, 306, 334, 318}, {398, 497, 83, 127}, {650, 434, 82, 190}},
    {1, {790, 306, 334, 318}, {790, 497, 83, 127}, {1042, 434, 82, 190}},
};
// Overlay, both sensors on 738 x 330: slot 367, bars 183 wide, the second sensor's 183 to the
// right of the first's. The first sensor's earlier bar and the second's later bar lie wholly
// outside; 132 and 198 high.
const std::vector<PlotBars> kOverlay = {
    {0, {398, 264, 738, 330}, {}, {953, 396, 183, 198}},
    {1, {398, 264, 738, 330}, {398, 462, 183, 132}, {}},
};

class BarEdges : public ::testing::TestWithParam<Case> {};

TEST_P(BarEdges, TwoSamplesKeepTheirBarsInsideEachPlot) {
    const Case& c = GetParam();
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), -1);
    std::vector<Sensor> sensors = numbered_sensors(2, 0);
    for (Sensor& sensor : sensors) sensor.history = {40.0, 60.0};
    w.layout = c.layout;
    w.graph_mode = c.mode;
    w.build(sensors, {true, true});
    w.draw();

    Capture window(w.display, w.window, Rect{0, 0, kWindowWidth, kWindowHeight});
    ASSERT_TRUE(window.ok());
    // The line's round caps may reach one pixel beyond the end points; the bars none.
    const int margin = c.mode == GraphMode::Bars ? 0 : 1;
    for (const PlotBars& p : c.plots) {
        const unsigned long colour = packed(sensor_palette[static_cast<std::size_t>(p.sensor)]);
        const Rect allowed{p.plot.x - margin, p.plot.y, p.plot.width + 2 * margin, p.plot.height};
        int outside = 0;
        int first_outside_x = -1;
        for (int y = p.plot.y; y < p.plot.y + p.plot.height; ++y)
            for (int x = 0; x < kWindowWidth; ++x)
                if (!inside(allowed, x, y) && window.at(x, y) == colour) {
                    if (outside++ == 0) first_outside_x = x;
                }
        EXPECT_EQ(outside, 0) << "sensor " << p.sensor << ": bar colour outside its plot, first at x "
                              << first_outside_x;
        if (c.mode != GraphMode::Bars) continue;
        // Inside, exactly the two bars' pixels take the colour; grid, threshold and background
        // the rest.
        int wrong = 0;
        std::string first_wrong;
        for (int y = p.plot.y; y < p.plot.y + p.plot.height; ++y)
            for (int x = p.plot.x; x < p.plot.x + p.plot.width; ++x) {
                const bool bar = inside(p.first, x, y) || inside(p.last, x, y);
                if ((window.at(x, y) == colour) != bar && wrong++ == 0)
                    first_wrong = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        EXPECT_EQ(wrong, 0) << "sensor " << p.sensor << ": bars inside differ, first at " << first_wrong;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BarEdges,
                         ::testing::Values(Case{"StackedBars", LayoutMode::Stacked, GraphMode::Bars, kStacked},
                                           Case{"StackedBoth", LayoutMode::Stacked, GraphMode::Both, kStacked},
                                           Case{"GridBars", LayoutMode::Grid, GraphMode::Bars, kGrid},
                                           Case{"GridBoth", LayoutMode::Grid, GraphMode::Both, kGrid},
                                           Case{"OverlayBars", LayoutMode::Overlay, GraphMode::Bars, kOverlay},
                                           Case{"OverlayBoth", LayoutMode::Overlay, GraphMode::Both, kOverlay}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace calorix
