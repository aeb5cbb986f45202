#include "toolkit/paint/connection.h"

#include "toolkit/paint/display_close.h"

namespace calorix {

namespace {

// Frees the record's fonts and drops the record with its pixels, text widths and window states.
int forget_connection(Display* display, XExtCodes*) {
    auto& records = connection_records();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->display != display) continue;
        for (auto& [name, font] : it->fonts) XFreeFont(display, font);
        for (XFontStruct* font : it->uncached_fonts) XFreeFont(display, font);
        records.erase(it);
        break;
    }
    return 0;
}

}  // namespace

std::list<ConnectionRecord>& connection_records() {
    // Never destroyed, so the fonts it holds stay reachable until exit.
    static auto* records = new std::list<ConnectionRecord>;
    return *records;
}

ConnectionRecord* find_connection_record(Display* display) {
    for (ConnectionRecord& record : connection_records()) {
        if (record.display == display) return &record;
    }
    return nullptr;
}

ConnectionRecord& connection_record(Display* display) {
    if (ConnectionRecord* record = find_connection_record(display)) return *record;
    ConnectionRecord& record = connection_records().emplace_back();
    record.display = display;
    call_at_close(display, forget_connection);
    return record;
}

QuietRequest::QuietRequest(Display* display) : display_(display), record_(connection_record(display)) {
    // A run that goes on from the last one keeps its start.
    if (NextRequest(display) != record_.quiet.to) record_.quiet.from = NextRequest(display);
}

QuietRequest::~QuietRequest() { record_.quiet.to = NextRequest(display_); }

}  // namespace calorix
