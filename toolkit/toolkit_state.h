// Everything the toolkit keeps between calls, for the whole process, in one record: the caches,
// the look chosen at start-up, the render mode, the rounded surfaces' way to the server, the
// hand-offs from one call to the caller's next, the X error records, and one record per display
// connection for everything that belongs to it (its pixels, fonts, text widths, shared memory,
// frame, back buffer, record of the frame being drawn, windows and the surfaces kept on the
// server).
// It is created, empty, at the first use of any of it and kept until exit (never destroyed, so
// the fonts and segments it holds stay reachable). Main thread only; nothing here is locked.
#pragma once

#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/kept_surfaces.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/shapes.h"
#include "toolkit/frame/sprite.h"
#include "toolkit/paint/themes.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace calorix {

// QUORVEL_NO_CACHE as read at the first use of a cache.
enum class CacheSwitch { Unread, On, Off };

// What spares the client a render, whatever the connection: sprites depend on their key only.
struct ToolkitCaches {
    CacheSwitch cache_switch = CacheSwitch::Unread;
    std::unordered_map<SurfaceKey, SurfaceSprite, SurfaceKeyHash> sprites;
    std::size_t sprites_rendered = 0;   // sprites rendered for the cache since start
    std::size_t text_widths = 0;        // entries of all connections' width caches together
};

// The look chosen at start-up: the theme (none until one is selected) and the rounded style it
// switched on.
struct ThemeChoice {
    const Theme* theme = nullptr;
    RoundedStyle rounded;
};

// The render mode, read from QUORVEL_RENDER_MODE at its first use unless an option set it first.
struct RenderModeChoice {
    bool environment_read = false;
    RenderMode mode = RenderMode::retained;
};

// One connection's MIT-SHM segment for the rounded surfaces.
struct SharedMemory {
    bool probed = false;        // the extension and the client's place were looked at
    bool usable = false;        // extension present, client local, nothing failed yet
    XShmSegmentInfo segment{};  // shmaddr null while no segment is attached
    std::size_t capacity = 0;   // bytes of the attached segment
};

// How the rounded surfaces drawn since start reached their drawables.
struct SurfaceDrawStats {
    std::size_t shared_memory = 0;     // read back, blended and put back through MIT-SHM
    std::size_t plain = 0;             // the same through XGetImage and XPutImage
    std::size_t opaque_fallback = 0;   // not readable: composed over the theme background instead
    std::size_t from_record = 0;       // blended over the frame's record, only its unknown parts read
    std::size_t kept_copies = 0;       // copied from the server-side result of an earlier frame
    std::size_t twin_copies = 0;       // results kept by copying the same pixels kept for another place
    std::size_t read_backs = 0;        // read-backs of unknown parts for blends over the record
    std::size_t kept_read_backs = 0;   // unknown parts taken from an earlier frame's read-back there
};

// How the rounded surfaces reach the server, whatever the connection: the blend buffer of the
// read-back without shared memory (kept, so a frame allocates nothing), and counts of each way.
struct SurfaceTransport {
    bool shared_memory_enabled = true;
    std::vector<std::uint32_t> blend_buffer;
    SurfaceDrawStats stats;
};

// Results one call leaves for the caller's next step.
struct HandOffs {
    // Written by draw_panel: cleared first, set when it drew the rounded surface. Read by the
    // frame right after each panel: it outlines a panel itself only when this is clear.
    bool last_panel_rounded = false;
    // Written by fill_control_box: its rectangle, set when it drew rounded, clear when flat.
    // Read and cleared by outline_control_box, which skips a thin outline over a rounded fill of
    // the same box.
    BoxFillRecord last_box_fill;
};

// Defined with the pixel transfers (pixel_transfer.h): the handler for errors of their own
// requests.
struct ErrorTrap;

// X protocol errors: what the program's handler recorded, and the rasteriser's trap while one of
// its requests is out.
struct XErrorRecords {
    unsigned long count = 0;
    int last_code = Success;
    ErrorTrap* trap = nullptr;
};

// Everything the toolkit holds for one display connection. It is made at the connection's first
// use and forgotten, all of it, by the one hook its close calls (display_close.h): a later
// connection at the same address, with the same font and pixmap ids, starts empty.
struct ConnectionRecord {
    Display* display = nullptr;
    // Pixels by (screen, packed colour); a colormap's pixels are never freed while it is up.
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> pixels;
    std::map<std::string, XFontStruct*> fonts;          // by name; freed at close
    std::vector<XFontStruct*> uncached_fonts;           // loaded with the caches off: never looked up, freed at close
    std::unordered_map<std::string, int> text_widths;   // by this connection's font id and text
    SharedMemory shared_memory;   // the rounded surfaces' segment
    BackBuffer back_buffer;       // drawn into off screen, then the copy of the last finished frame
    FrameTarget frame;            // the one record of the frame's window, drawable and size
    FrameListing listing;         // the requests of the frame drawn and of the one held
    FrameCanvas canvas;           // what the frame being drawn has drawn into its drawable
    GC frame_gc = nullptr;        // clears the back buffer and copies it to the window
    std::vector<WindowState> windows;   // the windows whose events the program passes on
    KeptSurfaces kept_surfaces;   // composited surfaces kept in server pixmaps
};

struct ToolkitState {
    ToolkitCaches caches;
    ThemeChoice theme;
    RenderModeChoice render_mode;
    SurfaceTransport surfaces;
    HandOffs hand_offs;
    XErrorRecords errors;
    std::list<ConnectionRecord> connections;   // a list: records never move while in use
};

// The record, created at the first call.
ToolkitState& toolkit_state();
// The connection's record, made (and its close hook set) at the first call for `display`.
ConnectionRecord& connection_record(Display* display);
// The connection's record, or null when the toolkit holds nothing for it.
ConnectionRecord* find_connection_record(Display* display);

}  // namespace calorix
