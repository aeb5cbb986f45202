// GtkScale: a slider over a range of doubles; the owner carries the drag through value_at.
#pragma once

#include "toolkit/frame/frame_recording.h"
#include "toolkit/widgets/widget_base.h"

#include <string>
#include <vector>

namespace calorix {

// The slider's track without a theme, and its filled part with or without one.
inline constexpr Rgb kFallbackTrack{200, 200, 200};
inline constexpr Rgb kSliderFill{70, 110, 180};

struct GtkScale : WidgetBase {
    bool vertical = false;
    double minimum = 0.0;
    double maximum = 100.0;
    double value = 40.0;
    double step = 1.0;
    bool show_value = true;
    bool dragging = false;
    std::vector<double> marks{0.0, 50.0, 100.0};   // ticks; those outside minimum..maximum are not drawn
    bool range_shown = false;
    double range_low = 0.0;
    double range_high = 0.0;
    int inset = 12;
    Rgb disabled_text_rgb = kFallbackDisabledText;
    Rgb track_rgb = kFallbackTrack;
    Rgb fill_rgb = kSliderFill;
    Notify on_change;

    // Range 0 to 100 at 40; track in the current theme's surface, disabled text in its outline,
    // else greys. Talks to no server.
    GtkScale() : GtkScale(nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0) {}
    GtkScale(Display* display, int screen, Window window, GC gc, ToolkitContext* toolkit, int x, int y, int width,
             int height);
};

// Clamps to the range and fires on_change only when the value changes.
void set_value(GtkScale& scale, double value);
// The value under a pointer position; changes nothing.
double value_at(const GtkScale& scale, int x, int y);
// The text shown under the knob: the value rounded half up as a whole number when step >= 1,
// otherwise with one decimal (at most 31 characters).
std::string value_text(const GtkScale& scale);
// A button press at window (x, y); true when taken. Wheel buttons 4/5 step the value, button 1
// jumps to the pointer and sets `dragging`; other buttons are refused but focus the slider.
// Needs no server.
bool press(GtkScale& scale, int x, int y, int button);
// Track, filled part, range, ticks (at the marks within the range, on the track's pixels), knob,
// value text and focus rectangle; ends with XFlush.
// Nothing when hidden or built without a display.
void paint(GtkScale& scale);
// The same appended to a frame being built (frame_recording.h); the one above draws at once,
// into the frame's back buffer while a frame of its window is drawn, else into the window.
void paint(GtkScale& scale, Frame& frame);

}  // namespace calorix
