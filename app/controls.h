// The dashboard's controls: where they sit, what they hold, what their callbacks change.
#pragma once

#include "app/options.h"
#include "dashboard/frame.h"
#include "sensors/sensor.h"
#include "toolkit/paint/styles.h"
#include "toolkit/widgets/check_combo.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/scale.h"

#include <vector>

namespace calorix {

// The frame's palette from the current theme, with the window's own colours where it gives none.
Palette make_palette();

struct Controls {
    TCheckComboBox sensor_picker;
    TComboBox layout_combo;
    GtkScale interval_slider;
    GtkScale threshold_slider;
    std::vector<TComboBox> graph_combos;
    std::vector<char> panel_shown;
};

// True for the sensors that start ticked: every one for "all", else the first of each category
// named in the comma-separated filter (entries exact, not trimmed).
std::vector<bool> initially_ticked(const std::string& sensor_filter, const std::vector<Sensor>& sensors);

// Creates and wires the controls (callbacks last) and fills `view`. `controls` must not move
// afterwards: the callbacks and the view point into it.
void create_controls(Controls& controls, ToolkitContext& toolkit, const Palette& palette, AppSettings& settings,
                     const std::vector<Sensor>& sensors, bool& redraw, const WidgetStyle& default_style,
                     DashboardView& view);

}  // namespace calorix
