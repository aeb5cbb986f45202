// What the toolkit keeps for a display connection (paint/connection.h, frame/frame_connection.h)
// must go when the connection is closed: the connection's address, and the ids of its fonts and
// pixmaps, can come back for the next one, which must not meet the old entries.
#pragma once

#include <X11/Xlib.h>

namespace calorix {

// Called by XCloseDisplay for `display` before the connection is shut (requests still reach the
// server); the return value is ignored.
using DisplayCloseHook = int (*)(Display* display, XExtCodes* codes);

// Has `forget` called when `display` is closed. Each call adds one more call at close: each
// layer's record of the connection sets its own.
void call_at_close(Display* display, DisplayCloseHook forget);

}  // namespace calorix
