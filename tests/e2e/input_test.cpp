// Real input through the X server (XTest, by xdotool) reaching the controls.
#include "tests/e2e/session.h"

#include <X11/Xutil.h>

namespace calorix {

namespace {

using InputTest = EndToEnd;

// Knob centres: track start + trunc(fraction * 228).
constexpr int kIntervalKnobAt1 = 65;      // 1 s of 0.25..10
constexpr int kIntervalKnobAtMax = 276;   // 10 s
constexpr int kThresholdKnobAt80 = 184;
constexpr int kThresholdKnobAt81 = 189;
constexpr int kThresholdKnobAt79 = 180;
constexpr int kThresholdKnobAt75 = 162;
constexpr int kThresholdKnobAt50 = 48;

// The layout drop-down: its arrow button and the middle of row `row` of its open list.
constexpr int kLayoutArrowX = kLayoutComboBox.x + kLayoutComboBox.width - 10;
constexpr int kLayoutArrowY = kLayoutComboBox.y + kLayoutComboBox.height / 2;
constexpr int layout_row_y(int row) { return kLayoutComboBox.y + kLayoutComboBox.height + 3 + row * 18 + 9; }

TEST_F(InputTest, PickerOpensOnAClickAndARowTicksASensor) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_EQ(probe.pixel(picker_check_x(), picker_check_y(0)), kSurface) << "the list starts closed";
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(4), kAccent, 5.0))
        << "five rows, one per sensor";

    // Row 4 is the Other sensor, unticked by the default filter: a fourth card appears for it.
    ASSERT_EQ(probe.pixel(card_x(3) + 23, 115), kWhitePixel);
    ASSERT_TRUE(click_at(probe, kPickerBoxX, picker_row_y(4)));
    unsigned long swatch = 0;
    EXPECT_TRUE(wait_for_pixel_colour(probe, card_x(3) + 23, 115, kSensorColours[4], 5.0, &swatch))
        << std::hex << swatch;
    EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0))
        << "the list stays open";

    // Unticking the GPU (row 0) moves every card one place to the left.
    ASSERT_TRUE(click_at(probe, kPickerBoxX, picker_row_y(0)));
    EXPECT_TRUE(wait_for_pixel_colour(probe, card_x(0) + 23, 115, kSensorColours[1], 5.0));
    EXPECT_EQ(probe.pixel(card_x(3) + 23, 115), kWhitePixel);

    // A click on the box closes the list again.
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kSurface, 5.0));
}

// Stacked, 3 panels: row height 127, so the second panel's separator runs along y 381. Grid, 3
// panels: 2 columns of 392, so a separator runs down x 750. Overlay: the legend's first square
// sits at (358, 608).
bool shows_stacked(const WindowProbe& probe) { return probe.pixel(700, 381) == kBorder; }
bool shows_grid(const WindowProbe& probe) { return probe.pixel(750, 350) == kBorder; }
bool shows_overlay(const WindowProbe& probe) { return probe.pixel(362, 612) == kSensorColours[0]; }

TEST_F(InputTest, EachLayoutCanBeChosenFromTheLayoutDropDown) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_TRUE(shows_stacked(probe));
    EXPECT_FALSE(shows_grid(probe));
    EXPECT_FALSE(shows_overlay(probe));

    struct Choice {
        int row;
        bool (*shows)(const WindowProbe&);
        const char* name;
    };
    const Choice choices[] = {{1, shows_grid, "grid"}, {2, shows_overlay, "overlay"}, {0, shows_stacked, "stacked"}};
    int selected = 0;
    for (const Choice& choice : choices) {
        ASSERT_TRUE(click_at(probe, kLayoutArrowX, kLayoutArrowY));
        // The open list shows the selected row highlighted.
        ASSERT_TRUE(wait_for_pixel_colour(probe, 270, layout_row_y(selected), kHighlight, 5.0)) << choice.name;
        ASSERT_TRUE(click_at(probe, 150, layout_row_y(choice.row)));
        EXPECT_TRUE(wait_until([&] { return choice.shows(probe); }, 5.0)) << choice.name;
        int shown = int(shows_stacked(probe)) + int(shows_grid(probe)) + int(shows_overlay(probe));
        EXPECT_EQ(shown, 1) << choice.name;
        selected = choice.row;
    }
}

TEST_F(InputTest, APanelsGraphStyleCanBeChanged) {
    // One sample so far, so a bar spans the right half of each plot; "Line" draws no bar.
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    // First panel: plot (398, 306) 726 x 63; its drop-down at (984, 258) 150 x 26.
    constexpr int kBarX = 1100;
    constexpr int kBarY = 365;
    ASSERT_EQ(probe.pixel(kBarX, kBarY), kSensorColours[0]) << "Bars + line is the default style";
    ASSERT_TRUE(click_at(probe, 1124, 271));                        // the drop-down's arrow
    ASSERT_TRUE(wait_for_pixel_colour(probe, 1120, 284 + 3 + 2 * 18 + 9, kHighlight, 5.0));   // "Bars + line"
    ASSERT_TRUE(click_at(probe, 1050, 284 + 3 + 9));                // row 0, "Line"
    EXPECT_TRUE(wait_for_pixel_colour(probe, kBarX, kBarY, kSurface, 5.0));
    // The other panels keep their style: the third panel's bar is still there.
    EXPECT_TRUE(wait_for_pixel_colour(probe, kBarX, 254 + 254 + 110, kSensorColours[3], 5.0));
}

// The layout and graph-style drop-downs only offer a choice: a press on their text, not only on
// the arrow, opens the list and the next one closes it, and no caret is drawn after the text. The
// font is 7 pixels a character: the caret would stand at the text's end, x = 42 + 24 * 7 for
// "Stacked panels (default)" in the Layout box (36, 206)-(288, 242), x = 990 + 11 * 7 for
// "Bars + line" in the first panel's box (984, 258)-(1134, 284), from 4 pixels below the box's
// top to 4 above its bottom; the arrow buttons start 20 pixels inside the boxes' right ends.
TEST_F(InputTest, ChoiceDropDownsOpenOnAPressOnTheirTextAndShowNoCaret) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    struct Box {
        const char* what;
        int text_x;           // a press here lands on the text
        int middle_y;
        int highlight_x;      // on the selected row's bar once the list is open
        int highlight_y;
        Rect after_text;      // from the text's end to the arrow button, inside the caret's rows
    };
    const Box boxes[] = {
        {"Layout", 90, 224, 270, layout_row_y(0), Rect{210, 210, 57, 29}},
        {"graph style", 1010, 271, 1120, 284 + 3 + 2 * 18 + 9, Rect{1067, 262, 46, 19}},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.what);
        ASSERT_NE(probe.pixel(box.highlight_x, box.highlight_y), kHighlight) << "the list starts closed";
        ASSERT_TRUE(click_at(probe, box.text_x, box.middle_y));
        EXPECT_TRUE(wait_for_pixel_colour(probe, box.highlight_x, box.highlight_y, kHighlight, 5.0))
            << "a press on the text did not open the list";
        const Rect& r = box.after_text;
        EXPECT_FALSE(area_has_colour(probe, r.x, r.y, r.width, r.height, kText)) << "a caret after the text";
        ASSERT_TRUE(click_at(probe, box.text_x, box.middle_y));
        EXPECT_TRUE(wait_until([&] { return probe.pixel(box.highlight_x, box.highlight_y) != kHighlight; }, 5.0))
            << "a second press on the text did not close the list";
        EXPECT_FALSE(area_has_colour(probe, r.x, r.y, r.width, r.height, kText)) << "a caret after the text";
    }
}

// Six sensors stacked: rows of 63 pixels, too short for the whole panel, so each row's legend
// line carries its drop-down: panel p's drop-down is the box (984, 256 + 63 p) 150 x 20, and its
// open list spans 58 rows from the box's bottom + 1 (three rows of 18 from bottom + 3, and the
// border). The first panel's list covers the second panel's box (319..339) with its last row,
// "Bars + line" (315..333). The last panel's list has no drop-down under it.
constexpr int graph_combo_top(int panel) { return 256 + 63 * panel; }
constexpr int graph_row_y(int panel, int row) { return graph_combo_top(panel) + 20 + 3 + row * 18 + 9; }
constexpr int kGraphArrowX = 1124;
constexpr int kGraphComboLeft = 984;
constexpr int kGraphListWidth = 151;
constexpr int kGraphListHeight = 58;

TEST_F(InputTest, AnOpenGraphStyleListLiesOverTheNextPanelsDropDownAndTakesTheClickThere) {
    add_hwmon_chip(machine.sysfs, {"hwmon3", "drivetemp\n", {{"temp1_input", "35000\n"}}});
    launch({"--interval", "10", "--sensors", "all", "--graph", "line"});
    const WindowProbe& probe = session.probe;
    // Every panel starts in "Line": row 0 of an open list is highlighted.
    const auto open_list = [&](int panel) {
        return click_at(probe, kGraphArrowX, graph_combo_top(panel) + 13) &&
               wait_for_pixel_colour(probe, 1120, graph_row_y(panel, 0), kHighlight, 5.0) &&
               wait_for_settled_window(probe, 5.0);
    };
    const auto list_pixels = [&](int panel) {
        std::vector<unsigned long> pixels;
        const int top = graph_combo_top(panel) + 21;
        const ScreenImage image = probe.grab(kGraphComboLeft, top, kGraphListWidth, kGraphListHeight);
        for (int y = 0; y < kGraphListHeight; ++y)
            for (int x = 0; x < kGraphListWidth; ++x) pixels.push_back(probe.at(image, kGraphComboLeft + x, top + y));
        return pixels;
    };

    // The last panel's list, with nothing under it, is what a whole list looks like.
    ASSERT_TRUE(open_list(5));
    const std::vector<unsigned long> whole = list_pixels(5);
    ASSERT_TRUE(click_at(probe, kGraphArrowX, graph_combo_top(5) + 13));
    ASSERT_TRUE(wait_for_pixel(probe, 1120, graph_row_y(5, 0), [](unsigned long p) { return p != kHighlight; }, 5.0));

    // The first panel's list looks the same, its last row over the second panel's drop-down.
    ASSERT_TRUE(open_list(0));
    const std::vector<unsigned long> first = list_pixels(0);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) differing += first[i] != whole[i];
    EXPECT_EQ(differing, 0u) << "pixels of the first panel's list that the second panel's drop-down covers";

    // A click on that row, inside the second panel's box, picks "Bars + line" for the first panel:
    // its bar appears (one sample, so a bar fills the right half of the plot, 687..974, standing on
    // its bottom edge at 311), and the second panel stays in "Line" with its list closed.
    ASSERT_GT(graph_row_y(0, 2), graph_combo_top(1));
    ASSERT_TRUE(click_at(probe, 1050, graph_row_y(0, 2)));
    EXPECT_TRUE(wait_for_pixel_colour(probe, 900, 309, kSensorColours[0], 5.0));
    EXPECT_TRUE(wait_for_settled_window(probe, 5.0));
    EXPECT_EQ(probe.pixel(900, 309 + 63), kSurface) << "the second panel draws no bar";
    EXPECT_NE(probe.pixel(1120, graph_row_y(1, 0)), kHighlight) << "the second panel's list stays closed";
}

TEST_F(InputTest, DraggingTheIntervalSliderToItsRightEnd) {
    launch({"--interval", "1"});
    const WindowProbe& probe = session.probe;
    ASSERT_EQ(knob_centre(probe, kIntervalCentreY), kIntervalKnobAt1);
    ASSERT_TRUE(move_to(probe, kIntervalKnobAt1, kIntervalCentreY));
    ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
    ASSERT_TRUE(move_to(probe, 200, kIntervalCentreY));
    ASSERT_TRUE(move_to(probe, 300, kIntervalCentreY + 20));   // beyond the end: the maximum
    ASSERT_EQ(run_xdotool({"mouseup", "1"}).status, 0);
    EXPECT_EQ(wait_for_knob(probe, kIntervalCentreY, kIntervalKnobAtMax, 5.0), kIntervalKnobAtMax);
}

TEST_F(InputTest, DraggingTheThresholdSliderRecoloursTheCards) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    // Card 2 shows the motherboard sensor at 65 C: below 80, at or above 50.
    ASSERT_FALSE(card_value_alerting(probe, 2));
    ASSERT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt80);
    ASSERT_TRUE(move_to(probe, kThresholdKnobAt80, kThresholdCentreY));
    ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
    ASSERT_TRUE(move_to(probe, 20, kThresholdCentreY));
    ASSERT_EQ(run_xdotool({"mouseup", "1"}).status, 0);
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt50, 5.0), kThresholdKnobAt50);
    EXPECT_TRUE(wait_until([&] { return card_value_alerting(probe, 2); }, 5.0));
    EXPECT_TRUE(card_value_alerting(probe, 1)) << "50 C is at the threshold of 50";
    EXPECT_FALSE(card_value_alerting(probe, 0)) << "45 C stays below it";
}

TEST_F(InputTest, TheWheelMovesASliderByOneStep) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt80);
    ASSERT_TRUE(click_at(probe, 100, kThresholdCentreY, 4));   // wheel up: 81
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt81, 5.0), kThresholdKnobAt81);
    ASSERT_TRUE(click_at(probe, 100, kThresholdCentreY, 5));   // wheel down twice: 79
    ASSERT_TRUE(click_at(probe, 100, kThresholdCentreY, 5));
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt79, 5.0), kThresholdKnobAt79);
    // No drag started: moving the pointer along the slider leaves the knob alone.
    ASSERT_TRUE(move_to(probe, 250, kThresholdCentreY));
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt79);
}

TEST_F(InputTest, ReleasingAnotherButtonDoesNotEndADrag) {
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_TRUE(move_to(probe, kThresholdKnobAt80, kThresholdCentreY));
    ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
    ASSERT_EQ(run_xdotool({"click", "3"}).status, 0);   // press and release of the right button
    ASSERT_TRUE(move_to(probe, kThresholdKnobAt75, kThresholdCentreY + 10));
    EXPECT_EQ(wait_for_knob(probe, kThresholdCentreY, kThresholdKnobAt75, 5.0), kThresholdKnobAt75)
        << "the drag ended with the right button";
    ASSERT_EQ(run_xdotool({"mouseup", "1"}).status, 0);
    // After the left button's release the pointer no longer moves the knob.
    ASSERT_TRUE(move_to(probe, 260, kThresholdCentreY));
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt75);
}

const char* seen_text(FrameWitness::Seen seen) {
    switch (seen) {
        case FrameWitness::Seen::Frame: return "a frame";
        case FrameWitness::Seen::NoFrame: return "no frame";
        case FrameWitness::Seen::Unclear: return "a sample's frame in between";
        case FrameWitness::Seen::Failed: return "a failed step";
    }
    return "?";
}

bool send_client_message(Display* display, Window window, const char* protocol) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}

// Input that a control takes, keys and drag motion draw a frame at once; everything else draws
// only what a callback asked for, and here nothing asks. A frame that comes out as the one the
// window shows sends nothing, so a key, a drag motion that leaves the value as it was and the
// release that ends a drag leave the test's marker in the window, as input that draws no frame
// does. A frame with something new draws only where it changed, away from the marker: it is seen
// by what it shows there. One run of the program goes through the steps in order: the later ones
// drag the threshold slider that an earlier one grabbed.
TEST_F(InputTest, WhichInputDrawsAFrame) {
    launch({"--interval", "10", "--render-mode", "dirty"});
    const WindowProbe& probe = session.probe;
    FrameWitness witness(session, machine.gpu);
    // Exposures are repaired from the back buffer at all: the first Expose after the map asked for
    // copies into the back buffer, and every frame since has taken one.
    ASSERT_TRUE(witness.catch_up(5.0)) << "exposures are not repaired from the back buffer";
    auto xdotool = [](std::vector<std::string> args) { return run_xdotool(args).status == 0; };
    // The program's second frame takes the line width its first left, which the first did not
    // find: a key draws that one, and every frame after it finds the GC as the one before.
    std::string failure;
    ASSERT_NE(witness.frame_drawn_by([&] { return move_to(probe, 700, 500) && xdotool({"key", "b"}); }, failure),
              FrameWitness::Seen::Failed)
        << failure;

    enum class Drawn { Nothing, TheSameFrame, ANewFrame };
    struct Step {
        const char* what;
        std::function<bool()> act;
        Drawn drawn;
        std::function<bool()> shows = nullptr;   // what a new frame shows, once the program is idle
    };
    const std::vector<Step> steps = {
        {"pointer motion with no drag", [&] { return move_to(probe, 700, 500); }, Drawn::Nothing},
        // Without a window manager the keyboard focus follows the pointer into the window.
        {"a key that does not quit", [&] { return xdotool({"key", "a"}); }, Drawn::TheSameFrame},
        {"Shift with q", [&] { return xdotool({"key", "shift+q"}); }, Drawn::TheSameFrame},
        {"a client message that is no close request",
         [&] { return send_client_message(session.display, session.window, "WM_TAKE_FOCUS"); }, Drawn::Nothing},
        {"a press on the empty background", [&] { return click_at(probe, 1170, 740); }, Drawn::Nothing},
        {"a press that the sensor picker takes", [&] { return click_at(probe, kPickerBoxX, kPickerBoxY); },
         Drawn::ANewFrame, [&] { return probe.pixel(picker_check_x(), picker_check_y(0)) == kAccent; }},
        // The open list closes without taking the press, which goes on to the slider: 50, a drag.
        {"a left press on the threshold slider's track start",
         [&] { return move_to(probe, kThresholdKnobAt50, kThresholdCentreY) && xdotool({"mousedown", "1"}); },
         Drawn::ANewFrame, [&] { return knob_centre(probe, kThresholdCentreY) == kThresholdKnobAt50; }},
        {"drag motion past the slider's left end, where the value stays 50",
         [&] { return move_to(probe, 20, kThresholdCentreY); }, Drawn::TheSameFrame},
        {"another button's press and release during the drag", [&] { return xdotool({"click", "3"}); },
         Drawn::Nothing},
        {"drag motion back onto the track", [&] { return move_to(probe, kThresholdKnobAt75, kThresholdCentreY); },
         Drawn::ANewFrame, [&] { return knob_centre(probe, kThresholdCentreY) == kThresholdKnobAt75; }},
        {"the left button's release, which ends the drag", [&] { return xdotool({"mouseup", "1"}); },
         Drawn::TheSameFrame},
        {"pointer motion after the drag", [&] { return move_to(probe, 250, kThresholdCentreY); }, Drawn::Nothing},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        FrameWitness::Seen seen = witness.frame_drawn_by(step.act, failure);
        // A sample's frame hides whether the input drew one. The steps expected to show nothing
        // can be repeated; a new frame is seen by what it shows in any case.
        const bool new_frame = step.drawn == Drawn::ANewFrame;
        for (int retry = 0; retry < 3 && !new_frame && seen == FrameWitness::Seen::Unclear; ++retry) {
            seen = witness.frame_drawn_by(step.act, failure);
        }
        ASSERT_NE(seen, FrameWitness::Seen::Failed) << failure;
        if (new_frame) {
            EXPECT_TRUE(step.shows()) << "the new frame is not on screen";
        } else {
            EXPECT_EQ(seen, FrameWitness::Seen::NoFrame) << "saw " << seen_text(seen);
        }
    }
    EXPECT_EQ(knob_centre(probe, kThresholdCentreY), kThresholdKnobAt75);
    EXPECT_FALSE(wait_child(session.child, 0.0)) << "the program ended";
}

}  // namespace

}  // namespace calorix
