// What the toolkit keeps for a display connection goes with it: a connection opened after another
// closed, at the same address and handed the same font and window ids, meets nothing of the old.
#include <gtest/gtest.h>

#include "tests/support/x_client.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/fonts.h"
#include "toolkit/frame/frame_canvas.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/frame/kept_surfaces.h"
#include "toolkit/frame/pixel_transfer.h"
#include "toolkit/shapes.h"
#include "toolkit/text.h"
#include "toolkit/paint/themes.h"
#include "toolkit/paint/window_state.h"

#include <X11/Xlib.h>

#include <string>

namespace calorix {

namespace {

constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
constexpr unsigned long kRed = 0xFF0000;
constexpr int kReopenAttempts = 50;
// The two fonts, loaded in one order on the first connection and in the other on the second, so
// each font id names the other font the second time.
constexpr const char* kNarrow = "fixed";    // 6 pixels a character
const char* const kWide = kStartupFonts[0];  // 7 pixels a character

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocatorHoldsFreedAddresses = true;   // freed blocks wait in quarantine
#else
constexpr bool kAllocatorHoldsFreedAddresses = false;
#endif

// The first connection's view of itself, for the second to be compared with.
struct FirstConnection {
    Display* address = nullptr;
    Font narrow_id = 0;
    Font wide_id = 0;
    Window window = 0;
};

// A connection that loads both fonts, measures with them, asks a colour, draws a frame, has its
// back buffer repair and closes: what it was, for the next one to be compared with.
void use_and_close(const std::string& name, const std::string& text, FirstConnection& first) {
    const int length = static_cast<int>(text.size());
    Display* a = XOpenDisplay(name.c_str());
    ASSERT_NE(a, nullptr);
    XFontStruct* narrow = load_font(a, kNarrow);
    XFontStruct* wide = load_font(a, kWide);
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    first = {a, narrow->fid, wide->fid, make_test_window(a, kWindowWidth, kWindowHeight)};
    ASSERT_EQ(text_width(narrow, text), 6 * length);
    ASSERT_EQ(text_width(wide, text), 7 * length);
    colour_pixel(a, DefaultScreen(a), 12, 34, 56);
    track_window(a, first.window, kWindowWidth, kWindowHeight, DefaultDepth(a, DefaultScreen(a)));
    begin_frame(a, first.window, kRed);
    finish_frame(a, first.window);
    ASSERT_TRUE(back_buffer(a).valid);
    ASSERT_TRUE(repair_from_back_buffer(a, first.window, 0, 0, kWindowWidth, kWindowHeight));
    XCloseDisplay(a);
}

TEST(ConnectionRecord, AConnectionAtAClosedOnesAddressWithItsIdsMeetsNothingOfIt) {
    SKIP_WHEN_CACHING_OFF();
    use_mode("retained");
    const std::string name = test_xvfb().display_name;
    const std::string text = "widths of one font";
    const int length = static_cast<int>(text.size());

    // Where the allocator puts a connection depends on what the process freed before, so the
    // first connection of a run may sit where no later one does: each attempt opens, uses and
    // closes a first connection of its own, and the one opened right after it is compared.
    bool met = false;
    for (int attempt = 0; attempt < kReopenAttempts && !met; ++attempt) {
        FirstConnection first;
        use_and_close(name, text, first);
        if (HasFatalFailure()) return;
        Display* b = XOpenDisplay(name.c_str());
        ASSERT_NE(b, nullptr);
        XFontStruct* wide = load_font(b, kWide);
        XFontStruct* narrow = load_font(b, kNarrow);
        ASSERT_NE(wide, nullptr);
        ASSERT_NE(narrow, nullptr);
        const Window window = make_test_window(b, kWindowWidth, kWindowHeight);
        met = b == first.address && wide->fid == first.narrow_id && narrow->fid == first.wide_id &&
              window == first.window;
        if (met) {
            // Every font is this connection's own, and so are the widths measured with it.
            EXPECT_EQ(text_width(wide, text), 7 * length);
            EXPECT_EQ(text_width(narrow, text), 6 * length);
            EXPECT_EQ(load_font(b, kWide), wide);
            EXPECT_EQ(load_font(b, kNarrow), narrow);
            // The colour is asked of this connection's server anew.
            EXPECT_EQ(requests_sent(b, [&] { colour_pixel(b, DefaultScreen(b), 12, 34, 56); }), 1u);
            // Nothing was drawn on this connection: no back buffer to repair from, no window known.
            EXPECT_EQ(back_buffer(b).pixmap, 0u);
            EXPECT_FALSE(repair_from_back_buffer(b, window, 0, 0, kWindowWidth, kWindowHeight));
            EXPECT_EQ(tracked_window(b, window), nullptr);
        }
        XCloseDisplay(b);
    }
    if (!met && kAllocatorHoldsFreedAddresses) {
        GTEST_SKIP() << "the sanitizer's allocator did not hand the closed connection's address out again";
    }
    EXPECT_TRUE(met) << "no connection within " << kReopenAttempts
                     << " came back at the closed one's address with its font and window ids";
}

// Xlib frees a GC's or a font's client record only with the request that frees it, so a
// connection that closes must send one FreeGC for every CreateGC and one CloseFont for every
// OpenFont it sent; the counting proxy sees both. A connection that drew themed frames holds
// the most: two fonts, the frame's GC, and the kept surfaces' GC (the second frame copies its
// surface from the server, so that GC was made).
TEST(ConnectionRecord, AClosedConnectionFreesEveryGcAndFontItMade) {
    SKIP_WHEN_CACHING_OFF();
    use_mode("retained");
    XProxy proxy;
    std::string why;
    ASSERT_TRUE(proxy.start(test_xvfb().display_name, why)) << why;
    Display* a = XOpenDisplay(proxy.display_name().c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(load_font(a, kNarrow), nullptr);
    ASSERT_NE(load_font(a, kWide), nullptr);
    reset_toolkit_state_for_tests();
    apply_rounded_style(&kThemes[0]);
    const Window window = make_test_window(a, kWindowWidth, kWindowHeight);
    track_window(a, window, kWindowWidth, kWindowHeight, DefaultDepth(a, DefaultScreen(a)));
    const std::size_t kept_before = surface_transport().stats.kept_copies;
    for (int frame = 0; frame < 2; ++frame) {
        const FrameTarget& target = begin_frame(a, window, kRed);
        ASSERT_NE(target.drawable, window) << "the frame is drawn off screen";
        begin_frame_canvas(a, true, kRed);
        age_kept_surfaces(a);
        draw_rounded_surface(a, target.drawable, DefaultGC(a, DefaultScreen(a)), 8, 8, 56, 40, 6, Rgb{200, 200, 200},
                             Rgb{150, 150, 150}, Rgb{20, 20, 20}, 1.0);
        end_frame_canvas(a);
        finish_frame(a, window);
    }
    XSync(a, False);
    ASSERT_EQ(surface_transport().stats.kept_copies, kept_before + 1) << "the second frame kept no copy";
    reset_toolkit_state_for_tests();
    XCloseDisplay(a);
    ASSERT_TRUE(wait_until([&] { return proxy.open_connections() == 0; }, 5.0));

    const XTraffic t = proxy.snapshot();
    EXPECT_GE(t.requests_of("CreateGC"), 3u);
    EXPECT_EQ(t.requests_of("FreeGC"), t.requests_of("CreateGC"));
    EXPECT_GE(t.requests_of("OpenFont"), 2u);
    EXPECT_EQ(t.requests_of("CloseFont"), t.requests_of("OpenFont"));
}

}  // namespace

}  // namespace calorix
