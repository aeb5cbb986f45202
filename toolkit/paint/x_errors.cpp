#include "toolkit/paint/x_errors.h"

#include "toolkit/toolkit_state.h"

namespace calorix {

namespace {

// Protocol errors are expected in normal running: reading back a window that is not viewable
// (minimised, say) answers BadMatch and the caller falls back to flat drawing; a full colormap
// answers BadAlloc and the colour becomes black. Callers learn of the failure from the
// request's own result (no image, a zero status), so nothing is logged here.
int record_error(Display*, XErrorEvent* event) {
    XErrorRecords& errors = toolkit_state().errors;
    ++errors.count;
    errors.last_code = event->error_code;
    return 0;
}

}  // namespace

void install_x_error_handler() { XSetErrorHandler(record_error); }

unsigned long x_error_count() { return toolkit_state().errors.count; }

int x_last_error_code() { return toolkit_state().errors.last_code; }

}  // namespace calorix
