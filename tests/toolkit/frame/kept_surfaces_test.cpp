// The surfaces kept on the server: bounded in bytes with the least recently used going first,
// freed after frames unused, forgotten with their connection; each entry's pixmap holds its pixels.
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/frame/kept_surfaces.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <X11/Xutil.h>

#include <algorithm>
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

// One colour a row, as a surface's rows mostly are, with one pixel of another on the diagonal.
std::vector<std::uint32_t> pixels_of(int n) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const auto row = static_cast<std::uint32_t>((y * 31 + n * 7) & 0xFFFFFF);
            pixels[static_cast<std::size_t>(y) * kSide + x] = x == y ? row ^ 0x808080u : row;
        }
    }
    return pixels;
}

std::vector<std::uint32_t> decoded(const CodedPixels& coded) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(coded.width) * coded.height);
    decode_pixels(coded, pixels.data(), coded.width);
    return pixels;
}

std::size_t entries_of(Display* display) {
    const FrameConnection* connection = find_frame_connection(display);
    return connection != nullptr ? connection->kept_surfaces.entries.size() : 0;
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
    ASSERT_NE(find_kept_surface(store, key_of(0), place_of(0), root), nullptr);
    const std::vector<std::uint32_t> ninth = pixels_of(8);
    const KeptSurface* kept = keep_surface(store, root, key_of(8), place_of(8), ninth.data(), kSide);
    ASSERT_NE(kept, nullptr);
    EXPECT_LE(store.bytes, kKeptSurfaceBytes);
    EXPECT_EQ(store.entries.size(), 8u);
    EXPECT_EQ(find_kept_surface(store, key_of(1), place_of(1), root), nullptr);
    EXPECT_NE(find_kept_surface(store, key_of(0), place_of(0), root), nullptr);
    EXPECT_NE(find_kept_surface(store, key_of(2), place_of(2), root), nullptr);
    // Another backdrop at the same place is not the kept one.
    KeptPlace other = place_of(2);
    other.signature ^= 1;
    EXPECT_EQ(find_kept_surface(store, key_of(2), other, root), nullptr);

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
    EXPECT_EQ(decoded(kept->pixels), ninth);
    // One result larger than the whole bound is not kept.
    std::vector<std::uint32_t> huge(static_cast<std::size_t>(kSide) * kSide * 9);
    EXPECT_EQ(keep_surface(store, root, key_of(9), KeptPlace{0, 0, kSide, kSide * 9, 1}, huge.data(), kSide), nullptr);
}

TEST(KeptSurfaces, AnEntryUnusedForItsIdleFramesIsFreedAndAUsedOneStays) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    KeptSurfaces& store = kept_surfaces_for(display);
    const Window root = DefaultRootWindow(display);
    std::vector<std::uint32_t> pixels(64 * 64, 0x123456);
    const KeptPlace small_a{0, 0, 64, 64, 1};
    const KeptPlace small_b{64, 0, 64, 64, 2};
    ASSERT_NE(keep_surface(store, root, key_of(0), small_a, pixels.data(), 64), nullptr);
    ASSERT_NE(keep_surface(store, root, key_of(0), small_b, pixels.data(), 64), nullptr);
    for (std::uint64_t frame = 0; frame < kKeptSurfaceIdleFrames; ++frame) {
        age_kept_surfaces(display);
        ASSERT_NE(find_kept_surface(store, key_of(0), small_b, root), nullptr) << "used every frame";
    }
    EXPECT_NE(find_kept_surface(store, key_of(0), small_a, root), nullptr) << "unused for exactly the idle frames";
    for (std::uint64_t frame = 0; frame <= kKeptSurfaceIdleFrames; ++frame) {
        age_kept_surfaces(display);
        ASSERT_NE(find_kept_surface(store, key_of(0), small_b, root), nullptr);
    }
    EXPECT_EQ(find_kept_surface(store, key_of(0), small_a, root), nullptr) << "unused one frame longer";
    EXPECT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(store.bytes, 64u * 64 * 4);
}

// Every value comes back where it was, whatever mix of runs and single values a row holds, with
// values that use the top and the lowest bits (a 30-bit screen's pixels), rows `stride` apart.
TEST(KeptSurfaces, CodedPixelsGiveBackEveryValue) {
    struct Case {
        const char* name;
        int width;
        std::vector<std::uint32_t> row;   // repeated for every row, each row's first value + y
    };
    const Case cases[] = {
        {"one value", 1, {0x3FFFFFFF}},
        {"one colour", 6, {5, 5, 5, 5, 5, 5}},
        {"all differ", 5, {1, 2, 3, 4, 0xFFFFFFFF}},
        {"pairs", 6, {7, 7, 8, 8, 9, 9}},
        {"run at each end", 9, {1, 1, 1, 2, 3, 4, 4, 4, 4}},
        {"run of three inside", 7, {1, 2, 3, 3, 3, 4, 5}},
        {"ends in single values", 6, {0, 0, 0, 0, 0x80000001, 0x80000000}},
    };
    constexpr int kRows = 4;
    constexpr int kStride = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> block(kStride * kRows, 0xDEADBEEF);
        for (int y = 0; y < kRows; ++y) {
            std::copy(c.row.begin(), c.row.end(), block.begin() + y * kStride);
            block[static_cast<std::size_t>(y) * kStride] += static_cast<std::uint32_t>(y);
        }
        const CodedPixels coded = code_pixels(block.data(), kStride, c.width, kRows);
        std::vector<std::uint32_t> out(kStride * kRows, 0x01010101);
        decode_pixels(coded, out.data(), kStride);
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kStride; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * kStride + x;
                EXPECT_EQ(out[i], x < c.width ? block[i] : 0x01010101u) << "at (" << x << ", " << y << ")";
            }
        }
    }
    // A row of one colour takes a count and the colour, however wide.
    const std::vector<std::uint32_t> wide(1000, 0x2E3440);
    EXPECT_EQ(code_pixels(wide.data(), 1000, 1000, 1).bytes(), 8u);
}

// A part of a coded block comes back alone: its values at their places, nothing around it
// written, whatever runs cross its edges; a part reaching past the block is cut to it.
TEST(KeptSurfaces, APartOfCodedPixelsGivesBackOnlyItsValues) {
    constexpr int kWidth = 9;
    constexpr int kRows = 5;
    // Runs that cross every column edge the cases use, a value of its own in each row.
    std::vector<std::uint32_t> block;
    for (int y = 0; y < kRows; ++y) {
        const std::uint32_t row[kWidth] = {1, 1, 1, 2, 3, 4, 4, 4, 4};
        for (std::uint32_t v : row) block.push_back(v * 16 + static_cast<std::uint32_t>(y));
    }
    const CodedPixels coded = code_pixels(block.data(), kWidth, kWidth, kRows);
    struct Case {
        int left, top, right, bottom;       // asked for
        int want_left, want_top, want_right, want_bottom;   // written
    };
    const Case cases[] = {
        {0, 0, 9, 5, 0, 0, 9, 5}, {1, 1, 3, 4, 1, 1, 3, 4}, {2, 0, 7, 1, 2, 0, 7, 1},
        {6, 3, 12, 9, 6, 3, 9, 5}, {-2, -1, 2, 2, 0, 0, 2, 2}, {4, 4, 4, 5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << " to " << c.right << "," << c.bottom);
        constexpr int kStride = 14;
        std::vector<std::uint32_t> out(kStride * 8, 0xEEEEEEEE);
        // The part's first value goes where the part starts, as the record's pixels would take it.
        const int origin_x = std::max(c.left, 0);
        const int origin_y = std::max(c.top, 0);
        decode_pixels_part(coded, c.left, c.top, c.right, c.bottom, out.data(), kStride);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < kStride; ++x) {
                const int bx = origin_x + x;
                const int by = origin_y + y;
                const bool inside = bx >= c.want_left && bx < c.want_right && by >= c.want_top && by < c.want_bottom;
                const std::uint32_t want = inside ? block[static_cast<std::size_t>(by) * kWidth + bx] : 0xEEEEEEEEu;
                EXPECT_EQ(out[static_cast<std::size_t>(y) * kStride + x], want) << "at (" << bx << ", " << by << ")";
            }
        }
    }
}

// Results whose values differ pixel by pixel code to more than they take raw: the client copies
// fill their bound long before the pixmaps fill theirs, and the least recently used go then.
TEST(KeptSurfaces, TheClientCopiesStayWithinTheirBound) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    KeptSurfaces& store = kept_surfaces_for(display);
    const Window root = DefaultRootWindow(display);
    constexpr int kNoisy = 256;
    auto noisy = [](int n) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kNoisy) * kNoisy);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>((i * 2654435761u + n) & 0xFFFFFF);
        return pixels;
    };
    constexpr int kResults = 24;
    for (int n = 0; n < kResults; ++n) {
        const std::vector<std::uint32_t> pixels = noisy(n);
        ASSERT_NE(keep_surface(store, root, key_of(n), KeptPlace{n, 0, kNoisy, kNoisy, 5}, pixels.data(), kNoisy), nullptr)
            << n;
        EXPECT_LE(store.client_bytes, kKeptSurfaceClientBytes) << n;
        std::size_t sum = 0;
        for (const KeptSurface& kept : store.entries) sum += kept.pixels.bytes();
        EXPECT_EQ(store.client_bytes, sum) << n;
    }
    EXPECT_LT(store.entries.size(), static_cast<std::size_t>(kResults)) << "the client bound evicted some";
    EXPECT_LT(store.bytes, kKeptSurfaceBytes) << "the pixmaps alone would all have stayed";
    const KeptSurface* last = find_kept_surface(store, key_of(kResults - 1), KeptPlace{kResults - 1, 0, kNoisy, kNoisy, 5}, root);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(decoded(last->pixels), noisy(kResults - 1));
    EXPECT_EQ(find_kept_surface(store, key_of(0), KeptPlace{0, 0, kNoisy, kNoisy, 5}, root), nullptr);
    // One result whose copy alone is beyond the client bound is not kept.
    std::vector<std::uint32_t> big(static_cast<std::size_t>(1024) * 1024);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint32_t>(i);
    EXPECT_EQ(keep_surface(store, root, key_of(99), KeptPlace{0, 0, 1024, 1024, 9}, big.data(), 1024), nullptr);
    EXPECT_LE(store.client_bytes, kKeptSurfaceClientBytes);
}

// The same for what was read back: within its bound by its coded bytes, the latest kept.
TEST(KeptSurfaces, TheReadBacksStayWithinTheirBound) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    KeptSurfaces& store = kept_surfaces_for(display);
    const Window root = DefaultRootWindow(display);
    constexpr int kSideRead = 128;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSideRead) * kSideRead);
    for (int n = 0; n < 40; ++n) {
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 7 + n);
        keep_read_back(store, KeptPlace{n, 0, kSideRead, kSideRead, 3}, pixels.data(), kSideRead, root);
        EXPECT_LE(store.read_back_bytes, kKeptReadBackBytes) << n;
    }
    std::size_t sum = 0;
    for (const KeptReadBack& kept : store.read_backs) sum += kept.pixels.bytes();
    EXPECT_EQ(store.read_back_bytes, sum);
    EXPECT_LT(store.read_backs.size(), 40u);
    const KeptReadBack* last = find_kept_read_back(store, KeptPlace{39, 0, kSideRead, kSideRead, 3}, root);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(decoded(last->pixels), pixels);
    EXPECT_EQ(find_kept_read_back(store, KeptPlace{0, 0, kSideRead, kSideRead, 3}, root), nullptr);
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
        const std::size_t records = frame_connection_count();
        XCloseDisplay(display);
        EXPECT_EQ(frame_connection_count(), records - 1);
        EXPECT_EQ(entries_of(display), 0u) << "the closed connection's record still holds its surfaces";
    }
}

}  // namespace

}  // namespace calorix
