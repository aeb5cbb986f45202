// The style a widget paints with, and the per-window toolkit context that holds the styles.
#pragma once

#include "toolkit/paint/rgb.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace calorix {

struct WidgetStyle {
    unsigned long surface_pixel = 0;
    unsigned long highlight_pixel = 0;
    unsigned long outline_pixel = 0;
    unsigned long text_pixel = 0;
    Rgb surface{};
    Rgb highlight{};
    Rgb outline{};
    Rgb text{};
    bool has_colours = false;
    int flat_radius = 0;
    int line_width = 1;
    XFontStruct* font = nullptr;   // not owned; lives as long as the display
    std::string style_name;
};

struct ToolkitContext {
    std::vector<WidgetStyle> styles;
    Display* display = nullptr;
    Window window = 0;
    int screen = 0;
    GC gc = nullptr;
    int current_style = 0;
};

inline constexpr const char* kDefaultStyleName = "default";

// Appends a copy of `style`; registration order is search order.
void register_style(ToolkitContext& toolkit, const WidgetStyle& style);
// A copy of the first style named `name`; else of the current style (resetting a stale index
// to 0); else the empty style.
WidgetStyle find_style(ToolkitContext& toolkit, const std::string& name);
// The application's "default" style from the current theme, with pixels allocated on the
// context's screen and the given font.
WidgetStyle make_default_style(ToolkitContext& toolkit, XFontStruct* font);
// Start-up: load the font, register "default" when a font loaded, make it current, and give
// the copy the frame keeps. Prints the font failure message on `out`.
WidgetStyle register_default_style(ToolkitContext& toolkit, std::FILE* out = stdout);
// The steps of register_default_style after the font: registers "default" only with a font,
// makes the first "default" current, gives find_style(toolkit, "default").
WidgetStyle install_default_style(ToolkitContext& toolkit, XFontStruct* font);

}  // namespace calorix
