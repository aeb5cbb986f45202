/*
 * Turns drawing requests into entries that stand on their own once the caller's buffers are gone.
 * Text and shapes go into shared pools, and an entry holds only an offset and a count, which
 * recorded_request turns back into views. start_recording has to empty entries and pools together
 * before a frame; list_recording then walks the finished entries in order. While a FlatFallback
 * lives, the frame carries the mark of the surface it stands in for.
 */
#include "toolkit/frame/frame_recording.h"

namespace calorix {

void start_recording(FrameRecording& recording) {
    recording.entries.clear();
    recording.gcs_left.clear();
    recording.text.clear();
    recording.rectangles.clear();
    recording.segments.clear();
    recording.surfaces.clear();
}

// Neither this nor record_surface sets fallback_of, so a new entry counts as drawn always until
// its caller marks it.
void record_request(FrameRecording& recording, Drawable drawable, GC gc, const Request& request, CanvasBox box,
                    std::uint64_t hash) {
    FrameEntry& entry = recording.entries.emplace_back();
    entry.drawable = drawable;
    entry.gc = gc;
    entry.box = box;
    entry.hash = hash;
    entry.request = request;
    // The data is found again from data_at: the caller's buffers are its own again at once.
    entry.request.text = {};
    entry.request.rectangles = {};
    entry.request.segments = {};
    switch (request.kind) {
        case RequestKind::Text:
            // The offset is taken before the append: with 4 characters in the pool, a text of 6
            // gets data_at 4 and data_count 6. An offset stays right when the pool grows and
            // moves; a pointer would not.
            entry.data_at = static_cast<std::uint32_t>(recording.text.size());
            entry.data_count = static_cast<std::uint32_t>(request.text.size());
            recording.text.append(request.text);
            break;
        case RequestKind::Fills:
            entry.data_at = static_cast<std::uint32_t>(recording.rectangles.size());
            entry.data_count = static_cast<std::uint32_t>(request.rectangles.size());
            recording.rectangles.insert(recording.rectangles.end(), request.rectangles.begin(),
                                        request.rectangles.end());
            break;
        case RequestKind::Segments:
            entry.data_at = static_cast<std::uint32_t>(recording.segments.size());
            entry.data_count = static_cast<std::uint32_t>(request.segments.size());
            recording.segments.insert(recording.segments.end(), request.segments.begin(), request.segments.end());
            break;
        default: break;
    }
}

void record_surface(FrameRecording& recording, Drawable drawable, GC gc, const XGCValues& gc_state,
                    const SurfaceKey& key, const PixelFormat& format, int x1, int y1, CanvasBox box,
                    std::uint64_t hash) {
    FrameEntry& entry = recording.entries.emplace_back();
    // Readers must look at entry.kind before request.kind, which stays at its default for a
    // surface.
    entry.kind = FrameEntry::Kind::Surface;
    entry.drawable = drawable;
    entry.gc = gc;
    entry.box = box;
    entry.hash = hash;
    entry.request.gc.values = gc_state;
    entry.data_at = static_cast<std::uint32_t>(recording.surfaces.size());
    recording.surfaces.push_back({key, format, x1, y1});
}

void list_recording(const FrameRecording& recording, FrameList& list) {
    for (const FrameEntry& entry : recording.entries) {
        // A surface with three flat look entries adds one op to the list, its own.
        if (entry.fallback_of != kDrawnAlways) continue;
        list_op(list, entry.box, entry.hash);
        if (entry.kind == FrameEntry::Kind::Surface) {
            list.surfaces.push_back(entry.box);
        } else if (!request_exact(entry.request)) {
            list.exact = false;
        }
    }
}

// The mark found is kept in outer_ before it is overwritten, so scopes may nest if they end in
// reverse order.
FlatFallback::FlatFallback(Frame& frame, GC gc, std::uint32_t surface)
    : frame_(frame), gc_(gc), outer_(frame.fallback_of) {
    if (gc_ != nullptr) XGetGCValues(frame_.display, gc_, kEntryGcValues, &found_);
    frame_.fallback_of = surface;
}

FlatFallback::~FlatFallback() {
    // Xlib's copy of the GC: nothing is sent here.
    if (gc_ != nullptr) XChangeGC(frame_.display, gc_, kEntryGcValues, &found_);
    frame_.fallback_of = outer_;
}

// The result points into the recording, so it is good only until the next append or
// start_recording.
Request recorded_request(const FrameRecording& recording, const FrameEntry& entry) {
    Request request = entry.request;
    const std::size_t count = entry.data_count;
    switch (request.kind) {
        // The view is made first because substr on the std::string itself would return a
        // temporary, leaving the request pointing at freed text.
        case RequestKind::Text: request.text = std::string_view(recording.text).substr(entry.data_at, count); break;
        case RequestKind::Fills: request.rectangles = {recording.rectangles.data() + entry.data_at, count}; break;
        case RequestKind::Segments: request.segments = {recording.segments.data() + entry.data_at, count}; break;
        default: break;
    }
    return request;
}

}  // namespace calorix
