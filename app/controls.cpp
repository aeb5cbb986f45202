/*
 * Builds the dashboard's widgets from the settings, the sensor list and the palette, then ties
 * them to the frame by plain pointers. Control runs one way: a callback writes the changed value
 * into the settings where one exists for it, then raises the shared redraw flag. The view reads
 * the same settings and widgets through its pointers, so nothing has to be copied back to it.
 * Picker items, graph-style drop-downs and panel flags all follow the order of the sensor vector,
 * so one index serves for them all.
 */
#include "app/controls.h"

#include "dashboard/window_geometry.h"
#include "toolkit/paint/themes.h"

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace calorix {

namespace {

constexpr double kIntervalStep = 0.25;
// The threshold has no field in AppSettings, so its range and start value are fixed here; the
// interval's limits come from kMinInterval and kMaxInterval instead.
constexpr double kThresholdMinimum = 50.0;
constexpr double kThresholdMaximum = 100.0;
constexpr double kThresholdStep = 1.0;
constexpr double kThresholdStart = 80.0;

// Item index = LayoutMode number.
constexpr std::array<const char*, 3> kLayoutItems = {"Stacked panels (default)", "Grid panels",
                                                     "Overlay - all on one axis"};
// Item index = GraphMode number.
constexpr std::array<const char*, 3> kGraphItems = {"Line", "Bars", "Bars + line"};

// Sizes the array that initially_ticked indexes by category number, so it must stay above the
// highest one; a new sensor category means raising it.
constexpr int kCategoryCount = 4;

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    // The inner cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// Whether `entry` is one of the comma-separated entries of `filter`, compared as written.
bool filter_names(const std::string& filter, const std::string& entry) {
    std::size_t start = 0;
    while (true) {
        std::size_t comma = filter.find(',', start);
        std::size_t end = comma == std::string::npos ? filter.size() : comma;
        // Compares the whole stretch between two commas, so "cpu" does not match inside "cpu2".
        // After a trailing comma start equals filter.size(), which compare accepts as an empty
        // entry.
        if (filter.compare(start, end - start, entry) == 0) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

void colour_combo(TComboBox& combo, const Palette& palette) {
    combo.disabled_text_rgb = palette.text_colour;
    combo.background_rgb = palette.surface_colour;
}

// The layout and graph-style drop-downs only offer a choice: a press anywhere on the box opens or
// closes the list, and no caret suggests that their text could be typed into.
void choice_only(TComboBox& combo) { combo.list_only = true; }

void colour_slider(GtkScale& slider, const Palette& palette) {
    slider.disabled_text_rgb = palette.text_colour;
    slider.track_rgb = palette.border_colour;
    slider.fill_rgb = palette.accent_colour;
}

// A widget of type W on the dashboard window, in the box the screen layout gives it.
template <typename W>
W at_box(ToolkitContext& toolkit, const Rect& box) {
    return W(toolkit.display, toolkit.screen, toolkit.window, toolkit.gc, &toolkit, box.x, box.y, box.width,
             box.height);
}

struct SliderRange {
    double minimum;
    double maximum;
    double step;
};

// A slider in its box with its range and start value, no value text, in the palette's colours.
GtkScale make_slider(ToolkitContext& toolkit, const Rect& box, SliderRange range, double start,
                     const Palette& palette) {
    GtkScale slider = at_box<GtkScale>(toolkit, box);
    slider.minimum = range.minimum;
    slider.maximum = range.maximum;
    slider.step = range.step;
    // The start value is set once the range and step are in place, so set_value works on the
    // slider's final scale and not on its defaults.
    set_value(slider, start);
    slider.show_value = false;
    colour_slider(slider, palette);
    return slider;
}

template <std::size_t N>
void fill_combo(TComboBox& combo, const std::array<const char*, N>& items, int selected) {
    clear(combo);
    for (const char* item : items) combo.items.emplace_back(item);
    // The selection is an index into the items just added, so it follows the loop; callers pass an
    // enum's number, which is why the item order must match the enum.
    select(combo, selected);
}

}  // namespace

Palette make_palette() {
    // The colours go in by position, so their order here must match Palette's: text, muted,
    // surface, border, accent.
    return Palette{
        theme_colour(kSlotText, kDefaultPalette.text_colour),
        theme_colour(kSlotOutline, kDefaultPalette.muted_colour),
        theme_colour(kSlotSurface, kDefaultPalette.surface_colour),
        theme_colour(kSlotHighlight, kDefaultPalette.border_colour),
        theme_colour(kSlotAccent, kDefaultPalette.accent_colour),
    };
}

// Goes through the sensors once, in order. With the filter "gpu,cpu" and category texts that
// lower-case to cpu, cpu, gpu, the result is true, false, true. Only the category text is
// lower-cased, so a filter entry with capitals matches nothing, and "all" counts only when it is
// the entire filter.
std::vector<bool> initially_ticked(const std::string& sensor_filter, const std::vector<Sensor>& sensors) {
    std::vector<bool> ticked(sensors.size(), false);
    bool all = sensor_filter == "all";
    std::array<bool, kCategoryCount> seen{};
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        int category = static_cast<int>(sensors[i].category);
        // Read before the next line marks the category as seen; the other way round no sensor
        // would ever be the first of its category.
        bool first_of_category = !seen[category];
        seen[category] = true;
        ticked[i] = all || (first_of_category &&
                            filter_names(sensor_filter, lower_case(category_text(sensors[i].category))));
    }
    return ticked;
}

void create_controls(Controls& controls, ToolkitContext& toolkit, const Palette& palette, AppSettings& settings,
                     const std::vector<Sensor>& sensors, bool& redraw, const WidgetStyle& default_style,
                     DashboardView& view) {
    Display* display = toolkit.display;
    int screen = toolkit.screen;
    Window window = toolkit.window;
    GC gc = toolkit.gc;

    TCheckComboBox& picker = controls.sensor_picker;
    // The assignment replaces the whole widget, so the fields below must be set after it; the list
    // height also needs the new box's bottom edge.
    picker = at_box<TCheckComboBox>(toolkit, kSensorPickerBox);
    clear_items(picker);
    picker.item_height = kPickerItemHeight;
    picker.arrow_width = kPickerArrowWidth;
    // The open list stops at the window's bottom edge; a longer one scrolls.
    picker.max_list_height = kWindowHeight - (picker.bottom + kDropListTop);
    picker.disabled_text_rgb = palette.text_colour;
    picker.box_rgb = palette.surface_colour;
    picker.list_rgb = palette.surface_colour;
    picker.check_rgb = palette.accent_colour;
    std::vector<bool> ticked = initially_ticked(settings.sensor_filter, sensors);
    // Items are added in sensor order, so item i stands for sensors[i] and takes ticked[i].
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        std::string item = "[";
        item += category_text(sensors[i].category);
        item += "] ";
        item += sensors[i].name;
        add_item(picker, item, ticked[i]);
    }

    TComboBox& layout = controls.layout_combo;
    layout = at_box<TComboBox>(toolkit, kLayoutComboBox);
    fill_combo(layout, kLayoutItems, static_cast<int>(settings.layout));
    colour_combo(layout, palette);
    choice_only(layout);

    GtkScale& interval = controls.interval_slider;
    interval = make_slider(toolkit, kIntervalSliderBox, SliderRange{kMinInterval, kMaxInterval, kIntervalStep},
                           settings.interval, palette);
    // Ticks at both ends, as the threshold slider's default marks give it at 50 and 100.
    interval.marks = {kMinInterval, kMaxInterval};
    GtkScale& threshold = controls.threshold_slider;
    threshold = make_slider(toolkit, kThresholdSliderBox,
                            SliderRange{kThresholdMinimum, kThresholdMaximum, kThresholdStep}, kThresholdStart, palette);

    controls.graph_combos.clear();
    // Reserving the full count keeps emplace_back from reallocating and moving the drop-downs
    // already built.
    controls.graph_combos.reserve(sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        // The frame moves each graph-style drop-down onto its panel; until then it waits at the origin.
        TComboBox& combo = controls.graph_combos.emplace_back(display, screen, window, gc, &toolkit, 0, 0,
                                                              kGraphComboWidth, kGraphComboHeight);
        // All panels start from the same graph mode; later choices stay in each panel's own
        // drop-down.
        fill_combo(combo, kGraphItems, static_cast<int>(settings.graph_mode));
        combo.visible = false;
        colour_combo(combo, palette);
        choice_only(combo);
    }

    // One flag per sensor, all starting at 0.
    controls.panel_shown.assign(sensors.size(), 0);
    redraw = true;

    // Every value above is in place before the first callback exists, so creation notifies no one.
    bool* flag = &redraw;
    // These callbacks capture only the flag's address and leave settings.graph_mode as it was.
    for (TComboBox& combo : controls.graph_combos) combo.on_change = [flag] { *flag = true; };
    picker.on_toggle = [flag] { *flag = true; };
    // The captured references lead to the caller's settings and to the member of controls, not to
    // locals, so they stay good after this function returns for as long as those objects stay in
    // place.
    layout.on_change = [flag, &settings, &layout] {
        settings.layout = static_cast<LayoutMode>(layout.selected);
        *flag = true;
    };
    interval.on_change = [flag, &settings, &interval] {
        settings.interval = interval.value;
        *flag = true;
    };
    // There is no setting to update here; the value lives in the slider, which the view reaches by
    // pointer.
    threshold.on_change = [flag] { *flag = true; };

    // The view owns none of what it points to: toolkit, default style, settings, sensors and
    // controls must all outlive it. The colours are copied, so a palette changed later does not
    // reach it.
    view.display = display;
    view.window = window;
    view.gc = gc;
    view.painter = TextPainter{&default_style, display, gc, &toolkit, window};
    view.toolkit = &toolkit;
    view.default_style = &default_style;
    view.text_colour = palette.text_colour;
    view.muted_colour = palette.muted_colour;
    view.surface_colour = palette.surface_colour;
    view.border_colour = palette.border_colour;
    view.accent_colour = palette.accent_colour;
    view.sensors = &sensors;
    view.sensor_picker = &picker;
    view.layout_combo = &layout;
    view.interval_slider = &interval;
    view.threshold_slider = &threshold;
    // Points at the same field the slider's callback writes, so a moved slider shows through the
    // view without another step; the layout below works the same way.
    view.interval = &settings.interval;
    view.layout = &settings.layout;
    view.overlay_graph_mode = &settings.graph_mode;
    view.graph_combos = &controls.graph_combos;
    view.panel_shown = &controls.panel_shown;
}

}  // namespace calorix
