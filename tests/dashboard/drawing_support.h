// Helpers for the dashboard's drawing tests: an off-screen canvas, reading an area back once,
// counting and locating pixels of one colour, and rendering a reference text to compare with.
#pragma once

#include <gtest/gtest.h>

#include "dashboard/graph_panel.h"
#include "dashboard/computed_geometry.h"
#include "tests/support/xvfb.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/rgb.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace calorix {

inline unsigned long packed(Rgb colour) {
    return (static_cast<unsigned long>(colour.r) << 16) | (static_cast<unsigned long>(colour.g) << 8) |
           static_cast<unsigned long>(colour.b);
}

// An area of a drawable read back once (after XSync), addressed in drawable coordinates.
class Capture {
public:
    Capture(Display* display, Drawable drawable, Rect area) : area_(area) {
        XSync(display, False);
        image_ = XGetImage(display, drawable, area.x, area.y, static_cast<unsigned>(area.width),
                           static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        if (image_) XDestroyImage(image_);
    }

    bool ok() const { return image_ != nullptr; }
    // The whole pixel value at (x, y), all the drawable's planes; the area must contain the point.
    unsigned long pixel(int x, int y) const { return XGetPixel(image_, x - area_.x, y - area_.y); }
    // 0xRRGGBB at (x, y) on the 24-bit screen; the area must contain the point.
    unsigned long at(int x, int y) const { return pixel(x, y) & 0xFFFFFF; }
    int count(Rgb colour) const {
        int n = 0;
        const unsigned long want = packed(colour);
        for (int y = area_.y; y < area_.y + area_.height; ++y)
            for (int x = area_.x; x < area_.x + area_.width; ++x) n += at(x, y) == want;
        return n;
    }
    int count_not(unsigned long colour) const {
        int n = 0;
        for (int y = area_.y; y < area_.y + area_.height; ++y)
            for (int x = area_.x; x < area_.x + area_.width; ++x) n += at(x, y) != colour;
        return n;
    }
    // The smallest rectangle holding every pixel of `colour`; width 0 when there is none.
    Rect bounds(Rgb colour) const {
        const unsigned long want = packed(colour);
        int x1 = area_.x + area_.width, y1 = area_.y + area_.height, x2 = area_.x - 1, y2 = area_.y - 1;
        for (int y = area_.y; y < area_.y + area_.height; ++y)
            for (int x = area_.x; x < area_.x + area_.width; ++x)
                if (at(x, y) == want) {
                    x1 = std::min(x1, x);
                    y1 = std::min(y1, y);
                    x2 = std::max(x2, x);
                    y2 = std::max(y2, y);
                }
        if (x2 < x1) return Rect{};
        return Rect{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
    }

private:
    Rect area_;
    XImage* image_ = nullptr;
};

// Whether `area` of two drawables holds the same pixels, whole values of every plane (a 30-bit
// screen's too); gives the first difference and how many pixels differ, empty when equal.
inline std::string compare_areas(Display* display, Drawable want_drawable, Drawable got_drawable, Rect area) {
    Capture want(display, want_drawable, area);
    Capture got(display, got_drawable, area);
    if (!want.ok() || !got.ok()) return "read-back failed";
    std::string first;
    int differing = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (want.pixel(x, y) == got.pixel(x, y)) continue;
            if (differing++ == 0) {
                char message[96];
                std::snprintf(message, sizeof message, "differs at (%d, %d): want %06lx, got %06lx", x, y,
                              want.pixel(x, y), got.pixel(x, y));
                first = message;
            }
        }
    if (differing == 0) return {};
    return first + " (" + std::to_string(differing) + " pixels differ)";
}

// Readings that exercise every shape the graph sends: a wandering walk with jumps, readings
// off both ends of the scale and an unreadable one; flat stretches; a saw-tooth; 0/100
// alternation; steps. Seeded, so every run draws the same.
enum class HistoryKind { Wander, Flat, SawTooth, Alternating, Steps };

inline std::deque<double> test_history(HistoryKind kind, std::size_t samples, unsigned seed) {
    std::mt19937 random(seed);
    std::deque<double> history;
    double value = 20.0 + static_cast<double>(random() % 600) / 10.0;
    for (std::size_t j = 0; j < samples; ++j) {
        switch (kind) {
            case HistoryKind::Wander:
                if (random() % 23 == 0) {
                    value = static_cast<double>(random() % 1400) / 10.0 - 20.0;   // -20 .. 120
                } else {
                    value += static_cast<double>(static_cast<int>(random() % 41) - 20) / 10.0;
                }
                history.push_back(random() % 97 == 0 ? std::nan("") : value);
                break;
            case HistoryKind::Flat: history.push_back(45.0); break;
            case HistoryKind::SawTooth: history.push_back(30.0 + static_cast<double>(j % 40)); break;
            case HistoryKind::Alternating: history.push_back(j % 2 == 0 ? 0.0 : 100.0); break;
            case HistoryKind::Steps: history.push_back(40.0 + static_cast<double>((j / 17) % 5) * 7.5); break;
        }
    }
    return history;
}

// A 24-bit pixmap with its own GC, filled with `background`.
class Canvas {
public:
    Canvas(Display* display, int width, int height, unsigned long background)
        : display_(display), width_(width), height_(height) {
        int screen = DefaultScreen(display);
        pixmap_ = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(width),
                                static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(display, screen)));
        gc_ = XCreateGC(display, pixmap_, 0, nullptr);
        clear(background);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas() {
        XFreeGC(display_, gc_);
        XFreePixmap(display_, pixmap_);
    }
    void clear(unsigned long background) {
        XSetForeground(display_, gc_, background);
        XFillRectangle(display_, pixmap_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    }
    Pixmap pixmap() const { return pixmap_; }
    GC gc() const { return gc_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    Display* display_;
    int width_;
    int height_;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
};

// Whether the strip `area` of `drawable` shows exactly `text` drawn at baseline (x, y) in
// `colour` with `font` over a flat `background`: the same text is rendered on a scratch canvas
// and every pixel of the strip is compared. Gives the first difference, empty when equal.
inline std::string compare_text(Display* display, Drawable drawable, Rect area, int x, int y, std::string_view text,
                                XFontStruct* font, Rgb colour, Rgb background) {
    Canvas reference(display, area.width, area.height, rgb_pixel(display, DefaultScreen(display), background));
    if (font) XSetFont(display, reference.gc(), font->fid);
    XSetForeground(display, reference.gc(), rgb_pixel(display, DefaultScreen(display), colour));
    XDrawString(display, reference.pixmap(), reference.gc(), x - area.x, y - area.y, text.data(),
                static_cast<int>(text.size()));
    Capture want(display, reference.pixmap(), Rect{0, 0, area.width, area.height});
    Capture got(display, drawable, area);
    if (!want.ok() || !got.ok()) return "read-back failed";
    for (int py = 0; py < area.height; ++py)
        for (int px = 0; px < area.width; ++px)
            if (want.at(px, py) != got.at(area.x + px, area.y + py)) {
                char message[160];
                std::snprintf(message, sizeof message, "differs at (%d, %d): want %06lx, got %06lx", area.x + px,
                              area.y + py, want.at(px, py), got.at(area.x + px, area.y + py));
                return message;
            }
    return {};
}

}  // namespace calorix
