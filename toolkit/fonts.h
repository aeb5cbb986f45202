// Fonts by name through a cache, and the one font the window uses.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdio>
#include <string>

// The fonts tried at start-up, in order.
inline constexpr std::array<const char*, 3> kStartupFonts = {"-misc-fixed-medium-r-normal--13-*", "fixed",
                                                             "helvetica"};

// The loaded font, or nullptr (an empty name never reaches the server). Fonts stay loaded
// until the display closes.
XFontStruct* load_font(Display* display, const std::string& name);
// Tries kStartupFonts in order; when none loads prints "Failed to load any font (tried: ...)"
// on `out` and gives nullptr.
XFontStruct* load_startup_font(Display* display, std::FILE* out = stdout);
// Ascent + descent, or 0 without a font.
int font_height(const XFontStruct* font);
