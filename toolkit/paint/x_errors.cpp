#include "toolkit/paint/x_errors.h"


namespace calorix {

namespace {

// What the program's handler recorded, for the whole process.
struct XErrorRecords {
    unsigned long count = 0;
    int last_code = Success;
};

XErrorRecords& error_records() {
    static XErrorRecords records;
    return records;
}

// Protocol errors are expected in normal running: reading back a window that is not viewable
// (minimised, say) answers BadMatch and the caller falls back to flat drawing; a full colormap
// answers BadAlloc and the colour becomes black. Callers learn of the failure from the
// request's own result (no image, a zero status), so nothing is logged here.
int record_error(Display*, XErrorEvent* event) {
    XErrorRecords& errors = error_records();
    ++errors.count;
    errors.last_code = event->error_code;
    return 0;
}

}  // namespace

void install_x_error_handler() { XSetErrorHandler(record_error); }

unsigned long x_error_count() { return error_records().count; }

int x_last_error_code() { return error_records().last_code; }

}  // namespace calorix
