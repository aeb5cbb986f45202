#include "toolkit/paint/display_close.h"

// XESetCloseDisplay, Xlib's hook for code that keeps per-connection state, is declared only in
// the extension writers' header. It stays in this file, and its min/max macros with it.
#include <X11/Xlibint.h>

namespace calorix {

void call_at_close(Display* display, DisplayCloseHook forget) {
    if (XExtCodes* codes = XAddExtension(display)) XESetCloseDisplay(display, codes->extension, forget);
}

}  // namespace calorix
