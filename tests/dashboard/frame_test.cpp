#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/frame.h"
#include "dashboard/plot_coordinates.h"
#include "dashboard/computed_geometry.h"
#include "dashboard/window_geometry.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/themes.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace calorix {

namespace {

const Rgb kDefaultBackground{255, 255, 255};

// A strip one text line high around baseline (x, y), `width` pixels from x - 4.
Rect text_strip(const DashboardWindow& w, int x, int y, int width) {
    return Rect{x - 4, y - w.style.font->ascent, width, w.style.font->ascent + w.style.font->descent};
}

std::string expect_text(const DashboardWindow& w, int x, int y, int strip_width, const std::string& text, Rgb colour,
                        Rgb background) {
    return compare_text(w.display, w.window, text_strip(w, x, y, strip_width), x, y, text, w.style.font, colour,
                        background);
}

std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::vector<bool> ticks(std::size_t count, std::vector<int> on) {
    std::vector<bool> ticked(count, false);
    for (int i : on) ticked[static_cast<std::size_t>(i)] = true;
    return ticked;
}

// Sensors 1 and 3 ticked of five; sensor 1 reads exactly the threshold, sensor 3 just below.
std::vector<Sensor> alert_sensors() {
    std::vector<Sensor> sensors = numbered_sensors(5);
    sensors[1].value = 80.0;
    sensors[3].value = 79.9;
    return sensors;
}

class FlatFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(test_display(), nullptr);
        w = std::make_unique<DashboardWindow>(test_display(), -1);
        ASSERT_NE(w->style.font, nullptr) << "the xfonts-base package provides the start-up font";
    }
    std::unique_ptr<DashboardWindow> w;
};

TEST_F(FlatFrame, HeaderAndColumnTexts) {
    w->interval = 2.5;
    w->build(alert_sensors(), ticks(5, {1, 3}));
    set_value(w->threshold_slider, 77);
    w->draw();
    const Rgb muted = w->view.muted_colour;
    const Rgb surface = w->view.surface_colour;
    struct Case {
        Point at;
        std::string text;
        Rgb colour;
        Rgb background;
    };
    const Case cases[] = {
        {kTitleAt, "Calorix", w->view.text_colour, kDefaultBackground},
        {kSubtitleAt, "GPU / CPU / motherboard / other - real sensors, live graph", muted, kDefaultBackground},
        {kSensorsLabelAt, "Sensors (dropdown array)", muted, surface},
        {kLayoutLabelAt, "Layout", muted, surface},
        {kIntervalLabelAt, "Update interval: 2.50 s", muted, surface},
        {kThresholdLabelAt, "Threshold: 77 C", muted, surface},
        {{kHelpLeft, kHelpLineY[0]}, "Each sensor gets its own graph;", muted, surface},
        {{kHelpLeft, kHelpLineY[1]}, "pick Line / Bars / Bars+line on", muted, surface},
        {{kHelpLeft, kHelpLineY[2]}, "each panel. Overlay is opt-in.", muted, surface},
        {{kHelpLeft, kHelpLineY[3]}, "Esc / q quits", muted, surface},
        {kStatusAt, "5 sensors found, 2 shown", w->view.accent_colour, surface},
    };
    for (const Case& c : cases) {
        const int width = c.background == surface ? 280 : 420;   // inside the column, or the header
        EXPECT_EQ(expect_text(*w, c.at.x, c.at.y, width, c.text, c.colour, c.background), "") << c.text;
    }
}

// Every text a user reads at a place in the flat window, at the place written out in window
// pixels: moving a text moves it off its row here, whatever constant it was moved with. Sensors
// 1 (CPU, 80.0 C, at the threshold) and 3 (Other, 79.9 C) of five shown stacked, or none shown.
TEST_F(FlatFrame, TextsStandAtTheirPlaces) {
    const Rgb text{20, 20, 20};
    const Rgb muted{100, 100, 100};
    const Rgb accent{90, 90, 200};
    const Rgb alert{230, 60, 50};
    const Rgb surface{240, 240, 240};
    const Rgb white{255, 255, 255};
    struct Case {
        bool none_shown;
        int x, y;
        int strip_width;
        const char* text;
        Rgb colour;
        Rgb background;
    };
    const Case cases[] = {
        // The header.
        {false, 36, 44, 420, "Calorix", text, white},
        {false, 36, 66, 420, "GPU / CPU / motherboard / other - real sensors, live graph", muted, white},
        // The control column: each label above its control, the help lines, the status line.
        {false, 36, 112, 280, "Sensors (dropdown array)", muted, surface},
        {false, 36, 200, 280, "Layout", muted, surface},
        {false, 36, 286, 280, "Update interval: 2.50 s", muted, surface},
        {false, 36, 378, 280, "Threshold: 80 C", muted, surface},
        {false, 36, 462, 280, "Each sensor gets its own graph;", muted, surface},
        {false, 36, 482, 280, "pick Line / Bars / Bars+line on", muted, surface},
        {false, 36, 502, 280, "each panel. Overlay is opt-in.", muted, surface},
        {false, 36, 542, 280, "Esc / q quits", muted, surface},
        {false, 36, 582, 280, "5 sensors found, 2 shown", accent, surface},
        {true, 36, 582, 280, "5 sensors found, 0 shown", accent, surface},
        // The cards: the first at 340, the second at 550.
        {false, 378, 120, 150, "CPU", muted, surface},
        {false, 356, 144, 176, "sensor 1", text, surface},
        {false, 356, 176, 176, "80.0 C", alert, surface},
        {false, 588, 120, 150, "Other", muted, surface},
        {false, 566, 144, 176, "sensor 3", text, surface},
        {false, 566, 176, 176, "79.9 C", text, surface},
        {true, 356, 150, 420, "No sensors selected - open the dropdown and tick some.", muted, white},
        // The main panel's title and the stacked panels' legend lines.
        {false, 358, 242, 420, "Stacked - one graph per sensor", text, surface},
        {false, 416, 277, 400, "[CPU] sensor 1  80.0 C", text, surface},
        {false, 416, 468, 400, "[Other] sensor 3  79.9 C", text, surface},
        {true, 398, 302, 400, "No sensors selected.", muted, surface},
    };
    for (const bool none_shown : {false, true}) {
        w.reset();   // one window at a time: each resets the toolkit's state as it ends
        w = std::make_unique<DashboardWindow>(test_display(), -1);
        w->interval = 2.5;
        w->build(alert_sensors(), none_shown ? ticks(5, {}) : ticks(5, {1, 3}));
        w->draw();
        for (const Case& c : cases) {
            if (c.none_shown != none_shown) continue;
            EXPECT_EQ(expect_text(*w, c.x, c.y, c.strip_width, c.text, c.colour, c.background), "")
                << c.text << " at (" << c.x << ", " << c.y << ")";
        }
    }
}

// The controls as the program makes them: picker items named "[category] name", the sliders'
// fill in the accent colour up to the knob and their track in the border colour beyond it.
TEST_F(FlatFrame, ControlsAsTheProgramMakesThem) {
    w->build(numbered_sensors(4), ticks(4, {0, 1, 2, 3}));
    w->sensor_picker.open = true;
    w->draw();
    const Rgb text{20, 20, 20};
    const Rgb surface{240, 240, 240};
    const char* rows[] = {"[GPU] sensor 0", "[CPU] sensor 1", "[Motherboard] sensor 2", "[Other] sensor 3"};
    for (int i = 0; i < 4; ++i) {
        // Rows of 24 under the picker's box (bottom 154); the text 21 pixels in from its left 36.
        const int row_top = 156 + 24 * i;
        const int baseline = row_top + (24 + w->style.font->ascent - w->style.font->descent) / 2;
        EXPECT_EQ(expect_text(*w, 57, baseline, 200, rows[i], text, surface), "") << rows[i];
    }
    // Interval 1 s: the knob centre at 65; threshold 80: at 184. The track's rows run from 6
    // above the slider's middle line (330 and 422).
    const unsigned long accent = 0x5A5AC8;
    const unsigned long border = 0xA0A0A0;
    struct Probe {
        const char* what;
        int x, y;
        unsigned long colour;
    };
    const Probe probes[] = {
        {"interval fill", 50, 326, accent},   {"interval track", 250, 326, border},
        {"threshold fill", 170, 418, accent}, {"threshold track", 250, 418, border},
    };
    for (const Probe& p : probes) EXPECT_EQ(read_pixel(w->display, w->window, p.x, p.y), p.colour) << p.what;
}

TEST_F(FlatFrame, FlatPanelsAreFilledAndOutlinedInTheSurfaceColour) {
    w->build(numbered_sensors(2), ticks(2, {0}));
    w->draw();
    const unsigned long surface = packed(w->view.surface_colour);
    // The outline rectangle reaches one pixel further than the fill.
    EXPECT_EQ(read_pixel(w->display, w->window, 20, 92), surface);
    EXPECT_EQ(read_pixel(w->display, w->window, 320, 652), surface);
    EXPECT_EQ(read_pixel(w->display, w->window, 321, 652), w->background);
    EXPECT_EQ(read_pixel(w->display, w->window, 1160, 652), surface);
    EXPECT_EQ(read_pixel(w->display, w->window, 536, 196), surface);   // card 0
    EXPECT_EQ(read_pixel(w->display, w->window, 546, 150), w->background);   // no card 1
}

TEST_F(FlatFrame, CardsShowTheFirstFourShownSensors) {
    std::vector<Sensor> sensors = numbered_sensors(8);
    sensors[1].name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";   // 30 bytes
    sensors[1].value = 80.0;
    sensors[3].value = 79.9;
    sensors[4].value = std::nan("");
    w->build(sensors, ticks(8, {1, 3, 4, 5, 6}));
    w->draw();
    const int shown[] = {1, 3, 4, 5};
    for (int k = 0; k < 4; ++k) {
        const CardGeometry card = card_geometry(k);
        const Rgb colour = sensor_colour(static_cast<std::size_t>(shown[k]));
        Capture swatch(w->display, w->window, Rect{card.swatch.x - 2, card.swatch.y - 2, 18, 18});
        EXPECT_EQ(swatch.bounds(colour), card.swatch) << "card " << k;
        const Sensor& sensor = w->sensors[static_cast<std::size_t>(shown[k])];
        EXPECT_EQ(expect_text(*w, card.category.x, card.category.y, 150, std::string(category_text(sensor.category)),
                              w->view.muted_colour, w->view.surface_colour),
                  "")
            << "card " << k;
    }
    const CardGeometry first = card_geometry(0);
    // Fitted to the card's 164 px (16 px in from both edges) with "...", not cut at a byte count.
    EXPECT_EQ(expect_text(*w, first.name.x, first.name.y, 176, "ABCDEFGHIJKLMNOPQRST...", w->view.text_colour,
                          w->view.surface_colour),
              "");
    // Exactly at the threshold: the alert colour; just below and NaN: the text colour.
    EXPECT_EQ(expect_text(*w, first.value.x, first.value.y, 176, "80.0 C", kAlertColour, w->view.surface_colour),
              "");
    const CardGeometry second = card_geometry(1);
    EXPECT_EQ(expect_text(*w, second.value.x, second.value.y, 176, "79.9 C", w->view.text_colour,
                          w->view.surface_colour),
              "");
    const CardGeometry third = card_geometry(2);
    EXPECT_EQ(expect_text(*w, third.value.x, third.value.y, 176, formatted("%.1f C", std::nan("")),
                          w->view.text_colour, w->view.surface_colour),
              "");
    // The fifth shown sensor has no card but still a panel.
    EXPECT_EQ(w->panel_shown, (std::vector<char>{0, 1, 0, 1, 1, 1, 1, 0}));
}

TEST_F(FlatFrame, NothingTickedInStacked) {
    w->build(numbered_sensors(3), ticks(3, {}));
    w->draw();
    EXPECT_EQ(expect_text(*w, kNoCardsAt.x, kNoCardsAt.y, 420, "No sensors selected - open the dropdown and tick some.",
                          w->view.muted_colour, kDefaultBackground),
              "");
    EXPECT_EQ(expect_text(*w, kNoPanelsAt.x, kNoPanelsAt.y, 300, "No sensors selected.", w->view.muted_colour, w->view.surface_colour),
              "");
    EXPECT_EQ(expect_text(*w, kStatusAt.x, kStatusAt.y, 280, "3 sensors found, 0 shown", w->view.accent_colour,
                          w->view.surface_colour),
              "");
    EXPECT_EQ(expect_text(*w, kMainTitleAt.x, kMainTitleAt.y, 400, "Stacked - one graph per sensor", w->view.text_colour,
                          w->view.surface_colour),
              "");
    for (const TComboBox& combo : w->graph_combos) EXPECT_FALSE(combo.visible);
    EXPECT_EQ(w->panel_shown, (std::vector<char>{0, 0, 0}));
    // No graph: the rest of the main panel is bare surface.
    Capture panel(w->display, w->window, Rect{341, 320, 818, 330});
    EXPECT_EQ(panel.count_not(packed(w->view.surface_colour)), 0);
}

TEST_F(FlatFrame, NothingTickedInOverlayDrawsAnEmptyGraphWithItsLimitLabel) {
    w->layout = LayoutMode::Overlay;
    w->build(numbered_sensors(3), ticks(3, {}));
    w->draw();
    const std::string label = "80 C limit";
    const int width = XTextWidth(w->style.font, label.c_str(), static_cast<int>(label.size()));
    EXPECT_EQ(expect_text(*w, 1132 - width, 324, width + 8, label, kAlertColour, w->view.surface_colour), "");
    // The threshold line six pixels below the label's baseline, and no legend.
    EXPECT_EQ(read_pixel(w->display, w->window, 400, 330), packed(kAlertColour));
    Capture legend(w->display, w->window, Rect{350, 603, 800, 47});
    EXPECT_EQ(legend.count_not(packed(w->view.surface_colour)), 0);
}

TEST_F(FlatFrame, MainPanelTitleFollowsTheLayout) {
    const std::pair<LayoutMode, const char*> cases[] = {
        {LayoutMode::Stacked, "Stacked - one graph per sensor"},
        {LayoutMode::Grid, "Grid - one graph per sensor"},
        {LayoutMode::Overlay, "OVERLAY - all sensors on one axis"},
    };
    w->build(numbered_sensors(2), ticks(2, {0, 1}));
    for (const auto& [layout, title] : cases) {
        w->layout = layout;
        w->draw();
        EXPECT_EQ(expect_text(*w, kMainTitleAt.x, kMainTitleAt.y, 400, title, w->view.text_colour, w->view.surface_colour), "") << title;
    }
}

TEST_F(FlatFrame, OverlayLegendAndLimitLabel) {
    w->layout = LayoutMode::Overlay;
    std::vector<Sensor> sensors = numbered_sensors(7);
    sensors[6].name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";   // 30 bytes
    sensors[6].value = 45.0;
    w->build(sensors, ticks(7, {0, 2, 3, 4, 6}));
    set_value(w->threshold_slider, 90);
    w->draw();
    const int shown[] = {0, 2, 3, 4, 6};
    for (int p = 0; p < 5; ++p) {
        const LegendPlace entry = overlay_legend_entry(overlay_layout(5), p);
        Capture swatch(w->display, w->window, Rect{entry.swatch.x - 2, entry.swatch.y - 2, 16, 16});
        EXPECT_EQ(swatch.bounds(sensor_colour(static_cast<std::size_t>(shown[p]))), entry.swatch) << p;
    }
    // Position 4 starts the second row, its name cut behind "..." to end 6 px before the next
    // column's swatch: 176 px, 25 characters of 7.
    const LegendPlace fifth = overlay_legend_entry(overlay_layout(5), 4);
    EXPECT_EQ(fifth.text, (Point{376, 638}));
    EXPECT_EQ(expect_text(*w, fifth.text.x, fifth.text.y, 190, "ABCDEFGHIJKLMNOP... 45.0C", w->view.text_colour,
                          w->view.surface_colour),
              "");
    const std::string label = "90 C limit";
    const int width = XTextWidth(w->style.font, label.c_str(), static_cast<int>(label.size()));
    const Point at = overlay_limit_label(overlay_layout(5), 90.0, width);
    EXPECT_EQ(at.y, 291);
    EXPECT_EQ(expect_text(*w, at.x, at.y, width + 8, label, kAlertColour, w->view.surface_colour), "");
}

TEST_F(FlatFrame, GridPlacesDropDownsAndSeparatorsOnTheDrawnPanelsOnly) {
    w->layout = LayoutMode::Grid;
    w->build(numbered_sensors(5), ticks(5, {0, 2, 4}));
    w->draw();
    // Three shown: two columns of 392, rows of 191.
    const Rect boxes[] = {{592, 258, 150, 26}, {984, 258, 150, 26}, {592, 449, 150, 26}};
    const int shown[] = {0, 2, 4};
    for (int p = 0; p < 3; ++p) {
        const TComboBox& combo = w->graph_combos[static_cast<std::size_t>(shown[p])];
        EXPECT_TRUE(combo.visible);
        EXPECT_EQ((Rect{combo.left, combo.top, combo.right - combo.left, combo.bottom - combo.top}), boxes[p]);
        // Painted: its box is not bare panel surface.
        Capture box(w->display, w->window, boxes[p]);
        EXPECT_GT(box.count_not(packed(w->view.surface_colour)), 0) << p;
    }
    EXPECT_FALSE(w->graph_combos[1].visible);
    EXPECT_FALSE(w->graph_combos[3].visible);
    EXPECT_EQ(w->panel_shown, (std::vector<char>{1, 0, 1, 0, 1}));
    const unsigned long border = packed(w->view.border_colour);
    EXPECT_EQ(read_pixel(w->display, w->window, 750, 260), border);   // vertical, cell 1
    EXPECT_EQ(read_pixel(w->display, w->window, 750, 300), border);
    EXPECT_EQ(read_pixel(w->display, w->window, 364, 445), border);   // horizontal, cell 2
    EXPECT_EQ(read_pixel(w->display, w->window, 363, 445), packed(w->view.surface_colour));
    // No separator for the empty fourth cell.
    EXPECT_EQ(read_pixel(w->display, w->window, 750, 500), packed(w->view.surface_colour));

    // Switching to Overlay hides every drop-down, and none is painted.
    w->layout = LayoutMode::Overlay;
    w->draw();
    for (const TComboBox& combo : w->graph_combos) EXPECT_FALSE(combo.visible);
    EXPECT_EQ(w->panel_shown, (std::vector<char>{0, 0, 0, 0, 0}));
    Capture above_plot(w->display, w->window, Rect{592, 258, 544, 6});
    EXPECT_EQ(above_plot.count_not(packed(w->view.surface_colour)), 0);
}

TEST_F(FlatFrame, StackedGraphsUseTheirDropDownsMode) {
    w->graph_mode = GraphMode::Line;
    w->build(numbered_sensors(2), ticks(2, {0, 1}));
    select(w->graph_combos[1], static_cast<int>(GraphMode::Bars));
    w->draw();
    // Stacked with 2: graphs 726 x 127 at y 306 and 497; a bar shows only in the second.
    const int sx = sample_x(100, 240, 398, 726);
    EXPECT_NE(read_pixel(w->display, w->window, sx, 306 + 126), packed(sensor_colour(0)));
    EXPECT_EQ(read_pixel(w->display, w->window, sx, 497 + 126), packed(sensor_colour(1)));
}

TEST_F(FlatFrame, ClearedDropDownFallsBackToTheConfiguredMode) {
    w->graph_mode = GraphMode::Bars;
    w->build(numbered_sensors(1), ticks(1, {0}));
    clear(w->graph_combos[0]);
    ASSERT_EQ(w->graph_combos[0].selected, -1);
    w->draw();
    // Stacked with 1: the graph at (398, 306), 726 x 318, bottom 624.
    const int sx = sample_x(100, 240, 398, 726);
    EXPECT_EQ(read_pixel(w->display, w->window, sx, 623), packed(sensor_colour(0)));
    EXPECT_TRUE(w->graph_combos[0].visible);
}

TEST_F(FlatFrame, ShortControlListsAreNotOverrun) {
    w->build(numbered_sensors(5), ticks(5, {0, 1, 2, 3, 4}));
    w->panel_shown.resize(2);
    w->graph_combos.resize(3);
    w->draw();
    EXPECT_EQ(w->panel_shown, (std::vector<char>{1, 1}));
    EXPECT_TRUE(w->graph_combos[0].visible);
    EXPECT_TRUE(w->graph_combos[1].visible);
    EXPECT_FALSE(w->graph_combos[2].visible);   // no flag for it: not shown, not painted
    // All five still get graphs: the last one's legend swatch (Stacked with 5: rows of 76, the
    // swatch 2 px under the last row's top at 558, at the plot's left).
    const PanelCell last = panel_cell(cell_layout(LayoutMode::Stacked, 5), 4);
    ASSERT_EQ(last.legend.swatch, (Rect{398, 560, 12, 12}));
    EXPECT_EQ(read_pixel(w->display, w->window, 403, 565), packed(sensor_colour(4)));
}

TEST_F(FlatFrame, ShownListTakesOnlyIndexesValidInBothListAndPicker) {
    w->build(numbered_sensors(4), ticks(4, {0, 2, 3}));
    EXPECT_EQ(shown_sensors(w->view), (std::vector<int>{0, 2, 3}));
    add_item(w->sensor_picker, "extra", true);   // more items than sensors
    EXPECT_EQ(shown_sensors(w->view), (std::vector<int>{0, 2, 3}));
    w->sensor_picker.items.resize(3);             // fewer items than sensors
    EXPECT_EQ(shown_sensors(w->view), (std::vector<int>{0, 2}));
    w->sensors.push_back(frame_sensor("new", SensorCategory::Other, 20));
    w->draw();
    EXPECT_EQ(expect_text(*w, kStatusAt.x, kStatusAt.y, 280, "5 sensors found, 2 shown", w->view.accent_colour,
                          w->view.surface_colour),
              "");
}

// The legend lines a user reads with many sensors shown, and the note about the ones left out, at
// their places in window pixels (the font is 7 px a character). Sensor 0 has a GPU's long name,
// 1 a CPU package, 2 a board channel; the others are "sensor N" reading 40 + N.
TEST_F(FlatFrame, LegendLinesAndNotesStandAtTheirPlaces) {
    const Rgb text{20, 20, 20};
    const Rgb accent{90, 90, 200};
    const Rgb surface{240, 240, 240};
    struct Case {
        int shown;
        LayoutMode layout;
        int x, y;
        int strip_width;   // from x - 4: up to the line's room, short of whatever comes next
        const char* line;
        Rgb colour;
    };
    const Case cases[] = {
        // Eight stacked tight rows of 49: the legend's line in each row's first 15, from the cell's
        // left without a swatch, the narrow button under it beside the plot.
        {8, LayoutMode::Stacked, 364, 266, 740, "[GPU] NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design  45.0 C",
         text},
        {8, LayoutMode::Stacked, 364, 609, 740, "[Other] sensor 7  47.0 C", text},
        {9, LayoutMode::Stacked, 708, 242, 442, "1 more sensor not shown: pick fewer in Sensors or use the grid", accent},
        {41, LayoutMode::Stacked, 694, 242, 456, "33 more sensors not shown: pick fewer in Sensors or use the grid",
         accent},
        // Three in the grid: 392 wide, the legend beside the drop-down in 166 px.
        {3, LayoutMode::Grid, 808, 277, 170, "coretemp Pac...  52.0 C", text},
        {3, LayoutMode::Grid, 416, 468, 170, "nct6798 SYSTIN  33.0 C", text},
        // Sixteen: the legend on the cell's first line from its left without a swatch, 184 px, the
        // narrow button under it beside the plot.
        {16, LayoutMode::Grid, 364, 267, 188, "NVIDIA GeForce...  45.0 C", text},
        {16, LayoutMode::Grid, 560, 362, 188, "[CPU] sensor 5  45.0 C", text},
        // Sixty-four: cells 98 wide keep the part of the name that tells it apart ("sensor " is
        // every name's) with the reading.
        {64, LayoutMode::Grid, 462, 315, 88, "9  49.0 C", text},
        {64, LayoutMode::Grid, 364, 266, 88, "N...  45.0 C", text},
        {100, LayoutMode::Grid, 806, 242, 344, "28 more sensors not shown: pick fewer in Sensors", accent},
        // Sixteen in the overlay: four legend rows from 568, the plot 290 high.
        {16, LayoutMode::Overlay, 376, 578, 180, "NVIDIA GeForce R... 45.0C", text},
        {16, LayoutMode::Overlay, 576, 638, 180, "sensor 13 53.0C", text},
        {21, LayoutMode::Overlay, 645, 242, 505, "5 more sensors not in the legend: pick fewer in Sensors or use the grid",
         accent},
    };
    for (const Case& c : cases) {
        w.reset();
        w = std::make_unique<DashboardWindow>(test_display(), -1);
        w->layout = c.layout;
        std::vector<Sensor> sensors = numbered_sensors(c.shown);
        sensors[0] = frame_sensor("NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design", SensorCategory::GPU, 45.0);
        sensors[1] = frame_sensor("coretemp Package id 0", SensorCategory::CPU, 52.0);
        sensors[2] = frame_sensor("nct6798 SYSTIN", SensorCategory::Motherboard, 33.0);
        w->build(sensors, std::vector<bool>(sensors.size(), true));
        w->draw();
        EXPECT_EQ(expect_text(*w, c.x, c.y, c.strip_width, c.line, c.colour, surface), "")
            << c.line << " with " << c.shown << " shown";
    }
}

// Drawn straight into the window, a frame is copied into the back buffer only once an exposure has
// asked for a repair. On a connection of its own: the back buffer belongs to the connection,
// and earlier tests asked for repairs on the shared one.
TEST_F(FlatFrame, OnThePlainPathTheBackBufferIsCopiedAfterTheFrameOnceAnExposureAskedForIt) {
    Display* own = XOpenDisplay(test_xvfb().display_name.c_str());
    ASSERT_NE(own, nullptr);
    {
        DashboardWindow view(own, -1);
        ASSERT_NE(view.style.font, nullptr);
        ASSERT_EQ(render_mode(), RenderMode::retained);
        ASSERT_FALSE(back_buffer(own).present_requested);
        view.build(alert_sensors(), ticks(5, {1, 3}));
        view.draw(FrameWay::plain);
        EXPECT_EQ(back_buffer(own).pixmap, 0u);

        EXPECT_FALSE(repair_from_back_buffer(own, view.window, 0, 0, kWindowWidth, kWindowHeight));
        view.draw(FrameWay::plain);
        const BackBuffer& back = back_buffer(own);
        ASSERT_TRUE(back.valid);
        ASSERT_NE(back.pixmap, 0u);
        EXPECT_EQ(back.window, view.window);
        EXPECT_EQ(back.width, kWindowWidth);
        EXPECT_EQ(back.height, kWindowHeight);
        // The copy holds the finished frame: the card swatch and the picker painted last.
        EXPECT_EQ(read_pixel(own, back.pixmap, 363, 115), packed(sensor_colour(1)));
        const Rect box = kSensorPickerBox;
        Capture window(own, view.window, box);
        Capture copy(own, back.pixmap, box);
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x)
                ASSERT_EQ(window.at(x, y), copy.at(x, y)) << x << ", " << y;
    }
    XCloseDisplay(own);
}

// Every layout, flat and under two themes (one dark, one light), with the rounded style.
struct FrameCase {
    int theme;
    LayoutMode layout;
};

class EveryFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(EveryFrame, CardsDropDownsAndLayout) {
    ASSERT_NE(test_display(), nullptr);
    const FrameCase c = GetParam();
    DashboardWindow w(test_display(), c.theme);
    ASSERT_NE(w.style.font, nullptr);
    w.layout = c.layout;
    w.build(alert_sensors(), ticks(5, {1, 3}));
    w.draw();

    // Swatches in the palette colour of the sensor's index, not of its card position.
    for (int k = 0; k < 2; ++k) {
        const CardGeometry card = card_geometry(k);
        Capture swatch(w.display, w.window, Rect{card.swatch.x - 2, card.swatch.y - 2, 18, 18});
        EXPECT_EQ(swatch.bounds(sensor_colour(k == 0 ? 1 : 3)), card.swatch) << "card " << k;
    }
    // Card 0 reads exactly the threshold, card 1 just below.
    auto value_area = [&](int k) {
        const Point at = card_geometry(k).value;
        return Rect{at.x, at.y - w.style.font->ascent, 170, w.style.font->ascent + w.style.font->descent};
    };
    Capture alert(w.display, w.window, value_area(0));
    EXPECT_GT(alert.count(kAlertColour), 10);
    Capture normal(w.display, w.window, value_area(1));
    EXPECT_EQ(normal.count(kAlertColour), 0);
    EXPECT_GT(normal.count(w.view.text_colour), 10);
    // No third card.
    EXPECT_EQ(read_pixel(w.display, w.window, card_geometry(2).swatch.x + 7, 115), w.background);

    if (c.theme >= 0) {
        // Rounded panels: the column's corner pixel is cut off, so not the flat fill.
        EXPECT_NE(read_pixel(w.display, w.window, 20, 92), packed(w.view.surface_colour));
    } else {
        EXPECT_EQ(read_pixel(w.display, w.window, 20, 92), packed(w.view.surface_colour));
    }

    if (c.layout == LayoutMode::Overlay) {
        for (const TComboBox& combo : w.graph_combos) EXPECT_FALSE(combo.visible);
        EXPECT_EQ(w.panel_shown, (std::vector<char>(5, 0)));
        for (int p = 0; p < 2; ++p) {
            const LegendPlace entry = overlay_legend_entry(overlay_layout(2), p);
            Capture swatch(w.display, w.window, Rect{entry.swatch.x - 2, entry.swatch.y - 2, 16, 16});
            EXPECT_EQ(swatch.bounds(sensor_colour(p == 0 ? 1 : 3)), entry.swatch);
        }
        Capture label(w.display, w.window, Rect{1000, 310, 140, 18});
        EXPECT_GT(label.count(kAlertColour), 10);
        const Rect ink = label.bounds(kAlertColour);
        EXPECT_LE(ink.x + ink.width, 1132);
    } else {
        EXPECT_EQ(w.panel_shown, (std::vector<char>{0, 1, 0, 1, 0}));
        const CellLayout cells = cell_layout(c.layout, 2);
        for (int p = 0; p < 2; ++p) {
            const TComboBox& combo = w.graph_combos[p == 0 ? 1u : 3u];
            const Rect want = panel_cell(cells, p).combo;
            EXPECT_TRUE(combo.visible);
            EXPECT_EQ((Rect{combo.left, combo.top, combo.right - combo.left, combo.bottom - combo.top}), want);
            // Each panel's legend swatch in its sensor's colour.
            const Rect graph = panel_cell(cells, p).graph;
            EXPECT_EQ(read_pixel(w.display, w.window, graph.x + 6, graph.y - 34),
                      packed(sensor_colour(p == 0 ? 1 : 3)));
        }
        EXPECT_FALSE(w.graph_combos[0].visible);
    }

    // Nothing ticked: both messages in the muted colour.
    for (CheckItem& item : w.sensor_picker.items) item.checked = false;
    w.draw();
    Capture cards(w.display, w.window, Rect{352, 136, 420, 18});
    EXPECT_GT(cards.count(w.view.muted_colour), 20);
    if (c.layout != LayoutMode::Overlay) {
        Capture panel(w.display, w.window, Rect{394, 288, 160, 18});
        EXPECT_GT(panel.count(w.view.muted_colour), 20);
    }
    for (const TComboBox& combo : w.graph_combos) EXPECT_FALSE(combo.visible);
}

// The whole window, drawn once with the graph panel's plain requests and once with its
// faster ones: every pixel the same, with 3 and 24 shown sensors of varied readings, each
// panel in its own graph style.
TEST_P(EveryFrame, FasterGraphRequestsLeaveTheWholeFrameAsThePlainOnes) {
    ASSERT_NE(test_display(), nullptr);
    const FrameCase c = GetParam();
    DashboardWindow w(test_display(), c.theme);
    w.layout = c.layout;
    std::vector<Sensor> sensors = numbered_sensors(26);
    const HistoryKind kinds[] = {HistoryKind::Wander, HistoryKind::Flat, HistoryKind::SawTooth,
                                 HistoryKind::Alternating, HistoryKind::Steps};
    for (std::size_t i = 0; i < sensors.size(); ++i)
        sensors[i].history = test_history(kinds[i % 5], i == 7 ? 1 : 240, static_cast<unsigned>(i + 11));
    for (std::size_t shown : {3u, 24u}) {
        std::vector<bool> ticked(sensors.size(), false);
        for (std::size_t i = 0; i < shown; ++i) ticked[i + 1] = true;   // sensor 0 stays unticked
        w.build(sensors, ticked);
        for (std::size_t i = 0; i < w.graph_combos.size(); ++i) select(w.graph_combos[i], static_cast<int>(i % 3));
        // Grid lines and dashes take the line width the GC holds, and a fresh GC's width 0 draws
        // their last pixel too; after one frame both drawings start from the same GC.
        w.draw();

        w.draw(FrameWay::plain);
        Pixmap reference = XCreatePixmap(w.display, w.window, kWindowWidth, kWindowHeight,
                                         static_cast<unsigned>(DefaultDepth(w.display, w.screen)));
        XCopyArea(w.display, w.window, reference, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);
        w.draw();
        EXPECT_EQ(compare_areas(w.display, reference, w.window, Rect{0, 0, kWindowWidth, kWindowHeight}), "")
            << shown << " shown";
        XFreePixmap(w.display, reference);
        // Not an empty comparison: the second shown sensor's graph is in its colour.
        Capture main_panel(w.display, w.window, Rect{341, 213, 818, 438});
        EXPECT_GT(main_panel.count(sensor_colour(2)), 50) << shown << " shown";
    }
}

// The sensor picker's open list hangs over the layout drop-down (its rows 2 and 3) and the
// label above it. Painted last, it shows every row whole: the check square (a 12 x 12 accent
// fill in a 13 x 13 outline, ticked rows with the tick in the text colour) and the row's text,
// flat and under a dark and a light theme.
TEST(OpenSensorPicker, EveryRowShowsItsSquareAndTextOverTheLayoutDropDown) {
    ASSERT_NE(test_display(), nullptr);
    for (const int theme : {-1, 0, 9}) {
        SCOPED_TRACE("theme " + std::to_string(theme));
        DashboardWindow w(test_display(), theme);
        ASSERT_NE(w.style.font, nullptr);
        w.build(numbered_sensors(5), ticks(5, {0, 2, 4}));
        w.sensor_picker.open = true;
        w.draw();

        // Rows of 24 from the box's bottom (154) + 2; squares at x 40, texts at x 57 with their
        // baseline 16 below the row's top.
        const auto row_top = [](int row) { return 156 + 24 * row; };
        ASSERT_LT(row_top(2), w.layout_combo.bottom);
        ASSERT_GT(row_top(3) + 24, w.layout_combo.top);
        const unsigned long outline = w.style.outline_pixel;
        const unsigned long accent = packed(w.view.accent_colour);
        const unsigned long tick = packed(w.style.text);
        for (int row = 0; row < 5; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            const bool ticked = row % 2 == 0;
            const int sy = row_top(row) + 6;
            Capture square(w.display, w.window, Rect{40, sy, 13, 13});
            ASSERT_TRUE(square.ok());
            int outline_wrong = 0;
            int inside_wrong = 0;
            int tick_pixels = 0;
            for (int y = sy; y < sy + 13; ++y) {
                for (int x = 40; x < 53; ++x) {
                    const unsigned long p = square.at(x, y);
                    if (x == 40 || x == 52 || y == sy || y == sy + 12) {
                        outline_wrong += p != outline;
                    } else if (p == tick && ticked) {
                        ++tick_pixels;
                    } else {
                        inside_wrong += p != accent;
                    }
                }
            }
            EXPECT_EQ(outline_wrong, 0) << "the square's outline";
            EXPECT_EQ(inside_wrong, 0) << "the square's accent fill";
            if (ticked) {
                EXPECT_GT(tick_pixels, 10) << "the tick";
            }
            EXPECT_EQ(compare_text(w.display, w.window, Rect{56, row_top(row), 230, 24}, 57, row_top(row) + 16,
                                   w.sensor_picker.items[static_cast<std::size_t>(row)].text, w.style.font, w.style.text,
                                   w.view.surface_colour),
                      "");
        }
    }
}

// 41 sensors in the list of the window as the program builds it: 24 rows between two 12-pixel
// strips, the list's bottom border on row 756 of the window's 760, and in the lower strip the arrow
// of rows below in each look's text colour; none in the upper one.
TEST(OpenSensorPicker, FortyOneSensorsStayInsideTheWindowInEveryLook) {
    ASSERT_NE(test_display(), nullptr);
    for (const int theme : {-1, 0, 9}) {
        SCOPED_TRACE("theme " + std::to_string(theme));
        DashboardWindow w(test_display(), theme);
        w.build(numbered_sensors(41), ticks(41, {0, 23, 24}));
        w.sensor_picker.open = true;
        w.draw();
        Capture c(w.display, w.window, Rect{0, 150, 1180, 610});
        ASSERT_TRUE(c.ok());
        const unsigned long surface = packed(w.view.surface_colour);
        const unsigned long text = packed(w.style.text);
        EXPECT_EQ(c.at(150, 756), w.style.outline_pixel & 0xFFFFFF);
        EXPECT_EQ(c.at(150, 755), surface);
        for (int y = 757; y < 760; ++y) EXPECT_EQ(c.at(150, y), w.view.background & 0xFFFFFF) << y;
        EXPECT_EQ(c.at(162, 751), text) << "the tip of the arrow of rows below";
        EXPECT_EQ(c.at(162, 160), surface) << "no arrow of rows above";
        // Rows from 168: the first shows sensor 0 ticked, the last (row 23, from 720) sensor 23
        // ticked; sensor 24, ticked too, lies below.
        for (int row = 0; row < 24; ++row) {
            const int sy = 168 + 24 * row + 6;
            EXPECT_EQ(c.at(40, sy), w.style.outline_pixel & 0xFFFFFF) << "row " << row;
            EXPECT_EQ(c.at(48, sy + 6), row == 0 || row == 23 ? text : packed(w.view.accent_colour)) << "row " << row;
        }
    }
}

// A themed window dragged partly off the screen's left edge: what is still on the screen is
// exactly the frame drawn with the whole window on the screen, panels crossing the edge included.
TEST(ThemedFrame, WindowPartlyOffTheScreenShowsTheSameFrameOnTheScreen) {
    ASSERT_NE(test_display(), nullptr);
    constexpr int kOffScreen = 300;
    for (const int theme : {0, 9}) {
        SCOPED_TRACE("theme " + std::to_string(theme));
        DashboardWindow w(test_display(), theme);
        ASSERT_TRUE(rounded_style_active());
        w.build(alert_sensors(), ticks(5, {0, 1, 3}));
        w.draw();
        w.draw();
        Pixmap reference = XCreatePixmap(w.display, w.window, 1180, 760,
                                         static_cast<unsigned>(DefaultDepth(w.display, w.screen)));
        XCopyArea(w.display, w.window, reference, w.gc, 0, 0, 1180, 760, 0, 0);

        XMoveWindow(w.display, w.window, -kOffScreen, 0);
        XSync(w.display, False);
        w.draw();
        // The column's panel crosses the edge; its shadow and its right part lie on the screen.
        EXPECT_EQ(compare_areas(w.display, reference, w.window, Rect{kOffScreen, 0, 1180 - kOffScreen, 760}), "");
        XFreePixmap(w.display, reference);
    }
}

std::string frame_case_name(const ::testing::TestParamInfo<FrameCase>& info) {
    const char* layouts[] = {"Stacked", "Grid", "Overlay"};
    std::string theme = info.param.theme < 0 ? std::string("flat") : "theme" + std::to_string(info.param.theme);
    return theme + "_" + layouts[static_cast<int>(info.param.layout)];
}

INSTANTIATE_TEST_SUITE_P(Layouts, EveryFrame,
                         ::testing::Values(FrameCase{-1, LayoutMode::Stacked}, FrameCase{-1, LayoutMode::Grid},
                                           FrameCase{-1, LayoutMode::Overlay}, FrameCase{0, LayoutMode::Stacked},
                                           FrameCase{0, LayoutMode::Grid}, FrameCase{0, LayoutMode::Overlay},
                                           FrameCase{9, LayoutMode::Stacked}, FrameCase{9, LayoutMode::Grid},
                                           FrameCase{9, LayoutMode::Overlay}),
                         frame_case_name);

}  // namespace

}  // namespace calorix
