// Fonts by name through a cache, and the one font the window uses.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdio>
#include <span>
#include <string>

namespace calorix {

// The fonts tried at start-up, in order.
inline constexpr std::array<const char*, 3> kStartupFonts = {"-misc-fixed-medium-r-normal--13-*", "fixed",
                                                             "helvetica"};

// The loaded font, or nullptr (an empty name never reaches the server; a failed name is asked
// again next time). Cached per (connection, name); fonts stay loaded until the display closes,
// and go from the cache with it.
XFontStruct* load_font(Display* display, const std::string& name);
// Tries kStartupFonts in order; when none loads prints "Failed to load any font (tried: ...)"
// on `out` and gives nullptr.
XFontStruct* load_startup_font(Display* display, std::FILE* out = stdout);
// load_startup_font over any candidate list: the first that loads, or nullptr after printing
// font_failure_message(candidates) on `out`.
XFontStruct* load_first_font(Display* display, std::span<const char* const> candidates, std::FILE* out);
// "Failed to load any font (tried: A, B, C)\n"; the first name and its ", " only when that name
// is not empty.
std::string font_failure_message(std::span<const char* const> candidates);
// Ascent + descent in pixels, or 0 without a font.
int font_height(const XFontStruct* font);

}  // namespace calorix
