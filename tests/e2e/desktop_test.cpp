// The built program on a typical Intel desktop (the test fixture's: coretemp on the driver's gappy
// numbering, two NVMe drives, an amdgpu, a board chip, two identical GPUs), as a new user meets it:
// which sensors the cards show first, and that no two of them read alike.
#include "tests/dashboard/drawing_support.h"
#include "tests/e2e/calorix_session.h"
#include "tests/e2e/session.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace calorix {

namespace {

using namespace reliability;

struct CardsCase {
    const char* what;
    bool gpu_tool;                       // the two GPUs' tool on PATH
    std::vector<std::string> args;
    // Cards 0 to 3 as they read; "" for no card there. A GPU's name is longer than a card and is
    // fitted to it by the card's own rules, so its card is not read here (nullptr).
    std::array<const char*, 4> names;
};

constexpr Rgb kTextRgb{20, 20, 20};
constexpr Rgb kSurfaceRgb{240, 240, 240};

// The name on card k drawn in the text colour over the card's flat surface, and nothing else in
// its line: empty when so, else the first pixel that differs. An empty name: no card at all, the
// window's white background there.
// The cards stand 210 pixels apart from x 340, each 196 wide; a name starts 16 pixels in, on the
// baseline at y 144.
std::string card_name_differs(Window window, XFontStruct* font, int k, const char* name) {
    const Point at{340 + 210 * k + 16, 144};
    const Rect line{at.x - 4, at.y - font->ascent, 196 - 16, font->ascent + font->descent};
    const Rgb background = *name == '\0' ? Rgb{255, 255, 255} : kSurfaceRgb;
    return compare_text(test_display(), window, line, at.x, at.y, name, font, kTextRgb, background);
}

// The open list of this desktop's 34 sensors shows 24 rows of 24 pixels from y 168, under the
// box (36 to 288, down to 154) and a 12-pixel scroll strip.
constexpr int kRowsTop = 168;
constexpr int kRowHeight = 24;
constexpr int row_centre(int row) { return kRowsTop + row * kRowHeight + kRowHeight / 2; }

// The pixels of a line of text on the screen, to tell two lines apart however they were fitted.
std::vector<unsigned long> line_pixels(Window window, const Rect& line) {
    Capture capture(test_display(), window, line);
    std::vector<unsigned long> pixels;
    if (!capture.ok()) return pixels;
    for (int y = line.y; y < line.y + line.height; ++y) {
        for (int x = line.x; x < line.x + line.width; ++x) pixels.push_back(capture.at(x, y));
    }
    return pixels;
}

// No two of `lines` show the same pixels.
void expect_all_unlike(Window window, const std::vector<Rect>& lines, const char* what) {
    std::vector<std::vector<unsigned long>> seen;
    for (const Rect& line : lines) seen.push_back(line_pixels(window, line));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_FALSE(seen[i].empty()) << what << " " << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]) << what << "s " << j << " and " << i << " read alike";
    }
}

Rect card_name_line(XFontStruct* font, int k) {
    return Rect{340 + 210 * k + 16 - 4, 144 - font->ascent, 196 - 16, font->ascent + font->descent};
}

// Row `row` (0 at the top of the open list) reads `text` from its check square's right to the
// list's edge.
std::string picker_row_differs(Window window, XFontStruct* font, int row, const char* text) {
    // The text starts right of the check squares, 21 pixels into the list, on the line centred in
    // its row; the row is read up to the list's right border.
    const int top = kRowsTop + row * kRowHeight;
    const int baseline = top + (kRowHeight + font->ascent - font->descent) / 2;
    const int x = 36 + 21;
    const Rect line{x - 1, top + 1, 288 - 2 - (x - 1), kRowHeight - 2};
    return compare_text(test_display(), window, line, x, baseline, text, font, kTextRgb, kSurfaceRgb);
}

TEST(TypicalDesktop, CardsShowThePackageFirstAndNoTwoSensorsAlike) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    ASSERT_NE(test_display(), nullptr);
    XFontStruct* font = XLoadQueryFont(test_display(), "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(font, nullptr);
    const CardsCase cases[] = {
        {"the default ticks: the CPU card is the package", true, {}, {nullptr, "coretemp Package id 0", "nct6798 SYSTIN", ""}},
        {"without the GPUs' tool", false, {}, {"amdgpu edge", "coretemp Package id 0", "nct6798 SYSTIN", ""}},
        {"the first of each category", false, {"--sensors", "cpu,other"}, {"coretemp Package id 0", "nvme0 Composite", "", ""}},
        {"every sensor: the first four", false, {"--sensors", "all"},
         {"amdgpu edge", "amdgpu junction", "amdgpu mem", "coretemp Package id 0"}},
        {"every sensor with the GPUs' tool: the two GPUs first", true, {"--sensors", "all"},
         {nullptr, nullptr, "amdgpu edge", "amdgpu junction"}},
    };
    for (const CardsCase& c : cases) {
        SCOPED_TRACE(c.what);
        SysfsFixture sysfs;
        ASSERT_FALSE(sysfs.root().empty());
        add_typical_desktop(sysfs);
        FakeGpuTool gpu(gpu_tool_answers(GpuToolCase::TwoIdenticalGpus));
        CalorixRun run;
        CalorixLaunch launch;
        launch.sysfs_root = sysfs.root();
        launch.gpu_tool = c.gpu_tool ? &gpu : nullptr;
        launch.args = c.args;
        launch.args.insert(launch.args.end(), {"--interval", "10"});
        ASSERT_TRUE(start_calorix(run, launch));
        ASSERT_TRUE(wait_for_settled_window(run.probe, 30.0)) << "no first frame";
        std::vector<Rect> drawn;
        for (int k = 0; k < 4; ++k) {
            if (c.names[k] != nullptr) {
                EXPECT_EQ(card_name_differs(run.window, font, k, c.names[k]), "") << "card " << k;
            }
            if (c.names[k] == nullptr || *c.names[k] != '\0') drawn.push_back(card_name_line(font, k));
        }
        expect_all_unlike(run.window, drawn, "card");
        expect_clean_quit(run);
    }
    XFreeFont(test_display(), font);
}

// Every row of the Sensors list names its sensor, no two alike; the two drives ticked there show
// on four cards of their own.
TEST(TypicalDesktop, PickerRowsAndCardsTellTheDrivesApart) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    ASSERT_NE(test_display(), nullptr);
    XFontStruct* font = XLoadQueryFont(test_display(), "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(font, nullptr);
    SysfsFixture sysfs;
    ASSERT_FALSE(sysfs.root().empty());
    add_typical_desktop(sysfs);
    FakeGpuTool gpu(gpu_tool_answers(GpuToolCase::TwoIdenticalGpus));
    CalorixRun run;
    CalorixLaunch launch;
    launch.sysfs_root = sysfs.root();
    launch.gpu_tool = &gpu;
    launch.args = {"--sensors", "none", "--interval", "10"};
    ASSERT_TRUE(start_calorix(run, launch));
    ASSERT_TRUE(wait_for_settled_window(run.probe, 30.0)) << "no first frame";

    // The whole list, in list order. Rows too long for the list (the GPUs', the board's PECI
    // channel) are fitted to it by the list's own rules and not read here (nullptr).
    const char* const rows[] = {
        nullptr, nullptr, "[GPU] amdgpu edge", "[GPU] amdgpu junction", "[GPU] amdgpu mem",
        "[CPU] coretemp Package id 0", "[CPU] coretemp Core 0", "[CPU] coretemp Core 4", "[CPU] coretemp Core 8",
        "[CPU] coretemp Core 12", "[CPU] coretemp Core 16", "[CPU] coretemp Core 20", "[CPU] coretemp Core 24",
        "[CPU] coretemp Core 28", "[CPU] coretemp Core 32", "[CPU] coretemp Core 33", "[CPU] coretemp Core 34",
        "[CPU] coretemp Core 35", "[CPU] coretemp Core 36", "[CPU] coretemp Core 37", "[CPU] coretemp Core 38",
        "[CPU] coretemp Core 39", "[CPU] nct6798 CPUTIN", "[Motherboard] nct6798 SYSTIN",
        "[Motherboard] nct6798 AUXTIN0", "[Motherboard] nct6798 AUXTIN1", "[Motherboard] nct6798 AUXTIN2",
        "[Motherboard] nct6798 AUXTIN3", nullptr, "[Other] nvme0 Composite", "[Other] nvme0 Sensor 1",
        "[Other] nvme1 Composite", "[Other] nvme1 Sensor 1", "[Other] x86_pkg_temp",
    };
    constexpr int kSensors = 34;
    constexpr int kShownRows = 24;
    static_assert(std::size(rows) == kSensors);
    ASSERT_TRUE(click_at(run.probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(run.probe, kPickerBoxX, row_centre(kShownRows - 1), kSurface, 10.0))
        << "the list did not open";
    ASSERT_TRUE(wait_until([&] { return picker_row_differs(run.window, font, 2, rows[2]).empty(); }, 10.0))
        << picker_row_differs(run.window, font, 2, rows[2]);
    for (int row = 0; row < kShownRows; ++row) {
        if (rows[row] != nullptr) {
            EXPECT_EQ(picker_row_differs(run.window, font, row, rows[row]), "") << rows[row];
        }
    }
    // The rows of every shown sensor, the GPUs' fitted ones too, read unlike each other.
    std::vector<Rect> shown_rows;
    for (int row = 0; row < kShownRows; ++row) shown_rows.push_back(Rect{57, kRowsTop + row * kRowHeight + 1, 288 - 2 - 57, kRowHeight - 2});
    expect_all_unlike(run.window, shown_rows, "row");
    // Four notches of the wheel show the last 24 rows (each moves three, up to the end).
    constexpr int kFirst = kSensors - kShownRows;
    for (int notch = 0; notch < 4; ++notch) ASSERT_TRUE(click_at(run.probe, kPickerBoxX, row_centre(5), 5));
    ASSERT_TRUE(wait_until([&] { return picker_row_differs(run.window, font, 0, rows[kFirst]).empty(); }, 10.0))
        << "the list did not move to its end";
    expect_all_unlike(run.window, shown_rows, "row");
    for (int row = 0; row < kShownRows; ++row) {
        const char* text = rows[kFirst + row];
        if (text != nullptr) {
            EXPECT_EQ(picker_row_differs(run.window, font, row, text), "") << text;
        }
    }

    // Tick both drives' two inputs, close the list: four cards, one each.
    for (int sensor = 29; sensor <= 32; ++sensor) ASSERT_TRUE(click_at(run.probe, kPickerBoxX, row_centre(sensor - kFirst)));
    ASSERT_TRUE(click_at(run.probe, kPickerBoxX, kPickerBoxY));
    const char* const cards[] = {"nvme0 Composite", "nvme0 Sensor 1", "nvme1 Composite", "nvme1 Sensor 1"};
    ASSERT_TRUE(wait_until([&] { return card_name_differs(run.window, font, 3, cards[3]).empty(); }, 10.0))
        << card_name_differs(run.window, font, 3, cards[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(card_name_differs(run.window, font, k, cards[k]), "") << "card " << k;
    expect_clean_quit(run);
    XFreeFont(test_display(), font);
}

}  // namespace

}  // namespace calorix
