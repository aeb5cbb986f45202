// Everything the toolkit keeps for a display connection lives in that connection's record
// (toolkit_state.h) and must go when the connection is closed: the connection's address, and the
// ids of its fonts and pixmaps, can come back for the next one, which must not meet the old entries.
#pragma once

#include <X11/Xlib.h>

namespace calorix {

// Called by XCloseDisplay for `display` before the connection is shut (requests still reach the
// server); the return value is ignored.
using DisplayCloseHook = int (*)(Display* display, XExtCodes* codes);

// Has `forget` called when `display` is closed. Each call adds one more call at close.
void call_at_close(Display* display, DisplayCloseHook forget);

// The one hook each connection's record sets: frees the record's fonts and its GCs, the frame's
// and the kept surfaces' (Xlib frees their client records only then), lets go of its shared
// segment (the server detaches by itself) and drops the record with its pixels, text widths,
// snapshot, window states and kept surfaces (the server frees their pixmaps).
int forget_connection(Display* display, XExtCodes* codes);

}  // namespace calorix
