#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/colours.h"

#include <X11/Xutil.h>

#include <cstring>
#include <string>

namespace calorix {

namespace {

// Every test uses colours of its own, so an entry left by another test cannot answer for it.

TEST(ColourPixel, SecondRequestForTheSameColourSendsNothing) {
    SKIP_WHEN_CACHING_OFF();
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    int screen = DefaultScreen(display);
    unsigned long first = 0;
    unsigned long second = 0;
    EXPECT_EQ(requests_sent(display, [&] { first = colour_pixel(display, screen, 10, 20, 30); }), 1u);
    EXPECT_EQ(requests_sent(display, [&] { second = colour_pixel(display, screen, 10, 20, 30); }), 0u);
    EXPECT_EQ(first, 0x0A141Eu);
    EXPECT_EQ(second, first);
}

TEST(ColourPixel, SameColourOnAnotherConnectionIsAllocatedThere) {
    SKIP_WHEN_CACHING_OFF();
    Display* one = fresh_connection();
    Display* two = fresh_connection();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(requests_sent(one, [&] { colour_pixel(one, DefaultScreen(one), 11, 21, 31); }), 1u);
    EXPECT_EQ(requests_sent(two, [&] { colour_pixel(two, DefaultScreen(two), 11, 21, 31); }), 1u);
    EXPECT_EQ(requests_sent(one, [&] { colour_pixel(one, DefaultScreen(one), 11, 21, 31); }), 0u);
}

TEST(ColourPixel, ChannelsReachTheServerInTheHighByte) {
    // On the 24-bit TrueColor test screen the pixel is the colour itself; a channel sent as
    // 0..255 instead of 0..65280 would come back nearly black.
    Display* display = test_display();
    int screen = DefaultScreen(display);
    EXPECT_EQ(rgb_pixel(display, screen, {255, 0, 128}), 0xFF0080u);
    EXPECT_EQ(colour_pixel(display, screen, 1, 254, 77), 0x01FE4Du);
}

// The server refuses an allocation when every cell of the colormap is taken. A DirectColor
// colormap created with AllocAll is such a map; this connection's idea of the default colormap
// is pointed at it, so colour_pixel's XAllocColor really goes to a full colormap and is really
// refused (BadAlloc, which Xlib hands back as a zero status), without touching other clients.
TEST(ColourPixel, RefusedAllocationGivesBlackAndIsAskedAgain) {
    SKIP_WHEN_CACHING_OFF();
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    int screen = DefaultScreen(display);
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, screen, 24, DirectColor, &info)) {
        GTEST_SKIP() << "the test server offers no 24-bit DirectColor visual to fill a colormap with";
    }
    Colormap full = XCreateColormap(display, RootWindow(display, screen), info.visual, AllocAll);
    Screen* screen_record = ScreenOfDisplay(display, screen);
    const Colormap usual = screen_record->cmap;
    screen_record->cmap = full;

    unsigned long pixel = 1;
    EXPECT_EQ(requests_sent(display, [&] { pixel = colour_pixel(display, screen, 12, 22, 32); }), 1u);
    EXPECT_EQ(pixel, BlackPixel(display, screen));
    // Nothing was stored: the next request asks the server again.
    EXPECT_EQ(requests_sent(display, [&] { pixel = colour_pixel(display, screen, 12, 22, 32); }), 1u);
    EXPECT_EQ(pixel, BlackPixel(display, screen));

    // Once the colormap has room the colour comes back, not a remembered black.
    screen_record->cmap = usual;
    XFreeColormap(display, full);
    EXPECT_EQ(colour_pixel(display, screen, 12, 22, 32), 0x0C1620u);
}

struct SwitchCase {
    const char* value;   // nullptr: unset
    bool caching_off;
};

TEST(CachingSwitch, OnlyExactlyOneOrOnTurnsTheCachesOffAndItIsReadOnce) {
    const SwitchCase cases[] = {
        {"1", true}, {"on", true}, {"true", false}, {"0", false},
        {"ON", false}, {"off", false}, {"", false}, {nullptr, false},
    };
    for (const SwitchCase& c : cases) {
        std::string report = with_no_cache(c.value, [&]() -> std::string {
            Display* display = XOpenDisplay(nullptr);
            if (!display) return "no display in the child";
            int screen = DefaultScreen(display);
            std::string problems;
            if (caching_disabled() != c.caching_off) problems += "switch read wrongly; ";
            unsigned long first = requests_sent(display, [&] { colour_pixel(display, screen, 13, 23, 33); });
            unsigned long second = requests_sent(display, [&] { colour_pixel(display, screen, 13, 23, 33); });
            if (first != 1) problems += "first request sent " + std::to_string(first) + "; ";
            if (second != (c.caching_off ? 1u : 0u)) problems += "second request sent " + std::to_string(second) + "; ";
            // Changing the variable now changes nothing: it was read at the first use.
            setenv("QUORVEL_NO_CACHE", c.caching_off ? "0" : "1", 1);
            if (caching_disabled() != c.caching_off) problems += "switch read again; ";
            return problems;
        });
        EXPECT_EQ(report, "") << "QUORVEL_NO_CACHE=" << (c.value ? c.value : "(unset)");
    }
}

}  // namespace

}  // namespace calorix
