// Map, top to bottom:
//   where a sprite meets its drawable
//   the blend in the 8-8-8 layout and through the visual's channel masks
//   the read-back way: read back, blend and put back, clipped to the drawable and to the screen
//   over the frame's record, in four steps: a kept result copied, the backdrop's unknown places
//   taken from kept read-backs or read back, the blend into the record, the result shown
//   a surface appended to a frame; a recorded one drawn: the record's way within a frame, else the
//   read-back way
#include "toolkit/frame/surface_composite.h"

#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/kept_surfaces.h"
#include "toolkit/frame/mix_hash.h"
#include "toolkit/frame/pixel_block.h"
#include "toolkit/frame/pixel_transfer.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/frame/frame_recording.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace calorix {

namespace {

// The area of the drawable a sprite covers, and where the sprite starts within it.
struct Placement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int sprite_x = 0;   // sprite column at `left`
    int sprite_y = 0;   // sprite row at `top`
};

// A clip rectangle in drawable coordinates, right and bottom exclusive.
struct Bounds {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Where the sprite whose pixel (0, 0) lies at (origin_x, origin_y) meets `clip`; false when
// nothing of it does.
bool place(const SurfaceSprite& sprite, int origin_x, int origin_y, const Bounds& clip, Placement& at) {
    at.left = std::max(origin_x, clip.left);
    at.top = std::max(origin_y, clip.top);
    const int right = std::min(clip.right, origin_x + sprite.sprite_width);
    const int bottom = std::min(clip.bottom, origin_y + sprite.sprite_height);
    if (at.left >= right || at.top >= bottom) return false;
    at.width = right - at.left;
    at.height = bottom - at.top;
    at.sprite_x = at.left - origin_x;
    at.sprite_y = at.top - origin_y;
    return true;
}

// `clip` cut to the sprite's reach: outside it the sprite blends nothing, so what lies there
// stays as it is without being asked for or sent.
Bounds within_reach(const SurfaceSprite& sprite, int origin_x, int origin_y, const Bounds& clip) {
    return {std::max(clip.left, origin_x + sprite.reach.left), std::max(clip.top, origin_y + sprite.reach.top),
            std::min(clip.right, origin_x + sprite.reach.right), std::min(clip.bottom, origin_y + sprite.reach.bottom)};
}

bool same_area(const Placement& a, const Placement& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The blend in the 8-8-8 layout, where a pixel value is 0xRRGGBB: the common case, kept to the
// fewest operations per pixel.
struct Rgb888Blend {
    std::uint32_t over(std::uint32_t s, std::uint32_t d) const { return blend_pixel(s, d); }
    std::uint32_t opaque(std::uint32_t s) const { return s & 0xFFFFFFu; }
};

// Any other layout the masks describe (10 bits a channel and the like).
struct MaskedBlend {
    const PixelFormat& format;
    std::uint32_t over(std::uint32_t s, std::uint32_t d) const { return blend_in_format(format, s, d); }
    std::uint32_t opaque(std::uint32_t s) const { return pixel_from_rgb(format, s); }
};

// Blends the sprite over `rows` of read-back pixels (one 32-bit word each, `stride` bytes
// apart) into `out` (may be the same memory). Each row's opaque run is the sprite's colour
// whatever lies below, so it is copied rather than blended: same result as the blend, and
// the copy is where a large panel spends nearly all its pixels.
template <typename Blend>
void blend_rows_as(const Blend& blend, const SurfaceSprite& sprite, const Placement& at, const char* rows, int stride,
                   std::uint32_t* out, int out_stride_words) {
    std::vector<std::uint32_t> scratch(sprite.row_start.empty() ? 0 : static_cast<std::size_t>(sprite.sprite_width));
    for (int y = 0; y < at.height; ++y) {
        const int sy = at.sprite_y + y;
        const std::uint32_t* s = sprite_row(sprite, sy, scratch.data()) + at.sprite_x;
        const std::uint32_t* d = reinterpret_cast<const std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint32_t* o = out + static_cast<std::ptrdiff_t>(y) * out_stride_words;
        int run_begin = 0;
        int run_end = 0;
        if (static_cast<std::size_t>(sy) < sprite.opaque_runs.size()) {
            const OpaqueRun& run = sprite.opaque_runs[static_cast<std::size_t>(sy)];
            run_begin = std::clamp(run.begin - at.sprite_x, 0, at.width);
            run_end = std::clamp(run.end - at.sprite_x, run_begin, at.width);
        }
        for (int x = 0; x < run_begin; ++x) o[x] = blend.over(s[x], d[x]);
        for (int x = run_begin; x < run_end; ++x) o[x] = blend.opaque(s[x]);
        for (int x = run_end; x < at.width; ++x) o[x] = blend.over(s[x], d[x]);
    }
}

void blend_rows(const PixelFormat& format, const SurfaceSprite& sprite, const Placement& at, const char* rows,
                int stride, std::uint32_t* out, int out_stride_words) {
    if (format.rgb888) {
        blend_rows_as(Rgb888Blend{}, sprite, at, rows, stride, out, out_stride_words);
    } else {
        blend_rows_as(MaskedBlend{format}, sprite, at, rows, stride, out, out_stride_words);
    }
}

// The same blend for read-back images in any other format, pixel by pixel through Xlib.
void blend_image(const PixelFormat& format, const SurfaceSprite& sprite, const Placement& at, XImage* image,
                 std::uint32_t* out) {
    std::vector<std::uint32_t> scratch(sprite.row_start.empty() ? 0 : static_cast<std::size_t>(sprite.sprite_width));
    for (int y = 0; y < at.height; ++y) {
        const std::uint32_t* s = sprite_row(sprite, at.sprite_y + y, scratch.data()) + at.sprite_x;
        std::uint32_t* o = out + static_cast<std::size_t>(y) * at.width;
        for (int x = 0; x < at.width; ++x) {
            o[x] = blend_in_format(format, s[x], static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        }
    }
}

// The blend buffer of the read-back without shared memory, kept between calls so a frame
// allocates nothing.
std::vector<std::uint32_t>& blend_buffer(std::size_t pixels) {
    std::vector<std::uint32_t>& buffer = surface_transport().blend_buffer;
    if (buffer.size() < pixels) buffer.resize(pixels);
    return buffer;
}

enum class Composite { Done, ReadBackFailed, PutBackFailed };

// Read-back, blend in place and put-back through a shared segment. ReadBackFailed also when
// the segment path itself is not possible: the caller then tries the plain requests.
Composite composite_shared(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                           const SurfaceSprite& sprite, const Placement& at, bool& shared_memory_failed) {
    shared_memory_failed = false;
    SharedMemory* shm = shared_memory_for(display, static_cast<std::size_t>(at.width) * at.height * 4);
    if (shm == nullptr) return Composite::ReadBackFailed;
    ImageHolder image(shared_image(display, *shm, at.width, at.height), false);
    if (image.image == nullptr || !one_word_per_pixel(image.image) || image.image->bytes_per_line != at.width * 4) {
        // The server's pixel layout is not the one the blend writes: plain requests from now on.
        shm->usable = false;
        shared_memory_failed = true;
        return Composite::ReadBackFailed;
    }
    if (!read_back_shared(display, drawable, image.image, at.left, at.top)) {
        shared_memory_failed = true;
        return Composite::ReadBackFailed;
    }
    auto* pixels = reinterpret_cast<std::uint32_t*>(image.image->data);
    blend_rows(format, sprite, at, image.image->data, image.image->bytes_per_line, pixels, at.width);
    put_shared(display, drawable, gc, image.image, at.left, at.top);
    ++surface_transport().stats.shared_memory;
    return Composite::Done;
}

Composite composite_plain(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                          const SurfaceSprite& sprite, const Placement& at) {
    std::vector<std::uint32_t>& buffer = blend_buffer(static_cast<std::size_t>(at.width) * at.height);
    {
        XImage* raw = read_back_plain(display, drawable, at.left, at.top, at.width, at.height);
        if (raw == nullptr) return Composite::ReadBackFailed;
        ImageHolder read_back(raw, true);
        if (one_word_per_pixel(raw)) {
            blend_rows(format, sprite, at, raw->data, raw->bytes_per_line, buffer.data(), at.width);
        } else {
            blend_image(format, sprite, at, raw, buffer.data());
        }
    }
    if (!put_pixels(display, drawable, gc, buffer.data(), at.width, at.width, at.height, at.left, at.top)) {
        return Composite::PutBackFailed;
    }
    ++surface_transport().stats.plain;
    return Composite::Done;
}

// The drawable cannot be read back: the surface composed over the theme's background instead,
// put whole (the server clips it).
bool put_opaque(Display* display, Drawable drawable, GC gc, const PixelFormat& format, const SurfaceKey& key, int x,
                int y) {
    SurfaceSprite opaque = render_opaque_sprite(key);
    if (!format.rgb888) {
        for (std::uint32_t& pixel : opaque.pixels) pixel = pixel_from_rgb(format, pixel);
    }
    if (!put_pixels(display, drawable, gc, opaque.pixels.data(), opaque.sprite_width, opaque.sprite_width,
                    opaque.sprite_height, x, y)) {
        return false;
    }
    ++surface_transport().stats.opaque_fallback;
    return true;
}

// Read-back, blend and put-back of one area: through a shared segment when possible, else with
// plain requests.
Composite composite(Display* display, Drawable drawable, GC gc, const PixelFormat& format, const SurfaceSprite& sprite,
                    const Placement& at) {
    bool shared_memory_failed = false;
    Composite result = composite_shared(display, drawable, gc, format, sprite, at, shared_memory_failed);
    if (result == Composite::ReadBackFailed) {
        result = composite_plain(display, drawable, gc, format, sprite, at);
        // The plain read-back worked where the shared one did not: the segment path is broken
        // for this connection, not the drawable.
        if (result != Composite::ReadBackFailed && shared_memory_failed) give_up_shared_memory(display);
    }
    return result;
}

// The part of `area` (drawable coordinates) that lies on the screen of `root`, when `drawable` is
// a window; false for a pixmap or when the window's position cannot be had.
bool window_part_on_screen(Display* display, Drawable drawable, Window root, const Bounds& area, Bounds& on_screen) {
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    {
        ErrorTrap trap(display);
        const Bool same_screen = XTranslateCoordinates(display, drawable, root, 0, 0, &root_x, &root_y, &child);
        if (same_screen == False || trap.failed) return false;
    }
    for (int i = 0; i < ScreenCount(display); ++i) {
        if (RootWindow(display, i) != root) continue;
        on_screen.left = std::max(area.left, -root_x);
        on_screen.top = std::max(area.top, -root_y);
        on_screen.right = std::min(area.right, DisplayWidth(display, i) - root_x);
        on_screen.bottom = std::min(area.bottom, DisplayHeight(display, i) - root_y);
        return true;
    }
    return false;
}

// The plain way: the drawable's size asked, the whole clipped area read back, blended and put
// back; the on-screen part alone for a window partly off the screen; the opaque variant when
// nothing can be read.
bool composite_read_back(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                         const SurfaceKey& key, const SurfaceSprite& sprite, int x1, int y1) {
    Window root = 0;
    int gx = 0;
    int gy = 0;
    unsigned drawable_width = 0;
    unsigned drawable_height = 0;
    unsigned border_width = 0;
    unsigned depth = 0;
    {
        ErrorTrap trap(display);
        const Status ok =
            XGetGeometry(display, drawable, &root, &gx, &gy, &drawable_width, &drawable_height, &border_width, &depth);
        if (ok == 0 || trap.failed) return false;
    }

    // Only the part of the sprite inside the drawable is read back and put back.
    const int origin_x = x1 - sprite.margin;
    const int origin_y = y1 - sprite.margin;
    const Bounds drawable_area{0, 0, static_cast<int>(drawable_width), static_cast<int>(drawable_height)};
    Placement at;
    if (!place(sprite, origin_x, origin_y, drawable_area, at)) return true;

    Composite result = composite(display, drawable, gc, format, sprite, at);
    if (result == Composite::ReadBackFailed) {
        // A window's read-back fails for any part of it off the screen. Asked only now, so a frame
        // on the screen pays no extra round trip; what lies off the screen nobody sees, and the
        // exposure when it comes back draws it.
        Bounds on_screen{};
        if (window_part_on_screen(display, drawable, root, drawable_area, on_screen)) {
            Placement visible;
            if (!place(sprite, origin_x, origin_y, on_screen, visible)) return true;
            if (!same_area(visible, at)) result = composite(display, drawable, gc, format, sprite, visible);
        }
    }
    if (result == Composite::ReadBackFailed) return put_opaque(display, drawable, gc, format, key, origin_x, origin_y);
    return result == Composite::Done;
}

// ---------------------------------------------------------------------------------------------
// Over the frame's record: the backdrop comes from what the frame itself drew, only its unknown
// parts are read back, and a result that recurs is copied from the server's copy of it.

// One surface on its way over the record: what its steps share.
struct OverRecord {
    Display* display;
    Drawable drawable;
    FrameCanvas& canvas;
    const SurfaceKey& key;
    const Placement& at;
    KeptSurfaces& store;
    CanvasBox area;          // the placement as a box of the record
    int stride;              // the record's words a row
    std::uint32_t* start;    // the record's pixel at the area's top left
    std::uint64_t op;        // the surface's description for the record's signatures
    KeptPlace place;         // where the result lies, and the record's signature there when trusted
    // The parts of the area the frame keeps and sends: all of it, or in a frame drawn in part
    // its parts inside the damage.
    std::vector<CanvasBox> parts;
};

enum class OverRecordResult { Drawn, NotReadable, PutBackFailed };

bool composite_surface_now(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                           const SurfaceKey& key, const SurfaceSprite& sprite, int x1, int y1);

OverRecord over_record(Display* display, Drawable drawable, FrameCanvas& canvas, const SurfaceKey& key,
                       const Placement& at) {
    const CanvasBox area{at.left, at.top, at.left + at.width, at.top + at.height};
    const int stride = canvas.frame->width;
    OverRecord s{display,
                 drawable,
                 canvas,
                 key,
                 at,
                 kept_surfaces_for(display),
                 area,
                 stride,
                 canvas.pixels.data() + static_cast<std::size_t>(at.top) * stride + at.left,
                 mix_hash(mix_hash(0x5eed, SurfaceKeyHash{}(key)),
                          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(at.left)) << 32) |
                              static_cast<std::uint32_t>(at.top)),
                 KeptPlace{at.left, at.top, at.width, at.height, 0},
                 canvas_damage_parts(canvas, area)};
    if (!canvas.lost_track) s.place.signature = canvas_signature(canvas, area);
    return s;
}

// The result is in the record: it knows the area's pixels and the surface's description.
void note_result(OverRecord& s) {
    canvas_mark_known(s.canvas, s.area);
    canvas_add_op(s.canvas, s.area, s.op);
}

// Step 1: the same sprite at the same place over the same signature in an earlier frame left a
// result kept on the server: it is copied into place, and its client copy into the record.
bool copy_kept_result(OverRecord& s) {
    if (s.canvas.lost_track) return false;
    const KeptSurface* kept = find_kept_surface(s.store, s.key, s.place, s.drawable);
    if (kept == nullptr) return false;
    if (!s.canvas.partial) {
        copy_kept_surface(s.store, *kept, s.drawable);
        decode_pixels(kept->pixels, s.start, s.stride);
    } else {
        for (const CanvasBox& part : s.parts) copy_kept_surface_part(s.store, *kept, s.drawable, part);
        // Into the record only where a later surface may ask for it.
        for (const CanvasBox& part : canvas_later_parts(s.canvas, s.area)) {
            decode_pixels_part(kept->pixels, part.left - s.at.left, part.top - s.at.top, part.right - s.at.left,
                               part.bottom - s.at.top,
                               s.canvas.pixels.data() + static_cast<std::size_t>(part.top) * s.stride + part.left,
                               s.stride);
        }
    }
    note_result(s);
    ++surface_transport().stats.kept_copies;
    return true;
}

// Step 2: the record's unknown places under the surface, each taken from what was read back
// there in an earlier frame with the same signature (the same requests at the same place left the
// same pixels), else read back and kept for later frames; false when the drawable cannot be read.
bool take_backdrop(OverRecord& s) {
    FrameCanvas& canvas = s.canvas;
    SurfaceDrawStats& stats = surface_transport().stats;
    std::vector<CanvasBox> unread;
    for (const CanvasBox& part : s.parts) {
        for (const CanvasBox& box : canvas_unknown_boxes(canvas, part)) {
            std::uint32_t* at_box = canvas.pixels.data() + static_cast<std::size_t>(box.top) * s.stride + box.left;
            const KeptReadBack* kept = nullptr;
            if (!canvas.lost_track) {
                const KeptPlace seen{box.left, box.top, box.right - box.left, box.bottom - box.top,
                                     canvas_signature(canvas, box)};
                kept = find_kept_read_back(s.store, seen, s.drawable);
                if (kept == nullptr && canvas.partial) {
                    kept = find_kept_read_back_over(s.store, box, s.drawable,
                                                    [&canvas](const CanvasBox& b) { return canvas_signature(canvas, b); });
                }
            }
            if (kept == nullptr) {
                unread.push_back(box);
                continue;
            }
            // The box, or the part of a larger read-back that takes it in.
            const KeptPlace& p = kept->place;
            decode_pixels_part(kept->pixels, box.left - p.left, box.top - p.top, box.right - p.left,
                               box.bottom - p.top, at_box, s.stride);
            canvas_mark_known(canvas, box);
            ++stats.kept_read_backs;
            canvas.read_back = true;
        }
    }
    if (unread.empty()) return true;
    // Drawn in part, a surface's unknown places may lie in several parts of the damage: read
    // back as the one box around them, one wait instead of several. The back buffer holds this
    // frame inside the damage, so what the read brings there is what the record holds; what it
    // brings from outside is never used.
    std::vector<CanvasBox> reads = unread;
    if (canvas.partial && reads.size() > 1) {
        CanvasBox all = reads.front();
        for (const CanvasBox& box : reads) all = around(all, box);
        reads.assign(1, all);
    }
    for (const CanvasBox& box : reads) {
        std::uint32_t* at_box = canvas.pixels.data() + static_cast<std::size_t>(box.top) * s.stride + box.left;
        if (!read_pixels(s.display, s.drawable, box.left, box.top, box.right - box.left, box.bottom - box.top, at_box,
                         s.stride)) {
            return false;
        }
        ++stats.read_backs;
    }
    // Everything blended from here on may rest on these pixels.
    canvas.read_back = true;
    for (const CanvasBox& box : unread) {
        canvas_mark_known(canvas, box);
        if (canvas.lost_track) continue;
        const KeptPlace seen{box.left, box.top, box.right - box.left, box.bottom - box.top, canvas_signature(canvas, box)};
        keep_read_back(s.store, seen, canvas.pixels.data() + static_cast<std::size_t>(box.top) * s.stride + box.left,
                       s.stride, s.drawable);
    }
    return true;
}

// Step 3: the sprite blended over the backdrop, in the record itself.
void blend_into_record(OverRecord& s, const PixelFormat& format, const SurfaceSprite& sprite) {
    for (const CanvasBox& part : s.parts) {
        const Placement at{part.left,
                           part.top,
                           part.right - part.left,
                           part.bottom - part.top,
                           s.at.sprite_x + (part.left - s.at.left),
                           s.at.sprite_y + (part.top - s.at.top)};
        std::uint32_t* start = s.canvas.pixels.data() + static_cast<std::size_t>(part.top) * s.stride + part.left;
        blend_rows(format, sprite, at, reinterpret_cast<const char*>(start), s.stride * 4, start, s.stride);
    }
    note_result(s);
    ++surface_transport().stats.from_record;
}

// Step 4: the result to the drawable: kept on the server and copied into place when the record is
// trusted, else put from the record (only the area travels).
// Drawn in part, only the parts inside the damage go, and only a result wholly inside it (the
// only place the record keeps) is kept.
bool show_result(OverRecord& s) {
    const bool whole_result = s.parts.size() == 1 && s.parts.front() == s.area;
    if (!s.canvas.lost_track && whole_result) {
        const Drawable read_from = s.canvas.read_back ? s.drawable : 0;
        if (const KeptSurface* kept = keep_surface(s.store, s.drawable, s.key, s.place, s.start, s.stride, read_from)) {
            copy_kept_surface(s.store, *kept, s.drawable);
            return true;
        }
    }
    for (const CanvasBox& part : s.parts) {
        const std::uint32_t* from = s.start + static_cast<std::ptrdiff_t>(part.top - s.at.top) * s.stride +
                                    (part.left - s.at.left);
        // Through the store's own GC: the frame's keeps the state the frame's record follows.
        if (!send_pixel_block(s.display, s.drawable, kept_surfaces_gc(s.store), from, s.stride, part.right - part.left,
                              part.bottom - part.top, part.left, part.top)) {
            return false;
        }
    }
    return true;
}

OverRecordResult composite_over_record(Display* display, Drawable drawable, FrameCanvas& canvas,
                                       const PixelFormat& format, const SurfaceKey& key, const SurfaceSprite& sprite,
                                       const Placement& at) {
    OverRecord s = over_record(display, drawable, canvas, key, at);
    if (copy_kept_result(s)) return OverRecordResult::Drawn;
    if (!take_backdrop(s)) return OverRecordResult::NotReadable;
    blend_into_record(s, format, sprite);
    return show_result(s) ? OverRecordResult::Drawn : OverRecordResult::PutBackFailed;
}

}  // namespace

namespace {

// The pixels the sprite's surface may change, its shadow's included.
CanvasBox sprite_box(const SurfaceSprite& sprite, int x1, int y1) {
    // What it may change: its reach.
    const int left = x1 - sprite.margin;
    const int top = y1 - sprite.margin;
    return {left + sprite.reach.left, top + sprite.reach.top, left + sprite.reach.right, top + sprite.reach.bottom};
}

// Draws the surface now; within a frame drawn in part the record keeps pixels from here on only under
// the surfaces still to come.
bool composite_listed(Display* display, Drawable drawable, GC gc, const PixelFormat& format, const SurfaceKey& key,
                      const SurfaceSprite& sprite, int x1, int y1) {
    const CanvasBox box = sprite_box(sprite, x1, y1);
    canvas_surface_begins(display, box);
    const bool drawn = composite_surface_now(display, drawable, gc, format, key, sprite, x1, y1);
    canvas_surface_ends(display);
    return drawn;
}

}  // namespace

std::uint32_t record_rounded_surface(Frame& frame, GC gc, const PixelFormat& format, const SurfaceKey& key,
                                     const SurfaceSprite& sprite, int x1, int y1) {
    // Listed by its key and place: what lies under it is told by the entries before.
    const std::uint64_t hash = mix_hash(mix_hash(0x5eed, SurfaceKeyHash{}(key)),
                                        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x1)) << 32) |
                                            static_cast<std::uint32_t>(y1));
    XGCValues state{};
    if (gc != nullptr) XGetGCValues(frame.display, gc, kEntryGcValues, &state);
    record_surface(*frame.recording, frame.drawable, gc, state, key, format, x1, y1, sprite_box(sprite, x1, y1),
                   hash);
    frame.recording->entries.back().fallback_of = frame.fallback_of;
    return static_cast<std::uint32_t>(frame.recording->entries.size() - 1);
}

bool composite_recorded_surface(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                                const SurfaceKey& key, int x1, int y1) {
    return composite_listed(display, drawable, gc, format, key, cached_sprite(key), x1, y1);
}

namespace {

bool composite_surface_now(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                           const SurfaceKey& key, const SurfaceSprite& sprite, int x1, int y1) {
    FrameCanvas* canvas = canvas_before_request(display);
    if (canvas != nullptr && canvas->frame->drawable == drawable) {
        Placement at;
        const int origin_x = x1 - sprite.margin;
        const int origin_y = y1 - sprite.margin;
        if (!place(sprite, origin_x, origin_y,
                   within_reach(sprite, origin_x, origin_y, Bounds{0, 0, canvas->frame->width, canvas->frame->height}),
                   at)) {
            canvas_told(canvas);
            return true;
        }
        const OverRecordResult result = composite_over_record(display, drawable, *canvas, format, key, sprite, at);
        if (result != OverRecordResult::NotReadable) {
            canvas_told(canvas);
            return result == OverRecordResult::Drawn;
        }
        // Part of it cannot be read (a window partly off the screen): the plain way draws what is
        // on the screen, and the record no longer knows the area. What this frame draws from here
        // on rests on pixels nobody can read, so none of it is kept for later frames.
        const bool drawn = composite_read_back(display, drawable, gc, format, key, sprite, x1, y1);
        canvas_forget_pixels(*canvas, CanvasBox{at.left, at.top, at.left + at.width, at.top + at.height});
        canvas->lost_track = true;
        canvas_told(canvas);
        return drawn;
    }
    const bool drawn = composite_read_back(display, drawable, gc, format, key, sprite, x1, y1);
    canvas_told(canvas);
    return drawn;
}

}  // namespace

}  // namespace calorix
