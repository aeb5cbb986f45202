// The toolkit's X error handling: protocol errors (a read-back of an unmapped window, say) are
// recorded instead of ending the program; a lost connection still ends it.
#pragma once

#include <X11/Xlib.h>

namespace calorix {

// Installs the recording protocol error handler for the whole process (Xlib's handler would
// exit); the I/O error handler stays Xlib's. Call once after XOpenDisplay.
void install_x_error_handler();
// Protocol errors recorded since start.
unsigned long x_error_count();
// The error code (BadMatch, BadAlloc, ...) of the last recorded error, or 0 (Success) before any.
int x_last_error_code();

}  // namespace calorix
