// Every text of the main panel as the frame sends it to the X server, measured with the font's
// metrics: none runs into another, past the main panel or out of its cell, and each legend names
// its sensor so that no other shown sensor could be the one it names. The sensors are a typical
// desktop's as the program finds them in the test fixture (coretemp on the kernel's gappy
// numbering, two NVMe drives, a board chip with unconnected channels, an amdgpu, zones, two
// identical GPUs), two of them reading what a faulty chip gives (2147483647 and -2147483648
// millidegrees).
//
// The texts are taken from the requests themselves: the test binary is linked with XDrawString
// and XSetFont wrapped, so each text drawn is noted with its place and the font its GC holds.
#include <gtest/gtest.h>

#include "tests/dashboard/drawing_support.h"
#include "tests/dashboard/frame_fixture.h"
#include "tests/support/sysfs_fixture.h"

#include "dashboard/frame.h"
#include "sensors/discovery.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct DrawnText {
    Drawable drawable;
    GC gc;
    int x;
    int y;
    std::string text;
    Font font;
};

std::vector<DrawnText>* g_drawn = nullptr;
std::map<GC, Font>& gc_fonts() {
    static std::map<GC, Font> fonts;
    return fonts;
}

}  // namespace

extern "C" {
int __real_XDrawString(Display* display, Drawable drawable, GC gc, int x, int y, const char* text, int length);
int __real_XSetFont(Display* display, GC gc, Font font);

int __wrap_XSetFont(Display* display, GC gc, Font font) {
    gc_fonts()[gc] = font;
    return __real_XSetFont(display, gc, font);
}

int __wrap_XDrawString(Display* display, Drawable drawable, GC gc, int x, int y, const char* text, int length) {
    if (g_drawn) {
        const auto font = gc_fonts().find(gc);
        g_drawn->push_back({drawable, gc, x, y, std::string(text, static_cast<std::size_t>(std::max(length, 0))),
                            font == gc_fonts().end() ? Font{0} : font->second});
    }
    return __real_XDrawString(display, drawable, gc, x, y, text, length);
}
}

namespace calorix {

namespace {

// A text's box by its font: from its baseline's left end, XTextWidth wide, the font's ascent above
// and descent below. Right and bottom exclusive.
struct TextBox {
    int left, top, right, bottom;
    bool meets(const TextBox& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    bool inside(int l, int t, int r, int b) const { return l <= left && right <= r && t <= top && bottom <= b; }
};

struct MeasuredText {
    std::string text;
    int x, y;
    TextBox box;
};

std::string describe(const MeasuredText& t) {
    char where[96];
    std::snprintf(where, sizeof where, " at (%d, %d), box %d..%d x %d..%d", t.x, t.y, t.box.left, t.box.right,
                  t.box.top, t.box.bottom);
    return "\"" + t.text + "\"" + where;
}

// The main panel's surface inside its outline, (340, 212) to (1160, 652).
constexpr TextBox kMainInside{341, 213, 1160, 652};

// The texts one frame of `w` sends, measured; `ok` false (with why) when one's font is unknown.
struct FrameTexts {
    std::vector<MeasuredText> all;
    std::string failure;
    std::vector<MeasuredText> main_panel() const {
        std::vector<MeasuredText> inside;
        for (const MeasuredText& t : all)
            if (t.box.meets(kMainInside) || (t.x >= 340 && t.x < 1160 && t.y >= 212 && t.y < 652)) inside.push_back(t);
        return inside;
    }
    const MeasuredText* at(int x, int y) const {
        for (const MeasuredText& t : all)
            if (t.x == x && t.y == y) return &t;
        return nullptr;
    }
};

FrameTexts drawn_texts(DashboardWindow& w) {
    std::vector<DrawnText> drawn;
    g_drawn = &drawn;
    w.draw();
    g_drawn = nullptr;
    FrameTexts texts;
    std::map<Font, XFontStruct*> fonts;
    for (const DrawnText& d : drawn) {
        if (d.font == 0) {
            texts.failure = "\"" + d.text + "\" drawn with a GC whose font is not known";
            continue;
        }
        XFontStruct*& font = fonts[d.font];
        if (!font) font = XQueryFont(w.display, d.font);
        if (!font) {
            texts.failure = "no font for \"" + d.text + "\"";
            continue;
        }
        const int width = XTextWidth(font, d.text.c_str(), static_cast<int>(d.text.size()));
        texts.all.push_back({d.text, d.x, d.y, {d.x, d.y - font->ascent, d.x + width, d.y + font->descent}});
    }
    for (auto& [id, font] : fonts)
        if (font) XFreeFontInfo(nullptr, font, 1);
    return texts;
}

// The typical desktop's sensors as discovery finds them in the fixture, the GPUs' tool first on
// PATH; readings as the fixture holds them.
std::vector<Sensor> typical_desktop() {
    SysfsFixture sysfs;
    add_typical_desktop(sysfs);
    FakeGpuTool gpu(gpu_tool_answers(GpuToolCase::TwoIdenticalGpus));
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", (gpu.bin_dir() + ":" + saved).c_str(), 1);
    std::vector<Sensor> sensors = discover_sensors(sysfs.hwmon_dir(), sysfs.thermal_dir());
    setenv("PATH", saved.c_str(), 1);
    for (Sensor& s : sensors)
        for (int j = 0; j < 60; ++j) s.history.push_back(s.value);
    return sensors;
}

// The desktop with a second board chip of as many channels as make `total` sensors (66: 32).
std::vector<Sensor> big_desktop(const std::vector<Sensor>& desktop, int total = 66) {
    std::vector<Sensor> sensors = desktop;
    for (int i = 1; static_cast<int>(sensors.size()) < total; ++i) {
        Sensor s = desktop.back();
        s.name = "it8792 temp" + std::to_string(i);
        s.category = SensorCategory::Motherboard;
        s.value = 30.0 + i;
        sensors.push_back(s);
    }
    return sensors;
}

// Readings of a faulty chip on the shown sensors 1 and 2.
void make_faulty(std::vector<Sensor>& sensors) {
    sensors[1].value = 2147483647 / 1000.0;
    sensors[2].value = -2147483648.0 / 1000.0;
}

// Could `shown` (a legend's name as drawn, cut or not) be what a legend shows of names[n]? Whole
// words may be left out at its start where another of the names starts with the same words; "..."
// stands for a cut: what comes before it starts at a word, what comes after it ends the name.
bool could_name(const std::string& shown, const std::vector<Sensor>& sensors, const std::vector<int>& names,
                int n) {
    if (shown.empty()) return false;
    const std::string& name = sensors[static_cast<std::size_t>(n)].name;
    const auto may_start = [&](std::size_t at) {
        if (at == 0) return true;
        if (name[at - 1] != ' ') return false;
        for (int k : names)
            if (k != n && sensors[static_cast<std::size_t>(k)].name.compare(0, at, name, 0, at) == 0) return true;
        return false;
    };
    const std::size_t dots = shown.find("...");
    if (dots == std::string::npos) {
        if (shown.size() > name.size()) return false;
        const std::size_t at = name.size() - shown.size();
        return name.compare(at, shown.size(), shown) == 0 && may_start(at);
    }
    const std::string head = shown.substr(0, dots);
    const std::string tail = shown.substr(dots + 3);
    if (head.empty()) return false;
    for (std::size_t at = name.find(head); at != std::string::npos; at = name.find(head, at + 1)) {
        if (!may_start(at)) continue;
        const std::size_t after = at + head.size();
        if (tail.empty()) {
            if (after < name.size()) return true;
            continue;
        }
        if (name.size() >= after + tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
            name.size() - tail.size() > after)
            return true;
    }
    return false;
}

// The name part of a legend line: without a leading "[category] " and a trailing reading.
std::string legend_name(std::string line, const std::string& reading) {
    if (!line.empty() && line[0] == '[') {
        const std::size_t end = line.find("] ");
        if (end != std::string::npos) line = line.substr(end + 2);
    }
    for (const std::string gap : {"  ", " "}) {
        const std::string tail = gap + reading;
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return line.substr(0, line.size() - tail.size());
    }
    return line == reading ? std::string() : line;
}

// Empty when `line` names sensor `i` of `shown` and could be no other shown sensor's.
std::string names_its_sensor(const std::string& line, const std::vector<Sensor>& sensors,
                             const std::vector<int>& shown, int i, const std::string& reading) {
    const std::string name = legend_name(line, reading);
    if (!could_name(name, sensors, shown, i))
        return "\"" + line + "\" does not name \"" + sensors[static_cast<std::size_t>(i)].name + "\"";
    for (int j : shown) {
        if (j != i && could_name(name, sensors, shown, j))
            return "\"" + line + "\" could name \"" + sensors[static_cast<std::size_t>(j)].name + "\" as well";
    }
    return {};
}

std::string reading_text(double value, const char* unit) {
    char text[32];
    if (value > 999.9) return std::string(">999") + unit;
    if (value < -99.9) return std::string("<-99") + unit;
    std::snprintf(text, sizeof text, "%.1f%s", value, unit);
    return text;
}

// The cells of `drawn` panels: one column stacked, else ceil(sqrt(n)) columns; the content area's
// 784 x 382 from (358, 254) shared out in whole pixels, rows under 60 px sharing 392.
struct Cells {
    int cols, width, height;
    TextBox cell(int p) const {
        const int x = 358 + (p % cols) * width;
        const int y = 254 + (p / cols) * height;
        return {x, y, x + width, y + height};
    }
};
Cells cells_of(LayoutMode layout, int drawn) {
    const int cols = layout == LayoutMode::Grid ? static_cast<int>(std::ceil(std::sqrt(drawn))) : 1;
    const int rows = (drawn + cols - 1) / cols;
    return {cols, 784 / cols, 382 / rows < 60 ? 392 / rows : 382 / rows};
}

bool is_scale_label(const std::string& text) { return text == "0" || text == "50" || text == "100"; }

struct LayoutCase {
    LayoutMode layout;
    int shown;          // the first `shown` of the sensors ticked
    bool big;           // the desktop with a second board chip: `shown` sensors in all
    int drawn;          // panels, or legend entries in the overlay
};

class DrawnTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop = new std::vector<Sensor>(typical_desktop()); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    static std::vector<Sensor>* desktop;
};
std::vector<Sensor>* DrawnTexts::desktop = nullptr;

TEST_F(DrawnTexts, TheDesktopIsTheFixtures) {
    ASSERT_EQ(desktop->size(), 34u);
    EXPECT_EQ((*desktop)[0].name, "NVIDIA GeForce RTX 3080 Ti #0");
    EXPECT_EQ((*desktop)[1].name, "NVIDIA GeForce RTX 3080 Ti #1");
}

// No text over another, none past the main panel or out of its cell, and every legend naming its
// sensor, for 1 to 8 stacked panels, grids of 9 to 72 and the overlay with 34.
TEST_F(DrawnTexts, MainPanelTextsStayApartInsideTheirPlacesAndLegendsNameTheirSensors) {
    ASSERT_NE(test_display(), nullptr);
    ASSERT_EQ(desktop->size(), 34u);
    std::vector<LayoutCase> cases;
    for (int n = 1; n <= 8; ++n) cases.push_back({LayoutMode::Stacked, n, false, n});
    cases.push_back({LayoutMode::Stacked, 34, false, 8});
    for (int n : {9, 20, 23, 34}) cases.push_back({LayoutMode::Grid, n, false, n});
    cases.push_back({LayoutMode::Grid, 66, true, 66});
    cases.push_back({LayoutMode::Grid, 72, true, 72});   // the most the grid draws
    cases.push_back({LayoutMode::Overlay, 34, false, 16});
    for (const LayoutCase& c : cases) {
        const char* layouts[] = {"stacked", "grid", "overlay"};
        SCOPED_TRACE(std::to_string(c.shown) + " shown, " + layouts[static_cast<int>(c.layout)]);
        DashboardWindow w(test_display(), -1);
        w.layout = c.layout;
        std::vector<Sensor> sensors = c.big ? big_desktop(*desktop, c.shown) : *desktop;
        if (c.layout == LayoutMode::Grid) make_faulty(sensors);
        std::vector<bool> ticks(sensors.size(), false);
        std::vector<int> shown;
        for (int i = 0; i < c.shown; ++i) {
            ticks[static_cast<std::size_t>(i)] = true;
            shown.push_back(i);
        }
        w.build(sensors, ticks);
        const FrameTexts texts = drawn_texts(w);
        ASSERT_EQ(texts.failure, "");
        const std::vector<MeasuredText> main = texts.main_panel();
        ASSERT_FALSE(main.empty());

        for (std::size_t a = 0; a < main.size(); ++a) {
            EXPECT_TRUE(main[a].box.inside(kMainInside.left, kMainInside.top, kMainInside.right, kMainInside.bottom))
                << describe(main[a]) << " runs past the main panel";
            for (std::size_t b = a + 1; b < main.size(); ++b)
                EXPECT_FALSE(main[a].box.meets(main[b].box)) << describe(main[a]) << " meets " << describe(main[b]);
        }
        for (const MeasuredText& t : texts.all) EXPECT_EQ(t.text.find("2147483"), std::string::npos) << describe(t);

        // No text under a drop-down but its own caption.
        for (std::size_t i = 0; i < w.graph_combos.size(); ++i) {
            const TComboBox& combo = w.graph_combos[i];
            if (!combo.visible) continue;
            const TextBox box{combo.left, combo.top, combo.right + 1, combo.bottom + 1};
            for (const MeasuredText& t : main) {
                if (t.box.inside(box.left, box.top, box.right, box.bottom)) continue;
                EXPECT_FALSE(t.box.meets(box)) << describe(t) << " under the drop-down of " << w.sensors[i].name;
            }
        }

        if (c.layout == LayoutMode::Overlay) {
            // Four legend entries to a row from y 568 (four rows take 40 px from the plot), each
            // with its text 18 px right of its swatch, 200 px apart.
            for (int p = 0; p < c.drawn; ++p) {
                const MeasuredText* entry = texts.at(376 + 200 * (p % 4), 578 + 20 * (p / 4));
                ASSERT_NE(entry, nullptr) << "legend entry " << p;
                const Sensor& s = w.sensors[static_cast<std::size_t>(p)];
                EXPECT_EQ(names_its_sensor(entry->text, w.sensors, shown, p, reading_text(s.value, "C")), "");
            }
            continue;
        }

        // Stacked and grid: every text below the title row inside one cell; in cell p exactly one
        // text besides its scale labels and its drop-down's caption: its legend, naming sensor p.
        const Cells cells = cells_of(c.layout, c.drawn);
        std::vector<std::vector<const MeasuredText*>> in_cell(static_cast<std::size_t>(c.drawn));
        int plots = 0;
        for (const MeasuredText& t : main) {
            if (t.box.top < 254) continue;   // the title row: the title and the note
            int cell = -1;
            for (int p = 0; p < c.drawn; ++p) {
                const TextBox b = cells.cell(p);
                if (t.box.inside(b.left, b.top, b.right, b.bottom)) cell = p;
            }
            ASSERT_GE(cell, 0) << describe(t) << " lies in no cell";
            if (t.text == "100") ++plots;
            bool caption = false;
            const TComboBox& combo = w.graph_combos[static_cast<std::size_t>(cell)];
            if (combo.visible && t.box.inside(combo.left, combo.top, combo.right + 1, combo.bottom + 1)) caption = true;
            if (!is_scale_label(t.text) && !caption) in_cell[static_cast<std::size_t>(cell)].push_back(&t);
        }
        EXPECT_EQ(plots, c.drawn) << "one '100' label a plot";
        for (int p = 0; p < c.drawn; ++p) {
            ASSERT_EQ(in_cell[static_cast<std::size_t>(p)].size(), 1u) << "texts of cell " << p;
            const Sensor& s = w.sensors[static_cast<std::size_t>(p)];
            EXPECT_EQ(names_its_sensor(in_cell[static_cast<std::size_t>(p)][0]->text, w.sensors, shown, p,
                                       reading_text(s.value, " C")),
                      "")
                << "cell " << p;
            // Every drawn panel's graph style can be chosen.
            EXPECT_TRUE(w.graph_combos[static_cast<std::size_t>(p)].visible) << "cell " << p;
        }
    }
}

// A plot too short for three scale labels apart shows 100 and 0: eight stacked plots are 32 px
// high and keep their labels inside their rows; seven (39 px) have room for 50 as well.
TEST_F(DrawnTexts, ShortPlotsShowFewerScaleLabels) {
    ASSERT_NE(test_display(), nullptr);
    struct Case {
        int shown;
        std::vector<std::string> labels;   // each plot's, top to bottom
    };
    const Case cases[] = {{8, {"100", "0"}}, {7, {"100", "50", "0"}}, {3, {"100", "50", "0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + " stacked");
        DashboardWindow w(test_display(), -1);
        std::vector<bool> ticks(desktop->size(), false);
        for (int i = 0; i < c.shown; ++i) ticks[static_cast<std::size_t>(i)] = true;
        w.build(*desktop, ticks);
        const FrameTexts texts = drawn_texts(w);
        ASSERT_EQ(texts.failure, "");
        const Cells cells = cells_of(LayoutMode::Stacked, c.shown);
        for (int p = 0; p < c.shown; ++p) {
            const TextBox cell = cells.cell(p);
            std::vector<std::pair<int, std::string>> labels;
            for (const MeasuredText& t : texts.main_panel())
                if (is_scale_label(t.text) && t.box.inside(cell.left, cell.top, cell.right, cell.bottom))
                    labels.push_back({t.y, t.text});
            std::sort(labels.begin(), labels.end());
            std::vector<std::string> seen;
            for (const auto& label : labels) seen.push_back(label.second);
            EXPECT_EQ(seen, c.labels) << "cell " << p;
        }
    }
}

// In a tight row the graph style is a narrow button, the arrow alone, at the right of the plot's
// first rows; a press there opens a list of the three styles that ends at the button's right edge,
// and a press on a row picks that style for the panel.
TEST_F(DrawnTexts, ANarrowButtonOpensTheStylesAndPicksOne) {
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), -1);
    std::vector<bool> ticks(desktop->size(), false);
    for (int i = 0; i < 8; ++i) ticks[static_cast<std::size_t>(i)] = true;
    w.build(*desktop, ticks);
    TComboBox& last = w.graph_combos[7];
    const FrameTexts closed = drawn_texts(w);
    ASSERT_EQ(closed.failure, "");
    // The eighth row from 597: the button from (1116, 612) to (1136, 632), no caption in it.
    ASSERT_TRUE(last.visible);
    EXPECT_EQ(last.left, 1116);
    EXPECT_EQ(last.top, 612);
    EXPECT_EQ(last.right, 1136);
    EXPECT_EQ(last.bottom, 632);
    for (const MeasuredText& t : closed.all)
        EXPECT_FALSE(t.box.meets({1116, 612, 1137, 633})) << describe(t) << " on the button";

    ASSERT_TRUE(press(last, 1126, 622, 1));
    ASSERT_TRUE(last.open);
    const FrameTexts open = drawn_texts(w);
    ASSERT_EQ(open.failure, "");
    // The list's rows from 635, 18 px each, their texts 6 px in from its left edge at 1032.
    const char* rows[] = {"Line", "Bars", "Bars + line"};
    for (int r = 0; r < 3; ++r) {
        bool found = false;
        for (const MeasuredText& t : open.all)
            if (t.text == rows[r] && t.x == 1038 && t.box.top >= 635 + 18 * r && t.box.bottom <= 635 + 18 * (r + 1))
                found = true;
        EXPECT_TRUE(found) << rows[r] << " in row " << r;
    }
    // The row "Bars" picks bars for the last panel.
    ASSERT_TRUE(press(last, 1060, 635 + 18 + 9, 1));
    EXPECT_FALSE(last.open);
    EXPECT_EQ(last.selected, 1);
    EXPECT_EQ(last.text, "Bars");
}

// The status line counts the sensors the main panel draws, agreeing with the note about the rest;
// the cards read a faulty chip's readings as out of range.
TEST_F(DrawnTexts, StatusLineCountsTheDrawnPanelsAndAgreesWithTheNote) {
    ASSERT_NE(test_display(), nullptr);
    struct Case {
        LayoutMode layout;
        bool big;
        const char* status;
        const char* note;   // right-aligned to 1142 in the title row; "" for none
    };
    const Case cases[] = {
        {LayoutMode::Stacked, false, "34 sensors found, 8 shown",
         "26 more sensors not shown: pick fewer in Sensors or use the grid"},
        {LayoutMode::Grid, false, "34 sensors found, 34 shown", ""},
        {LayoutMode::Grid, true, "66 sensors found, 66 shown", ""},
        {LayoutMode::Overlay, false, "34 sensors found, 34 shown",
         "18 more sensors not in the legend: pick fewer in Sensors or use the grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        DashboardWindow w(test_display(), -1);
        w.layout = c.layout;
        std::vector<Sensor> sensors = c.big ? big_desktop(*desktop) : *desktop;
        make_faulty(sensors);
        w.build(sensors, std::vector<bool>(sensors.size(), true));
        const FrameTexts texts = drawn_texts(w);
        ASSERT_EQ(texts.failure, "");
        const MeasuredText* status = texts.at(36, 582);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text, c.status);
        std::string note;
        for (const MeasuredText& t : texts.all)
            if (t.y == 242 && t.box.right == 1142) note = t.text;
        EXPECT_EQ(note, c.note);
        // Cards 1 and 2 (left edges 550 and 760) show the faulty readings.
        const MeasuredText* high = texts.at(566, 176);
        const MeasuredText* low = texts.at(776, 176);
        ASSERT_NE(high, nullptr);
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(high->text, ">999 C");
        EXPECT_EQ(low->text, "<-99 C");
    }
}

// A card names its sensor whole where it fits, else by width with "...", never cut mid-word at a
// byte count that makes another product's name.
TEST_F(DrawnTexts, CardNamesAreFittedByWidth) {
    ASSERT_NE(test_display(), nullptr);
    DashboardWindow w(test_display(), -1);
    std::vector<Sensor> sensors = *desktop;
    w.build(sensors, std::vector<bool>(sensors.size(), true));
    const FrameTexts texts = drawn_texts(w);
    ASSERT_EQ(texts.failure, "");
    // Card k's name at (356 + 210 k, 144), within the card's 164 px between its 16 px insets.
    for (int k = 0; k < 4; ++k) {
        const MeasuredText* name = texts.at(356 + 210 * k, 144);
        ASSERT_NE(name, nullptr) << "card " << k;
        EXPECT_LE(name->box.right, 340 + 210 * k + 196 - 16) << describe(*name);
    }
    // The two GPUs share "NVIDIA ", which gives way first.
    EXPECT_EQ(texts.at(356, 144)->text, "GeForce RTX 3080 Ti #0");
    EXPECT_EQ(texts.at(566, 144)->text, "GeForce RTX 3080 Ti #1");
}

}  // namespace

}  // namespace calorix

