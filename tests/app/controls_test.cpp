/*
 * Checks that the controls start out as the settings, sensors and palette say, and that presses on
 * them change the right state. The tests of initially_ticked and make_palette need no window; the
 * others use a fixture that makes a window on a test display. There a test adjusts `settings`,
 * calls create(), then inspects the widgets or presses them and looks at `settings` and `redraw`.
 * The controls work on the fixture's own members, so settings meant for the start must be in place
 * before create(). The chosen theme is state outside the fixture, which is why it is reset before
 * a palette is made.
 */
#include <gtest/gtest.h>

#include "app/controls.h"
#include "dashboard/window_geometry.h"
#include "toolkit/paint/themes.h"
#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <string>
#include <vector>

namespace calorix {

namespace {

// Where a widget sits, as the screen layout writes it.
Rect box_of(const WidgetBase& widget) {
    // A widget keeps its four edges, a Rect a corner and a size: edges 10 and 110 become a width
    // of 100.
    return Rect{widget.left, widget.top, widget.right - widget.left, widget.bottom - widget.top};
}

// Everything else keeps its default, so the sensor has no reading and no history; the tests here
// depend on name and category only.
Sensor make_sensor(const std::string& name, SensorCategory category) {
    Sensor sensor;
    sensor.name = name;
    sensor.category = category;
    return sensor;
}

// Two of each category but Motherboard, in list order.
std::vector<Sensor> machine_sensors() {
    // The tests refer to these by position: 0 and 1 are GPU, 2 and 3 CPU, 4 Motherboard, 5 and 6
    // Other. Reordering them breaks the expected ticks and item texts.
    return {
        make_sensor("RTX 4070", SensorCategory::GPU),     make_sensor("RTX 3060", SensorCategory::GPU),
        make_sensor("k10temp Tctl", SensorCategory::CPU), make_sensor("k10temp Tccd1", SensorCategory::CPU),
        make_sensor("it8686 temp1", SensorCategory::Motherboard), make_sensor("nvme Composite", SensorCategory::Other),
        make_sensor("iwlwifi temp1", SensorCategory::Other),
    };
}

// `ticked` has one flag per sensor of machine_sensors(), in the same order.
struct TickCase {
    const char* filter;
    std::vector<bool> ticked;
};

TEST(InitiallyTicked, FollowsTheFilterFirstSensorOfEachCategoryOnly) {
    // For "gpu,other" the first GPU sensor (0) and the first Other sensor (5) are ticked, while 1
    // and 6 stay clear. In "motherboard," the part after the comma ticks nothing more.
    const std::vector<TickCase> cases = {
        {"gpu,cpu,motherboard", {true, false, true, false, true, false, false}},
        {"all", {true, true, true, true, true, true, true}},
        {"gpu,other", {true, false, false, false, false, true, false}},
        {"gpu, cpu", {true, false, false, false, false, false, false}},   // entries are not trimmed
        {"all,gpu", {true, false, false, false, false, false, false}},    // "all" counts only alone
        {"", {false, false, false, false, false, false, false}},
        {"motherboard,", {false, false, false, false, true, false, false}},
        {"GPU", {false, false, false, false, false, false, false}},       // compared with the lower-cased text
    };
    std::vector<Sensor> sensors = machine_sensors();
    for (const TickCase& c : cases) {
        // The filter goes into the message because all cases fail on this same line.
        EXPECT_EQ(initially_ticked(c.filter, sensors), c.ticked) << "filter '" << c.filter << "'";
    }
}

TEST(InitiallyTicked, TwoCpusWithTheDefaultFilterTickOnlyTheFirst) {
    // Two different drivers but one category: the category decides, not the name. The filter is
    // taken from a fresh AppSettings, so this test follows the program's default if that changes.
    std::vector<Sensor> sensors = {make_sensor("coretemp Package id 0", SensorCategory::CPU),
                                   make_sensor("k10temp Tctl", SensorCategory::CPU)};
    EXPECT_EQ(initially_ticked(AppSettings{}.sensor_filter, sensors), (std::vector<bool>{true, false}));
}

TEST(MakePalette, DefaultsWithoutATheme) {
    // make_palette takes no argument and reads the theme chosen earlier, so a theme left by
    // another test would show up in these colours.
    reset_toolkit_state_for_tests();
    Palette palette = make_palette();
    EXPECT_EQ(palette.text_colour, (Rgb{20, 20, 20}));
    EXPECT_EQ(palette.muted_colour, (Rgb{100, 100, 100}));
    EXPECT_EQ(palette.surface_colour, (Rgb{240, 240, 240}));
    EXPECT_EQ(palette.border_colour, (Rgb{160, 160, 160}));
    EXPECT_EQ(palette.accent_colour, (Rgb{90, 90, 200}));
}

TEST(MakePalette, TakesTheThemeSlots) {
    // A reference, not a copy: the selection is compared below by address with the entry in
    // kThemes.
    const Theme& theme = kThemes[3];
    ThemeSelection selection = select_theme({"calorix", "--theme", theme.name});
    // Both are fatal checks, since the colour comparisons below mean nothing if another theme was
    // taken.
    ASSERT_EQ(selection.end, std::nullopt);
    ASSERT_EQ(selection.theme, &theme);
    Palette palette = make_palette();
    EXPECT_EQ(palette.text_colour, theme_slot_rgb(theme, kSlotText));
    // The muted text takes the outline slot and, below, the border takes the highlight slot; the
    // palette's names and the slots' names do not match one to one.
    EXPECT_EQ(palette.muted_colour, theme_slot_rgb(theme, kSlotOutline));
    EXPECT_EQ(palette.surface_colour, theme_slot_rgb(theme, kSlotSurface));
    EXPECT_EQ(palette.border_colour, theme_slot_rgb(theme, kSlotHighlight));
    EXPECT_EQ(palette.accent_colour, theme_slot_rgb(theme, kSlotAccent));
    // The selection outlasts this test's own objects, so it is undone here.
    reset_toolkit_state_for_tests();
}

// The controls of one window, created the way the program creates them.
class ControlsTest : public ::testing::Test {
protected:
    // The order counts: the reset comes before make_palette, the display before the window, and
    // the screen number before its GC. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        reset_toolkit_state_for_tests();
        display = test_display();
        ASSERT_NE(display, nullptr);
        window = make_test_window(display, kWindowWidth, kWindowHeight);
        toolkit.display = display;
        toolkit.window = window;
        toolkit.screen = DefaultScreen(display);
        toolkit.gc = DefaultGC(display, toolkit.screen);
        palette = make_palette();
    }
    // Only the window is the fixture's to destroy; the default GC belongs to the display's screen.
    void TearDown() override { XDestroyWindow(display, window); }

    // The list is copied into the member first because the view keeps the address of what
    // create_controls is given, and `list` is often a temporary. `redraw` is cleared so that a
    // true value afterwards comes from the creation itself.
    void create(const std::vector<Sensor>& list) {
        sensors = list;
        redraw = false;
        create_controls(controls, toolkit, palette, settings, sensors, redraw, style, view);
    }

    // Members are destroyed in reverse order, so the view goes before the controls it points into,
    // and the controls before the settings and sensors.
    Display* display = nullptr;
    Window window = 0;
    ToolkitContext toolkit;
    WidgetStyle style;
    Palette palette{};
    AppSettings settings;
    std::vector<Sensor> sensors;
    Controls controls;
    DashboardView view;
    bool redraw = false;
};

TEST_F(ControlsTest, PickerHoldsOneItemPerSensorTickedByTheFilter) {
    create(machine_sensors());
    const TCheckComboBox& picker = controls.sensor_picker;
    EXPECT_EQ(box_of(picker), kSensorPickerBox);
    EXPECT_EQ(picker.item_height, kPickerItemHeight);
    EXPECT_EQ(picker.arrow_width, kPickerArrowWidth);
    std::vector<std::string> texts;
    std::vector<bool> checked;
    for (const CheckItem& item : picker.items) {
        texts.push_back(item.text);
        checked.push_back(item.checked);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"[GPU] RTX 4070", "[GPU] RTX 3060", "[CPU] k10temp Tctl",
                                               "[CPU] k10temp Tccd1", "[Motherboard] it8686 temp1",
                                               "[Other] nvme Composite", "[Other] iwlwifi temp1"}));
    // The default filter ticks positions 0, 2 and 4, the first of each of three categories, which
    // gives the count of 3 in the text below.
    EXPECT_EQ(checked, (std::vector<bool>{true, false, true, false, true, false, false}));
    EXPECT_EQ(picker.text, "3 items checked");
    EXPECT_EQ(picker.disabled_text_rgb, palette.text_colour);
    EXPECT_EQ(picker.box_rgb, palette.surface_colour);
    EXPECT_EQ(picker.list_rgb, palette.surface_colour);
    EXPECT_EQ(picker.check_rgb, palette.accent_colour);
    // The picker reports through on_toggle alone; a handler moved to on_change would fail here.
    EXPECT_FALSE(static_cast<bool>(picker.on_change));
    EXPECT_TRUE(static_cast<bool>(picker.on_toggle));
}

TEST_F(ControlsTest, LayoutComboOffersTheThreeLayoutsAndSelectsTheSetting) {
    // Not the layout labelled as the default, so the test shows that the setting is read.
    settings.layout = LayoutMode::Grid;
    create(machine_sensors());
    const TComboBox& layout = controls.layout_combo;
    EXPECT_EQ(box_of(layout), kLayoutComboBox);
    EXPECT_EQ(layout.items, (std::vector<std::string>{"Stacked panels (default)", "Grid panels",
                                                      "Overlay - all on one axis"}));
    // The index and the text must agree: item 1 is "Grid panels".
    EXPECT_EQ(layout.selected, 1);
    EXPECT_EQ(layout.text, "Grid panels");
    EXPECT_EQ(layout.disabled_text_rgb, palette.text_colour);
    EXPECT_EQ(layout.background_rgb, palette.surface_colour);
}

TEST_F(ControlsTest, SlidersHaveTheirRangesAndStartValues) {
    // Inside the range and nine steps of 0.25 above the minimum, so the slider can hold it
    // unchanged. Quarters are exact in binary, which lets the values be compared with EXPECT_EQ.
    settings.interval = 2.5;
    create(machine_sensors());
    const GtkScale& interval = controls.interval_slider;
    EXPECT_EQ(box_of(interval), kIntervalSliderBox);
    EXPECT_EQ(interval.minimum, 0.25);
    EXPECT_EQ(interval.maximum, 10.0);
    EXPECT_EQ(interval.step, 0.25);
    EXPECT_EQ(interval.value, 2.5);
    EXPECT_FALSE(interval.show_value);
    const GtkScale& threshold = controls.threshold_slider;
    EXPECT_EQ(box_of(threshold), kThresholdSliderBox);
    EXPECT_EQ(threshold.minimum, 50.0);
    EXPECT_EQ(threshold.maximum, 100.0);
    EXPECT_EQ(threshold.step, 1.0);
    EXPECT_EQ(threshold.value, 80.0);
    EXPECT_FALSE(threshold.show_value);
    for (const GtkScale* slider : {&interval, &threshold}) {
        EXPECT_EQ(slider->disabled_text_rgb, palette.text_colour);
        EXPECT_EQ(slider->track_rgb, palette.border_colour);
        EXPECT_EQ(slider->fill_rgb, palette.accent_colour);
    }
}

TEST_F(ControlsTest, EverySensorGetsAnInvisibleGraphCombo) {
    settings.graph_mode = GraphMode::Line;
    create(machine_sensors());
    ASSERT_EQ(controls.graph_combos.size(), sensors.size());
    for (const TComboBox& combo : controls.graph_combos) {
        // Creation fixes only the size; the corner is 0, 0 and the combo is hidden.
        EXPECT_EQ(box_of(combo), (Rect{0, 0, kGraphComboWidth, kGraphComboHeight}));
        EXPECT_EQ(combo.items, (std::vector<std::string>{"Line", "Bars", "Bars + line"}));
        EXPECT_EQ(combo.selected, 0);
        EXPECT_EQ(combo.text, "Line");
        EXPECT_FALSE(combo.visible);
        EXPECT_EQ(combo.disabled_text_rgb, palette.text_colour);
        EXPECT_EQ(combo.background_rgb, palette.surface_colour);
        EXPECT_TRUE(static_cast<bool>(combo.on_change));
    }
    // One flag per sensor, all zero: no panel counts as shown yet.
    EXPECT_EQ(controls.panel_shown, std::vector<char>(sensors.size(), 0));
    // create() cleared the flag just before, so the creation itself asked for this first drawing.
    EXPECT_TRUE(redraw);
}

TEST_F(ControlsTest, CreationFiresNoCallback) {
    // An interval outside the slider's range: set_value clamps the slider, and a callback that
    // was already installed would write the clamped value back into the settings.
    settings.interval = 0.1;
    create(machine_sensors());
    EXPECT_EQ(controls.interval_slider.value, 0.25);
    // The slider stands at its bound of 0.25 while the setting is still 0.1; equal values would
    // mean a callback had run.
    EXPECT_EQ(settings.interval, 0.1);
}

// Addresses are compared, not values: the view must see later changes, such as a layout the user
// picks, and a copy would go stale. The two colours at the end are held by value.
TEST_F(ControlsTest, ViewPointsAtTheLiveState) {
    create(machine_sensors());
    EXPECT_EQ(view.display, display);
    EXPECT_EQ(view.window, window);
    EXPECT_EQ(view.gc, toolkit.gc);
    EXPECT_EQ(view.toolkit, &toolkit);
    EXPECT_EQ(view.default_style, &style);
    EXPECT_EQ(view.painter.style, &style);
    EXPECT_EQ(view.painter.drawable, window);
    EXPECT_EQ(view.sensors, &sensors);
    EXPECT_EQ(view.sensor_picker, &controls.sensor_picker);
    EXPECT_EQ(view.layout_combo, &controls.layout_combo);
    EXPECT_EQ(view.interval_slider, &controls.interval_slider);
    EXPECT_EQ(view.threshold_slider, &controls.threshold_slider);
    EXPECT_EQ(view.graph_combos, &controls.graph_combos);
    EXPECT_EQ(view.panel_shown, &controls.panel_shown);
    EXPECT_EQ(view.interval, &settings.interval);
    EXPECT_EQ(view.layout, &settings.layout);
    EXPECT_EQ(view.overlay_graph_mode, &settings.graph_mode);
    EXPECT_EQ(view.accent_colour, palette.accent_colour);
    EXPECT_EQ(view.muted_colour, palette.muted_colour);
}

TEST_F(ControlsTest, ChoosingALayoutChangesTheSettingAndAsksForARedraw) {
    create(machine_sensors());
    TComboBox& layout = controls.layout_combo;
    // Creation left the flag true, so it is cleared to let the presses below prove their own
    // effect.
    redraw = false;
    int mid_y = (layout.top + layout.bottom) / 2;
    ASSERT_TRUE(press(layout, layout.right - 10, mid_y, 1));   // the arrow opens the list
    ASSERT_TRUE(layout.open);
    EXPECT_FALSE(redraw);
    // The list begins 3 pixels under the box. Two item heights further down is row 2, and 5 more
    // pixels land inside it: "Overlay - all on one axis".
    ASSERT_TRUE(press(layout, layout.left + 20, layout.bottom + 3 + 2 * layout.item_height + 5, 1));
    EXPECT_EQ(settings.layout, LayoutMode::Overlay);
    EXPECT_TRUE(redraw);
}

TEST_F(ControlsTest, MovingTheIntervalSliderChangesTheInterval) {
    create(machine_sensors());
    GtkScale& interval = controls.interval_slider;
    redraw = false;
    // The last pixel inside the right edge gives the maximum, 10.0. The final argument is the X
    // button number, 1 being the left one.
    ASSERT_TRUE(press(interval, interval.right - 1, (interval.top + interval.bottom) / 2, 1));
    EXPECT_EQ(settings.interval, 10.0);
    EXPECT_TRUE(redraw);
    redraw = false;
    // The wheel steps from the current value, whatever the pointer's place on the track: 10.0 less
    // one step of 0.25 is 9.75.
    ASSERT_TRUE(press(interval, interval.left + 40, (interval.top + interval.bottom) / 2, 5));   // wheel down
    EXPECT_EQ(settings.interval, 9.75);
    EXPECT_TRUE(redraw);
}

TEST_F(ControlsTest, ThresholdPickerAndGraphCombosOnlyAskForARedraw) {
    create(machine_sensors());
    // Copied after create(), so the comparison at the end covers the presses alone.
    AppSettings before = settings;

    GtkScale& threshold = controls.threshold_slider;
    redraw = false;
    // Window coordinates, chosen to hit the middle of the track: 75 is halfway between 50 and 100.
    ASSERT_TRUE(press(threshold, 162, 422, 1));
    EXPECT_EQ(threshold.value, 75.0);
    EXPECT_TRUE(redraw);

    TCheckComboBox& picker = controls.sensor_picker;
    ASSERT_TRUE(press(picker, 100, 130, 1));
    // Cleared after the press that opens the list, so only the toggled row can set it again.
    redraw = false;
    // The picker's list starts 2 pixels under its box, not 3 as for the combos. Row 0 was ticked
    // by the default filter, so the press clears it.
    ASSERT_TRUE(press(picker, 100, picker.bottom + 2 + 5, 1));   // row 0
    EXPECT_FALSE(picker.items[0].checked);
    EXPECT_TRUE(redraw);

    TComboBox& combo = controls.graph_combos[2];
    // Shown by hand, since creation leaves the graph combos hidden. The box still has its top at
    // 0, so y = 13 is also the height inside it.
    combo.visible = true;
    redraw = false;
    ASSERT_TRUE(press(combo, combo.right - 10, 13, 1));
    ASSERT_TRUE(press(combo, combo.left + 20, combo.bottom + 3 + 5, 1));   // "Line"
    EXPECT_EQ(combo.selected, 0);
    EXPECT_TRUE(redraw);

    EXPECT_EQ(settings.interval, before.interval);
    EXPECT_EQ(settings.layout, before.layout);
    EXPECT_EQ(settings.graph_mode, before.graph_mode);   // the overlay keeps its own mode
}

// An empty list is valid input: what is made per sensor comes out empty, while the layout combo
// keeps its three items because they do not depend on the sensors.
TEST_F(ControlsTest, NoSensorsGiveAnEmptyPickerAndNoGraphCombos) {
    create({});
    EXPECT_TRUE(controls.sensor_picker.items.empty());
    EXPECT_EQ(controls.sensor_picker.text, "(none)");
    EXPECT_TRUE(controls.graph_combos.empty());
    EXPECT_TRUE(controls.panel_shown.empty());
    EXPECT_EQ(controls.layout_combo.items.size(), 3u);
}

}  // namespace

}  // namespace calorix
