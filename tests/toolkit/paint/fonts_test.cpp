#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/connection.h"
#include "toolkit/paint/fonts.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace calorix {

namespace {

// What a stream received, read back from a temporary file.
struct CapturedOutput {
    std::FILE* file = std::tmpfile();
    ~CapturedOutput() {
        if (file) std::fclose(file);
    }
    std::string text() const {
        std::string result;
        std::fflush(file);
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) result.push_back(static_cast<char>(c));
        return result;
    }
};

constexpr const char* kBogusFont = "-calorix-no-such-font-medium-r-normal--13-*";

TEST(LoadFont, EmptyNameGivesNoneWithoutARequest) {
    Display* display = test_display();
    XFontStruct* font = reinterpret_cast<XFontStruct*>(1);
    EXPECT_EQ(requests_sent(display, [&] { font = load_font(display, ""); }), 0u);
    EXPECT_EQ(font, nullptr);
}

TEST(LoadFont, SecondLoadOnAConnectionIsServedFromTheCache) {
    SKIP_WHEN_CACHING_OFF();
    Display* one = fresh_connection();
    Display* two = fresh_connection();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    XFontStruct* first = nullptr;
    XFontStruct* again = nullptr;
    XFontStruct* elsewhere = nullptr;
    EXPECT_GT(requests_sent(one, [&] { first = load_font(one, "fixed"); }), 0u);
    EXPECT_EQ(requests_sent(one, [&] { again = load_font(one, "fixed"); }), 0u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    // A font belongs to its connection: another one loads its own.
    EXPECT_GT(requests_sent(two, [&] { elsewhere = load_font(two, "fixed"); }), 0u);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_NE(elsewhere, first);
}

TEST(LoadFont, UnknownNameGivesNoneAndIsAskedForAgain) {
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    XFontStruct* font = reinterpret_cast<XFontStruct*>(1);
    EXPECT_GT(requests_sent(display, [&] { font = load_font(display, kBogusFont); }), 0u);
    EXPECT_EQ(font, nullptr);
    EXPECT_GT(requests_sent(display, [&] { font = load_font(display, kBogusFont); }), 0u);
    EXPECT_EQ(font, nullptr);
}

TEST(LoadFont, WithCachingOffEveryLoadAsksTheServer) {
    std::string report = with_no_cache("1", []() -> std::string {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return "no display in the child";
        XFontStruct* first = nullptr;
        XFontStruct* second = nullptr;
        unsigned long first_requests = requests_sent(display, [&] { first = load_font(display, "fixed"); });
        unsigned long second_requests = requests_sent(display, [&] { second = load_font(display, "fixed"); });
        if (!first || !second) return "fixed did not load";
        // The first load on a connection also asks about the big-font extension; every load
        // after it still opens and queries the font.
        if (first_requests == 0 || second_requests == 0) {
            return "requests " + std::to_string(first_requests) + " then " + std::to_string(second_requests);
        }
        return "";
    });
    EXPECT_EQ(report, "");
}

// Fonts loaded with caching off are not found again, but are freed with their connection all
// the same (the sanitizer build sees a leak otherwise).
TEST(LoadFont, WithCachingOffFontsAreFreedWhenTheConnectionCloses) {
    std::string report = with_no_cache("1", []() -> std::string {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return "no display in the child";
        if (!load_font(display, "fixed") || !load_font(display, "fixed")) return "fixed did not load";
        const std::size_t held = connection_record(display).uncached_fonts.size();
        if (held != 2) return "held " + std::to_string(held) + " fonts, not 2";
        XCloseDisplay(display);
        for (const ConnectionRecord& record : connection_records()) {
            if (record.display == display) return "the connection's record outlived it";
        }
        return "";
    });
    EXPECT_EQ(report, "");
}

// Opens connections until one comes back at `address`, keeping the others open so the allocator
// moves on; null when none did. XCloseDisplay frees the Display record last and XOpenDisplay
// allocates one first, so the address mostly comes back at once. Under AddressSanitizer a freed
// block waits in quarantine; a block larger than the quarantine, freed after it, pushes it out.
Display* reopen_at(std::uintptr_t address, std::vector<Display*>& others) {
    void* volatile block = std::malloc(std::size_t{1} << 30);
    std::free(block);
    for (int attempt = 0; attempt < 64; ++attempt) {
        Display* display = XOpenDisplay(test_xvfb().display_name.c_str());
        if (display == nullptr) return nullptr;
        if (reinterpret_cast<std::uintptr_t>(display) == address) return display;
        others.push_back(display);
    }
    return nullptr;
}

// The caches forget a connection when it is closed: one that comes back at its address loads
// its own font and allocates its own colour, and is not handed the closed one's.
TEST(ConnectionCaches, AConnectionAtAClosedOnesAddressLoadsItsOwnFontAndColour) {
    SKIP_WHEN_CACHING_OFF();
    // Where the allocator puts a connection depends on what the process freed before, so the
    // first connection of a run may sit where no later one does: each attempt opens, uses and
    // closes a first connection of its own, and looks for a new one at its address.
    constexpr int kFirstConnections = 16;
    int screen = 0;
    unsigned long pixel = 0;
    Display* again = nullptr;
    for (int attempt = 0; attempt < kFirstConnections && again == nullptr; ++attempt) {
        Display* first = XOpenDisplay(test_xvfb().display_name.c_str());
        ASSERT_NE(first, nullptr);
        screen = DefaultScreen(first);
        XFontStruct* font = load_font(first, "fixed");
        ASSERT_NE(font, nullptr);
        pixel = colour_pixel(first, screen, 12, 34, 56);
        ASSERT_EQ(requests_sent(first, [&] { load_font(first, "fixed"); }), 0u) << "the font must be cached";
        ASSERT_EQ(requests_sent(first, [&] { colour_pixel(first, screen, 12, 34, 56); }), 0u);
        const auto address = reinterpret_cast<std::uintptr_t>(first);
        XCloseDisplay(first);

        std::vector<Display*> others;
        again = reopen_at(address, others);
        for (Display* other : others) XCloseDisplay(other);
    }
    ASSERT_NE(again, nullptr) << "no connection came back at a closed one's address in " << kFirstConnections
                              << " tries";
    XFontStruct* reloaded = nullptr;
    unsigned long repixel = 0;
    EXPECT_GT(requests_sent(again, [&] { reloaded = load_font(again, "fixed"); }), 0u);
    EXPECT_EQ(requests_sent(again, [&] { repixel = colour_pixel(again, screen, 12, 34, 56); }), 1u);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(repixel, pixel);   // the same colour on the same TrueColor screen
    // The new font is this connection's: the server knows its id and the cache now answers.
    XFontStruct* queried = XQueryFont(again, reloaded->fid);
    EXPECT_NE(queried, nullptr);
    if (queried) XFreeFontInfo(nullptr, queried, 1);
    EXPECT_EQ(requests_sent(again, [&] { EXPECT_EQ(load_font(again, "fixed"), reloaded); }), 0u);
    XCloseDisplay(again);
}

TEST(StartupFont, TheFirstCandidateLoadsQuietlyOnTheTestServer) {
    SKIP_WHEN_CACHING_OFF();
    Display* display = fresh_connection();
    ASSERT_NE(display, nullptr);
    CapturedOutput out;
    XFontStruct* font = load_startup_font(display, out.file);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, load_font(display, kStartupFonts[0]));
    EXPECT_EQ(out.text(), "");
    // xfonts-base's 13-pixel fixed font: 11 above the baseline, 2 below.
    EXPECT_EQ(font_height(font), 13);
    EXPECT_EQ(font_height(nullptr), 0);
}

TEST(StartupFont, LaterCandidatesAreTriedInOrder) {
    SKIP_WHEN_CACHING_OFF();
    Display* display = test_display();
    const std::array<const char*, 3> candidates = {kBogusFont, "", "fixed"};
    CapturedOutput out;
    XFontStruct* font = load_first_font(display, candidates, out.file);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fid, load_font(display, "fixed")->fid);
    EXPECT_EQ(out.text(), "");
}

TEST(StartupFont, WhenNothingLoadsTheMessageNamesEveryCandidate) {
    // The test server always has "fixed", so the start-up list itself cannot fail here; the
    // message is checked through the same builder and a list that cannot load.
    EXPECT_EQ(font_failure_message(kStartupFonts),
              "Failed to load any font (tried: -misc-fixed-medium-r-normal--13-*, fixed, helvetica)\n");
    const std::array<const char*, 3> empty_first = {"", "fixed", "helvetica"};
    EXPECT_EQ(font_failure_message(empty_first), "Failed to load any font (tried: fixed, helvetica)\n");

    const std::array<const char*, 2> hopeless = {kBogusFont, ""};
    CapturedOutput out;
    EXPECT_EQ(load_first_font(test_display(), hopeless, out.file), nullptr);
    EXPECT_EQ(out.text(), std::string("Failed to load any font (tried: ") + kBogusFont + ", )\n");
}

}  // namespace

}  // namespace calorix
