// Composited surfaces kept on the server: the result of a rounded surface whose sprite, place
// and the record's signature under it recur in a later frame is copied from a server-side pixmap
// instead of being sent again. Each result is also kept on the client, run-length coded (a
// surface's rows are mostly one colour across), so the frame's record knows the pixels for what is
// drawn over it later. Per connection, at most kKeptSurfaceBytes of pixmaps and
// kKeptSurfaceClientBytes of client copies (the least recently used go beyond either), an entry
// unused for kKeptSurfaceIdleFrames frames is freed, and all of a connection's entries go when it
// closes.
#pragma once

#include "toolkit/frame/coded_pixels.h"
#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/sprite.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

namespace calorix {

// Server memory: the kept results' pixmaps, per connection.
inline constexpr std::size_t kKeptSurfaceBytes = 32u * 1024 * 1024;
// Client memory: the kept results' coded copies, per connection. The results one frame of
// every sensor's panel uses take about 350 KiB coded; those over readings that change every pass
// are used once and go first.
inline constexpr std::size_t kKeptSurfaceClientBytes = 1024u * 1024;
inline constexpr std::uint64_t kKeptSurfaceIdleFrames = 64;
// What the client keeps of earlier read-backs, coded, per connection (client memory only): the
// text and lines under one frame's surfaces (about 64 KiB coded with every sensor's panel), which
// a later frame with the same requests there takes again; twice that is kept.
inline constexpr std::size_t kKeptReadBackBytes = 128u * 1024;


// Where a surface's result lies in its drawable (right and bottom exclusive) and what lay under
// it: the signature of the frame's record there.
struct KeptPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::uint64_t signature = 0;
    friend bool operator==(const KeptPlace&, const KeptPlace&) = default;
};

struct KeptSurface {
    SurfaceKey key;
    KeptPlace place;
    Pixmap pixmap = 0;                   // width x height, the result as the server holds it
    CodedPixels pixels;                  // the same, the client's copy (pixel values)
    std::uint64_t last_used = 0;         // frame number
    // The window read back for the frame that made it, else 0. A window's covered parts read
    // back as whatever covers them, so such a result is dropped when the window is exposed.
    Drawable read_from = 0;
};

// Pixels read back from a place the frame's record did not know (text, lines), with the
// signature of the record there when they were read: a later frame with the same signature there
// has the same pixels there, and needs no reply to learn them.
struct KeptReadBack {
    KeptPlace place;                     // signature: the record's signature there when read
    CodedPixels pixels;                  // width x height pixel values
    std::uint64_t last_used = 0;         // frame number
    // The drawable they were read from. Read from a window they may hold what covered it, so
    // they go when it is exposed; read from the back buffer (a pixmap, never covered) they stay.
    Drawable read_from = 0;
};

// One connection's kept surfaces, most recently used first.
struct KeptSurfaces {
    Display* display = nullptr;
    GC gc = nullptr;          // for the copies: no exposure events, which a pixmap source never needs
    std::list<KeptSurface> entries;
    std::size_t bytes = 0;         // of all pixmaps
    std::size_t client_bytes = 0;  // of all entries' coded client copies
    std::list<KeptReadBack> read_backs;   // most recently used first
    std::size_t read_back_bytes = 0;      // of all read-backs, coded
    std::uint64_t frame = 0;  // frames begun on this connection
};

// The store's GC for its copies and for sending results: no exposure events, no clip; its
// foreground is its own to set.
GC kept_surfaces_gc(KeptSurfaces& store);
// The connection's store, in its connection record (forgotten with it when the connection closes).
KeptSurfaces& kept_surfaces_for(Display* display);
// The pixels read back from `drawable` in an earlier frame at exactly this place over this
// signature, marked used; null if none. Only the same drawable's: what a window read back under a
// cover holds the cover, and is no other drawable's pixels.
const KeptReadBack* find_kept_read_back(KeptSurfaces& store, const KeptPlace& place, Drawable drawable);
// A kept read-back from `drawable` whose place takes in `box` and over which the frame still has
// its signature (`signature_of` gives the frame's signature of a box), marked used; null if none.
// A frame drawn in part needs the unknown places inside its damage only, which lie inside those
// an earlier whole frame read back.
const KeptReadBack* find_kept_read_back_over(KeptSurfaces& store, const CanvasBox& box, Drawable drawable,
                                             const std::function<std::uint64_t(const CanvasBox&)>& signature_of);
// Keeps what was just read back from `read_from` at this place (`stride` words a row), coded,
// evicting the least recently used beyond kKeptReadBackBytes; nothing when it alone is beyond it.
void keep_read_back(KeptSurfaces& store, const KeptPlace& place, const std::uint32_t* pixels, int stride,
                    Drawable read_from);
// Counts a frame and frees the entries unused for too long.
void age_kept_surfaces(Display* display);
// The entry for exactly this sprite at this place over this signature, to be copied into
// `drawable`, marked used; null if none. A result made over pixels read back from a drawable is
// that drawable's alone.
KeptSurface* find_kept_surface(KeptSurfaces& store, const SurfaceKey& key, const KeptPlace& place, Drawable drawable);
// Keeps a result: `pixels` (place.width words a row, `stride` words apart) goes into a new pixmap
// like `drawable` and, coded, into the client copy, evicting the least recently used beyond
// either bound. Null (nothing kept) when the result alone is beyond one of them.
KeptSurface* keep_surface(KeptSurfaces& store, Drawable drawable, const SurfaceKey& key, const KeptPlace& place,
                          const std::uint32_t* pixels, int stride, Drawable read_from = 0);
// Copies the kept result into its place in `drawable`.
// Copies only the part `part` (drawable coordinates, inside the kept place) of a kept result.
void copy_kept_surface_part(const KeptSurfaces& store, const KeptSurface& kept, Drawable drawable, CanvasBox part);
void copy_kept_surface(const KeptSurfaces& store, const KeptSurface& kept, Drawable drawable);
// Drops the results made over pixels read back from `window`, and the read-backs of it: it was
// exposed, so what covered it may be in them.
void forget_kept_surfaces_read_from(Display* display, Window window);

}  // namespace calorix
