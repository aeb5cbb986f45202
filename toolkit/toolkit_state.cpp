/*
 * Hands out the process-wide state and, inside it, one record per connection, found by scanning
 * for the Display pointer and appended on a miss.
 */
#include "toolkit/toolkit_state.h"

#include "toolkit/paint/display_close.h"

namespace calorix {

ToolkitState& toolkit_state() {
    static auto* state = new ToolkitState;
    return *state;
}

ConnectionRecord* find_connection_record(Display* display) {
    for (ConnectionRecord& record : toolkit_state().connections) {
        if (record.display == display) return &record;
    }
    return nullptr;
}

ConnectionRecord& connection_record(Display* display) {
    if (ConnectionRecord* record = find_connection_record(display)) return *record;
    ConnectionRecord& record = toolkit_state().connections.emplace_back();
    record.display = display;
    // Only the path that adds a record gets here, so repeated lookups don't register the hook
    // again.
    call_at_close(display, forget_connection);
    return record;
}

}  // namespace calorix
