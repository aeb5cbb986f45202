// What the frame keeps for one display connection: the back buffer and the frame being drawn,
// the lists of requests, the record of pixels, the results kept on the server, the shared memory
// that moves pixels, and the GC that copies the back buffer. Found from the connection
// (frame_connection), made at its first use and forgotten, all of it, when the connection closes
// (display_close.h): a later connection at the same address, with the same pixmap ids, starts
// empty. Main thread only.
#pragma once

#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/kept_surfaces.h"
#include "toolkit/frame/pixel_transfer.h"

#include <X11/Xlib.h>

#include <cstddef>

namespace calorix {

struct FrameConnection {
    Display* display = nullptr;
    SharedMemory shared_memory;   // the rounded surfaces' segment
    BackBuffer back_buffer;       // drawn into off screen, then the copy of the last finished frame
    FrameTarget frame;            // the one record of the frame's window, drawable and size
    FrameListing listing;         // the requests of the frame drawn and of the one held
    FrameCanvas canvas;           // what the frame being drawn has drawn into its drawable
    GC frame_gc = nullptr;        // clears the back buffer and copies it to the window
    KeptSurfaces kept_surfaces;   // composited surfaces kept in server pixmaps
};

// The connection's frame state, made (and its close hook set) at the first call for `display`.
FrameConnection& frame_connection(Display* display);
// The connection's frame state, or null when the frame holds nothing for it.
FrameConnection* find_frame_connection(Display* display);
// How many connections the frame holds state for.
std::size_t frame_connection_count();

}  // namespace calorix
