#include "toolkit/frame/frame_connection.h"

#include "toolkit/paint/display_close.h"

#include <list>

namespace calorix {

namespace {

std::list<FrameConnection>& frame_connections() {
    // A list: records never move while in use. Never destroyed, so nothing runs at exit.
    static auto* connections = new std::list<FrameConnection>;
    return *connections;
}

// Frees the GCs of the frame and of the kept surfaces (Xlib frees their client records only
// then), lets go of the shared segment (the server detaches by itself) and drops the back buffer's
// record and the kept surfaces (the server frees their pixmaps).
int forget_frame_connection(Display* display, XExtCodes*) {
    auto& connections = frame_connections();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->display != display) continue;
        if (it->frame_gc != nullptr) XFreeGC(display, it->frame_gc);
        if (it->kept_surfaces.gc != nullptr) XFreeGC(display, it->kept_surfaces.gc);
        release_shared_memory(display, it->shared_memory, false);
        connections.erase(it);
        break;
    }
    return 0;
}

}  // namespace

FrameConnection* find_frame_connection(Display* display) {
    for (FrameConnection& connection : frame_connections()) {
        if (connection.display == display) return &connection;
    }
    return nullptr;
}

FrameConnection& frame_connection(Display* display) {
    if (FrameConnection* connection = find_frame_connection(display)) return *connection;
    FrameConnection& connection = frame_connections().emplace_back();
    connection.display = display;
    call_at_close(display, forget_frame_connection);
    return connection;
}

std::size_t frame_connection_count() { return frame_connections().size(); }

}  // namespace calorix
