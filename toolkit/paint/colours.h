// Colours become X pixels through a cache, so a frame asks the server once per colour.
#pragma once

#include "toolkit/paint/rgb.h"

#include <X11/Xlib.h>

namespace calorix {

// QUORVEL_NO_CACHE exactly "1" or "on" (read once, at the first call) turns the pixel, font and
// width caches off.
bool caching_disabled();
// QUORVEL_NO_CACHE as read at the first use of a cache, for the whole process (tests set it
// back to Unread).
enum class CacheSwitch { Unread, On, Off };
CacheSwitch& cache_switch();
// The pixel for r, g, b (0..255) on `screen`, cached per (connection, screen, colour) until the
// connection is closed; the screen's black pixel, not remembered, when the server cannot allocate
// it.
unsigned long colour_pixel(Display* display, int screen, int r, int g, int b);
// colour_pixel of the three channels of `colour`.
unsigned long rgb_pixel(Display* display, int screen, Rgb colour);

}  // namespace calorix
