// A seeded random walk through the dashboard as a user and the sampling drive it: presses on every
// control (the sensor picker and its rows, the layout drop-down, both sliders by press, wheel and
// drag, the graph-style drop-downs), new readings that cross the threshold, exposures repaired as
// the program repairs them, new readings drawn while the window is hidden, and surfaces that take
// other colours in place. It walks every look (flat and each theme) under a render mode each,
// every layout and every graph style. After every step the window holds, pixel for pixel, the
// frame drawn the plain way: the toolkit's plain drawing path and the graph's plain requests; and
// a redraw right after it, with nothing changed, sends no request and leaves the window so.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/frame.h"
#include "dashboard/window_geometry.h"
#include "toolkit/paint/colours.h"
#include "toolkit/frame/back_buffer.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/frame/pixel_transfer.h"
#include "toolkit/paint/connection.h"
#include "toolkit/widgets/combo.h"

#include <X11/Xlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace calorix {

namespace {

constexpr unsigned kSeed = 20261225;
constexpr int kStepsPerLook = 24;   // 13 looks: 312 steps
constexpr int kSensorCount = 6;
constexpr const char* kRenderModes[] = {"retained", "dirty", "immediate"};

enum class Step {
    Reading,          // every sensor takes a new reading
    PickerBox,        // the sensor picker opens or closes
    PickerRow,        // a row of its open list is ticked or unticked
    Layout,           // the layout drop-down opens and a row is chosen
    GraphStyle,       // a panel's graph-style drop-down opens and a row is chosen
    Wheel,            // a slider steps by the wheel
    Drag,             // a slider is pressed, dragged (also past its ends) and released
    Focus,            // a button other than the first focuses a slider
    PressElsewhere,   // a press no control takes: open lists close
    Exposure,         // part of the window is covered and uncovered
    Restyle,          // the surfaces take another theme's surface colour over the same background
    Hide,             // new readings drawn while the window is hidden, then it shows again
};
constexpr int kStepKinds = 12;
constexpr const char* kStepNames[kStepKinds] = {"new reading", "picker box", "picker row", "layout", "graph style",
                                                "wheel",       "drag",       "focus",      "press elsewhere",
                                                "exposure",    "restyle",    "hidden"};

Rgb theme_surface(std::size_t theme) {
    const auto& c = kThemes[theme].colours[kSlotSurface];
    return Rgb{c[0], c[1], c[2]};
}

class Walk {
public:
    explicit Walk(Display* display) : display_(display), random_(kSeed) {
        want_ = XCreatePixmap(display, DefaultRootWindow(display), kWindowWidth, kWindowHeight,
                              static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
    }
    ~Walk() { XFreePixmap(display_, want_); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    int pick(int low, int high) { return low + static_cast<int>(random_() % static_cast<unsigned>(high - low + 1)); }

    // One look from start to end: a window of its own in that look, a render mode, a layout, a
    // graph style and ticks, then the steps.
    void walk_look(int theme) {
        DashboardWindow w(display_, theme);
        ASSERT_NE(w.style.font, nullptr);
        const char* mode = kRenderModes[pick(0, 2)];
        ASSERT_EQ(parse_render_mode_options({"calorix", "--render-mode", mode}).end, std::nullopt);
        w.layout = static_cast<LayoutMode>(pick(0, 2));
        w.graph_mode = static_cast<GraphMode>(pick(0, 2));
        std::vector<bool> ticked(kSensorCount);
        for (std::size_t i = 0; i < ticked.size(); ++i) ticked[i] = pick(0, 2) != 0;
        w.build(sensors(), ticked);
        ASSERT_TRUE(w.track_like_the_program());
        XSelectInput(display_, w.window, StructureNotifyMask | ExposureMask);
        look_ = theme < 0 ? std::string("flat") : std::string(kThemes[static_cast<std::size_t>(theme)].name);
        look_ += std::string(", ") + mode;
        expect_frame(w, "first frame");
        // The first frame of a window may leave its GC another line width than it found, and the
        // frame after it takes that one (its dashes), as the plain way does: a frame of its own,
        // which the program draws at its next pass. Drawn here too, so that a step that redraws
        // (an exposure in the immediate mode) is compared with the frame the window then has.
        expect_frame(w, "the frame after the first");
        for (int n = 0; n < kStepsPerLook && !::testing::Test::HasFailure(); ++n) {
            const Step step = static_cast<Step>(pick(0, kStepKinds - 1));
            ++step_;
            step_name_ = kStepNames[static_cast<int>(step)];
            step_kind_ = static_cast<int>(step);
            take(w, step);
            ++taken_[static_cast<int>(step)];
        }
    }

    const std::array<int, kStepKinds>& taken() const { return taken_; }
    const std::set<int>& layouts_drawn() const { return layouts_; }
    const std::set<int>& styles_drawn() const { return styles_; }
    int exposures_repaired() const { return repaired_; }
    int exposures_redrawn() const { return redrawn_; }
    int frames() const { return frames_; }
    int idle_redraws() const { return idle_redraws_; }
    std::size_t themed_damaged() const { return themed_damaged_; }
    // Themed frames drawn only where they changed, by the kind of step that asked for them.
    const std::array<std::size_t, kStepKinds>& themed_in_part() const { return themed_in_part_; }

private:
    std::vector<Sensor> sensors() {
        std::vector<Sensor> list = numbered_sensors(kSensorCount);
        const HistoryKind kinds[] = {HistoryKind::Wander, HistoryKind::SawTooth, HistoryKind::Alternating,
                                     HistoryKind::Steps, HistoryKind::Flat, HistoryKind::Wander};
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i].history = test_history(kinds[i], 240, static_cast<unsigned>(pick(1, 1000)));
        return list;
    }

    // The program's order of offering a press: the picker, the layout drop-down, the sliders, then
    // the graph-style drop-downs of the panels shown. True when one took it.
    static bool offer_press(DashboardWindow& w, int x, int y, int button) {
        if (press(w.sensor_picker, x, y, button)) return true;
        if (press(w.layout_combo, x, y, button)) return true;
        if (press(w.interval_slider, x, y, button)) return true;
        if (press(w.threshold_slider, x, y, button)) return true;
        for (std::size_t i = 0; i < w.graph_combos.size(); ++i) {
            if (w.panel_shown[i] != 0 && press(w.graph_combos[i], x, y, button)) return true;
        }
        return false;
    }

    GtkScale& some_slider(DashboardWindow& w) { return pick(0, 1) == 0 ? w.interval_slider : w.threshold_slider; }

    int middle(const WidgetBase& widget) const { return (widget.top + widget.bottom) / 2; }

    void take(DashboardWindow& w, Step step) {
        switch (step) {
            case Step::Reading: {
                for (Sensor& sensor : w.sensors) {
                    sensor.history.pop_front();
                    sensor.value = pick(0, 30) == 0 ? std::nan("") : pick(150, 1150) / 10.0;
                    sensor.history.push_back(sensor.value);
                }
                expect_frame(w, "new reading");
                break;
            }
            case Step::PickerBox: {
                const TCheckComboBox& picker = w.sensor_picker;
                offer_press(w, pick(picker.left + 12, picker.right - 12), middle(picker), 1);
                expect_frame(w, "picker box pressed");
                break;
            }
            case Step::PickerRow: {
                TCheckComboBox& picker = w.sensor_picker;
                if (!picker.open) {
                    offer_press(w, (picker.left + picker.right) / 2, middle(picker), 1);
                    expect_frame(w, "picker opened");
                }
                const int row = pick(0, static_cast<int>(picker.items.size()) - 1);
                const int y = picker.bottom + kCheckComboRowsTop + row * picker.item_height + picker.item_height / 2;
                offer_press(w, pick(picker.left + 8, picker.right - 8), y, 1);
                expect_frame(w, "picker row " + std::to_string(row) + " pressed");
                break;
            }
            case Step::Layout: choose_row(w, w.layout_combo, "layout"); break;
            case Step::GraphStyle: {
                std::vector<std::size_t> shown;
                for (std::size_t i = 0; i < w.graph_combos.size(); ++i)
                    if (w.panel_shown[i] != 0) shown.push_back(i);
                if (shown.empty()) {
                    expect_frame(w, "no graph-style drop-down shown");
                    break;
                }
                const std::size_t i = shown[static_cast<std::size_t>(pick(0, static_cast<int>(shown.size()) - 1))];
                choose_row(w, w.graph_combos[i], "graph style of sensor " + std::to_string(i));
                break;
            }
            case Step::Wheel: {
                GtkScale& slider = some_slider(w);
                const int turns = pick(1, 4);
                const int button = pick(4, 5);
                for (int t = 0; t < turns; ++t) {
                    offer_press(w, pick(slider.left + 14, slider.right - 14), middle(slider), button);
                    expect_frame(w, "wheel " + std::to_string(button));
                }
                break;
            }
            case Step::Drag: {
                GtkScale& slider = some_slider(w);
                offer_press(w, pick(slider.left + 14, slider.right - 14), middle(slider), 1);
                expect_frame(w, "slider pressed");
                const int moves = pick(1, 4);
                for (int m = 0; m < moves && slider.dragging; ++m) {
                    set_value(slider, value_at(slider, pick(slider.left - 120, slider.right + 120), pick(0, 759)));
                    expect_frame(w, "slider dragged");
                }
                slider.dragging = false;
                expect_frame(w, "slider released");
                break;
            }
            case Step::Focus: {
                GtkScale& slider = some_slider(w);
                offer_press(w, pick(slider.left + 14, slider.right - 14), middle(slider), pick(2, 3));
                expect_frame(w, "slider focused");
                break;
            }
            case Step::PressElsewhere: {
                // The header's right half: no control there, even with a list open.
                offer_press(w, pick(700, 1150), pick(5, 60), 1);
                expect_frame(w, "press on the header");
                break;
            }
            case Step::Exposure: expose(w); break;
            case Step::Hide: hide_and_show(w); break;
            case Step::Restyle: {
                // Every panel and control box keeps its place and what lies under it; only the
                // surface itself changes.
                const Rgb surface = theme_surface(static_cast<std::size_t>(pick(0, kThemeCount - 1)));
                w.view.surface_colour = surface;
                const unsigned long pixel = rgb_pixel(display_, w.screen, surface);
                for (WidgetStyle& style : w.toolkit.styles) {
                    style.surface = surface;
                    style.surface_pixel = pixel;
                }
                w.style.surface = surface;
                w.style.surface_pixel = pixel;
                expect_frame(w, "surfaces restyled");
                break;
            }
        }
    }

    // Opens a drop-down by its arrow button and chooses one of its rows.
    void choose_row(DashboardWindow& w, TComboBox& combo, const std::string& what) {
        if (!combo.open) {
            offer_press(w, combo.right - kComboArrowWidth / 2, middle(combo), 1);
            expect_frame(w, what + " opened");
        }
        const int row = pick(0, visible_rows(combo) - 1);
        const int y = combo.bottom + kComboRowsTop + row * combo.item_height + combo.item_height / 2;
        offer_press(w, pick(combo.left + 8, combo.right - 8), y, 1);
        expect_frame(w, what + " row " + std::to_string(row) + " chosen");
    }

    // An override-redirect window over part of the dashboard, then gone: the exposures it leaves
    // are handled as the program handles them, and the window shows the last frame again. The
    // server sends a request's exposures before it answers a later request, so after the sync
    // they are all queued.
    void expose(DashboardWindow& w) {
        const int width = pick(20, 700);
        const int height = pick(20, 500);
        const Window cover = make_test_window(display_, width, height, 0xFF00FF);
        XMoveWindow(display_, cover, pick(10 - width, kWindowWidth - 10), pick(10 - height, kWindowHeight - 10));
        XDestroyWindow(display_, cover);
        const int exposures = repaired_ + redrawn_;
        drain(w);
        ASSERT_GT(repaired_ + redrawn_, exposures) << "the cover exposed part of the window";
        compare(w, "after the exposure");
    }

    // New readings drawn while the window does not show, and an idle redraw then; when it shows
    // again, its exposures are handled as the program handles them and it shows the new frame.
    void hide_and_show(DashboardWindow& w) {
        for (Sensor& sensor : w.sensors) {
            sensor.history.pop_front();
            sensor.value = pick(150, 1150) / 10.0;
            sensor.history.push_back(sensor.value);
        }
        draw_wanted(w);
        XUnmapWindow(display_, w.window);
        drain(w);
        draw_frame(w.view);
        draw_frame(w.view);
        const int exposures = repaired_ + redrawn_;
        XMapWindow(display_, w.window);
        drain(w);
        ASSERT_GT(repaired_ + redrawn_, exposures) << "the window was exposed when it showed again";
        ++frames_;
        compare(w, "shown again");
    }

    // What the program does with an event between frames.
    void handle_event(DashboardWindow& w, XEvent& event) {
        if (event.type == Expose) {
            const XExposeEvent& e = event.xexpose;
            if (e.window != w.window) return;
            if (repair_from_back_buffer(display_, w.window, e.x, e.y, e.width, e.height)) {
                ++repaired_;
            } else {
                draw_frame(w.view);
                ++redrawn_;
            }
            return;
        }
        note_window_event(event);
        note_back_buffer_event(event);
    }

    void drain(DashboardWindow& w) {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle_event(w, event);
        }
    }

    // The frame drawn the plain way, kept, then the program's frame over it. The grid's dashes
    // take the line width the GC holds when they are drawn, which the frame before may have left;
    // both drawings start from the line state the program's last frame left.
    // A redraw that changes nothing sends no request and leaves the window as it was.
    void expect_frame(DashboardWindow& w, const std::string& what) {
        const XGCValues found = line_state(w);
        draw_wanted(w);
        const std::size_t damaged = frame_connection(display_).listing.damaged_frames;
        draw_frame(w.view);
        if (rounded_style_active()) {
            const std::size_t in_part = frame_connection(display_).listing.damaged_frames - damaged;
            themed_damaged_ += in_part;
            if (step_kind_ >= 0) themed_in_part_[static_cast<std::size_t>(step_kind_)] += in_part;
        }
        drain(w);
        ++frames_;
        // What the themed frames showed: there the surfaces go over the frame's record.
        if (rounded_style_active()) {
            layouts_.insert(static_cast<int>(w.layout));
            if (w.layout == LayoutMode::Overlay) {
                styles_.insert(static_cast<int>(w.graph_mode));
            } else {
                for (std::size_t i = 0; i < w.graph_combos.size(); ++i)
                    if (w.panel_shown[i] != 0) styles_.insert(w.graph_combos[i].selected);
            }
        }
        compare(w, what);
        // The first frame of a window may leave its GC another line width than it found: the
        // frame after it takes that one, as the plain way does, and is another frame.
        const XGCValues left = line_state(w);
        if (left.line_width != found.line_width || left.line_style != found.line_style ||
            left.cap_style != found.cap_style || left.join_style != found.join_style) {
            return;
        }
        ++idle_redraws_;
        const unsigned long before_idle = NextRequest(display_);
        draw_frame(w.view);
        EXPECT_EQ(NextRequest(display_) - before_idle, 0u)
            << look_ << ", step " << step_ << " (" << step_name_ << "): " << what << ", redrawn idle";
        drain(w);
        compare(w, what + ", redrawn idle");
    }

    static constexpr unsigned long kLineState = GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle;

    XGCValues line_state(DashboardWindow& w) const {
        XGCValues values{};
        XGetGCValues(display_, w.gc, kLineState, &values);
        return values;
    }

    // The frame drawn the plain way into the window, kept in `want_`.
    void draw_wanted(DashboardWindow& w) {
        XGCValues left = line_state(w);
        w.draw_reference();
        XCopyArea(display_, w.window, want_, w.gc, 0, 0, kWindowWidth, kWindowHeight, 0, 0);
        XChangeGC(display_, w.gc, kLineState, &left);
    }

    void compare(DashboardWindow& w, const std::string& what) {
        const std::string difference =
            compare_areas(display_, want_, w.window, Rect{0, 0, kWindowWidth, kWindowHeight});
        EXPECT_EQ(difference, "") << look_ << ", step " << step_ << " (" << step_name_ << "): " << what
                                  << "; seed " << kSeed;
    }

    Display* display_;
    std::mt19937 random_;
    Pixmap want_ = 0;
    std::string look_;
    int step_ = 0;
    std::string step_name_ = "start";
    std::array<int, kStepKinds> taken_{};
    std::set<int> layouts_;
    std::set<int> styles_;
    int repaired_ = 0;
    int redrawn_ = 0;
    int frames_ = 0;
    int idle_redraws_ = 0;
    std::size_t themed_damaged_ = 0;
    std::array<std::size_t, kStepKinds> themed_in_part_{};
    int step_kind_ = -1;
};

TEST(FrameWalk, EveryStepOfARandomWalkShowsThePlainFrame) {
    ASSERT_NE(test_display(), nullptr);
    const std::size_t damaged_before = frame_connection(test_display()).listing.damaged_frames;
    const std::size_t patches_before = surface_transport().stats.twin_patches;
    Walk walk(test_display());
    // Every look once, in an order of the seed's.
    std::vector<int> looks;
    for (int theme = -1; theme < static_cast<int>(kThemes.size()); ++theme) looks.push_back(theme);
    for (std::size_t i = looks.size(); i > 1; --i)
        std::swap(looks[i - 1], looks[static_cast<std::size_t>(walk.pick(0, static_cast<int>(i) - 1))]);
    for (int theme : looks) {
        walk.walk_look(theme);
        if (HasFailure()) return;
    }
    // The walk went everywhere it says.
    for (int kind = 0; kind < kStepKinds; ++kind)
        EXPECT_GE(walk.taken()[static_cast<std::size_t>(kind)], 5) << kStepNames[kind];
    EXPECT_EQ(walk.layouts_drawn().size(), 3u);
    EXPECT_EQ(walk.styles_drawn().size(), 3u);
    EXPECT_GT(walk.exposures_repaired(), 0);
    EXPECT_GT(walk.exposures_redrawn(), 0);
    EXPECT_GT(walk.idle_redraws(), walk.frames() / 2);
    // Frames that changed in a few places were drawn only there, themed ones too.
    const std::size_t damaged = frame_connection(test_display()).listing.damaged_frames - damaged_before;
    EXPECT_GT(damaged, 20u);
    EXPECT_GT(walk.themed_damaged(), 20u);
    // Surfaces laid out anew were made from others like them (patched where they differ), and
    // still showed the plain frame's pixels.
    EXPECT_GT(surface_transport().stats.twin_patches, patches_before);
    // A new reading, an open list, a row ticked, a slider moved and a press that closes a list
    // each went through the damage in the themed looks too. (A restyle changes nearly every
    // surface: most of the window, which is drawn whole.)
    for (const Step step : {Step::Reading, Step::PickerBox, Step::PickerRow, Step::GraphStyle, Step::Wheel, Step::Drag,
                            Step::PressElsewhere}) {
        EXPECT_GT(walk.themed_in_part()[static_cast<std::size_t>(step)], 0u) << kStepNames[static_cast<int>(step)];
    }
    std::printf("%d frames compared (%zu drawn in their damage, %zu of them themed), %d idle redraws; exposures repaired %d, "
                "redrawn %d; steps:",
                walk.frames(), damaged, walk.themed_damaged(), walk.idle_redraws(), walk.exposures_repaired(),
                walk.exposures_redrawn());
    for (int kind = 0; kind < kStepKinds; ++kind)
        std::printf(" %s %d%s", kStepNames[kind], walk.taken()[static_cast<std::size_t>(kind)],
                    kind + 1 < kStepKinds ? "," : "\n");
}

}  // namespace

}  // namespace calorix
