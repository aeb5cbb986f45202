// The toolkit's surfaces on the X server: rounded sprites composited over what the drawable
// already shows, and the flat shapes drawn with plain requests when that is not possible.
//
// Map, top to bottom:
//   corner_radius
//   small holders: an error trap scoped to our own requests, XImage owners
//   MIT-SHM: one attached segment per connection, grown on demand, dropped at XCloseDisplay
//   the blend in the 8-8-8 layout and through the visual's channel masks
//   read-back, blend and put-back, clipped to the drawable and to the screen
//   over the frame's record: unknown places read back, results kept on the server and copied
//   draw_rounded_surface: the record's way within a frame, else the read-back way
//   panels and control boxes: draw_panel, draw_control_box, fill_control_box, outline_control_box
#include "toolkit/shapes.h"

#include "toolkit/display_close.h"
#include "toolkit/drawing.h"
#include "toolkit/frame_canvas.h"
#include "toolkit/fonts.h"
#include "toolkit/kept_surfaces.h"
#include "toolkit/mix_hash.h"
#include "toolkit/pixel_format.h"
#include "toolkit/pixel_transfer.h"
#include "toolkit/sprite.h"
#include "toolkit/themes.h"
#include "toolkit/toolkit_state.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace calorix {

namespace {

// A large font does not make corners rounder than this.
constexpr int kMaxRadiusBase = 40;
// The panel border when the style brings no outline colour: the fill darkened by this much.
constexpr double kPanelBorderShade = 0.22;
// Control boxes cast a full shadow when drawn whole, half of one when only filled.
constexpr double kControlBoxStrength = 1.0;
constexpr double kControlFillStrength = 0.5;
// X arc angles are in 1/64 degree; the corners are quarter circles.
constexpr int kQuarterTurn = 90 * 64;
// Shared segments grow in steps of this many bytes, so nearby sizes reuse one segment.
constexpr std::size_t kSegmentGranule = 256 * 1024;

// Our buffers hold one pixel per 32-bit word in the machine's byte order.
constexpr int kNativeImageByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Error trap: a read-back of a window that is not viewable (unmapped, or partly off the screen)
// answers BadMatch, and Xlib's default handler would end the program. While a trap is alive,
// errors of the requests sent since it was set are recorded in it; older errors still reach
// whatever handler the program installed. The live trap is the one in the toolkit's state.

struct ErrorTrap {
    Display* display;
    unsigned long first_serial;
    XErrorHandler previous;
    bool failed = false;

    explicit ErrorTrap(Display* d) : display(d), first_serial(NextRequest(d)), previous(XSetErrorHandler(handle)) {
        toolkit_state().errors.trap = this;
    }
    ~ErrorTrap() {
        XSetErrorHandler(previous);
        toolkit_state().errors.trap = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    static int handle(Display* d, XErrorEvent* error) {
        ErrorTrap* trap = toolkit_state().errors.trap;
        if (trap != nullptr && d == trap->display && error->serial >= trap->first_serial) {
            trap->failed = true;
            return 0;
        }
        return trap != nullptr && trap->previous != nullptr ? trap->previous(d, error) : 0;
    }
};

namespace {

// An XImage we destroy; when the pixels belong to someone else (our buffer, a shared segment)
// they are detached first so XDestroyImage does not free them.
struct ImageHolder {
    XImage* image = nullptr;
    bool owns_data = true;

    ImageHolder(XImage* i, bool owns) : image(i), owns_data(owns) {}
    ~ImageHolder() {
        if (image == nullptr) return;
        if (!owns_data) image->data = nullptr;
        XDestroyImage(image);
    }
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
};

// ---------------------------------------------------------------------------------------------
// MIT-SHM. The read-back lands in a segment the server writes into, the blend runs in place and
// the put-back reads from the same segment, so no pixels travel through the socket.

}  // namespace

void release_shared_memory(Display* display, SharedMemory& shm, bool tell_server) {
    if (shm.segment.shmaddr == nullptr) return;
    // A put-back still queued is processed before the detach; the segment itself was marked
    // for removal at creation and disappears with the server's detach.
    if (tell_server) XShmDetach(display, &shm.segment);
    shmdt(shm.segment.shmaddr);
    shm.segment = XShmSegmentInfo{};
    shm.capacity = 0;
}

namespace {

// Shared memory only works when the server can attach our segment, i.e. it runs on this machine
// and we reach it through its local socket (a forwarded "localhost:10" is not local).
bool client_is_local(Display* display) {
    const char* name = DisplayString(display);
    if (name == nullptr) return false;
    const char* colon = std::strrchr(name, ':');
    if (colon == nullptr) return false;
    const std::size_t host_length = static_cast<std::size_t>(colon - name);
    return host_length == 0 || (host_length == 4 && std::strncmp(name, "unix", 4) == 0) || name[0] == '/';
}

// The connection's segment record, the extension looked at on its first use.
SharedMemory& shared_memory_entry(Display* display) {
    SharedMemory& entry = connection_record(display).shared_memory;
    if (!entry.probed) {
        entry.probed = true;
        entry.usable = client_is_local(display) && XShmQueryExtension(display) == True;
    }
    return entry;
}

// The connection's shared memory with at least `bytes` attached, or null when shared memory is
// off, unusable, or fails now (it is then remembered as unusable).
SharedMemory* shared_memory_for(Display* display, std::size_t bytes) {
    if (!toolkit_state().surfaces.shared_memory_enabled) return nullptr;
    SharedMemory& shm = shared_memory_entry(display);
    if (!shm.usable) return nullptr;
    if (shm.capacity >= bytes) return &shm;

    release_shared_memory(display, shm, true);
    const std::size_t size = (bytes + kSegmentGranule - 1) / kSegmentGranule * kSegmentGranule;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        shm.usable = false;
        return nullptr;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        shm.usable = false;
        return nullptr;
    }
    XShmSegmentInfo segment{};
    segment.shmid = id;
    segment.shmaddr = static_cast<char*>(address);
    segment.readOnly = False;
    bool attached = false;
    {
        ErrorTrap trap(display);
        attached = XShmAttach(display, &segment) == True;
        XSync(display, False);
        attached = attached && !trap.failed;
    }
    // Both sides are attached (or the server refused): the segment goes with the last detach,
    // even if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(address);
        shm.usable = false;
        return nullptr;
    }
    shm.segment = segment;
    shm.capacity = size;
    return &shm;
}

// ---------------------------------------------------------------------------------------------
// Composition.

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
    for (int y = 0; y < at.height; ++y) {
        const int sy = at.sprite_y + y;
        const std::uint32_t* s = sprite.pixels.data() + static_cast<std::size_t>(sy) * sprite.sprite_width + at.sprite_x;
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
    for (int y = 0; y < at.height; ++y) {
        const std::uint32_t* s = sprite.pixels.data() +
                                 static_cast<std::size_t>(at.sprite_y + y) * sprite.sprite_width + at.sprite_x;
        std::uint32_t* o = out + static_cast<std::size_t>(y) * at.width;
        for (int x = 0; x < at.width; ++x) {
            o[x] = blend_in_format(format, s[x], static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        }
    }
}

bool one_word_per_pixel(const XImage* image) {
    return image->bits_per_pixel == 32 && image->byte_order == kNativeImageByteOrder;
}

// The blend buffer of the plain path, kept between calls so a frame allocates nothing.
std::vector<std::uint32_t>& blend_buffer(std::size_t pixels) {
    std::vector<std::uint32_t>& buffer = toolkit_state().surfaces.blend_buffer;
    if (buffer.size() < pixels) buffer.resize(pixels);
    return buffer;
}

enum class Composite { Done, ReadBackFailed, PutBackFailed };

// Read-back, blend in place and put-back through a shared segment. ReadBackFailed also when
// the segment path itself is not possible: the caller then tries the plain requests.
Composite composite_shared(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                           const SurfaceSprite& sprite, const Placement& at, bool& shared_memory_failed) {
    shared_memory_failed = false;
    const std::size_t bytes = static_cast<std::size_t>(at.width) * at.height * 4;
    SharedMemory* shm = shared_memory_for(display, bytes);
    if (shm == nullptr) return Composite::ReadBackFailed;
    const int screen = DefaultScreen(display);
    ImageHolder image(XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                      shm->segment.shmaddr, &shm->segment, static_cast<unsigned>(at.width),
                                      static_cast<unsigned>(at.height)),
                      false);
    if (image.image == nullptr || !one_word_per_pixel(image.image) || image.image->bytes_per_line != at.width * 4) {
        // The server's pixel layout is not the one the blend writes: plain requests from now on.
        shm->usable = false;
        shared_memory_failed = true;
        return Composite::ReadBackFailed;
    }
    bool read = false;
    {
        ErrorTrap trap(display);
        read = XShmGetImage(display, drawable, image.image, at.left, at.top, AllPlanes) == True && !trap.failed;
    }
    if (!read) {
        shared_memory_failed = true;
        return Composite::ReadBackFailed;
    }
    auto* pixels = reinterpret_cast<std::uint32_t*>(image.image->data);
    blend_rows(format, sprite, at, image.image->data, image.image->bytes_per_line, pixels, at.width);
    // The server reads the segment when it handles this request; the next surface writes into
    // the segment only after its own read-back has been answered, so after this was handled.
    XShmPutImage(display, drawable, gc, image.image, 0, 0, at.left, at.top, static_cast<unsigned>(at.width),
                 static_cast<unsigned>(at.height), False);
    ++toolkit_state().surfaces.stats.shared_memory;
    return Composite::Done;
}

Composite composite_plain(Display* display, Drawable drawable, GC gc, const PixelFormat& format,
                          const SurfaceSprite& sprite, const Placement& at) {
    std::vector<std::uint32_t>& buffer = blend_buffer(static_cast<std::size_t>(at.width) * at.height);
    {
        XImage* raw = nullptr;
        {
            ErrorTrap trap(display);
            raw = XGetImage(display, drawable, at.left, at.top, static_cast<unsigned>(at.width),
                            static_cast<unsigned>(at.height), AllPlanes, ZPixmap);
            if (trap.failed && raw != nullptr) {
                XDestroyImage(raw);
                raw = nullptr;
            }
        }
        if (raw == nullptr) return Composite::ReadBackFailed;
        ImageHolder read_back(raw, true);
        if (one_word_per_pixel(raw)) {
            blend_rows(format, sprite, at, raw->data, raw->bytes_per_line, buffer.data(), at.width);
        } else {
            blend_image(format, sprite, at, raw, buffer.data());
        }
    }
    ImageHolder out(image_over(display, buffer.data(), at.width, at.height, at.width), false);
    if (out.image == nullptr) return Composite::PutBackFailed;
    XPutImage(display, drawable, gc, out.image, 0, 0, at.left, at.top, static_cast<unsigned>(at.width),
              static_cast<unsigned>(at.height));
    ++toolkit_state().surfaces.stats.plain;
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
    ImageHolder out(image_over(display, opaque.pixels.data(), opaque.sprite_width, opaque.sprite_height,
                                opaque.sprite_width),
                     false);
    if (out.image == nullptr) return false;
    XPutImage(display, drawable, gc, out.image, 0, 0, x, y, static_cast<unsigned>(opaque.sprite_width),
              static_cast<unsigned>(opaque.sprite_height));
    ++toolkit_state().surfaces.stats.opaque_fallback;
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
        if (result != Composite::ReadBackFailed && shared_memory_failed) shared_memory_entry(display).usable = false;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Over the frame's record: the backdrop comes from what the frame itself drew, only its unknown
// parts are read back, and a result that recurs is copied from the server's copy of it.

// Reads `box` of the drawable into the record's pixels, as the drawable's pixel values; false
// when the drawable cannot be read there.
bool read_into_record(Display* display, Drawable drawable, FrameCanvas& canvas, const CanvasBox& box) {
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    std::uint32_t* at_box = canvas.pixels.data() + static_cast<std::size_t>(box.top) * canvas.frame->width + box.left;
    auto store_rows = [&](const char* data, int stride) {
        copy_rows(at_box, canvas.frame->width, data, stride, width, height);
    };
    if (SharedMemory* shm = shared_memory_for(display, static_cast<std::size_t>(width) * height * 4)) {
        const int screen = DefaultScreen(display);
        ImageHolder image(XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                          ZPixmap, shm->segment.shmaddr, &shm->segment, static_cast<unsigned>(width),
                                          static_cast<unsigned>(height)),
                          false);
        if (image.image != nullptr && one_word_per_pixel(image.image)) {
            bool read = false;
            {
                ErrorTrap trap(display);
                read = XShmGetImage(display, drawable, image.image, box.left, box.top, AllPlanes) == True &&
                       !trap.failed;
            }
            if (read) {
                store_rows(image.image->data, image.image->bytes_per_line);
                canvas_mark_known(canvas, box);
                return true;
            }
        }
    }
    XImage* raw = nullptr;
    {
        ErrorTrap trap(display);
        raw = XGetImage(display, drawable, box.left, box.top, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (trap.failed && raw != nullptr) {
            XDestroyImage(raw);
            raw = nullptr;
        }
    }
    if (raw == nullptr) return false;
    ImageHolder read_back(raw, true);
    if (one_word_per_pixel(raw)) {
        store_rows(raw->data, raw->bytes_per_line);
    } else {
        for (int y = 0; y < height; ++y) {
            std::uint32_t* row = canvas.pixels.data() + static_cast<std::size_t>(box.top + y) * canvas.frame->width + box.left;
            for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(raw, x, y));
        }
    }
    canvas_mark_known(canvas, box);
    return true;
}

// Puts `at` of the record's pixels to the drawable (only that part travels).
bool put_from_record(Display* display, Drawable drawable, GC gc, const FrameCanvas& canvas, const Placement& at) {
    XImage* image = image_over(display, const_cast<std::uint32_t*>(canvas.pixels.data()), canvas.frame->width,
                               canvas.frame->height, canvas.frame->width);
    if (image == nullptr) return false;
    ImageHolder out(image, false);
    XPutImage(display, drawable, gc, image, at.left, at.top, at.left, at.top, static_cast<unsigned>(at.width),
              static_cast<unsigned>(at.height));
    return true;
}

enum class OverRecord { Drawn, NotReadable, PutBackFailed };

OverRecord composite_over_record(Display* display, Drawable drawable, GC gc, FrameCanvas& canvas,
                                 const PixelFormat& format, const SurfaceKey& key, const SurfaceSprite& sprite,
                                 const Placement& at) {
    SurfaceTransport& transport = toolkit_state().surfaces;
    const CanvasBox area{at.left, at.top, at.left + at.width, at.top + at.height};
    const std::uint64_t op = mix_hash(mix_hash(0x5eed, SurfaceKeyHash{}(key)),
                                         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(at.left)) << 32) |
                                             static_cast<std::uint32_t>(at.top));
    std::uint32_t* start = canvas.pixels.data() + static_cast<std::size_t>(at.top) * canvas.frame->width + at.left;
    KeptSurfaces& store = kept_surfaces_for(display);
    KeptPlace place{at.left, at.top, at.width, at.height, 0};
    if (!canvas.lost_track) {
        place.backdrop = canvas_signature(canvas, area);
        if (const KeptSurface* kept = find_kept_surface(store, key, place)) {
            XCopyArea(display, kept->pixmap, drawable, store.gc, 0, 0, static_cast<unsigned>(at.width),
                      static_cast<unsigned>(at.height), at.left, at.top);
            copy_rows(start, canvas.frame->width, kept->pixels.data(), at.width * 4, at.width, at.height);
            canvas_mark_known(canvas, area);
            canvas_add_op(canvas, area, op);
            ++transport.stats.kept_copies;
            return OverRecord::Drawn;
        }
    }
    for (const CanvasBox& box : canvas_unknown_boxes(canvas, area)) {
        // The same requests at the same place in an earlier frame left the same pixels there:
        // what was read back then is what the server holds now.
        const int width = box.right - box.left;
        const int height = box.bottom - box.top;
        std::uint32_t* at_box = canvas.pixels.data() + static_cast<std::size_t>(box.top) * canvas.frame->width + box.left;
        const KeptPlace seen{box.left, box.top, width, height, canvas.lost_track ? 0 : canvas_signature(canvas, box)};
        if (!canvas.lost_track) {
            if (const KeptReadBack* kept = find_kept_read_back(store, seen)) {
                copy_rows(at_box, canvas.frame->width, kept->pixels.data(), width * 4, width, height);
                canvas_mark_known(canvas, box);
                ++transport.stats.kept_read_backs;
                canvas.read_back = true;
                continue;
            }
        }
        if (!read_into_record(display, drawable, canvas, box)) return OverRecord::NotReadable;
        ++transport.stats.read_backs;
        if (!canvas.lost_track) keep_read_back(store, seen, at_box, canvas.frame->width, drawable);
        // Everything blended from here on may rest on these pixels.
        canvas.read_back = true;
    }
    blend_rows(format, sprite, at, reinterpret_cast<const char*>(start), canvas.frame->width * 4, start, canvas.frame->width);
    canvas_mark_known(canvas, area);
    canvas_add_op(canvas, area, op);
    ++transport.stats.from_record;
    if (!canvas.lost_track) {
        const Drawable read_from = canvas.read_back ? drawable : 0;
        if (const KeptSurface* kept = keep_surface(store, drawable, key, place, start, canvas.frame->width, read_from)) {
            XCopyArea(display, kept->pixmap, drawable, store.gc, 0, 0, static_cast<unsigned>(at.width),
                      static_cast<unsigned>(at.height), at.left, at.top);
            return OverRecord::Drawn;
        }
    }
    return put_from_record(display, drawable, gc, canvas, at) ? OverRecord::Drawn : OverRecord::PutBackFailed;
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

// The root visual's pixel layout when it takes sprites: TrueColor, depth 24 or more, and masks
// the blend can split; otherwise not usable and the surfaces draw flat.
PixelFormat screen_pixel_format(Display* display) {
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    if (visual == nullptr || visual->c_class != TrueColor || DefaultDepth(display, screen) < 24) return PixelFormat{};
    return pixel_format_from_masks(visual->red_mask, visual->green_mask, visual->blue_mask);
}

// The gradient and border of a control box in the style's colours.
struct BoxColours {
    Rgb top;
    Rgb bottom;
    Rgb border;
};

BoxColours control_box_colours(const WidgetStyle& style) {
    const RoundedStyle& rs = rounded_style();
    return {mix_colour(style.surface, kWhite, rs.highlight_mix), mix_colour(style.surface, kBlack, rs.shade_mix),
            style.outline};
}

bool draw_rounded_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2, double strength) {
    const BoxColours colours = control_box_colours(style);
    const int radius = corner_radius(x2 - x1, y2 - y1, font_height(style.font));
    return draw_rounded_surface(display, drawable, gc, x1, y1, x2, y2, radius, colours.top, colours.bottom,
                                colours.border, strength);
}

// The four quarter circles of a flat box with corner radius r, as (x, y, start angle).
struct Corner {
    int x;
    int y;
    int angle;
};

std::array<Corner, 4> flat_corners(int x1, int y1, int x2, int y2, int r) {
    return {{{x1, y1, kQuarterTurn},
             {x2 - 2 * r, y1, 0},
             {x2 - 2 * r, y2 - 2 * r, 3 * kQuarterTurn},
             {x1, y2 - 2 * r, 2 * kQuarterTurn}}};
}

}  // namespace

int corner_radius(int width, int height, int font_height) {
    const RoundedStyle& rs = rounded_style();
    const int base = std::min(std::max(font_height, rs.radius_floor), kMaxRadiusBase);
    const double factor = height >= 90 || width >= 300 ? rs.radius_factor_large : rs.radius_factor_small;
    int r = static_cast<int>(std::round(base * factor));
    r = std::min(r, std::min(width, height) / 2);
    return std::max(r, 0);
}

namespace {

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

}  // namespace

bool draw_rounded_surface(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2, int radius,
                          Rgb top, Rgb bottom, Rgb border, double strength) {
    const int width = x2 - x1;
    const int height = y2 - y1;
    if (width <= 2 || height <= 2) return false;
    const PixelFormat format = screen_pixel_format(display);
    if (!format.usable) return false;

    const RoundedStyle& rs = rounded_style();
    SurfaceKey key;
    key.width = width;
    key.height = height;
    key.radius = std::min(radius, std::min(width, height) / 2);
    key.border_width = rs.border_width;
    key.shadow_offset = rs.shadow_offset;
    key.shadow_blur = rs.shadow_blur;
    key.shadow_alpha = strength * rs.shadow_opacity;
    key.top = top;
    key.bottom = bottom;
    key.border = border;
    key.backdrop = rs.backdrop;
    const SurfaceSprite& sprite = cached_sprite(key);

    FrameCanvas* canvas = canvas_before_request(display);
    if (canvas != nullptr && canvas->frame->drawable == drawable) {
        Placement at;
        if (!place(sprite, x1 - sprite.margin, y1 - sprite.margin, Bounds{0, 0, canvas->frame->width, canvas->frame->height}, at)) {
            canvas_told(canvas);
            return true;
        }
        const OverRecord result = composite_over_record(display, drawable, gc, *canvas, format, key, sprite, at);
        if (result != OverRecord::NotReadable) {
            canvas_told(canvas);
            return result == OverRecord::Drawn;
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

void draw_panel(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, Rgb fill, bool rounded,
                double strength, int x1, int y1, int x2, int y2, bool adopt_surface) {
    HandOffs& hand_offs = toolkit_state().hand_offs;
    hand_offs.last_panel_rounded = false;
    const bool active = rounded_style_active();
    if (adopt_surface && rounded && active && style.has_colours && fill == kWhite) fill = style.surface;
    if (active && rounded) {
        const RoundedStyle& rs = rounded_style();
        const Rgb border = style.has_colours ? style.outline : mix_colour(fill, kBlack, kPanelBorderShade);
        const Rgb bottom = mix_colour(fill, kBlack, rs.shade_mix);
        const Rgb top = mix_colour(fill, kWhite, rs.highlight_mix);
        const int radius = corner_radius(x2 - x1, y2 - y1, font_height(style.font));
        if (draw_rounded_surface(display, drawable, gc, x1, y1, x2, y2, radius, top, bottom, border, strength)) {
            hand_offs.last_panel_rounded = true;
            return;
        }
    }
    // Flat: in whatever foreground the caller set, so the panel matches its own outline.
    fill_rectangle(display, drawable, gc, x1, y1, static_cast<unsigned>(x2 - x1), static_cast<unsigned>(y2 - y1));
}

void draw_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2) {
    if (rounded_style_active() && style.has_colours &&
        draw_rounded_box(display, drawable, gc, style, x1, y1, x2, y2, kControlBoxStrength)) {
        return;
    }
    fill_control_box(display, drawable, gc, style, x1, y1, x2, y2);
    outline_control_box(display, drawable, gc, style, x1, y1, x2, y2);
}

void fill_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1, int x2,
                      int y2) {
    if (rounded_style_active() && style.has_colours &&
        draw_rounded_box(display, drawable, gc, style, x1, y1, x2, y2, kControlFillStrength)) {
        toolkit_state().hand_offs.last_box_fill = {true, x1, y1, x2, y2};
        return;
    }
    toolkit_state().hand_offs.last_box_fill = {false, x1, y1, x2, y2};
    const int width = x2 - x1;
    const int height = y2 - y1;
    const int r = style.flat_radius;
    XSetForeground(display, gc, style.surface_pixel);
    if (r > 0 && 2 * r < std::min(width, height)) {
        fill_rectangle(display, drawable, gc, x1 + r, y1, static_cast<unsigned>(width - 2 * r),
                       static_cast<unsigned>(height));
        fill_rectangle(display, drawable, gc, x1, y1 + r, static_cast<unsigned>(width),
                       static_cast<unsigned>(height - 2 * r));
        for (const Corner& c : flat_corners(x1, y1, x2, y2, r)) {
            fill_arc(display, drawable, gc, c.x, c.y, static_cast<unsigned>(2 * r), static_cast<unsigned>(2 * r),
                     c.angle, kQuarterTurn);
        }
        return;
    }
    fill_rectangle(display, drawable, gc, x1, y1, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void outline_control_box(Display* display, Drawable drawable, GC gc, const WidgetStyle& style, int x1, int y1,
                         int x2, int y2) {
    BoxFillRecord& record = toolkit_state().hand_offs.last_box_fill;
    const BoxFillRecord fill = record;
    record.set = false;
    const bool same_box = fill.set && fill.x1 == x1 && fill.y1 == y1 && fill.x2 == x2 && fill.y2 == y2;
    // The rounded fill already carries a one-pixel border; only a wider line is drawn over it.
    if (same_box && style.line_width < 2) return;

    XSetForeground(display, gc, style.outline_pixel);
    XGCValues values{};
    values.line_width = style.line_width;
    XChangeGC(display, gc, GCLineWidth, &values);
    const int r = style.flat_radius;
    if (r <= 0) {
        draw_rectangle(display, drawable, gc, x1, y1, static_cast<unsigned>(x2 - x1), static_cast<unsigned>(y2 - y1));
        return;
    }
    draw_line(display, drawable, gc, x1 + r, y1, x2 - r, y1);
    draw_line(display, drawable, gc, x2, y1 + r, x2, y2 - r);
    draw_line(display, drawable, gc, x1, y1 + r, x1, y2 - r);
    draw_line(display, drawable, gc, x1 + r, y2, x2 - r, y2);
    for (const Corner& c : flat_corners(x1, y1, x2, y2, r)) {
        draw_arc(display, drawable, gc, c.x, c.y, static_cast<unsigned>(2 * r), static_cast<unsigned>(2 * r), c.angle,
                 kQuarterTurn);
    }
}

bool last_panel_rounded() { return toolkit_state().hand_offs.last_panel_rounded; }

const BoxFillRecord& last_box_fill() { return toolkit_state().hand_offs.last_box_fill; }

}  // namespace calorix
