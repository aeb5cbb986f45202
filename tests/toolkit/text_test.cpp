/*
 * Checks how text is measured, shortened with dots, placed on a baseline and drawn. The width
 * cache outlives each test, so the cache tests measure freshly numbered texts and either compare
 * sizes with a value read beforehand or first fill the cache to a known size. Baseline arithmetic
 * is tested on a hand-made font, with no server. The drawing tests paint into a white pixmap, read
 * its pixels back as a bounding box with colours, and compare that box with the extents Xlib
 * computes for a hand-worked start point.
 */
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/fonts.h"
#include "toolkit/text.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

namespace calorix {

namespace {

// A text no other measurement has used.
std::string unique_text(const char* prefix) {
    // The serial is never reset, so two texts with the same prefix cannot be equal anywhere in the
    // run. Its digits make the length vary, which is why callers work out widths from text.size().
    static unsigned long serial = 0;
    return std::string(prefix) + std::to_string(++serial);
}

// Measures new texts until the next insert cannot empty the cache, whatever earlier tests left.
void make_room(XFontStruct* font) {
    while (text_width_cache_size() > kTextWidthCacheLimit - 16) text_width(font, unique_text("room"));
}

TEST(TextWidth, WithoutAFontEveryByteIsEightPixels) {
    EXPECT_EQ(text_width(nullptr, "hello"), 40);
    EXPECT_EQ(text_width(nullptr, ""), 0);
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // escape before it. Two bytes plus one make 3 * 8 = 24.
    EXPECT_EQ(text_width(nullptr, "\xc2\xb0" "C"), 24);   // bytes, not characters
}

TEST(TextWidth, IsTheFontsWidthAndEachFontHasItsOwnEntry) {
    SKIP_WHEN_CACHING_OFF();
    Display* display = test_display();
    XFontStruct* wide = load_font(display, kStartupFonts[0]);   // 7 pixels a character
    XFontStruct* narrow = load_font(display, "fixed");          // 6 pixels a character
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    // Must come before the size is read: with 16 entries of room, neither insert below can empty
    // the cache, which would spoil the before + 2 count.
    make_room(wide);
    const std::string text = unique_text("widths ");
    const std::size_t before = text_width_cache_size();
    const int wide_width = text_width(wide, text);
    const int narrow_width = text_width(narrow, text);
    // Both fonts have a fixed pitch, so a nine-character text such as "widths 12" is 63 pixels in
    // one and 54 in the other.
    EXPECT_EQ(wide_width, 7 * static_cast<int>(text.size()));
    EXPECT_EQ(narrow_width, 6 * static_cast<int>(text.size()));
    // One text adds two entries, so the font has to be part of the key.
    EXPECT_EQ(text_width_cache_size(), before + 2);
    // Hits give the same widths and add nothing.
    EXPECT_EQ(text_width(wide, text), wide_width);
    EXPECT_EQ(text_width(narrow, text), narrow_width);
    EXPECT_EQ(text_width_cache_size(), before + 2);
}

TEST(TextWidth, TheCacheIsEmptiedOnlyBeforeAnInsertBeyondTheLimit) {
    SKIP_WHEN_CACHING_OFF();
    XFontStruct* font = load_font(test_display(), "fixed");
    ASSERT_NE(font, nullptr);
    // Fill to the limit, whatever size earlier tests left it at.
    std::string last;
    // The test is != rather than < because an earlier test may have left the cache above the
    // limit; the next insert then empties it and filling starts again from one entry. The guard
    // ends the loop if the size never lands on the limit.
    for (int guard = 0; text_width_cache_size() != kTextWidthCacheLimit && guard < 20000; ++guard) {
        last = unique_text("fill ");
        text_width(font, last);
    }
    // The counts below start from exactly this size, so the test stops here if the guard ended the
    // loop.
    ASSERT_EQ(text_width_cache_size(), kTextWidthCacheLimit);
    // Holding exactly the limit is not too many: the next insert is kept alongside.
    text_width(font, unique_text("over "));
    EXPECT_EQ(text_width_cache_size(), kTextWidthCacheLimit + 1);
    // A hit does not empty it.
    EXPECT_EQ(text_width(font, last), 6 * static_cast<int>(last.size()));
    EXPECT_EQ(text_width_cache_size(), kTextWidthCacheLimit + 1);
    // The next insert finds too many, empties the cache, and is its only entry.
    const std::string fresh = unique_text("after ");
    EXPECT_EQ(text_width(font, fresh), 6 * static_cast<int>(fresh.size()));
    EXPECT_EQ(text_width_cache_size(), 1u);
}

TEST(TextWidth, WithCachingOffNothingIsStored) {
    // The cache switch is read once per process, so the body runs in a forked child. An EXPECT
    // failing there would be recorded only in the child, so the body returns a message instead,
    // empty on success.
    std::string report = with_no_cache("on", []() -> std::string {
        // The child opens its own connection: using the parent's socket from two processes would
        // mix up their requests and replies.
        Display* display = XOpenDisplay(nullptr);
        if (!display) return "no display in the child";
        XFontStruct* font = load_font(display, "fixed");
        if (!font) return "fixed did not load";
        const std::size_t before = text_width_cache_size();
        for (int i = 0; i < 3; ++i) {
            // Eight characters of 6 pixels make 48. Repeating one text also checks that the width
            // stays right when nothing is remembered.
            if (text_width(font, "uncached") != 48) return "wrong width";
        }
        if (text_width_cache_size() != before) return "the cache grew";
        return "";
    });
    // A child that dies inside the body also gives a non-empty report, so a crash fails here too.
    EXPECT_EQ(report, "");
}

TEST(FitText, CutsWithDotsWhereTheWidthEnds) {
    XFontStruct* font = load_font(test_display(), "fixed");   // 6 pixels a character
    ASSERT_NE(font, nullptr);
    struct Case {
        XFontStruct* font;
        const char* text;
        int width;
        const char* fitted;
    };
    // The dots take 18 pixels here and 24 without a font. "abc defgh" needs 54, so at 47 there are
    // 29 left for text: four characters, the last a space that is dropped. "hello" at 39 leaves
    // 15, room for one 8-pixel byte.
    const Case cases[] = {
        {font, "abcdef", 36, "abcdef"},       // just fits
        {font, "abcdef", 35, "ab..."},        // 17 pixels left beside the dots: two characters
        {font, "abcdef", 30, "ab..."},
        {font, "abcdef", 29, "a..."},
        {font, "abcdef", 18, "..."},          // only the dots
        {font, "abcdef", 17, ""},             // not even they
        {font, "abc defgh", 47, "abc..."},    // the space before the dots goes
        {font, "", 0, ""},
        {nullptr, "hello", 40, "hello"},      // without a font 8 pixels a byte
        {nullptr, "hello", 39, "h..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_text(c.font, c.text, c.width), c.fitted) << c.text << " in " << c.width;
    }
    // Whatever the width, the result fits it.
    const std::string gpu = "[GPU] NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design";
    // The text has 58 characters, 348 pixels, so the range runs from no room even for the dots,
    // through every cut, to the whole text.
    for (int width = 0; width <= 400; ++width) {
        const std::string fitted = fit_text(font, gpu, width);
        EXPECT_LE(text_width(font, fitted), width) << width;
    }
}

TEST(TextBaseline, LeftTruncatesAndCentredFloors) {
    XFontStruct font{};
    font.ascent = 11;
    font.descent = 2;
    struct Case {
        int top;
        int bottom;
        int left_baseline;
        int centred_baseline;
    };
    // Slack is bottom - top + ascent - descent, and the baseline is top plus half of it: 20 + 11 -
    // 2 = 29, so 20 + 14 = 34. The two roundings differ only for an odd negative slack, here the
    // third row.
    const Case cases[] = {
        {20, 40, 34, 34},   // slack 29: both 14
        {20, 41, 35, 35},   // slack 30: both 15
        {50, 38, 49, 48},   // slack -3: -1 truncating, -2 flooring
        {50, 39, 49, 49},   // slack -2: both -1
        {50, 37, 48, 48},   // slack -4: both -2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(left_text_baseline(font, c.top, c.bottom), c.left_baseline) << c.top << ".." << c.bottom;
        EXPECT_EQ(centred_text_baseline(font, c.top, c.bottom), c.centred_baseline) << c.top << ".." << c.bottom;
    }
}

// Text drawn into a white pixmap and found again by its ink.
class TextDrawing : public ::testing::Test {
protected:
    static constexpr int kWidth = 220;
    static constexpr int kHeight = 120;
    static constexpr unsigned long kWhite = 0xFFFFFF;

    void SetUp() override {
        display = test_display();
        screen = DefaultScreen(display);
        font = load_font(display, kStartupFonts[0]);
        ASSERT_NE(font, nullptr);
        // The baselines in the tests are worked out by hand from these two metrics, so another
        // font must stop the test here.
        ASSERT_EQ(font->ascent, 11);
        ASSERT_EQ(font->descent, 2);
        pixmap = XCreatePixmap(display, RootWindow(display, screen), kWidth, kHeight,
                               static_cast<unsigned>(DefaultDepth(display, screen)));
        gc = XCreateGC(display, pixmap, 0, nullptr);
        other_font = load_font(display, "fixed");
        ASSERT_NE(other_font, nullptr);
        style.font = font;
        style.text = {200, 0, 0};
        style.text_pixel = rgb_pixel(display, screen, style.text);
        // Comes last because it uses the pixmap, the GC and other_font.
        clear();
    }
    // Also runs after an ASSERT in SetUp has failed, when the GC and pixmap may not exist yet;
    // their null defaults make the checks work.
    void TearDown() override {
        if (gc) XFreeGC(display, gc);
        if (pixmap) XFreePixmap(display, pixmap);
    }

    // A white pixmap, and a GC left with another font and colour, so the drawing must set its own.
    void clear() {
        XSetForeground(display, gc, kWhite);
        XFillRectangle(display, pixmap, gc, 0, 0, kWidth, kHeight);
        XSetFont(display, gc, other_font->fid);
        // Neither the background nor the text colour, so drawing with a leftover foreground shows
        // up among the ink's colours.
        XSetForeground(display, gc, 0x00FF00);
    }

    // The starting values lose to the first ink pixel in every min and max. Any ink makes right at
    // least 1, so a negative right means none was found.
    struct Ink {
        int left = 1 << 30;
        int top = 1 << 30;
        int right = -1;    // exclusive
        int bottom = -1;   // exclusive
        std::vector<unsigned long> colours;
        bool empty() const { return right < 0; }
    };
    Ink ink() {
        Ink found;
        XSync(display, False);
        XImage* image = XGetImage(display, pixmap, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image) return found;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Keeps the 24 colour bits, so anything above them cannot make a white pixel count
                // as ink.
                unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
                if (pixel == kWhite) continue;
                found.left = std::min(found.left, x);
                found.top = std::min(found.top, y);
                found.right = std::max(found.right, x + 1);
                found.bottom = std::max(found.bottom, y + 1);
                if (std::find(found.colours.begin(), found.colours.end(), pixel) == found.colours.end()) {
                    found.colours.push_back(pixel);
                }
            }
        }
        XDestroyImage(image);
        return found;
    }
    // Where the ink of `text` lies when its baseline starts at (x, baseline).
    Ink expected_ink(const std::string& text, int x, int baseline) {
        int direction = 0;
        int ascent = 0;
        int descent = 0;
        XCharStruct overall{};
        // Computed from the loaded font without asking the server. Only overall is used; the other
        // outputs are required by the call.
        XTextExtents(font, text.data(), static_cast<int>(text.size()), &direction, &ascent, &descent, &overall);
        Ink box;
        // Bearings are measured from the start point and rbearing reaches the right edge of the
        // last ink column, so right is exclusive as in ink(); so is bottom.
        box.left = x + overall.lbearing;
        box.right = x + overall.rbearing;
        box.top = baseline - overall.ascent;
        box.bottom = baseline + overall.descent;
        return box;
    }
    // Drawing is expected to leave the style's font and colour in the GC, not to put back what
    // clear() had set.
    void expect_gc_left_with_style() {
        XGCValues values{};
        ASSERT_TRUE(XGetGCValues(display, gc, GCFont | GCForeground, &values));
        EXPECT_EQ(values.font, font->fid);
        EXPECT_EQ(values.foreground, style.text_pixel);
    }

    Display* display = nullptr;
    int screen = 0;
    XFontStruct* font = nullptr;
    XFontStruct* other_font = nullptr;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    WidgetStyle style;
};

// A macro, so that a failure names the line of the calling test. Each argument is evaluated four
// times and must have no side effects.
#define EXPECT_INK_AT(found, want)                   \
    do {                                             \
        EXPECT_EQ((found).left, (want).left);        \
        EXPECT_EQ((found).right, (want).right);      \
        EXPECT_EQ((found).top, (want).top);          \
        EXPECT_EQ((found).bottom, (want).bottom);    \
    } while (0)

TEST_F(TextDrawing, LeftTextSitsOnTheTruncatedBaselineInTheTextColour) {
    struct Case {
        int x;
        int top;
        int bottom;
        int baseline;
    };
    const Case cases[] = {
        {10, 20, 40, 34},   // slack 29 halves to 14
        {30, 80, 68, 79},   // slack -3 truncates to -1
    };
    for (const Case& c : cases) {
        // Resets the GC as well as the pixels; otherwise the second case could pass on the font
        // and colour left by the first, and old ink would widen its box.
        clear();
        draw_text_left(display, pixmap, gc, style, c.x, c.top, c.bottom, "Hg|");
        Ink found = ink();
        ASSERT_FALSE(found.empty());
        EXPECT_INK_AT(found, expected_ink("Hg|", c.x, c.baseline));
        EXPECT_EQ(found.colours, std::vector<unsigned long>{0xC80000});
        expect_gc_left_with_style();
    }
}

TEST_F(TextDrawing, CentredTextFloorsBothHalvings) {
    struct Case {
        int left;
        int top;
        int right;
        int bottom;
        const char* text;
        int x;
        int baseline;
    };
    // Horizontal slack is the box width less 7 pixels a character; in the second row 60 - 21 = 39
    // floors to 19, giving x = 49. Truncating would put that row's baseline at 79 and the last
    // row's x at 88.
    const Case cases[] = {
        {10, 20, 110, 40, "Hg|", 49, 34},    // slack 100 - 21 = 79 floors to 39; vertical 29 to 14
        {30, 80, 90, 68, "Hg|", 49, 78},     // vertical slack -3 floors to -2
        {100, 10, 110, 30, "Hello", 87, 24}, // box 10 wide for 35: -25 floors to -13, left of the box
    };
    for (const Case& c : cases) {
        clear();
        draw_text_centred(display, pixmap, gc, style, c.left, c.top, c.right, c.bottom, c.text);
        Ink found = ink();
        ASSERT_FALSE(found.empty());
        EXPECT_INK_AT(found, expected_ink(c.text, c.x, c.baseline));
        EXPECT_EQ(found.colours, std::vector<unsigned long>{0xC80000});
        expect_gc_left_with_style();
    }
}

TEST_F(TextDrawing, NothingHappensWithoutAFontOrWithoutText) {
    WidgetStyle fontless = style;
    fontless.font = nullptr;
    XSync(display, False);
    // Xlib holds back GC changes until something is drawn, so a zero count alone would miss a
    // changed font or colour; the GC values are therefore compared as well below.
    EXPECT_EQ(requests_sent(display, [&] {
                  draw_text_left(display, pixmap, gc, fontless, 10, 20, 40, "text");
                  draw_text_centred(display, pixmap, gc, fontless, 10, 20, 110, 40, "text");
                  draw_text_left(display, pixmap, gc, style, 10, 20, 40, "");
                  draw_text_centred(display, pixmap, gc, style, 10, 20, 110, 40, "");
              }),
              0u);
    EXPECT_TRUE(ink().empty());
    XGCValues values{};
    ASSERT_TRUE(XGetGCValues(display, gc, GCFont | GCForeground, &values));
    EXPECT_EQ(values.font, other_font->fid);
    EXPECT_EQ(values.foreground, 0x00FF00u);
}

}  // namespace

}  // namespace calorix
