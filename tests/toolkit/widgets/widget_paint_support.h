// A window on the test server for painting widgets into, with a toolkit context whose one
// style has known colours, so expected pixels are exact; and ways to read pixels back.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/widgets/widget_test_support.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/fonts.h"
#include "toolkit/paint/styles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>

namespace calorix {

// 0xRRGGBB, as read_pixel gives it back on the 24-bit TrueColor test screen.
inline unsigned long hex(Rgb c) {
    return static_cast<unsigned long>(c.r) << 16 | static_cast<unsigned long>(c.g) << 8 |
           static_cast<unsigned long>(c.b);
}

inline constexpr unsigned long kWindowBackground = 0xFFFFFF;

// The hand-built style's colours: far apart from each other and from the widgets' own colours.
inline constexpr Rgb kStyleSurface{200, 220, 240};
inline constexpr Rgb kStyleHighlight{30, 120, 60};
inline constexpr Rgb kStyleOutline{10, 20, 30};
inline constexpr Rgb kStyleText{220, 0, 0};
inline constexpr Rgb kDisabledText{150, 0, 150};

class WidgetPaintTest : public ThemeStateTest {
protected:
    static constexpr int kWindowWidth = 800;
    static constexpr int kWindowHeight = 600;

    void SetUp() override {
        ThemeStateTest::SetUp();
        display_ = test_display();
        ASSERT_NE(display_, nullptr);
        screen_ = DefaultScreen(display_);
        window_ = make_test_window(display_, kWindowWidth, kWindowHeight, kWindowBackground);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        toolkit_.display = display_;
        toolkit_.window = window_;
        toolkit_.screen = screen_;
        toolkit_.gc = gc_;
        font_ = load_font(display_, "fixed");
        ASSERT_NE(font_, nullptr) << "the fixed font comes with xfonts-base";
    }

    void TearDown() override {
        if (gc_) XFreeGC(display_, gc_);
        if (window_) XDestroyWindow(display_, window_);
        if (display_) XSync(display_, False);
        ThemeStateTest::TearDown();
    }

    // Registers the known-colour style (flat corners unless `flat_radius` says otherwise).
    void register_known_style(int flat_radius = 0) {
        WidgetStyle style;
        style.surface = kStyleSurface;
        style.highlight = kStyleHighlight;
        style.outline = kStyleOutline;
        style.text = kStyleText;
        style.surface_pixel = rgb_pixel(display_, screen_, style.surface);
        style.highlight_pixel = rgb_pixel(display_, screen_, style.highlight);
        style.outline_pixel = rgb_pixel(display_, screen_, style.outline);
        style.text_pixel = rgb_pixel(display_, screen_, style.text);
        style.has_colours = true;
        style.flat_radius = flat_radius;
        style.line_width = 1;
        style.font = font_;
        style.style_name = "known";
        register_style(toolkit_, style);
    }

    unsigned long pixel(int x, int y) { return read_pixel(display_, window_, x, y); }

    // Pixels of exactly `colour` in the rectangle x1..x2, y1..y2 (both ends included).
    int count_colour(int x1, int y1, int x2, int y2, Rgb colour) {
        XSync(display_, False);
        XImage* image = XGetImage(display_, window_, x1, y1, static_cast<unsigned>(x2 - x1 + 1),
                                  static_cast<unsigned>(y2 - y1 + 1), AllPlanes, ZPixmap);
        if (!image) return -1;
        int count = 0;
        for (int y = 0; y <= y2 - y1; ++y) {
            for (int x = 0; x <= x2 - x1; ++x) {
                if ((XGetPixel(image, x, y) & 0xFFFFFF) == hex(colour)) ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }

    // Fills the whole window with its background again, so a second paint starts clean.
    void clear_window() {
        XClearWindow(display_, window_);
        XSync(display_, False);
    }

    Display* display_ = nullptr;
    int screen_ = 0;
    Window window_ = 0;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
    ToolkitContext toolkit_;
};

// Polls a pixel through a second connection until it shows `expected` or two seconds pass.
// Only requests the painting connection has flushed can reach the other one.
inline bool pixel_reaches(Display* other, Window window, int x, int y, unsigned long expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        if (read_pixel(other, window, x, y) == expected) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

struct DisplayCloser {
    void operator()(Display* display) const {
        if (display) XCloseDisplay(display);
    }
};
using DisplayHolder = std::unique_ptr<Display, DisplayCloser>;

}  // namespace calorix
