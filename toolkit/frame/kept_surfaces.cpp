/*
 * Runs two least-recently-used caches for a connection: finished surfaces, as server pixmaps with
 * coded client copies, and pixels read back from drawables. A lookup that hits moves its entry to
 * the front and stamps it with the current frame, so eviction takes from the back.
 * age_kept_surfaces moves the frame number on, and idleness is counted in its calls. The byte
 * totals must change with every insert and erase, as the bounds are checked against them alone.
 */
#include "toolkit/frame/kept_surfaces.h"

#include "toolkit/frame/pixel_block.h"
#include "toolkit/frame/pixel_transfer.h"
#include "toolkit/frame/frame_connection.h"

#include <X11/Xutil.h>

#include <algorithm>

namespace calorix {

namespace {

// Four bytes a pixel: 200 x 100 counts as 80,000. The cast comes first so that the product is
// worked out in size_t, not int.
std::size_t entry_bytes(const KeptPlace& place) { return static_cast<std::size_t>(place.width) * place.height * 4; }

// Erasing comes last, as the sizes to subtract are read from the entry; `it` is invalid
// afterwards. Copies already queued from the pixmap still work, because the server handles a
// connection's requests in order.
void free_entry(KeptSurfaces& store, std::list<KeptSurface>::iterator it) {
    XFreePixmap(store.display, it->pixmap);
    store.bytes -= entry_bytes(it->place);
    store.client_bytes -= it->pixels.bytes();
    store.entries.erase(it);
}

void drop_read_back(KeptSurfaces& store, std::list<KeptReadBack>::iterator it) {
    store.read_back_bytes -= it->pixels.bytes();
    store.read_backs.erase(it);
}

}  // namespace

// Made on first use. keep_surface calls this before it adds an entry, so the copy functions, which
// are given a kept entry, use store.gc directly.
GC kept_surfaces_gc(KeptSurfaces& store) {
    if (store.gc == nullptr) {
        XGCValues values{};
        values.graphics_exposures = False;
        store.gc = XCreateGC(store.display, RootWindow(store.display, DefaultScreen(store.display)),
                             GCGraphicsExposures, &values);
    }
    return store.gc;
}

KeptSurfaces& kept_surfaces_for(Display* display) {
    // The connection's frame state owns the store; its close forgets it with everything else.
    KeptSurfaces& store = frame_connection(display).kept_surfaces;
    store.display = display;
    return store;
}

void age_kept_surfaces(Display* display) {
    KeptSurfaces& store = kept_surfaces_for(display);
    ++store.frame;
    for (auto it = store.entries.begin(); it != store.entries.end();) {
        auto next = std::next(it);
        // With 64 idle frames allowed, an entry last used in frame 100 survives frame 164 and goes
        // in 165. `next` is taken beforehand because the erase invalidates `it`.
        if (store.frame - it->last_used > kKeptSurfaceIdleFrames) free_entry(store, it);
        it = next;
    }
    for (auto it = store.read_backs.begin(); it != store.read_backs.end();) {
        auto next = std::next(it);
        if (store.frame - it->last_used > kKeptSurfaceIdleFrames) drop_read_back(store, it);
        it = next;
    }
}

const KeptReadBack* find_kept_read_back(KeptSurfaces& store, const KeptPlace& place, Drawable drawable) {
    for (auto it = store.read_backs.begin(); it != store.read_backs.end(); ++it) {
        if (it->place == place && it->read_from == drawable) {
            it->last_used = store.frame;
            // splice relinks the node without copying it, so pointers to entries stay valid until
            // the entry itself is evicted, aged out or forgotten.
            store.read_backs.splice(store.read_backs.begin(), store.read_backs, it);
            return &store.read_backs.front();
        }
    }
    return nullptr;
}

const KeptReadBack* find_kept_read_back_over(KeptSurfaces& store, const CanvasBox& box, Drawable drawable,
                                             const std::function<std::uint64_t(const CanvasBox&)>& signature_of) {
    // Read-backs of earlier frames at one place share the frame's signature there: asked once.
    std::vector<std::pair<CanvasBox, std::uint64_t>> asked;
    for (auto it = store.read_backs.begin(); it != store.read_backs.end(); ++it) {
        const KeptPlace& p = it->place;
        // The kept place has to contain the whole box: a place from 0 to 100 takes in a box from
        // 20 to 60, but not one from 90 to 110.
        if (it->read_from != drawable || p.left > box.left || p.top > box.top || p.left + p.width < box.right ||
            p.top + p.height < box.bottom) {
            continue;
        }
        const CanvasBox place{p.left, p.top, p.left + p.width, p.top + p.height};
        auto seen = std::find_if(asked.begin(), asked.end(), [&place](const auto& a) { return a.first == place; });
        // The signature is asked for the kept place, not for the smaller box, because p.signature
        // belongs to that whole area.
        if (seen == asked.end()) seen = asked.insert(asked.end(), {place, signature_of(place)});
        if (seen->second != p.signature) continue;
        it->last_used = store.frame;
        store.read_backs.splice(store.read_backs.begin(), store.read_backs, it);
        return &store.read_backs.front();
    }
    return nullptr;
}

void keep_read_back(KeptSurfaces& store, const KeptPlace& place, const std::uint32_t* pixels, int stride,
                    Drawable read_from) {
    if (entry_bytes(place) == 0) return;
    KeptReadBack entry{place, code_pixels(pixels, stride, place.width, place.height), store.frame, read_from};
    const std::size_t bytes = entry.pixels.bytes();
    // A read-back too big for the bound is turned away before the loop, so it evicts nothing, and
    // the loop is sure to make room, at the latest when the list is empty.
    if (bytes > kKeptReadBackBytes) return;
    while (!store.read_backs.empty() && store.read_back_bytes + bytes > kKeptReadBackBytes) {
        drop_read_back(store, std::prev(store.read_backs.end()));
    }
    store.read_back_bytes += bytes;
    store.read_backs.push_front(std::move(entry));
}

KeptSurface* find_kept_surface(KeptSurfaces& store, const SurfaceKey& key, const KeptPlace& place, Drawable drawable) {
    for (auto it = store.entries.begin(); it != store.entries.end(); ++it) {
        // A result with read_from 0 may go into any drawable; one with a source matches only that
        // drawable. Comparing places compares their signatures too.
        if (it->place == place && it->key == key && (it->read_from == 0 || it->read_from == drawable)) {
            it->last_used = store.frame;
            store.entries.splice(store.entries.begin(), store.entries, it);
            return &store.entries.front();
        }
    }
    return nullptr;
}

namespace {

// A kept result of the same surface and size as a new one (`pixels`) that shares most of its
// pixels, with `same` set where they are equal; null if none shares at least half. A drop-down laid
// out anew over other rows of its panel's gradient keeps every pixel over its own box's fill and
// differs only where its edges and shadow fall on rows of another colour.
const KeptSurface* near_twin(const KeptSurfaces& store, const SurfaceKey& key, const KeptPlace& place,
                             const std::uint32_t* pixels, int stride, std::vector<std::uint8_t>& same) {
    const std::size_t count = static_cast<std::size_t>(place.width) * static_cast<std::size_t>(place.height);
    std::vector<std::uint32_t> kept(count);
    std::vector<std::uint8_t> alike(count);
    const KeptSurface* best = nullptr;
    // This count must be beaten, not met: of 100 pixels, 50 equal ones are rejected and 51
    // accepted. After that a candidate has to beat the best so far.
    std::size_t best_equal = count / 2;
    for (const KeptSurface& other : store.entries) {
        if (!(other.key == key) || other.place.width != place.width || other.place.height != place.height) continue;
        decode_pixels(other.pixels, kept.data(), place.width);
        std::size_t equal = 0;
        for (int y = 0; y < place.height; ++y) {
            const std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(place.width);
            // The assignment yields 1 or 0, so one pass both fills the mask and counts it.
            for (int x = 0; x < place.width; ++x) equal += alike[at + x] = row[x] == kept[at + x];
        }
        if (equal <= best_equal) continue;
        best = &other;
        best_equal = equal;
        // Swapping hands the winning mask over without a copy. alike gets the old buffer, empty
        // the first time, hence the resize; its stale values do not matter, as the next candidate
        // overwrites them all.
        same.swap(alike);
        alike.resize(count);
    }
    return best;
}

}  // namespace

// Eviction comes before the search for twins, so that neither twin nor near can point at an entry
// about to be freed. The totals and the list take in the new result only once its pixmap has been
// filled.
KeptSurface* keep_surface(KeptSurfaces& store, Drawable drawable, const SurfaceKey& key, const KeptPlace& place,
                          const std::uint32_t* pixels, int stride, Drawable read_from) {
    const std::size_t bytes = entry_bytes(place);
    // An empty place is refused as well, since X allows no pixmap of zero width or height.
    if (bytes == 0 || bytes > kKeptSurfaceBytes) return nullptr;
    CodedPixels coded = code_pixels(pixels, stride, place.width, place.height);
    const std::size_t client_bytes = coded.bytes();
    if (client_bytes > kKeptSurfaceClientBytes) return nullptr;
    // Either bound alone can force evictions: with 31 MiB of pixmaps held, a 2 MiB result evicts
    // from the back until at most 30 MiB are left, however small the client copies are.
    while (!store.entries.empty() &&
           (store.bytes + bytes > kKeptSurfaceBytes || store.client_bytes + client_bytes > kKeptSurfaceClientBytes)) {
        free_entry(store, std::prev(store.entries.end()));
    }
    Display* display = store.display;
    const int screen = DefaultScreen(display);
    GC gc = kept_surfaces_gc(store);
    // The same surface with the same pixels kept for another place (the four cards, the grid's
    // drop-downs over the same backdrop): its pixmap is copied on the server instead.
    const KeptSurface* twin = nullptr;
    for (const KeptSurface& other : store.entries) {
        if (other.key == key && other.place.width == place.width && other.place.height == place.height &&
            other.pixels.words == coded.words) {
            twin = &other;
            break;
        }
    }
    KeptSurface entry;
    entry.key = key;
    entry.place = place;
    entry.last_used = store.frame;
    entry.read_from = read_from;
    entry.pixmap = XCreatePixmap(display, drawable, static_cast<unsigned>(place.width),
                                 static_cast<unsigned>(place.height),
                                 static_cast<unsigned>(DefaultDepth(display, screen)));
    std::vector<std::uint8_t> same;
    // near_twin decodes each candidate of this key and size, so it is tried only when there is no
    // exact twin.
    const KeptSurface* near = twin == nullptr ? near_twin(store, key, place, pixels, stride, same) : nullptr;
    if (twin != nullptr) {
        XCopyArea(display, twin->pixmap, entry.pixmap, gc, 0, 0, static_cast<unsigned>(place.width),
                  static_cast<unsigned>(place.height), 0, 0);
        ++surface_transport().stats.twin_copies;
    } else if (near != nullptr) {
        // The near twin copied, then only the pixels where the two differ made over it.
        XCopyArea(display, near->pixmap, entry.pixmap, gc, 0, 0, static_cast<unsigned>(place.width),
                  static_cast<unsigned>(place.height), 0, 0);
        ++surface_transport().stats.twin_patches;
    }
    // A new pixmap's contents are undefined, so without a near twin no mask is passed and the
    // whole block has to be sent. An exact twin has already filled it.
    if (twin == nullptr && !send_pixel_block(display, entry.pixmap, gc, pixels, stride, place.width, place.height, 0, 0,
                                             near != nullptr ? same.data() : nullptr)) {
        // The pixmap belongs to no entry yet, so free_entry cannot release it. Entries evicted
        // above stay gone.
        XFreePixmap(display, entry.pixmap);
        return nullptr;
    }
    entry.pixels = std::move(coded);
    store.bytes += bytes;
    store.client_bytes += client_bytes;
    store.entries.push_front(std::move(entry));
    return &store.entries.front();
}

void copy_kept_surface(const KeptSurfaces& store, const KeptSurface& kept, Drawable drawable) {
    XCopyArea(store.display, kept.pixmap, drawable, store.gc, 0, 0, static_cast<unsigned>(kept.place.width),
              static_cast<unsigned>(kept.place.height), kept.place.left, kept.place.top);
}

// Source coordinates count from the kept place's corner: for a place at 100,50 and a part from
// 120,60 to 150,80, a block of 30 x 20 is copied from 20,10 to 120,60.
void copy_kept_surface_part(const KeptSurfaces& store, const KeptSurface& kept, Drawable drawable, CanvasBox part) {
    if (part.empty()) return;
    XCopyArea(store.display, kept.pixmap, drawable, store.gc, part.left - kept.place.left, part.top - kept.place.top,
              static_cast<unsigned>(part.right - part.left), static_cast<unsigned>(part.bottom - part.top), part.left,
              part.top);
}

// A display with no connection record has nothing to drop. Results made with read_from 0 stay, as
// they were made over no read-back of a window.
void forget_kept_surfaces_read_from(Display* display, Window window) {
    FrameConnection* connection = find_frame_connection(display);
    if (connection == nullptr) return;
    KeptSurfaces& store = connection->kept_surfaces;
    for (auto it = store.entries.begin(); it != store.entries.end();) {
        auto next = std::next(it);
        if (it->read_from == window) free_entry(store, it);
        it = next;
    }
    for (auto it = store.read_backs.begin(); it != store.read_backs.end();) {
        auto next = std::next(it);
        if (it->read_from == window) drop_read_back(store, it);
        it = next;
    }
}

}  // namespace calorix
