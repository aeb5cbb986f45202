// Map, top to bottom: the error trap and image holders, images over our own buffers, MIT-SHM
// (one attached segment per connection, grown on demand, dropped at XCloseDisplay), plain
// read-backs, and the two ways a caller moves an area: read_pixels and put_pixels.
#include "toolkit/frame/pixel_transfer.h"

#include "toolkit/frame/frame_connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <bit>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace calorix {

namespace {

// Our buffers hold one pixel per 32-bit word in the machine's byte order.
constexpr int kNativeImageByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
// Shared segments grow in steps of this many bytes, so nearby sizes reuse one segment.
constexpr std::size_t kSegmentGranule = 256 * 1024;

// The live trap, while one of the rasteriser's requests is out.
ErrorTrap* live_trap = nullptr;

int trap_error(Display* d, XErrorEvent* error) {
    ErrorTrap* trap = live_trap;
    if (trap != nullptr && d == trap->display && error->serial >= trap->first_serial) {
        trap->failed = true;
        return 0;
    }
    return trap != nullptr && trap->previous != nullptr ? trap->previous(d, error) : 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* d) : display(d), first_serial(NextRequest(d)), previous(XSetErrorHandler(trap_error)) {
    live_trap = this;
}

ErrorTrap::~ErrorTrap() {
    XSetErrorHandler(previous);
    live_trap = nullptr;
}

ImageHolder::~ImageHolder() {
    if (image == nullptr) return;
    if (!owns_data) image->data = nullptr;
    XDestroyImage(image);
}

XImage* image_over(Display* display, std::uint32_t* pixels, int width, int height, int stride) {
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, stride * 4);
    if (image == nullptr) return nullptr;
    image->byte_order = kNativeImageByteOrder;
    if (image->bits_per_pixel != 32) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

bool one_word_per_pixel(const XImage* image) {
    return image->bits_per_pixel == 32 && image->byte_order == kNativeImageByteOrder;
}

void copy_rows(std::uint32_t* to, int to_stride, const void* from, int from_stride, int width, int height) {
    const auto* source = static_cast<const char*>(from);
    for (int y = 0; y < height; ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * to_stride, source + static_cast<std::ptrdiff_t>(y) * from_stride,
                    static_cast<std::size_t>(width) * 4);
    }
}

// ---------------------------------------------------------------------------------------------
// MIT-SHM. The read-back lands in a segment the server writes into, the blend runs in place and
// the put-back reads from the same segment, so no pixels travel through the socket.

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
    SharedMemory& entry = frame_connection(display).shared_memory;
    if (!entry.probed) {
        entry.probed = true;
        entry.usable = client_is_local(display) && XShmQueryExtension(display) == True;
    }
    return entry;
}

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

SurfaceTransport& surface_transport() {
    static auto* transport = new SurfaceTransport;
    return *transport;
}

SharedMemory* shared_memory_for(Display* display, std::size_t bytes) {
    if (!surface_transport().shared_memory_enabled) return nullptr;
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

void give_up_shared_memory(Display* display) { shared_memory_entry(display).usable = false; }

XImage* shared_image(Display* display, SharedMemory& shm, int width, int height) {
    const int screen = DefaultScreen(display);
    return XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                           shm.segment.shmaddr, &shm.segment, static_cast<unsigned>(width),
                           static_cast<unsigned>(height));
}

bool read_back_shared(Display* display, Drawable drawable, XImage* image, int x, int y) {
    ErrorTrap trap(display);
    return XShmGetImage(display, drawable, image, x, y, AllPlanes) == True && !trap.failed;
}

void put_shared(Display* display, Drawable drawable, GC gc, XImage* image, int x, int y) {
    XShmPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(image->width),
                 static_cast<unsigned>(image->height), False);
}

// ---------------------------------------------------------------------------------------------
// Plain requests, and an area moved either way.

XImage* read_back_plain(Display* display, Drawable drawable, int x, int y, int width, int height) {
    ErrorTrap trap(display);
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (trap.failed && image != nullptr) {
        XDestroyImage(image);
        image = nullptr;
    }
    return image;
}

bool read_pixels(Display* display, Drawable drawable, int x, int y, int width, int height, std::uint32_t* out,
                 int stride) {
    if (SharedMemory* shm = shared_memory_for(display, static_cast<std::size_t>(width) * height * 4)) {
        ImageHolder image(shared_image(display, *shm, width, height), false);
        if (image.image != nullptr && one_word_per_pixel(image.image) &&
            read_back_shared(display, drawable, image.image, x, y)) {
            copy_rows(out, stride, image.image->data, image.image->bytes_per_line, width, height);
            return true;
        }
    }
    XImage* raw = read_back_plain(display, drawable, x, y, width, height);
    if (raw == nullptr) return false;
    ImageHolder read_back(raw, true);
    if (one_word_per_pixel(raw)) {
        copy_rows(out, stride, raw->data, raw->bytes_per_line, width, height);
        return true;
    }
    for (int row = 0; row < height; ++row) {
        std::uint32_t* to = out + static_cast<std::ptrdiff_t>(row) * stride;
        for (int column = 0; column < width; ++column) {
            to[column] = static_cast<std::uint32_t>(XGetPixel(raw, column, row));
        }
    }
    return true;
}

bool put_pixels(Display* display, Drawable drawable, GC gc, const std::uint32_t* pixels, int stride, int width,
                int height, int x, int y) {
    ImageHolder out(image_over(display, const_cast<std::uint32_t*>(pixels), width, height, stride), false);
    if (out.image == nullptr) return false;
    // Xlib copies the pixels into its request buffer here, so the caller's buffer is free after.
    XPutImage(display, drawable, gc, out.image, 0, 0, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    return true;
}

}  // namespace calorix
