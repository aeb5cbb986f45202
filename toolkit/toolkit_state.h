// Everything the toolkit keeps between calls, for the whole process, in one record: the caches,
// the look chosen at start-up, the render mode and the frame snapshot, the rounded surfaces' way
// to the server, the record of the frame being drawn, the surfaces kept on the server, the
// hand-offs from one call to the caller's next, and the X error records.
// It is created, empty, at the first use of any of it and kept until exit (never destroyed, so
// the fonts and segments it holds stay reachable). Main thread only; nothing here is locked.
#pragma once

#include "toolkit/frame_canvas.h"
#include "toolkit/frame_snapshot.h"
#include "toolkit/kept_surfaces.h"
#include "toolkit/render_mode.h"
#include "toolkit/shapes.h"
#include "toolkit/sprite.h"
#include "toolkit/themes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace calorix {

// QUORVEL_NO_CACHE as read at the first use of a cache.
enum class CacheSwitch { Unread, On, Off };

// A pixel belongs to one connection's view of one screen's colormap; the connection is ordered
// by its address.
struct PixelKey {
    std::uintptr_t display;
    int screen;
    std::uint32_t packed;
    friend bool operator<(const PixelKey& a, const PixelKey& b) {
        return std::tie(a.display, a.screen, a.packed) < std::tie(b.display, b.screen, b.packed);
    }
};

// A font by (connection address, name).
using FontKey = std::pair<std::uintptr_t, std::string>;

// What spares the server a question or the client a render. Pixels and fonts are a connection's
// and go when it closes; text widths are keyed by the font's server id; sprites depend on their
// key only.
struct ToolkitCaches {
    CacheSwitch cache_switch = CacheSwitch::Unread;
    std::map<PixelKey, std::uint32_t> pixels;
    std::map<FontKey, XFontStruct*> fonts;
    // Fonts loaded while caching is off: never looked up, only freed with their connection.
    std::vector<std::pair<std::uintptr_t, XFontStruct*>> uncached_fonts;
    std::unordered_map<std::string, int> text_widths;
    std::unordered_map<SurfaceKey, SurfaceSprite, SurfaceKeyHash> sprites;
    std::size_t sprites_rendered = 0;   // sprites rendered for the cache since start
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
    Display* display = nullptr;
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
    std::size_t read_backs = 0;        // read-backs of unknown parts for blends over the record
};

// How the rounded surfaces reach the server: shared memory per connection (a list, so entries
// never move: the server side refers to `segment` through the images made on it), the plain
// path's blend buffer (kept, so a frame allocates nothing), and counts of each way.
struct SurfaceTransport {
    bool shared_memory_enabled = true;
    std::list<SharedMemory> shared_memories;   // one per connection that drew a surface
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
    // Written by note_frame_start as each full frame begins. Read by capture_snapshot when that
    // frame ends, which keeps it in the snapshot to judge the exposures that follow.
    unsigned long frame_start_serial = 0;
};

// Defined by the shape rasteriser: its handler for errors of its own requests.
struct ErrorTrap;

// X protocol errors: what the program's handler recorded, and the rasteriser's trap while one of
// its requests is out.
struct XErrorRecords {
    unsigned long count = 0;
    int last_code = Success;
    ErrorTrap* trap = nullptr;
};

// How frames and rounded surfaces reach the server. `reference` keeps to the plain way, the one
// every faster way must match pixel for pixel: a frame is drawn straight into its window and each
// rounded surface asks its drawable's geometry and reads its whole area back. Tests set it to
// draw the frame they compare against; the program never does.
struct DrawingPath {
    bool reference = false;
};

struct ToolkitState {
    ToolkitCaches caches;
    DrawingPath drawing;
    ThemeChoice theme;
    RenderModeChoice render_mode;
    FrameSnapshot snapshot;
    SurfaceTransport surfaces;
    FrameCanvas canvas;
    std::list<KeptSurfaces> kept_surfaces;   // one per connection that kept a surface
    HandOffs hand_offs;
    XErrorRecords errors;
};

// The record, created at the first call.
ToolkitState& toolkit_state();

// Tests only: the toolkit as a program just started finds it, for what a test may change: the
// cache switch and the render mode unread, no theme and the rounded style off, no sprites, no
// hand-offs pending. What belongs to an open connection (its pixels, fonts, text widths, shared
// segment and the snapshot's pixmap) stays until the connection closes, and the counts since
// start go on.
void reset_toolkit_state_for_tests();

}  // namespace calorix
