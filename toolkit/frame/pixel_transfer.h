// Moving pixels between the program's own buffers (one 32-bit pixel value a word, in the
// machine's byte order) and the server: read back from a drawable and put to it, through one
// MIT-SHM segment per connection where the server can attach it, else with plain requests. X
// errors of these requests never reach the program's error handler.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace calorix {

// While alive, errors of the requests sent on `display` since it was set are recorded in
// `failed`; older errors still reach whatever handler the program installed. A read-back of a
// window that is not viewable (unmapped, or partly off the screen) answers BadMatch, and Xlib's
// default handler would end the program. One trap is live at a time.
struct ErrorTrap {
    Display* display;
    unsigned long first_serial;
    XErrorHandler previous;
    bool failed = false;

    explicit ErrorTrap(Display* d);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
};

// An XImage we destroy; when the pixels belong to someone else (our buffer, a shared segment)
// they are detached first so XDestroyImage does not free them.
struct ImageHolder {
    XImage* image = nullptr;
    bool owns_data = true;

    ImageHolder(XImage* i, bool owns) : image(i), owns_data(owns) {}
    ~ImageHolder();
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
};

// An image header over `pixels` (`width` x `height` of a buffer `stride` words a row) in the root
// visual's format, for XPutImage; null when the server's format for the root depth is not one
// word per pixel. The pixels stay the caller's: detach them (data = nullptr) before destroying it.
XImage* image_over(Display* display, std::uint32_t* pixels, int width, int height, int stride);
// Whether a read-back image holds one pixel value a 32-bit word in the machine's byte order.
bool one_word_per_pixel(const XImage* image);

// Copies `height` rows of `width` words from `from` (`from_stride` bytes apart) to `to`
// (`to_stride` words apart).
void copy_rows(std::uint32_t* to, int to_stride, const void* from, int from_stride, int width, int height);

// One connection's MIT-SHM segment for the rounded surfaces (frame_connection.h holds it).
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

// How the rounded surfaces reach the server, for the whole process: whether shared memory may be
// used, the blend buffer of the read-back without it (kept, so a frame allocates nothing), and
// counts of each way.
struct SurfaceTransport {
    bool shared_memory_enabled = true;
    std::vector<std::uint32_t> blend_buffer;
    SurfaceDrawStats stats;
};
SurfaceTransport& surface_transport();

// The connection's shared memory with at least `bytes` attached, or null when shared memory is
// off, unusable, or fails now (it is then remembered as unusable).
SharedMemory* shared_memory_for(Display* display, std::size_t bytes);
// Plain requests from now on for this connection: its segment's way is broken.
void give_up_shared_memory(Display* display);
// Lets go of the connection's shared segment, if one is attached; `tell_server` detaches it on
// the server too (not needed while the connection closes: the server detaches by itself).
void release_shared_memory(Display* display, SharedMemory& shm, bool tell_server);
// An image of width x height in the root visual's format whose pixels are the segment's.
XImage* shared_image(Display* display, SharedMemory& shm, int width, int height);
// Reads `image`'s size of `drawable` from (x, y) into its segment; false when it cannot be read.
bool read_back_shared(Display* display, Drawable drawable, XImage* image, int x, int y);
// Puts the segment's `image` to (x, y) of `drawable`. The server reads the segment when it handles
// the request; the next surface writes into the segment only after its own read-back has been
// answered, so after this was handled.
void put_shared(Display* display, Drawable drawable, GC gc, XImage* image, int x, int y);

// The area (x, y, width x height) of `drawable` with XGetImage, in whatever format the server
// gives; null when it cannot be read.
XImage* read_back_plain(Display* display, Drawable drawable, int x, int y, int width, int height);

// Reads the area (x, y, width x height) of `drawable` into `out` (`stride` words a row) as the
// drawable's pixel values, through the segment when possible; false when it cannot be read.
bool read_pixels(Display* display, Drawable drawable, int x, int y, int width, int height, std::uint32_t* out,
                 int stride);
// Puts `pixels` (width x height, `stride` words a row) to (x, y) of `drawable`; false when the
// image cannot be made.
bool put_pixels(Display* display, Drawable drawable, GC gc, const std::uint32_t* pixels, int stride, int width,
                int height, int x, int y);

}  // namespace calorix
