// One whole frame, top to bottom in drawing order:
//   clear, header, control column and its texts, summary cards, main panel and title,
//   the graphs by layout (overlay, or stacked/grid cells with their drop-downs),
//   the widgets (an open graph-style list after the closed drop-downs, the sensor picker last,
//   so its open list covers the rest), then the finished frame shown whole and kept as the copy
//   that repairs exposures.
// Everything is drawn into the frame's target (back_buffer.h): off screen, once, into the frame's
// recording, or the window itself when drawn the plain way.
// Coordinates come from window_geometry.h and computed_geometry.h; this file only issues the requests.
#include "dashboard/frame.h"

#include "dashboard/computed_geometry.h"
#include "dashboard/plot_coordinates.h"
#include "dashboard/painter.h"
#include "dashboard/reading_look.h"
#include "dashboard/sensor_colours.h"
#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/shapes.h"
#include "toolkit/paint/themes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace calorix {

namespace {

constexpr double kPanelShadow = 1.0;

struct PlacedText {
    Point at;
    const char* text;
};

constexpr PlacedText kTitle{kTitleAt, "Calorix"};
constexpr PlacedText kSubtitle{kSubtitleAt, "GPU / CPU / motherboard / other - real sensors, live graph"};

// The column's labels from top to bottom, each above its control, then the help text. The
// three formatted ones are filled in per frame.
constexpr PlacedText kSensorsLabel{kSensorsLabelAt, "Sensors (dropdown array)"};
constexpr PlacedText kLayoutLabel{kLayoutLabelAt, "Layout"};
constexpr PlacedText kHelpTexts[] = {
    {{kHelpLeft, kHelpLineY[0]}, "Each sensor gets its own graph;"},
    {{kHelpLeft, kHelpLineY[1]}, "pick Line / Bars / Bars+line on"},
    {{kHelpLeft, kHelpLineY[2]}, "each panel. Overlay is opt-in."},
    {{kHelpLeft, kHelpLineY[3]}, "Esc / q quits"},
};

constexpr PlacedText kNoCards{kNoCardsAt, "No sensors selected - open the dropdown and tick some."};
constexpr PlacedText kNoPanels{kNoPanelsAt, "No sensors selected."};

const char* main_title(LayoutMode layout) {
    switch (layout) {
        case LayoutMode::Overlay: return "OVERLAY - all sensors on one axis";
        case LayoutMode::Grid: return "Grid - one graph per sensor";
        default: return "Stacked - one graph per sensor";
    }
}

// The part of the 128-byte buffer that snprintf filled (127 characters at most).
std::string_view formatted(const char* buffer, int length) {
    return std::string_view(buffer, static_cast<std::size_t>(std::clamp(length, 0, kTextBufferSize - 1)));
}

// What tells each shown sensor's name apart from the other shown names, in the shown list's order.
std::vector<NameParts> shown_name_parts(const DashboardView& view, const std::vector<int>& shown) {
    std::vector<std::string_view> names;
    names.reserve(shown.size());
    for (int i : shown) names.push_back((*view.sensors)[static_cast<std::size_t>(i)].name);
    return name_parts(names);
}

struct FrameDraw {
    DashboardView& view;
    const WidgetStyle& style;
    std::vector<NameParts> names;   // per position in the shown list
    int screen;
    Frame& frame;           // what this frame's body appends to
    TextPainter painter;    // the view's painter, appending to the frame
    char buffer[kTextBufferSize];

    unsigned long pixel(Rgb colour) const { return rgb_pixel(view.display, screen, colour); }

    void text(Point at, std::string_view text, Rgb colour) const { draw_text(painter, at.x, at.y, text, colour); }

    TextWidth width() const {
        const WidgetStyle* s = &style;
        return [s](std::string_view text) { return measure_text(s, text); };
    }

    void fill(const Rect& r, Rgb colour) const {
        XSetForeground(view.display, view.gc, pixel(colour));
        fill_rectangle(frame, view.gc, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
    }

    void line(Point from, Point to, Rgb colour) const {
        XSetForeground(view.display, view.gc, pixel(colour));
        draw_line(frame, view.gc, from.x, from.y, to.x, to.y);
    }

    // A surface in the surface colour; a flat one gets its outline in the same colour, so flat
    // and rounded panels cover the same pixels.
    void panel(const PanelRect& r) const {
        const unsigned long surface = pixel(view.surface_colour);
        XSetForeground(view.display, view.gc, surface);
        draw_panel(frame, view.gc, style, view.surface_colour, true, kPanelShadow, r.x1, r.y1, r.x2, r.y2, true);
        const auto outline = [&] {
            XSetForeground(view.display, view.gc, surface);
            draw_rectangle(frame, view.gc, r.x1, r.y1, static_cast<unsigned>(r.x2 - r.x1),
                           static_cast<unsigned>(r.y2 - r.y1));
        };
        if (!last_panel_rounded()) {
            outline();
            return;
        }
        // Drawn flat instead when its image cannot be made: then with the outline too.
        const FlatFallback fallback(frame, view.gc, last_panel_surface());
        outline();
    }
};

void draw_column(FrameDraw& f, double threshold, std::size_t shown_count) {
    const DashboardView& view = f.view;
    f.panel(kControlColumn);
    f.text(kSensorsLabel.at, kSensorsLabel.text, view.muted_colour);
    f.text(kLayoutLabel.at, kLayoutLabel.text, view.muted_colour);
    int n = std::snprintf(f.buffer, kTextBufferSize, "Update interval: %.2f s", *view.interval);
    f.text(kIntervalLabelAt, formatted(f.buffer, n), view.muted_colour);
    n = std::snprintf(f.buffer, kTextBufferSize, "Threshold: %.0f C", threshold);
    f.text(kThresholdLabelAt, formatted(f.buffer, n), view.muted_colour);
    for (const PlacedText& t : kHelpTexts) f.text(t.at, t.text, view.muted_colour);
    n = std::snprintf(f.buffer, kTextBufferSize, "%zu sensors found, %zu shown", view.sensors->size(), shown_count);
    f.text(kStatusAt, formatted(f.buffer, n), view.accent_colour);
}

void draw_cards(FrameDraw& f, const std::vector<int>& shown, double threshold) {
    const DashboardView& view = f.view;
    const int cards = std::min(static_cast<int>(shown.size()), kCardCount);
    for (int k = 0; k < cards; ++k) {
        const int i = shown[static_cast<std::size_t>(k)];
        const Sensor& sensor = (*view.sensors)[static_cast<std::size_t>(i)];
        const CardGeometry card = card_geometry(k);
        f.panel(card.panel);
        f.fill(card.swatch, sensor_colour(static_cast<std::size_t>(i)));
        f.text(card.category, category_text(sensor.category), view.muted_colour);
        const std::string name = fit_name(sensor.name, f.names[static_cast<std::size_t>(k)], card.name_room, f.width());
        f.text(card.name, name, view.text_colour);
        // A reading that does not compare (NaN) stays in the text colour. A kept reading at or above
        // the threshold stays in the alert colour: the last thing known of that sensor is an alarm.
        const bool alert = sensor.value >= threshold;
        const ReadingLook look = alert ? reading_look(sensor, kAlertColour, kAlertColour)
                                       : reading_look(sensor, view.text_colour, view.muted_colour);
        const int n = format_reading(f.buffer, kTextBufferSize, sensor.value, " C", look.mark);
        f.text(card.value, formatted(f.buffer, n), look.colour);
    }
    if (shown.empty()) f.text(kNoCards.at, kNoCards.text, view.muted_colour);
}

// The note in the main panel's title row about shown sensors that get no panel (stacked, grid)
// or no legend entry (overlay), and where the user finds them; the program's one wording of it.
std::string_view hidden_note(LayoutMode layout, int hidden, char* buffer) {
    const char* where = layout == LayoutMode::Overlay ? "not in the legend" : "not shown";
    const char* how = layout == LayoutMode::Grid ? "pick fewer in Sensors" : "pick fewer in Sensors or use the grid";
    const int n = std::snprintf(buffer, kTextBufferSize, "%d more sensor%s %s: %s", hidden, hidden == 1 ? "" : "s",
                                where, how);
    return formatted(buffer, n);
}

void draw_hidden_note(FrameDraw& f, LayoutMode layout, int hidden) {
    if (hidden <= 0) return;
    const std::string_view note = hidden_note(layout, hidden, f.buffer);
    f.text(hidden_note_at(measure_text(&f.style, note)), note, f.view.accent_colour);
}

void draw_overlay(FrameDraw& f, const GraphContext& graph, const std::vector<int>& shown, double threshold) {
    const DashboardView& view = f.view;
    const OverlayLayout overlay = overlay_layout(static_cast<int>(shown.size()));
    draw_graph_panel(graph, overlay.graph.x, overlay.graph.y, overlay.graph.width, overlay.graph.height, shown,
                     false, *view.overlay_graph_mode);

    int n = std::snprintf(f.buffer, kTextBufferSize, "%.0f C limit", threshold);
    const std::string_view label = formatted(f.buffer, n);
    f.text(overlay_limit_label(overlay, threshold, measure_text(&f.style, label)), label, kAlertColour);

    const TextWidth width = f.width();
    char value[kTextBufferSize];
    for (int p = 0; p < overlay.entries; ++p) {
        const int i = shown[static_cast<std::size_t>(p)];
        const Sensor& sensor = (*view.sensors)[static_cast<std::size_t>(i)];
        const LegendPlace entry = overlay_legend_entry(overlay, p);
        f.fill(entry.swatch, sensor_colour(static_cast<std::size_t>(i)));
        const ReadingLook look = reading_look(sensor, view.text_colour, view.muted_colour);
        n = format_reading(value, sizeof value, sensor.value, "C", look.mark);
        const std::string_view line = fit_legend_line({}, sensor.name, f.names[static_cast<std::size_t>(p)], " ",
                                                      formatted(value, n), entry.room, width, f.buffer,
                                                      kTextBufferSize - 1);
        f.text(entry.text, line, look.colour);
    }
    draw_hidden_note(f, LayoutMode::Overlay, overlay.hidden);
}

// Sensor i's drop-down is placed and shown only when both it and its panel_shown flag exist, so
// the two lists can be shorter than the sensor list without being overrun.
bool has_panel_controls(const DashboardView& view, std::size_t i) {
    return view.graph_combos && view.panel_shown && i < view.graph_combos->size() && i < view.panel_shown->size();
}

void draw_cells(FrameDraw& f, const GraphContext& graph, const std::vector<int>& shown, LayoutMode layout) {
    const DashboardView& view = f.view;
    if (shown.empty()) {
        f.text(kNoPanels.at, kNoPanels.text, view.muted_colour);
        return;
    }
    const CellLayout cells = cell_layout(layout, static_cast<int>(shown.size()));
    std::vector<int> one(1);
    for (int p = 0; p < cells.drawn; ++p) {
        const int i = shown[static_cast<std::size_t>(p)];
        const std::size_t index = static_cast<std::size_t>(i);
        const PanelCell cell = panel_cell(cells, p);
        if (cell.vertical_separator) f.line(cell.vertical_from, cell.vertical_to, view.border_colour);
        if (cell.horizontal_separator) f.line(cell.horizontal_from, cell.horizontal_to, view.border_colour);

        GraphMode mode = *view.overlay_graph_mode;
        if (has_panel_controls(view, index)) {
            TComboBox& combo = (*view.graph_combos)[index];
            mode = graph_mode_from_index(combo.selected, mode);
            // A cell too narrow for its drop-down leaves it hidden: the panel keeps its style.
            if (cell.combo_shown) {
                combo.list_width = cell.list_width;
                combo.left = cell.combo.x;
                combo.top = cell.combo.y;
                combo.right = cell.combo.x + cell.combo.width;
                combo.bottom = cell.combo.y + cell.combo.height;
                combo.visible = true;
                (*view.panel_shown)[index] = 1;
            }
        }
        one[0] = i;
        const PanelTexts texts{cell.legend, cell.label_top, cell.label_bottom, f.names[static_cast<std::size_t>(p)]};
        draw_graph_panel(graph, cell.graph.x, cell.graph.y, cell.graph.width, cell.graph.height, one, true, mode,
                         &texts);
    }
    draw_hidden_note(f, layout, cells.hidden);
}

bool view_complete(const DashboardView& view) {
    return view.display && view.window && view.gc && view.toolkit && view.sensors && view.sensor_picker &&
           view.layout_combo && view.interval_slider && view.threshold_slider && view.interval && view.layout &&
           view.overlay_graph_mode;
}

}  // namespace

std::vector<int> shown_sensors(const DashboardView& view) {
    std::vector<int> shown;
    if (!view.sensors || !view.sensor_picker) return shown;
    const std::size_t count = std::min(view.sensors->size(), view.sensor_picker->items.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (view.sensor_picker->items[i].checked) shown.push_back(static_cast<int>(i));
    }
    return shown;
}

std::size_t drawn_sensors(LayoutMode layout, std::size_t shown) {
    // The overlay's plot takes every shown sensor, with or without a legend entry.
    if (layout == LayoutMode::Overlay) return shown;
    return static_cast<std::size_t>(cell_layout(layout, static_cast<int>(shown)).drawn);
}

void build_frame(DashboardView& view, FrameWay way, Frame& frame) {
    static const WidgetStyle kNoStyle{};
    const double threshold = view.threshold_slider->value;
    const LayoutMode layout = *view.layout;
    const std::vector<int> shown = shown_sensors(view);

    TextPainter painter = view.painter;
    painter.drawable = frame.drawable;
    painter.frame = &frame;
    FrameDraw f{view, view.default_style ? *view.default_style : kNoStyle, shown_name_parts(view, shown),
                view.toolkit->screen, frame, painter, {}};
    f.text(kTitle.at, kTitle.text, view.text_colour);
    f.text(kSubtitle.at, kSubtitle.text, view.muted_colour);
    draw_column(f, threshold, drawn_sensors(layout, shown.size()));
    draw_cards(f, shown, threshold);

    f.panel(kMainPanel);
    f.text(kMainTitleAt, main_title(layout), view.text_colour);

    // Every drop-down starts hidden; only the panels drawn below show theirs again.
    if (view.graph_combos) {
        for (TComboBox& combo : *view.graph_combos) combo.visible = false;
    }
    if (view.panel_shown) std::fill(view.panel_shown->begin(), view.panel_shown->end(), 0);

    GraphContext graph;
    graph.scale_max = kScaleMax;
    graph.display = view.display;
    graph.gc = view.gc;
    graph.toolkit = view.toolkit;
    graph.grid_colour = view.border_colour;
    graph.drawable = frame.drawable;
    graph.frame = &frame;
    graph.text_buffer = f.buffer;
    graph.painter = &f.painter;
    graph.style = &f.style;
    graph.axis_label_colour = view.muted_colour;
    graph.threshold = threshold;
    graph.sensors = view.sensors;
    graph.legend_colour = view.text_colour;
    graph.way = way;

    if (layout == LayoutMode::Overlay) {
        draw_overlay(f, graph, shown, threshold);
    } else {
        draw_cells(f, graph, shown, layout);
    }

    paint(*view.layout_combo, frame);
    paint(*view.interval_slider, frame);
    paint(*view.threshold_slider, frame);
    if (view.graph_combos && view.panel_shown) {
        // An open list goes over the later panels' drop-downs: the panel that takes a press there
        // is the one whose list the user sees.
        const std::size_t count = std::min(view.graph_combos->size(), view.panel_shown->size());
        for (const bool open : {false, true}) {
            for (std::size_t i = 0; i < count; ++i) {
                TComboBox& combo = (*view.graph_combos)[i];
                if ((*view.panel_shown)[i] && combo.open == open) paint(combo, frame);
            }
        }
    }
    paint(*view.sensor_picker, frame);
}

void draw_frame(DashboardView& view, FrameWay way) {
    if (!view_complete(view)) return;
    if (way == FrameWay::off_screen) {
        // Drawn once, into the frame's recording: a frame the back buffer already holds is not
        // sent at all, and one that differs in a few places is sent only there.
        draw_frame_off_screen(view.display, view.window, view.background,
                              [&view, way](Frame& frame) { build_frame(view, way, frame); });
        return;
    }
    // The plain way: straight into the window, everything each time, no record; the frame built
    // whole and sent whole.
    const FrameTarget& target = begin_frame(view.display, view.window, view.background, way);
    FrameRecording recording;
    Frame frame{view.display, target.drawable, &recording, kDrawnAlways};
    record_frame(frame, [&view, way](Frame& f) { build_frame(view, way, f); });
    send_recorded_frame(view.display, recording);
    finish_frame(view.display, view.window);
}

}  // namespace calorix
