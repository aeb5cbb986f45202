// The surfaces kept on the server: bounded in bytes with the least recently used going first,
// freed after frames unused, forgotten with their connection; each entry's pixmap holds its pixels.
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/kept_surfaces.h"
#include "toolkit/toolkit_state.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace calorix {

namespace {

// 1024 x 1024 words: 4 MiB, so eight fill the bound exactly.
constexpr int kSide = 1024;

SurfaceKey key_of(int n) {
    SurfaceKey key;
    key.width = 100 + n;
    key.height = 50;
    return key;
}

KeptPlace place_of(int n) { return KeptPlace{n, 0, kSide, kSide, 0xABCDu + static_cast<std::uint64_t>(n)}; }

std::vector<std::uint32_t> pixels_of(int n) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>((i * 31 + n * 7) & 0xFFFFFF);
    return pixels;
}

std::size_t entries_of(Display* display) {
    for (const ConnectionRecord& record : toolkit_state().connections)
        if (record.display == display) return record.kept_surfaces.entries.size();
    return 0;
}

TEST(KeptSurfaces, BeyondTheBoundTheLeastRecentlyUsedGoFirst) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    KeptSurfaces& store = kept_surfaces_for(display);
    const Window root = DefaultRootWindow(display);
    for (int n = 0; n < 8; ++n) {
        const std::vector<std::uint32_t> pixels = pixels_of(n);
        ASSERT_NE(keep_surface(store, root, key_of(n), place_of(n), pixels.data(), kSide), nullptr) << n;
    }
    EXPECT_EQ(store.bytes, kKeptSurfaceBytes);
    // Entry 0 used again: entry 1 is now the least recently used, and goes for the ninth.
    ASSERT_NE(find_kept_surface(store, key_of(0), place_of(0)), nullptr);
    const std::vector<std::uint32_t> ninth = pixels_of(8);
    const KeptSurface* kept = keep_surface(store, root, key_of(8), place_of(8), ninth.data(), kSide);
    ASSERT_NE(kept, nullptr);
    EXPECT_LE(store.bytes, kKeptSurfaceBytes);
    EXPECT_EQ(store.entries.size(), 8u);
    EXPECT_EQ(find_kept_surface(store, key_of(1), place_of(1)), nullptr);
    EXPECT_NE(find_kept_surface(store, key_of(0), place_of(0)), nullptr);
    EXPECT_NE(find_kept_surface(store, key_of(2), place_of(2)), nullptr);
    // Another backdrop at the same place is not the kept one.
    KeptPlace other = place_of(2);
    other.signature ^= 1;
    EXPECT_EQ(find_kept_surface(store, key_of(2), other), nullptr);

    // The server's copy holds the pixels, and so does the client's.
    XSync(display, False);
    XImage* image = XGetImage(display, kept->pixmap, 0, 0, kSide, kSide, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < kSide; y += 97)
        for (int x = 0; x < kSide; x += 13)
            wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != ninth[static_cast<std::size_t>(y) * kSide + x];
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(kept->pixels, ninth);
    // One result larger than the whole bound is not kept.
    std::vector<std::uint32_t> huge(static_cast<std::size_t>(kSide) * kSide * 9);
    EXPECT_EQ(keep_surface(store, root, key_of(9), KeptPlace{0, 0, kSide, kSide * 9, 1}, huge.data(), kSide), nullptr);
}

TEST(KeptSurfaces, AnEntryUnusedForItsIdleFramesIsFreedAndAUsedOneStays) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    KeptSurfaces& store = kept_surfaces_for(display);
    std::vector<std::uint32_t> pixels(64 * 64, 0x123456);
    const KeptPlace small_a{0, 0, 64, 64, 1};
    const KeptPlace small_b{64, 0, 64, 64, 2};
    ASSERT_NE(keep_surface(store, DefaultRootWindow(display), key_of(0), small_a, pixels.data(), 64), nullptr);
    ASSERT_NE(keep_surface(store, DefaultRootWindow(display), key_of(0), small_b, pixels.data(), 64), nullptr);
    for (std::uint64_t frame = 0; frame < kKeptSurfaceIdleFrames; ++frame) {
        age_kept_surfaces(display);
        ASSERT_NE(find_kept_surface(store, key_of(0), small_b), nullptr) << "used every frame";
    }
    EXPECT_NE(find_kept_surface(store, key_of(0), small_a), nullptr) << "unused for exactly the idle frames";
    for (std::uint64_t frame = 0; frame <= kKeptSurfaceIdleFrames; ++frame) {
        age_kept_surfaces(display);
        ASSERT_NE(find_kept_surface(store, key_of(0), small_b), nullptr);
    }
    EXPECT_EQ(find_kept_surface(store, key_of(0), small_a), nullptr) << "unused one frame longer";
    EXPECT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(store.bytes, 64u * 64 * 4);
}

// A connection's kept surfaces go when it closes; a later connection, at whatever address, starts
// with none.
TEST(KeptSurfaces, ClosingTheConnectionForgetsThem) {
    for (int round = 0; round < 3; ++round) {
        Display* display = XOpenDisplay(test_xvfb().display_name.c_str());
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(entries_of(display), 0u) << "round " << round;
        KeptSurfaces& store = kept_surfaces_for(display);
        std::vector<std::uint32_t> pixels(32 * 32, 0xFF00FF);
        ASSERT_NE(keep_surface(store, DefaultRootWindow(display), key_of(round), KeptPlace{0, 0, 32, 32, 7},
                               pixels.data(), 32),
                  nullptr);
        EXPECT_EQ(entries_of(display), 1u);
        const std::size_t records = toolkit_state().connections.size();
        XCloseDisplay(display);
        EXPECT_EQ(toolkit_state().connections.size(), records - 1);
        EXPECT_EQ(entries_of(display), 0u) << "the closed connection's record still holds its surfaces";
    }
}

}  // namespace

}  // namespace calorix
