// Colours become X pixels through a cache, so a frame asks the server once per colour.
#pragma once

#include "toolkit/rgb.h"

#include <X11/Xlib.h>

// QUORVEL_NO_CACHE exactly "1" or "on" (read once) turns the pixel, font and width caches off.
bool caching_disabled();
// The pixel for r, g, b on `screen`; the screen's black pixel when the server cannot allocate it.
unsigned long colour_pixel(Display* display, int screen, int r, int g, int b);
unsigned long rgb_pixel(Display* display, int screen, Rgb colour);
