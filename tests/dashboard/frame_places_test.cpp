// Nothing is drawn outside its place, and every drawn panel's reading can be read, for 1 to 64
// shown sensors in each layout, flat and under a theme. The window is read back whole and judged
// against frames of the same window drawn another way:
// - with nothing ticked (no panel at all): every pixel below and beside the main panel, and inside
//   it every pixel outside the drawn cells (stacked, grid) or outside the plot and the legend rows
//   (overlay), is the same;
// - with the sensors of some cells changed (reading, history, graph style): every pixel that
//   changes lies in one of those cells, so no cell draws into another; in the overlay, changed
//   legend entries change only their own entry;
// - with no graph-style drop-downs at all: every legend pixel in the text colour is still there with
//   the drop-downs drawn, and each drawn sensor's reading is found in its own cell.
// The places are written out here from the window's layout (main panel 340..1160 x 212..652, cells
// of the 784 x 382 content area from (358, 254), 392 for tight rows, overlay plot bottom 594 and
// legend rows of 20).
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"

#include "dashboard/frame.h"
#include "toolkit/paint/themes.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace calorix {

namespace {

constexpr int kWidth = 1180;
constexpr int kHeight = 760;

// The window's pixels, read back once.
struct Frame {
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)]; }
};

Frame read_frame(DashboardWindow& w) {
    w.draw();
    Capture capture(w.display, w.window, Rect{0, 0, kWidth, kHeight});
    Frame frame;
    if (!capture.ok()) return frame;
    frame.pixels.reserve(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) frame.pixels.push_back(static_cast<std::uint32_t>(capture.at(x, y)));
    return frame;
}

struct Box {
    int x1, y1, x2, y2;   // x1 <= x < x2, y1 <= y < y2
    bool holds(int x, int y) const { return x1 <= x && x < x2 && y1 <= y && y < y2; }
};

std::string where(int x, int y, std::uint32_t want, std::uint32_t got) {
    char text[96];
    std::snprintf(text, sizeof text, "(%d, %d): want %06x, got %06x", x, y, want, got);
    return text;
}

// Pixels of `area` not in any of `places` where the two frames differ: how many, and the first.
std::string differences_outside(const Frame& want, const Frame& got, Box area, const std::vector<Box>& places) {
    int differing = 0;
    std::string first;
    for (int y = area.y1; y < area.y2; ++y)
        for (int x = area.x1; x < area.x2; ++x) {
            if (want.at(x, y) == got.at(x, y)) continue;
            bool placed = false;
            for (const Box& place : places) placed = placed || place.holds(x, y);
            if (placed) continue;
            if (differing++ == 0) first = where(x, y, want.at(x, y), got.at(x, y));
        }
    if (differing == 0) return {};
    return std::to_string(differing) + " pixels differ, first at " + first;
}

// The ink of `text` in the font: offsets from the left end of its baseline.
struct Ink {
    std::vector<Point> offsets;
};

Ink ink_of(Display* display, XFontStruct* font, const std::string& text) {
    const int width = XTextWidth(font, text.c_str(), static_cast<int>(text.size())) + 2;
    const int height = font->ascent + font->descent;
    Canvas canvas(display, width, height, 0x000000);
    XSetFont(display, canvas.gc(), font->fid);
    XSetForeground(display, canvas.gc(), 0xFFFFFF);
    XDrawString(display, canvas.pixmap(), canvas.gc(), 0, font->ascent, text.c_str(), static_cast<int>(text.size()));
    Capture capture(display, canvas.pixmap(), Rect{0, 0, width, height});
    Ink ink;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (capture.at(x, y) != 0) ink.offsets.push_back({x, y - font->ascent});
    return ink;
}

// Whether the whole ink of a text lies in `colour` somewhere inside `area` of the frame.
bool ink_found(const Frame& frame, Box area, const Ink& ink, std::uint32_t colour) {
    if (ink.offsets.empty()) return false;
    const Point lead = ink.offsets.front();
    for (int y = area.y1; y < area.y2; ++y)
        for (int x = area.x1; x < area.x2; ++x) {
            if (frame.at(x, y) != colour) continue;
            // (x, y) taken as the first ink pixel; the baseline's left end follows from it.
            const int bx = x - lead.x;
            const int by = y - lead.y;
            bool all = true;
            for (const Point& o : ink.offsets) {
                const int px = bx + o.x;
                const int py = by + o.y;
                if (!area.holds(px, py) || frame.at(px, py) != colour) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
        }
    return false;
}

int theme_named(const char* name) {
    for (std::size_t i = 0; i < kThemes.size(); ++i)
        if (std::string(kThemes[i].name) == name) return static_cast<int>(i);
    return -2;
}

// `count` sensors of every category with readings 40.0, 41.0, ..., some with the long names of a
// real machine.
std::vector<Sensor> machine(int count) {
    std::vector<Sensor> sensors = numbered_sensors(count);
    const char* names[] = {"coretemp Package id 0", "NVIDIA GeForce RTX 4090 Laptop GPU with Max-Q Design",
                           "nct6798 SYSTIN", "nvme Composite WD_BLACK SN850X 2000GB"};
    for (std::size_t i = 1; i < sensors.size() && i <= 4; ++i) sensors[i].name = names[i - 1];
    return sensors;
}

// Sensor i changed in everything its panel or legend entry shows but its name: a legend shows what
// tells its name apart from the other shown names, so a changed name may rightly change another
// cell's legend. (That every text, names too, stays in its own cell is held where the frame's
// texts are read from its requests.)
void change_sensor(DashboardWindow& w, std::size_t i) {
    Sensor& sensor = w.sensors[i];
    sensor.value += 0.5;
    sensor.history = test_history(HistoryKind::Alternating, 240, 0);
    select(w.graph_combos[i], (w.graph_combos[i].selected + 1) % 3);
}

// The summary cards above the main panel show the first four sensors, so they change with them.
constexpr Box kCardRow{0, 0, kWidth, 212};

struct CellBoxes {
    int cols, rows, width, height;
    Box cell(int p) const {
        const int x = 358 + (p % cols) * width;
        const int y = 254 + (p / cols) * height;
        return Box{x, y, x + width, y + height};
    }
};

// The cells of `drawn` panels as the window's layout has them: one column stacked, else
// ceil(sqrt(n)) columns; the content area's 784 x 382 shared out in whole pixels, rows under 60
// px (tight rows) sharing 392.
CellBoxes cells_of(LayoutMode layout, int drawn) {
    const int cols = layout == LayoutMode::Grid ? static_cast<int>(std::ceil(std::sqrt(drawn))) : 1;
    const int rows = (drawn + cols - 1) / cols;
    const int height = 382 / rows < 60 ? 392 / rows : 382 / rows;
    return CellBoxes{cols, rows, 784 / cols, height};
}

struct PlacesCase {
    LayoutMode layout;
    const char* look;   // "flat" or a theme
};

class FramePlaces : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(FramePlaces, NothingOutsideItsPlaceAndEveryDrawnReadingReadable) {
    ASSERT_NE(test_display(), nullptr);
    const PlacesCase c = GetParam();
    const int theme = std::string(c.look) == "flat" ? -1 : theme_named(c.look);
    ASSERT_GE(theme, -1) << c.look;
    const bool overlay = c.layout == LayoutMode::Overlay;

    for (const int count : {1, 3, 4, 8, 9, 16, 21, 41, 64}) {
        SCOPED_TRACE(std::to_string(count) + " shown");
        DashboardWindow w(test_display(), theme);
        ASSERT_NE(w.style.font, nullptr);
        w.layout = c.layout;
        const std::vector<Sensor> sensors = machine(count);
        w.build(sensors, std::vector<bool>(static_cast<std::size_t>(count), false));
        const Frame bare = read_frame(w);   // the same window with no panel
        const auto build_all = [&] {
            w.build(sensors, std::vector<bool>(static_cast<std::size_t>(count), true));
            for (std::size_t i = 0; i < w.graph_combos.size(); ++i) select(w.graph_combos[i], static_cast<int>(i % 3));
        };
        build_all();
        const Frame frame = read_frame(w);
        ASSERT_FALSE(frame.pixels.empty());

        // The places inside the main panel: the title row (with its note), and the drawn cells, or
        // the overlay's plot with its labels and its legend rows.
        std::vector<Box> places = {{340, 212, 1161, 254}};
        const int drawn = overlay ? std::min(count, 16) : std::min(count, c.layout == LayoutMode::Grid ? 72 : 8);
        const CellBoxes cells = cells_of(c.layout, drawn);
        const int legend_rows = (drawn + 3) / 4;
        const int plot_bottom = 594 - 20 * std::max(legend_rows - 2, 0);
        const int legend_top = plot_bottom + 14;
        if (overlay) {
            places.push_back({358, 254, 1142, plot_bottom + 7});
            places.push_back({358, legend_top - 1, 1142, legend_top + 20 * (legend_rows - 1) + 13});
        } else {
            for (int p = 0; p < drawn; ++p) places.push_back(cells.cell(p));
        }

        // Below and beside the main panel, and inside it outside every place: as with no panel.
        EXPECT_EQ(differences_outside(bare, frame, {0, 653, kWidth, kHeight}, {}), "") << "below the main panel";
        EXPECT_EQ(differences_outside(bare, frame, {1161, 212, kWidth, 653}, {}), "") << "right of the main panel";
        EXPECT_EQ(differences_outside(bare, frame, {321, 212, 340, 653}, {}), "") << "left of the main panel";
        EXPECT_EQ(differences_outside(bare, frame, {340, 212, 1161, 653}, places), "") << "outside the places";

        // Changing some cells' sensors changes nothing outside those cells. Cells three apart in
        // both directions change together, so a cell drawing into any neighbour is seen.
        if (!overlay) {
            for (int group = 0; group < 9; ++group) {
                std::vector<Box> changed = {kCardRow};
                for (int p = 0; p < drawn; ++p) {
                    if ((p / cells.cols) % 3 * 3 + (p % cells.cols) % 3 != group) continue;
                    change_sensor(w, static_cast<std::size_t>(p));
                    changed.push_back(cells.cell(p));
                }
                if (changed.size() == 1) continue;
                const Frame other = read_frame(w);
                EXPECT_EQ(differences_outside(frame, other, {0, 0, kWidth, kHeight}, changed), "")
                    << "cells of group " << group << " changed";
                build_all();
            }
        } else {
            // Legend entries: two columns apart change together; the plot is left as it is.
            for (int parity = 0; parity < 2; ++parity) {
                std::vector<Box> changed = {kCardRow};
                for (int p = 0; p < drawn; ++p) {
                    const int column = p % 4;
                    if (column % 2 != parity) continue;
                    w.sensors[static_cast<std::size_t>(p)].value += 0.5;
                    const int x = 358 + 200 * column;
                    const int y = legend_top + 20 * (p / 4);
                    changed.push_back({x, y - 1, x + 200, y + 13});
                }
                if (changed.size() == 1) continue;
                const Frame other = read_frame(w);
                EXPECT_EQ(differences_outside(frame, other, {0, 0, kWidth, kHeight}, changed), "")
                    << "legend entries of columns " << parity << " and " << parity + 2 << " changed";
                build_all();
            }
        }

        // No legend text is covered: drawn without any drop-down, every pixel in the text colour
        // inside the main panel is the same with them.
        const std::uint32_t text = static_cast<std::uint32_t>(packed(w.view.text_colour));
        w.graph_combos.clear();
        const Frame without = read_frame(w);
        build_all();
        int covered = 0;
        std::string first;
        for (int y = 254; y < 653; ++y)
            for (int x = 340; x < 1161; ++x)
                if (without.at(x, y) == text && frame.at(x, y) != text && covered++ == 0)
                    first = where(x, y, text, frame.at(x, y));
        EXPECT_EQ(covered, 0) << "legend pixels covered, first at " << first;

        // Each drawn sensor's reading, in its own cell or legend entry.
        for (int p = 0; p < drawn; ++p) {
            char reading[32];
            std::snprintf(reading, sizeof reading, overlay ? "%.1fC" : "%.1f C", sensors[static_cast<std::size_t>(p)].value);
            Box area = overlay ? Box{358 + 200 * (p % 4), legend_top + 20 * (p / 4) - 1, 358 + 200 * (p % 4) + 200,
                                     legend_top + 20 * (p / 4) + 13}
                               : cells.cell(p);
            EXPECT_TRUE(ink_found(frame, area, ink_of(w.display, w.style.font, reading), text))
                << "reading " << reading << " of position " << p;
        }
    }
}

std::string places_case_name(const ::testing::TestParamInfo<PlacesCase>& info) {
    const char* layouts[] = {"Stacked", "Grid", "Overlay"};
    std::string name = std::string(layouts[static_cast<int>(info.param.layout)]) + "_" + info.param.look;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndLooks, FramePlaces,
                         ::testing::Values(PlacesCase{LayoutMode::Stacked, "flat"}, PlacesCase{LayoutMode::Grid, "flat"},
                                           PlacesCase{LayoutMode::Overlay, "flat"},
                                           PlacesCase{LayoutMode::Stacked, "nord"}, PlacesCase{LayoutMode::Grid, "nord"},
                                           PlacesCase{LayoutMode::Overlay, "nord"}),
                         places_case_name);

}  // namespace

}  // namespace calorix
