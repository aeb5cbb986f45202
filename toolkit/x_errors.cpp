#include "toolkit/x_errors.h"

namespace {

unsigned long g_error_count = 0;
int g_last_error_code = Success;

// Protocol errors are expected in normal running: reading back a window that is not viewable
// (minimised, say) answers BadMatch and the caller falls back to flat drawing; a full colormap
// answers BadAlloc and the colour becomes black. Callers learn of the failure from the
// request's own result (no image, a zero status), so nothing is logged here.
int record_error(Display*, XErrorEvent* event) {
    ++g_error_count;
    g_last_error_code = event->error_code;
    return 0;
}

}  // namespace

void install_x_error_handler() { XSetErrorHandler(record_error); }

unsigned long x_error_count() { return g_error_count; }

int x_last_error_code() { return g_last_error_code; }
