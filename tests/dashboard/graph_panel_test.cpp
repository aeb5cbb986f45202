#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"

#include "dashboard/plot_coordinates.h"
#include "dashboard/graph_panel.h"
#include "dashboard/window_geometry.h"
#include "toolkit/paint/fonts.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace calorix {

namespace {

constexpr unsigned long kBackground = 0xFFFFFF;
constexpr Rgb kGrid{160, 160, 160};
constexpr Rgb kAxisLabels{100, 100, 100};
constexpr Rgb kLegend{20, 20, 20};

// The overlay's plot area: bottom 594, right 1136.
constexpr int kX = kOverlayGraph.x;
constexpr int kY = kOverlayGraph.y;
constexpr int kW = kOverlayGraph.width;
constexpr int kH = kOverlayGraph.height;
constexpr int kBottom = kY + kH;
constexpr int kRight = kX + kW;

Sensor make_sensor(std::string name, SensorCategory category, double value, std::vector<double> history) {
    Sensor sensor;
    sensor.name = std::move(name);
    sensor.category = category;
    sensor.value = value;
    sensor.history.assign(history.begin(), history.end());
    return sensor;
}

std::vector<double> flat_history(std::size_t n, double value) { return std::vector<double>(n, value); }

class GraphPanel : public ::testing::Test {
protected:
    void SetUp() override {
        display = test_display();
        ASSERT_NE(display, nullptr);
        canvas = std::make_unique<Canvas>(display, kWindowWidth, kWindowHeight, kBackground);
        font = load_font(display, "fixed");
        ASSERT_NE(font, nullptr) << "the xfonts-base package provides the \"fixed\" font";
        style.font = font;
        toolkit.display = display;
        toolkit.screen = DefaultScreen(display);
        toolkit.gc = canvas->gc();
        painter = TextPainter{&style, display, canvas->gc(), &toolkit, canvas->pixmap()};
        context.scale_max = 100.0;
        context.display = display;
        context.gc = canvas->gc();
        context.toolkit = &toolkit;
        context.grid_colour = kGrid;
        context.drawable = canvas->pixmap();
        context.text_buffer = buffer;
        context.painter = &painter;
        context.style = &style;
        context.axis_label_colour = kAxisLabels;
        context.threshold = 80.0;
        context.sensors = &sensors;
        context.legend_colour = kLegend;
        // What the GC holds after any earlier panel: width-1 solid lines.
        XSetLineAttributes(display, canvas->gc(), 1, LineSolid, CapButt, JoinMiter);
    }

    void draw(int x, int y, int width, int height, const std::vector<int>& indices, bool legend, GraphMode mode) {
        draw_graph_panel(context, x, y, width, height, indices, legend, mode);
    }
    void draw(const std::vector<int>& indices, GraphMode mode, bool legend = false) {
        draw(kX, kY, kW, kH, indices, legend, mode);
    }
    unsigned long pixel(int x, int y) { return read_pixel(display, canvas->pixmap(), x, y); }

    Display* display = nullptr;
    std::unique_ptr<Canvas> canvas;
    XFontStruct* font = nullptr;
    WidgetStyle style;
    ToolkitContext toolkit;
    TextPainter painter;
    GraphContext context;
    char buffer[kTextBufferSize] = {};
    std::vector<Sensor> sensors;
};

TEST_F(GraphPanel, GridLinesAtTheBottomTheMiddleAndTheTop) {
    draw({}, GraphMode::Both);
    Capture image(display, canvas->pixmap(), Rect{kX, kY - 2, kW + 1, kH + 4});
    ASSERT_TRUE(image.ok());
    for (int gy : {kBottom, kBottom - 165, kY}) {
        EXPECT_EQ(image.at(kX, gy), packed(kGrid)) << "row " << gy;
        // Width-1 lines end just before their last point.
        EXPECT_EQ(image.at(kRight - 1, gy), packed(kGrid)) << "row " << gy;
        EXPECT_EQ(image.at(kRight, gy), kBackground) << "row " << gy;
        EXPECT_EQ(image.at(kX + 300, gy - 1), kBackground) << "row " << gy;
        EXPECT_EQ(image.at(kX + 300, gy + 1), kBackground) << "row " << gy;
    }
    // Nothing else inside the plot but the threshold row.
    EXPECT_EQ(image.count(kGrid), 3 * kW);
}

TEST_F(GraphPanel, AxisLabelsEndEightPixelsLeftOfThePlotOnTheirRows) {
    draw({}, GraphMode::Both);
    const char* labels[] = {"0", "50", "100"};
    const int rows[] = {kBottom, kBottom - 165, kY};
    for (int i = 0; i < 3; ++i) {
        const int width = XTextWidth(font, labels[i], static_cast<int>(std::string(labels[i]).size()));
        const int left = kX - 8 - width;
        const int baseline = rows[i] + 4;
        // The label's whole cell, exactly as the text renders there, and nothing up to the plot.
        Rect strip{left - 4, baseline - font->ascent, kX - left + 4, font->ascent + font->descent};
        EXPECT_EQ(compare_text(display, canvas->pixmap(), strip, left, baseline, labels[i], font, kAxisLabels,
                               Rgb{255, 255, 255}),
                  "")
            << "label " << labels[i];
    }
}

TEST_F(GraphPanel, WithoutAFontTheLabelHundredCountsAsTwentyOnePixels) {
    style.font = nullptr;
    draw({}, GraphMode::Both);
    // Drawn in the GC's own font from x - 29; nothing at all in the eight pixels before the plot.
    Capture image(display, canvas->pixmap(), Rect{kX - 60, kY - 12, 60, 20});
    ASSERT_TRUE(image.ok());
    Rect ink = image.bounds(kAxisLabels);
    ASSERT_GT(ink.width, 0);
    EXPECT_GE(ink.x, kX - 29);
    EXPECT_LE(ink.x, kX - 29 + 3);
    EXPECT_LE(ink.x + ink.width, kX - 8);
}

TEST_F(GraphPanel, ThresholdDashesWithTheLastCutAtTheRightEdge) {
    // 735 wide, so the last dash from 1128 is cut at 1133.
    const int width = 735;
    const int right = kX + width;
    draw(kX, kY, width, kH, {}, false, GraphMode::Both);
    const int ty = kBottom - 264;
    Capture image(display, canvas->pixmap(), Rect{kX - 1, ty - 1, width + 3, 3});
    ASSERT_TRUE(image.ok());
    const unsigned long alert = packed(kAlertColour);
    for (int tx = kX; tx < right; tx += 10) {
        for (int d = 0; d < 10; ++d) {
            const int px = tx + d;
            if (px >= right) break;
            EXPECT_EQ(image.at(px, ty) == alert, d < 6) << "x " << px;
        }
    }
    EXPECT_EQ(image.at(right - 1, ty), alert);
    EXPECT_NE(image.at(right, ty), alert);
    EXPECT_NE(image.at(kX + 2, ty - 1), alert);
    EXPECT_NE(image.at(kX + 2, ty + 1), alert);
}

TEST_F(GraphPanel, ThresholdAboveTheScaleIsNotClamped) {
    context.threshold = 120.0;
    draw({}, GraphMode::Both);
    EXPECT_EQ(pixel(kX + 1, kBottom - 396), packed(kAlertColour));
}

TEST_F(GraphPanel, ThresholdFarOutsideTheScaleLeavesNoDashInTheDrawable) {
    // With a 100-pixel plot the line lies `threshold` pixels above the bottom: 65,636 and
    // -65,486 are a whole 16-bit turn away from the top edge and the middle, and -1e12 is
    // beyond the int range. None may come back into view.
    for (double threshold : {65636.0, -65486.0, 1e12, -1e12}) {
        canvas->clear(kBackground);
        context.threshold = threshold;
        draw(kX, kY, kW, 100, {}, false, GraphMode::Both);
        Capture image(display, canvas->pixmap(), Rect{0, 0, kWindowWidth, kWindowHeight});
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image.count(kAlertColour), 0) << threshold;
    }
}

TEST_F(GraphPanel, OneSampleGivesOneBarCutAtTheRightEdge) {
    sensors = {make_sensor("a", SensorCategory::CPU, 40, {40})};
    draw({0}, GraphMode::Bars);
    // slot 736: the bar starts 368 left of the right edge (bh 132); its other half is cut.
    const int left = kRight - 368;
    const Rgb colour = sensor_palette[0];
    Capture image(display, canvas->pixmap(), Rect{left - 2, kBottom - 134, kWindowWidth - (left - 2), 134});
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.at(left, kBottom - 1), packed(colour));
    EXPECT_EQ(image.at(left - 1, kBottom - 1), kBackground);
    EXPECT_EQ(image.at(kRight - 1, kBottom - 1), packed(colour));
    EXPECT_EQ(image.at(kRight, kBottom - 1), kBackground);             // beyond the plot
    EXPECT_EQ(image.at(left, kBottom - 132), packed(colour));
    EXPECT_EQ(image.at(left, kBottom - 133), kBackground);
    EXPECT_EQ(image.bounds(colour), (Rect{left, kBottom - 132, 368, 132}));
}

TEST_F(GraphPanel, TwoSamplesGiveHalfBarsOnBothEdges) {
    sensors = {make_sensor("a", SensorCategory::CPU, 60, {40, 60})};
    draw({0}, GraphMode::Bars);
    // slot 367, half 183: bars from 215 (367 wide) and from 953, each cut at its edge.
    const unsigned long colour = packed(sensor_palette[0]);
    EXPECT_EQ(pixel(398, kBottom - 1), colour);
    EXPECT_EQ(pixel(397, kBottom - 1), kBackground);
    EXPECT_EQ(pixel(215, kBottom - 1), kBackground);
    EXPECT_EQ(pixel(215 + 366, kBottom - 1), colour);
    EXPECT_EQ(pixel(215 + 367, kBottom - 1), kBackground);
    EXPECT_EQ(pixel(953, kBottom - 198), colour);     // 60 C: 198 high
    EXPECT_EQ(pixel(953, kBottom - 199), kBackground);
    EXPECT_EQ(pixel(952, kBottom - 1), kBackground);
    EXPECT_EQ(pixel(kRight - 1, kBottom - 1), colour);
    EXPECT_EQ(pixel(kRight, kBottom - 1), kBackground);
}

TEST_F(GraphPanel, FullHistoryOfOneSensorGivesTwoPixelBars) {
    sensors = {make_sensor("a", SensorCategory::CPU, 50, flat_history(240, 50))};
    draw({0}, GraphMode::Bars);
    const int sx = sample_x(100, 240, kX, kW);   // 706
    Capture image(display, canvas->pixmap(), Rect{sx - 3, kBottom - 2, 7, 1});
    const unsigned long colour = packed(sensor_palette[0]);
    EXPECT_EQ(image.at(sx - 2, kBottom - 2), kBackground);
    EXPECT_EQ(image.at(sx - 1, kBottom - 2), colour);
    EXPECT_EQ(image.at(sx, kBottom - 2), colour);
    EXPECT_EQ(image.at(sx + 1, kBottom - 2), kBackground);   // the next bar starts at 708
}

TEST_F(GraphPanel, FullHistoryOfThreeSensorsStandsSideBySide) {
    for (int i = 0; i < 6; ++i) sensors.push_back(make_sensor("s", SensorCategory::CPU, 50, flat_history(240, 50)));
    // Indices 5, 1, 3: each keeps its own palette colour at its position's shift.
    draw({5, 1, 3}, GraphMode::Bars);
    const int sx = sample_x(100, 240, kX, kW);
    Capture image(display, canvas->pixmap(), Rect{sx - 2, kBottom - 2, 5, 1});
    EXPECT_EQ(image.at(sx - 1, kBottom - 2), packed(sensor_palette[5]));
    EXPECT_EQ(image.at(sx, kBottom - 2), packed(sensor_palette[1]));
    EXPECT_EQ(image.at(sx + 1, kBottom - 2), packed(sensor_palette[3]));
}

TEST_F(GraphPanel, HistoriesLongerThanOneBatchAreDrawnWhole) {
    // 600 readings of 50 in a 1200-wide plot: slot 2, one bar every 2 pixels, line at 165 up.
    const int x = 10, width = 1160;
    sensors = {make_sensor("a", SensorCategory::CPU, 50, flat_history(600, 50))};
    draw(x, kY, width, kH, {0}, false, GraphMode::Both);
    const unsigned long colour = packed(sensor_palette[0]);
    for (int j : {0, 255, 256, 511, 599}) {
        const int sx = sample_x(j, 600, x, width);
        // The first bar's left half is cut at the plot's edge.
        EXPECT_EQ(pixel(std::max(sx - 1, x), kBottom - 2), colour) << "bar " << j;
        EXPECT_EQ(pixel(std::min(sx, x + width - 1), kBottom - 165), colour) << "line at " << j;
    }
}

TEST_F(GraphPanel, ReadingsAboveTheScaleReachTheTopAndBelowZeroLeaveNoBar) {
    sensors = {make_sensor("a", SensorCategory::CPU, -5, {120, -5})};
    draw({0}, GraphMode::Bars);
    const unsigned long colour = packed(sensor_palette[0]);
    EXPECT_EQ(pixel(kX, kY), colour);
    EXPECT_EQ(pixel(kX, kY - 1), kBackground);
    EXPECT_EQ(pixel(kRight, kBottom - 1), kBackground);
    EXPECT_EQ(pixel(kRight - 100, kBottom - 1), kBackground);
}

TEST_F(GraphPanel, EmptyHistoryDrawsNothingButCountsAmongTheBars) {
    sensors = {make_sensor("empty", SensorCategory::GPU, 40, {}),
               make_sensor("full", SensorCategory::CPU, 50, flat_history(240, 50))};
    draw({0, 1}, GraphMode::Both);
    // Two listed: bar width 1, the second sensor shifted by 1, so its bar is at sx alone.
    const int sx = sample_x(100, 240, kX, kW);
    EXPECT_EQ(pixel(sx - 1, kBottom - 2), kBackground);
    EXPECT_EQ(pixel(sx, kBottom - 2), packed(sensor_palette[1]));

    canvas->clear(kBackground);
    draw({0}, GraphMode::Both, /*legend=*/true);
    Capture image(display, canvas->pixmap(), Rect{kX, kY - 45, kW, kH + 45});
    EXPECT_EQ(image.count(sensor_palette[0]), 0);
    EXPECT_EQ(image.count(kLegend), 0);
}

TEST_F(GraphPanel, IndexesOutsideTheListAreSkipped) {
    sensors = {make_sensor("a", SensorCategory::CPU, 50, flat_history(240, 50))};
    draw({-1, 7, 0}, GraphMode::Bars, true);
    // Three listed: width 1, the valid sensor at position 2 is shifted by 2.
    const int sx = sample_x(100, 240, kX, kW);
    EXPECT_EQ(pixel(sx + 1, kBottom - 2), packed(sensor_palette[0]));
    EXPECT_EQ(pixel(sx - 1, kBottom - 2), kBackground);
}

// Above the plot the legend's text may take the plot's width from 18 px in; the "fixed" font is 6
// px a character. What does not fit goes: the category first, then the name's end, behind "...",
// then the reading.
TEST_F(GraphPanel, LegendSquareAndTextFittedToThePlotsWidth) {
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";   // 36 bytes
    sensors = {make_sensor(name, SensorCategory::CPU, 45.0, {45})};
    struct Case {
        int width;
        std::string text;
    };
    const Case cases[] = {
        {400, "[CPU] " + name + "  45.0 C"},                  // 300 px in 382
        {300, name + "  45.0 C"},                             // 264 px in 282
        {252, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01...  45.0 C"},     // 234 px in 234
        {80, "ABCDEFG..."},                                   // no letter beside the reading in 62: the name alone
    };
    for (const Case& c : cases) {
        canvas->clear(kBackground);
        draw(kX, kY, c.width, kH, {0}, true, GraphMode::Line);
        Capture square(display, canvas->pixmap(), Rect{kX - 1, kY - 41, 14, 14});
        EXPECT_EQ(square.bounds(sensor_palette[0]), (Rect{kX, kY - 40, 12, 12})) << c.width;
        // Right of the square up to far beyond the text: exactly the legend line.
        Rect strip{kX + 12, kY - 29 - font->ascent, 450, font->ascent + font->descent};
        EXPECT_EQ(compare_text(display, canvas->pixmap(), strip, kX + 18, kY - 29, c.text, font, kLegend,
                               Rgb{255, 255, 255}),
                  "")
            << c.width;
    }
}

// A legend placed by the frame: its swatch and text where the place says, the text fitted to the
// place's room rather than to the plot's width.
TEST_F(GraphPanel, LegendAtAGivenPlaceFitsItsRoom) {
    sensors = {make_sensor("coretemp Core 12", SensorCategory::CPU, 61.5, {61.5})};
    const PanelTexts place{{{600, 100, 12, 12}, {618, 110}, 120}, 0, 0, NameParts{}};
    draw_graph_panel(context, kX, kY, kW, kH, {0}, true, GraphMode::Line, &place);
    Capture square(display, canvas->pixmap(), Rect{598, 98, 16, 16});
    EXPECT_EQ(square.bounds(sensor_palette[0]), (Rect{600, 100, 12, 12}));
    // 120 px: 20 characters, "coretemp " cut after nine, its blank dropped before the dots.
    Rect strip{612, 110 - font->ascent, 300, font->ascent + font->descent};
    EXPECT_EQ(compare_text(display, canvas->pixmap(), strip, 618, 110, "coretemp...  61.5 C", font, kLegend,
                           Rgb{255, 255, 255}),
              "");
    // Nothing at the place above the plot.
    Capture above(display, canvas->pixmap(), Rect{kX, kY - 41, 300, 14});
    EXPECT_EQ(above.count_not(kBackground), 0);
}

TEST_F(GraphPanel, LineModeDrawsTwoPixelSegmentsAndNoBars) {
    sensors = {make_sensor("a", SensorCategory::CPU, 50, {50, 50, 50})};
    draw({0}, GraphMode::Line);
    const unsigned long colour = packed(sensor_palette[0]);
    const int vy = kBottom - 165;
    EXPECT_EQ(pixel(kX + 200, vy - 1), colour);
    EXPECT_EQ(pixel(kX + 200, vy), colour);
    EXPECT_EQ(pixel(kX + 200, vy - 2), kBackground);
    EXPECT_EQ(pixel(kX + 200, vy + 1), kBackground);
    EXPECT_EQ(pixel(kX + 200, kBottom - 1), kBackground);
}

TEST_F(GraphPanel, BothModeDrawsTheLineOverTheBars) {
    sensors = {make_sensor("a", SensorCategory::CPU, 50, {20, 80})};
    draw({0}, GraphMode::Both);
    const unsigned long colour = packed(sensor_palette[0]);
    EXPECT_EQ(pixel(kX + 10, kBottom - 10), colour);    // inside the first bar
    // The segment from (398, 528) to (1136, 330) passes x 767 at about y 429.
    Capture image(display, canvas->pixmap(), Rect{kX + 369, kBottom - 180, 1, 30});
    EXPECT_GE(image.count(sensor_palette[0]), 2);
}

TEST_F(GraphPanel, OneSampleInLineModeShowsOnlyGridThresholdAndLegend) {
    sensors = {make_sensor("a", SensorCategory::CPU, 50, {50})};
    draw({0}, GraphMode::Line, true);
    Capture plot(display, canvas->pixmap(), Rect{0, kY + 1, kWindowWidth, kH - 1});
    EXPECT_EQ(plot.count(sensor_palette[0]), 0);
    EXPECT_EQ(pixel(kX + 5, kY - 35), packed(sensor_palette[0]));
}

TEST_F(GraphPanel, LineAttributesAreRestoredEvenWithoutASegment) {
    const std::vector<std::vector<double>> histories = {{50}, {10, 90, 30}};
    for (const auto& history : histories) {
        for (GraphMode mode : {GraphMode::Line, GraphMode::Both}) {
            sensors = {make_sensor("a", SensorCategory::CPU, 50, history)};
            XSetLineAttributes(display, canvas->gc(), 5, LineOnOffDash, CapProjecting, JoinBevel);
            draw({0}, mode);
            XGCValues values{};
            ASSERT_TRUE(XGetGCValues(display, canvas->gc(), GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle,
                                     &values));
            EXPECT_EQ(values.line_width, 1);
            EXPECT_EQ(values.line_style, LineSolid);
            EXPECT_EQ(values.cap_style, CapButt);
            EXPECT_EQ(values.join_style, JoinMiter);
        }
    }
}

TEST_F(GraphPanel, TextThroughThePainterSetsTheStyleFont) {
    XFontStruct* other = load_font(display, "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(other, nullptr);
    style.font = other;
    draw_text(painter, 10, 20, "Calorix", Rgb{1, 2, 3});
    XGCValues values{};
    ASSERT_TRUE(XGetGCValues(display, canvas->gc(), GCFont | GCForeground, &values));
    EXPECT_EQ(values.font, other->fid);
    EXPECT_EQ(values.foreground, rgb_pixel(display, DefaultScreen(display), Rgb{1, 2, 3}));
    Capture image(display, canvas->pixmap(), Rect{10, 20 - other->ascent, 60, other->ascent + other->descent});
    EXPECT_GT(image.count(Rgb{1, 2, 3}), 10);
}

// The bars go out merged where they touch at one height, and trimmed below where a later
// sensor's bars cover them; they must cover exactly the pixels of one rectangle per bar.
TEST_F(GraphPanel, FasterRequestsDrawExactlyThePlainOnesPixels) {
    const std::pair<HistoryKind, std::size_t> histories[] = {
        {HistoryKind::Wander, 240}, {HistoryKind::Flat, 240},        {HistoryKind::SawTooth, 240},
        {HistoryKind::Alternating, 240}, {HistoryKind::Steps, 120},  {HistoryKind::Wander, 2},
        {HistoryKind::Wander, 1}, {HistoryKind::Wander, 0},          {HistoryKind::Wander, 600},
    };
    for (std::size_t i = 0; i < std::size(histories); ++i) {
        Sensor sensor = make_sensor("sensor " + std::to_string(i), SensorCategory::CPU, 50.0, {});
        sensor.history = test_history(histories[i].first, histories[i].second, static_cast<unsigned>(i + 1));
        sensors.push_back(sensor);
    }
    // Plots of the overlay, a stacked panel among 24, grid panels among 5, 24 and 64, and one
    // wider than 600 samples.
    const Rect plots[] = {{398, 264, 738, 330}, {398, 306, 726, 18}, {659, 497, 203, 127},
                          {398, 306, 98, 18},   {398, 306, 40, 18},  {10, 264, 1160, 330}};
    std::vector<std::vector<int>> lists;
    for (int i = 0; i < static_cast<int>(std::size(histories)); ++i) lists.push_back({i});
    lists.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8});
    lists.push_back({3, 7, 0});
    Canvas reference(display, kWindowWidth, kWindowHeight, kBackground);
    for (const Rect& plot : plots) {
        for (const std::vector<int>& list : lists) {
            for (GraphMode mode : {GraphMode::Line, GraphMode::Bars, GraphMode::Both}) {
                const bool legend = list.size() == 1;
                canvas->clear(kBackground);
                draw(plot.x, plot.y, plot.width, plot.height, list, legend, mode);
                reference.clear(kBackground);
                {
                    GraphContext on_reference = context;
                    on_reference.way = FrameWay::plain;
                    on_reference.drawable = reference.pixmap();
                    TextPainter reference_painter = painter;
                    reference_painter.drawable = reference.pixmap();
                    on_reference.painter = &reference_painter;
                    draw_graph_panel(on_reference, plot.x, plot.y, plot.width, plot.height, list, legend, mode);
                }
                // Everything the panel draws lies in these rows: legend 40 above, bars down to
                // the bottom edge; bars may reach sideways beyond the plot, so all columns.
                const Rect band{0, std::max(plot.y - 45, 0), kWindowWidth, plot.height + 50};
                EXPECT_EQ(compare_areas(display, reference.pixmap(), canvas->pixmap(), band), "")
                    << "plot " << plot.x << "," << plot.y << " " << plot.width << "x" << plot.height << ", "
                    << list.size() << " listed from " << list[0] << ", mode " << static_cast<int>(mode);
                if (!sensors[static_cast<std::size_t>(list[0])].history.empty()) {
                    Capture drawn(display, canvas->pixmap(), band);
                    EXPECT_GT(drawn.count(sensor_palette[static_cast<std::size_t>(list[0]) % 8]), 0) << list[0];
                }
            }
        }
    }
}

TEST(MeasureText, FontWidthOrSevenPerByte) {
    EXPECT_EQ(measure_text(nullptr, "100"), 21);
    WidgetStyle no_font;
    EXPECT_EQ(measure_text(&no_font, "80 C limit"), 70);
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    WidgetStyle with_font;
    with_font.font = load_font(display, "fixed");
    ASSERT_NE(with_font.font, nullptr);
    EXPECT_EQ(measure_text(&with_font, "80 C limit"), XTextWidth(with_font.font, "80 C limit", 10));
}

}  // namespace

}  // namespace calorix
