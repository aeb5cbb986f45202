// The frame as a value: the dashboard's body builds it as data, without a request, and what is
// sent is that data. Read as entries, it holds the title where the window shows it and the main
// panel's outline, drawn when flat, or themed the flat look of the panel's rounded surface;
// edited, the window shows the edit.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/frame.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/frame/frame_recording.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace calorix {

namespace {

struct ValueCase {
    const char* name;
    int theme;   // -1 flat, else an index into kThemes
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class FrameValue : public ::testing::TestWithParam<ValueCase> {};

bool inside(const CanvasBox& box, int x, int y) { return x >= box.left && x < box.right && y >= box.top && y < box.bottom; }

TEST_P(FrameValue, IsBuiltAsDataAndSentAsItStands) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    DashboardWindow w(display, GetParam().theme);
    w.build(numbered_sensors(3), {true, true, true});
    // The plain frame, the reference, as the window shows it after its first frame (which settles
    // the panels' drop-downs); its colours are allocated from here on.
    w.draw_reference();
    w.draw_reference();
    const Capture plain(display, w.window, Rect{0, 0, kWindowWidth, kWindowHeight});
    ASSERT_TRUE(plain.ok());

    const auto body = [&w](Frame& f) { build_frame(w.view, FrameWay::plain, f); };
    FrameRecording recording;
    Frame frame{display, w.window, &recording, kDrawnAlways};
    XSync(display, False);
    const unsigned long next = NextRequest(display);
    record_frame(frame, body);
    EXPECT_EQ(NextRequest(display), next) << "building the frame made a request";

    // As data: every entry for the window; the title "Calorix" with its baseline at (36, 44).
    ASSERT_FALSE(recording.entries.empty());
    const FrameEntry* title = nullptr;
    std::size_t surfaces = 0;
    const FrameEntry* main_outline = nullptr;
    for (const FrameEntry& entry : recording.entries) {
        EXPECT_EQ(entry.drawable, w.window);
        if (entry.kind == FrameEntry::Kind::Surface) {
            ++surfaces;
            continue;
        }
        const Request request = recorded_request(recording, entry);
        if (request.kind == RequestKind::Text && request.text == "Calorix") title = &entry;
        if (request.kind == RequestKind::Rectangle && request.x == 340 && request.y == 212 && request.width == 820 &&
            request.height == 440) {
            main_outline = &entry;
        }
    }
    ASSERT_NE(title, nullptr) << "no title among " << recording.entries.size() << " entries";
    EXPECT_EQ(title->request.x, 36);
    EXPECT_EQ(title->request.y, 44);
    ASSERT_NE(main_outline, nullptr) << "the main panel's outline, drawn or as its flat look";
    if (GetParam().theme < 0) {
        EXPECT_EQ(surfaces, 0u) << "a flat frame has no rounded surface";
        EXPECT_EQ(main_outline->fallback_of, kDrawnAlways);
    } else {
        EXPECT_GE(surfaces, 5u) << "the column, four cards and the main panel are rounded";
        // Drawn only when the panel's rounded surface cannot be: its flat look.
        ASSERT_LT(main_outline->fallback_of, recording.entries.size());
        const FrameEntry& panel = recording.entries[main_outline->fallback_of];
        EXPECT_EQ(panel.kind, FrameEntry::Kind::Surface);
        EXPECT_TRUE(panel.box.left <= 340 && panel.box.top <= 212 && panel.box.right >= 1160 &&
                    panel.box.bottom >= 652)
            << "the surface the outline stands in for is the main panel's";
    }

    // Edited as data: without the title's entry, the frame sent shows no title and, everywhere
    // else, the plain frame.
    const CanvasBox title_box = title->box;
    recording.entries.erase(recording.entries.begin() + (title - recording.entries.data()));
    XClearWindow(display, w.window);
    EXPECT_TRUE(send_recorded_frame(display, recording));
    XSync(display, False);
    const Capture sent(display, w.window, Rect{0, 0, kWindowWidth, kWindowHeight});
    ASSERT_TRUE(sent.ok());
    const unsigned long background = sent.pixel(0, 0);
    std::size_t title_pixels = 0;
    std::string differences;
    for (int y = 0; y < kWindowHeight; ++y) {
        for (int x = 0; x < kWindowWidth; ++x) {
            if (inside(title_box, x, y)) {
                if (plain.pixel(x, y) != background) ++title_pixels;
                EXPECT_EQ(sent.pixel(x, y), background) << "the title left out is still drawn at " << x << "," << y;
                if (sent.pixel(x, y) != background) return;
            } else if (sent.pixel(x, y) != plain.pixel(x, y) && differences.empty()) {
                differences = "differs from the plain frame at " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    EXPECT_GT(title_pixels, 20u) << "the plain frame draws the title inside its entry's box";
    EXPECT_EQ(differences, "");
}

INSTANTIATE_TEST_SUITE_P(Looks, FrameValue, ::testing::Values(ValueCase{"flat", -1}, ValueCase{"nord", 0}),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace calorix
