// What the toolkit's paint keeps for one display connection: the pixels of the colours it
// allocated, the fonts it loaded, the widths it measured, the windows whose events it follows.
// Made at the connection's first use and forgotten, all of it, by the hook its close calls
// (display_close.h): a later connection at the same address, with the same font ids, starts
// empty. The frame keeps what it holds for a connection apart (frame/frame_connection.h), found
// from the connection the same way. Main thread only; nothing here is locked.
#pragma once

#include "toolkit/paint/window_state.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace calorix {

// The last run of requests that drew nothing (colour allocations), by their serials: a frame's
// record that was up to date when the run began is up to date after it (frame_canvas.h).
struct QuietRequests {
    unsigned long from = 0;   // NextRequest before the run
    unsigned long to = 0;     // NextRequest after it
};

struct ConnectionRecord {
    Display* display = nullptr;
    // Pixels by (screen, packed colour); a colormap's pixels are never freed while it is up.
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> pixels;
    std::map<std::string, XFontStruct*> fonts;          // by name; freed at close
    std::vector<XFontStruct*> uncached_fonts;           // loaded with the caches off: never looked up, freed at close
    std::unordered_map<std::string, int> text_widths;   // by this connection's font id and text
    std::vector<WindowState> windows;   // the windows whose events the program passes on
    QuietRequests quiet;
};

// The connection's record, made (and its close hook set) at the first call for `display`.
ConnectionRecord& connection_record(Display* display);
// The connection's record, or null when the paint holds nothing for it.
ConnectionRecord* find_connection_record(Display* display);
// Every open connection's record (a list: records never move while in use).
std::list<ConnectionRecord>& connection_records();

// Around a request that draws nothing: notes its serials in the connection's QuietRequests, run
// after run when nothing else went out between them.
class QuietRequest {
public:
    explicit QuietRequest(Display* display);
    ~QuietRequest();
    QuietRequest(const QuietRequest&) = delete;
    QuietRequest& operator=(const QuietRequest&) = delete;

private:
    Display* display_;
    ConnectionRecord& record_;
};

}  // namespace calorix
