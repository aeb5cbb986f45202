// Compositing a rounded surface's sprite over what its drawable already shows: within a frame
// over the frame's record (frame_canvas.h), only its unknown places read back and a result that
// recurs copied from the server (kept_surfaces.h); otherwise the drawable's size asked and the
// whole area read back, blended and put back (pixel_transfer.h moves the pixels).
#pragma once

#include "toolkit/paint/pixel_format.h"
#include "toolkit/frame/frame_recording.h"
#include "toolkit/frame/sprite.h"

#include <X11/Xlib.h>

namespace calorix {

// Appends a rounded surface to `frame`: `sprite` (made for `key`) with its surface's top left
// corner at (x1, y1), listed by its key and place. Gives its entry's index, which its flat look
// names (FlatFallback).
std::uint32_t record_rounded_surface(Frame& frame, GC gc, const PixelFormat& format, const SurfaceKey& key,
                                     const SurfaceSprite& sprite, int x1, int y1);
// Composites a recorded surface over its drawable as the frame is sent; true when drawn (or
// wholly outside the drawable), false when it must be drawn flat. Within a frame over the frame's
// record; of a window partly off the screen only the part on the screen is drawn; a drawable
// that cannot be read back gets the surface composed over the key's backdrop colour.
bool composite_recorded_surface(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                                const SurfaceKey& key, int x1, int y1);

}  // namespace calorix
