// Compositing a rounded surface's sprite over what its drawable already shows: within a frame
// over the frame's record (frame_canvas.h), only its unknown places read back and a result that
// recurs copied from the server (kept_surfaces.h); otherwise the drawable's size asked and the
// whole area read back, blended and put back (pixel_transfer.h moves the pixels).
#pragma once

#include "toolkit/paint/pixel_format.h"
#include "toolkit/frame/sprite.h"

#include <X11/Xlib.h>

namespace calorix {

// Composites `sprite` (made for `key`) with its surface's top left corner at (x1, y1) over
// `drawable`; true when drawn (or wholly outside the drawable), false when the caller must draw
// flat. Of a window partly off the screen only the part on the screen is drawn; a drawable that
// cannot be read back gets the surface composed over the key's backdrop colour.
// While a frame is recorded (back_buffer.h) the surface joins the recording and its list instead,
// and counts as drawn.
bool composite_surface(Display* display, Drawable drawable, GC gc, const PixelFormat& format, const SurfaceKey& key,
                       const SurfaceSprite& sprite, int x1, int y1);
// A recorded surface drawn as the frame is sent; `listed` when it is in the frame's list.
bool composite_recorded_surface(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                                const SurfaceKey& key, int x1, int y1, bool listed);

}  // namespace calorix
