// A frame recorded once, before anything of it is sent: every request the drawing code made, in
// drawing order, each described once (request.h) with the GC state it found, its box and hash,
// and the rounded surfaces by their sprite's key and place. The frame's list (frame_damage.h)
// holds the boxes and hashes of those on the frame's drawable; comparing it with the back
// buffer's gives the damage, and sending the entries that meet it, clipped, draws the frame,
// while the frame's record (frame_canvas.h) follows every entry. Pure: no server is asked.
#pragma once

#include "toolkit/frame/frame_damage.h"
#include "toolkit/frame/request.h"
#include "toolkit/frame/sprite.h"
#include "toolkit/paint/pixel_format.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calorix {

// The GC values an entry is sent with: those it found when the drawing code made it (its font
// excepted: a text sets its own, and nothing else draws with one).
inline constexpr unsigned long kEntryGcValues = GCFunction | GCPlaneMask | GCForeground | GCBackground |
                                                GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle | GCFillStyle |
                                                GCFillRule | GCTileStipXOrigin | GCTileStipYOrigin | GCSubwindowMode |
                                                GCGraphicsExposures | GCClipXOrigin | GCClipYOrigin | GCDashOffset |
                                                GCArcMode;

// An entry drawn whatever the frame's surfaces do (FrameEntry::fallback_of).
inline constexpr std::uint32_t kDrawnAlways = ~std::uint32_t{0};

struct FrameEntry {
    enum class Kind : std::uint8_t { Request, Surface };
    Kind kind = Kind::Request;
    // kDrawnAlways, or the index of the rounded surface entry this one is the flat look of: sent
    // only when that surface could not be drawn (its image could not be made). A flat look is in
    // no list: its request's hash is 0 here, made when it is sent.
    std::uint32_t fallback_of = kDrawnAlways;
    Drawable drawable = 0;
    GC gc = nullptr;
    CanvasBox box;
    std::uint64_t hash = 0;
    // A request: its description, its GC state among it; its text, rectangles or segments kept
    // in the recording from `data_at` (`request` points nowhere until recorded_request). A
    // surface: its place in the recording's surfaces (`data_at`), the GC state in `request.gc`.
    Request request;
    std::uint32_t data_at = 0;
    std::uint32_t data_count = 0;
};

// A recorded rounded surface: its sprite's key, the screen's pixel layout, its corner.
struct RecordedSurface {
    SurfaceKey key;
    PixelFormat format;
    int x1 = 0;
    int y1 = 0;
};

// A GC of the frame as the drawing code left it.
struct GcLeft {
    GC gc = nullptr;
    XGCValues values{};   // kEntryGcValues
};

struct FrameRecording {
    std::vector<FrameEntry> entries;
    std::vector<GcLeft> gcs_left;   // each GC the entries use, once, as the drawing left it
    std::string text;
    std::vector<XRectangle> rectangles;
    std::vector<XSegment> segments;
    std::vector<RecordedSurface> surfaces;
};

// A frame being built: the value the drawing code (drawing.h, shapes.h, text.h, the widgets'
// paint, the dashboard) is handed and appends its requests to, each described once, all for
// `drawable`. Appending sends nothing and asks the server nothing (a GC's state is Xlib's own
// copy of it); what is sent is decided afterwards from the recording alone (drawing.h
// send_recorded_frame, back_buffer.h draw_frame_off_screen).
struct Frame {
    Display* display = nullptr;
    Drawable drawable = 0;                  // the drawable every entry is for
    FrameRecording* recording = nullptr;    // where the entries go
    std::uint32_t fallback_of = kDrawnAlways;   // what the entries appended now are (FlatFallback)
};

// While it lives, the entries appended to `frame` are the flat look of the rounded surface entry
// `surface`, sent only when that surface cannot be drawn. `gc` is left as it was found, so what
// the drawing code appends afterwards finds the GC state it would without the flat look.
class FlatFallback {
public:
    FlatFallback(Frame& frame, GC gc, std::uint32_t surface);
    ~FlatFallback();
    FlatFallback(const FlatFallback&) = delete;
    FlatFallback& operator=(const FlatFallback&) = delete;

private:
    Frame& frame_;
    GC gc_;
    XGCValues found_{};
    std::uint32_t outer_;
};

// Empties the recording; it keeps its storage, so a frame of the same length allocates nothing.
void start_recording(FrameRecording& recording);
// Adds a request, its text or shapes copied (the caller's buffers are its own again at once).
void record_request(FrameRecording& recording, Drawable drawable, GC gc, const Request& request, CanvasBox box,
                    std::uint64_t hash);
// Adds a rounded surface found with the GC in `gc_state`.
void record_surface(FrameRecording& recording, Drawable drawable, GC gc, const XGCValues& gc_state,
                    const SurfaceKey& key, const PixelFormat& format, int x1, int y1, CanvasBox box,
                    std::uint64_t hash);
// Lists the recording (frame_damage.h): every entry drawn always by its box and hash, the
// surfaces' boxes too; not exact when an entry's hash cannot tell its pixels.
void list_recording(const FrameRecording& recording, FrameList& list);
// The entry's request with its text or shapes in the recording.
Request recorded_request(const FrameRecording& recording, const FrameEntry& entry);

}  // namespace calorix
