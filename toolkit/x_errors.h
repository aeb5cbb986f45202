// The toolkit's X error handling: protocol errors (a read-back of an unmapped window, say) are
// recorded instead of ending the program; a lost connection still ends it.
#pragma once

#include <X11/Xlib.h>

// Installs the recording error handler; call once after XOpenDisplay.
void install_x_error_handler();
// Protocol errors recorded since start.
unsigned long x_error_count();
