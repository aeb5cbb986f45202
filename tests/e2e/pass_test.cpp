// The sampling pass as a user meets it, with a fake GPU tool that notes when each run starts and
// answers: the first frame, a pass's frame that waits for the tool at most a short grace, a tool
// that lingers after its answer, the next pass counted from the pass's frame, and a click that
// Xlib read off the socket while a frame waited for the server.
//
// The machine: one GPU from the tool, a CPU, a motherboard sensor and an Other one; with
// --sensors all they fill cards 0 to 3, and the GPU's panel comes first.
#include "tests/e2e/calorix_session.h"
#include "tests/e2e/session.h"

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace calorix {

using namespace reliability;

namespace {

constexpr const char* kCool = "40000\n";
constexpr const char* kHot = "95000\n";

// The GPU panel's legend square, first panel of the stacked layout, in the GPU's colour: drawn once
// the GPU has a reading in its history.
constexpr int kGpuLegendX = 404;
constexpr int kGpuLegendY = 272;
constexpr unsigned long kGpuColour = 0xFF69B4;
// The window background without a theme: what an unpainted window shows.
constexpr unsigned long kUnpainted = 0xFFFFFF;
// The header title "Calorix" at (36, 44), in the text colour of the nord theme.
constexpr unsigned long kNordText = 0xECEFF4;

struct PassMachine {
    SysfsFixture sysfs;
    std::string cpu_file;
    FakeGpuTool tool;

    explicit PassMachine(const GpuToolAnswers& answers) : tool(answers) {
        cpu_file = add_hwmon_chip(sysfs, {"hwmon0", "k10temp\n", {{"temp1_input", kCool, "Tctl\n"}}}) + "/temp1_input";
        add_hwmon_chip(sysfs, {"hwmon1", "nct6798\n", {{"temp1_input", kCool, "SYSTIN\n"}}});
        add_hwmon_chip(sysfs, {"hwmon2", "nvme\n", {{"temp1_input", kCool, "Composite\n"}}});
    }
};

// Discovery reads 40 (cool); sampling reads `sampling`.
GpuToolAnswers gpu_answers(const std::string& sampling) { return {"Example GPU 1, 40\n", sampling}; }

CalorixLaunch pass_launch(const PassMachine& machine, const std::string& interval,
                          std::vector<std::string> extra = {}) {
    CalorixLaunch launch;
    launch.sysfs_root = machine.sysfs.root();
    launch.gpu_tool = &machine.tool;
    launch.args = {"--sensors", "all", "--interval", interval};
    launch.args.insert(launch.args.end(), extra.begin(), extra.end());
    return launch;
}

std::vector<GpuToolRunTimes> sampling_runs(const FakeGpuTool& tool) {
    std::vector<GpuToolRunTimes> runs = gpu_tool_runs(tool);
    std::erase_if(runs, [](const GpuToolRunTimes& run) { return run.query != "sampling"; });
    return runs;
}

// One look at the window: whether a whole frame is on it (the picker's arrow, painted last), and
// what the GPU's card and legend show. Taken from one image, so the parts belong to one frame.
struct FrameLook {
    double when = 0.0;   // realtime_seconds() after the look
    bool painted = false;
    unsigned long column = 0;
    bool finished = false;
    bool gpu_alert = false;
    bool gpu_legend = false;
};

FrameLook look_at(const WindowProbe& probe) {
    FrameLook look;
    ScreenImage image = probe.grab(0, 0, 620, 320);
    look.when = realtime_seconds();
    if (image.image == nullptr) return look;
    look.column = probe.at(image, kColumnProbeX, kColumnProbeY);
    look.painted = look.column != kUnpainted;
    look.finished = probe.at(image, kPickerArrowTipX, kPickerArrowTipY) == kText;
    look.gpu_legend = probe.at(image, kGpuLegendX, kGpuLegendY) == kGpuColour;
    for (int y = 160; y < 184 && !look.gpu_alert; ++y) {
        for (int x = kCardsLeft + 8; x < kCardsLeft + 188; ++x) {
            if (probe.at(image, x, y) == kAlertPixel) {
                look.gpu_alert = true;
                break;
            }
        }
    }
    return look;
}

// Looks at the window as often as it can until a whole frame is on it (or `seconds` pass).
std::vector<FrameLook> looks_until_first_frame(const WindowProbe& probe, double seconds) {
    std::vector<FrameLook> looks;
    const double until = monotonic_seconds() + seconds;
    while (monotonic_seconds() < until) {
        looks.push_back(look_at(probe));
        if (looks.back().finished) break;
    }
    return looks;
}

}  // namespace

// With a tool that answers within the pass's grace, the first frame the window shows already has
// the GPU's reading (95 on its card, drawn in the alert colour) and its legend: no frame was drawn
// with the GPU at its discovery reading (40) before it.
TEST(Pass, TheFirstFrameShowsAQuickToolsReading) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = gpu_answers("95\n");
    answers.sampling_seconds = 0.05;
    PassMachine machine(answers);
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, pass_launch(machine, "10")));
    const std::vector<FrameLook> looks = looks_until_first_frame(run.probe, 10.0);
    ASSERT_FALSE(looks.empty());
    const FrameLook& first = looks.back();
    ASSERT_TRUE(first.finished) << "no frame within 10 s";
    EXPECT_TRUE(first.gpu_alert) << "the first frame shows the GPU without the tool's reading";
    EXPECT_TRUE(first.gpu_legend) << "the first frame has no GPU legend";
    // The reading came from the first pass's run, the only one in the next 10 s.
    EXPECT_EQ(sampling_runs(machine.tool).size(), 1u);
    expect_clean_quit(run);
}

// While the first pass's frame waits for a tool held at a gate, nothing is drawn: 50 ms into the
// run the window is still unpainted, however many exposures and map notices it has had. The frame
// comes at the end of the grace, with the sysfs readings and without the GPU's; the GPU's reading
// follows when the tool answers. The looks must cover the moment 50 ms into the run; when they
// leave a gap there (a slow machine), calorix is started again.
TEST(Pass, NothingIsDrawnWhileTheFirstFrameWaitsForTheTool) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = gpu_answers("95\n");
    answers.sampling_waits_for_gate = true;
    bool seen = false;
    for (int attempt = 0; attempt < 4 && !seen; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        PassMachine machine(answers);
        ASSERT_TRUE(write_file(machine.cpu_file, kHot));
        CalorixRun run;
        ASSERT_TRUE(start_calorix(run, pass_launch(machine, "10")));
        const std::vector<FrameLook> looks = looks_until_first_frame(run.probe, 10.0);
        ASSERT_TRUE(!looks.empty() && looks.back().finished) << "no frame within 10 s";
        ASSERT_TRUE(wait_until([&] { return !sampling_runs(machine.tool).empty(); }, 5.0));
        const double started = sampling_runs(machine.tool)[0].started;
        std::optional<double> last_unpainted;
        std::optional<double> first_painted;
        for (const FrameLook& look : looks) {
            if (!look.painted) last_unpainted = look.when;
            if (look.painted && !first_painted) first_painted = look.when;
        }
        ASSERT_TRUE(first_painted.has_value());
        ASSERT_GE(*first_painted, started + 0.05)
            << "a frame was drawn " << (*first_painted - started) * 1000 << " ms into the run";
        seen = last_unpainted && *last_unpainted >= started + 0.05;
        const FrameLook& first = looks.back();
        EXPECT_TRUE(card_alert(run.probe, 1)) << "the first frame lacks the sysfs reading";
        EXPECT_FALSE(first.gpu_alert);
        EXPECT_FALSE(first.gpu_legend) << "a GPU legend without a reading";
        ASSERT_TRUE(open_gpu_tool_gate(machine.tool));
        EXPECT_TRUE(wait_card_alert(run.probe, 0, true)) << "the tool's reading never showed";
        expect_clean_quit(run);
    }
    EXPECT_TRUE(seen) << "no look fell 50 ms or more into the run before the first frame";
}

// With a tool that takes 1.5 s, a sysfs reading that changes while a run lasts reaches its card
// within about the pass's grace and the next pass, long before the run answers: the pass's frame
// does not wait for the run.
TEST(Pass, ASysfsChangeShowsWhileASlowRunLasts) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = gpu_answers("40\n");
    answers.sampling_seconds = 1.5;
    PassMachine machine(answers);
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, pass_launch(machine, "0.25")));
    ASSERT_TRUE(wait_card_alert(run.probe, 1, false));
    // A run of the loop, not the first one, that has not answered yet.
    std::size_t index = 0;
    ASSERT_TRUE(wait_until([&] {
        const std::vector<GpuToolRunTimes> runs = sampling_runs(machine.tool);
        index = runs.size() - 1;
        return runs.size() >= 2 && !runs.back().answered;
    }, 10.0)) << "no run began";
    ASSERT_TRUE(write_file(machine.cpu_file, kHot));
    const double written = realtime_seconds();
    ASSERT_TRUE(wait_card_alert(run.probe, 1, true, 5.0)) << "the reading never showed";
    const double shown = realtime_seconds();
    const GpuToolRunTimes lasting = sampling_runs(machine.tool)[index];
    EXPECT_TRUE(!lasting.answered || *lasting.answered > shown)
        << "the reading showed only after the run answered, " << shown - written << " s after the change";
    EXPECT_LT(shown - written, 1.0);
    expect_clean_quit(run);
}

// A tool that prints its answer and then lingers for 6 s (a driver slow to let go): at a one-second
// interval every pass still gets its reading. Each pass ends the run before it, and the card follows
// each new answer.
TEST(Pass, AToolThatLingersAfterItsAnswerStillGivesAReadingEveryPass) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = gpu_answers("95\n");
    answers.linger_seconds = 6.0;
    PassMachine machine(answers);
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, pass_launch(machine, "1")));
    ASSERT_TRUE(wait_card_alert(run.probe, 0, true));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool hot = round % 2 == 1;
        answers.sampling = hot ? "95\n" : "40\n";
        ASSERT_TRUE(set_gpu_tool_answers(machine.tool, answers));
        // The pass after the change, at most two intervals away.
        EXPECT_TRUE(wait_card_alert(run.probe, 0, hot, 2.5)) << "the card kept the last pass's reading";
    }
    const std::vector<GpuToolRunTimes> runs = sampling_runs(machine.tool);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_LT(runs[i].started - runs[i - 1].started, 1.6) << "run " << i << " waited for the lingering one";
    }
    expect_clean_quit(run);
    EXPECT_TRUE(wait_until([&] { return process_left(gpu_tool_lingered_pids(machine.tool)).empty(); }, 5.0))
        << process_left(gpu_tool_lingered_pids(machine.tool));
}

// The next pass counts from the moment the pass's frame is drawn. The test holds the server while
// the tool answers, so the pass's frame, which ends with a round trip, is held until the test lets
// go; the next run may start only an interval after that, not an interval after the pass began.
TEST(Pass, TheNextPassCountsFromThePassesFrame) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = gpu_answers("40\n");
    answers.sampling_seconds = 0.3;
    PassMachine machine(answers);
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, pass_launch(machine, "1")));
    ASSERT_TRUE(wait_until_idle(run));
    bool held = false;
    for (int attempt = 0; attempt < 4 && !held; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::size_t before = sampling_runs(machine.tool).size();
        ASSERT_TRUE(wait_until([&] { return sampling_runs(machine.tool).size() > before; }, 5.0)) << "no run began";
        XGrabServer(run.display);
        XSync(run.display, False);
        const double grabbed = realtime_seconds();
        const std::size_t index = sampling_runs(machine.tool).size() - 1;
        // The tool answers 0.3 s into its run, while the server is held.
        const bool answered = wait_until([&] { return sampling_runs(machine.tool)[index].answered.has_value(); }, 3.0);
        timespec hold{1, 200'000'000};
        nanosleep(&hold, nullptr);
        const double released = realtime_seconds();
        XUngrabServer(run.display);
        XSync(run.display, False);
        ASSERT_TRUE(answered) << "the tool never answered";
        const GpuToolRunTimes held_run = sampling_runs(machine.tool)[index];
        held = *held_run.answered > grabbed;   // its frame could only come after the release
        if (!held) continue;
        ASSERT_TRUE(wait_until([&] { return sampling_runs(machine.tool).size() > index + 1; }, 5.0)) << "no next run";
        const double next = sampling_runs(machine.tool)[index + 1].started;
        EXPECT_GE(next - released, 0.8) << "the next pass came " << next - held_run.started
                                        << " s after the last one began, " << next - released
                                        << " s after its frame could be drawn";
    }
    EXPECT_TRUE(held) << "the tool always answered before the server was held";
    expect_clean_quit(run);
}

// A click whose events Xlib read off the socket while a frame waited for the server is answered at
// once. Under a theme a frame takes a while and ends with a round trip; the test holds the server
// in the middle of the frame that shows the tool's answer (the header drawn, the picker not yet),
// sends the click meanwhile and lets go. The server sends the click before the round trip's reply,
// so Xlib has it in its queue when the frame ends, and the socket holds nothing more.
TEST(Pass, AClickXlibQueuedDuringAFrameIsAnsweredAtOnce) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    auto header_drawn = [](const WindowProbe& probe) { return count_colour(probe, 30, 28, 120, 22, kNordText) > 20; };
    auto picker_painted = [](const WindowProbe& probe) {
        return probe.pixel(kPickerArrowTipX, kPickerArrowTipY) == kNordText;
    };
    GpuToolAnswers answers = gpu_answers("95\n");
    answers.sampling_waits_for_gate = true;
    bool during_frame = false;
    for (int attempt = 0; attempt < 6 && !during_frame; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        PassMachine machine(answers);
        CalorixRun run;
        ASSERT_TRUE(start_calorix(run, pass_launch(machine, "10", {"--theme", "nord"})));
        // The first pass's frame, drawn when its grace ended; the run still waits at the gate.
        ASSERT_TRUE(wait_until([&] { return header_drawn(run.probe) && picker_painted(run.probe); }, 10.0));
        ASSERT_TRUE(wait_until_idle(run));
        // The layout drop-down's list, when open, covers this area below the drop-down.
        const ScreenImage closed = run.probe.grab(46, 246, 170, 54);
        ASSERT_NE(closed.image, nullptr);
        auto list_open = [&] {
            const ScreenImage now = run.probe.grab(46, 246, 170, 54);
            int changed = 0;
            for (int y = 246; y < 300; ++y) {
                for (int x = 46; x < 216; ++x) changed += run.probe.at(now, x, y) != run.probe.at(closed, x, y);
            }
            return changed > 200;
        };
        XClearArea(run.display, run.window, 30, 28, 120, 22, False);
        XClearArea(run.display, run.window, kPickerArrowTipX - 2, kPickerArrowTipY - 2, 5, 5, False);
        XSync(run.display, False);
        ASSERT_TRUE(open_gpu_tool_gate(machine.tool));
        // No pause between looks: the header shows early in the frame.
        const double deadline = monotonic_seconds() + 5.0;
        while (!header_drawn(run.probe) && monotonic_seconds() < deadline) {
        }
        ASSERT_TRUE(header_drawn(run.probe)) << "the tool's answer drew no frame";
        XGrabServer(run.display);
        XSync(run.display, False);
        during_frame = !picker_painted(run.probe);
        XEvent press{};
        press.xbutton.type = ButtonPress;
        press.xbutton.display = run.display;
        press.xbutton.window = run.window;
        press.xbutton.root = DefaultRootWindow(run.display);
        press.xbutton.same_screen = True;
        press.xbutton.button = Button1;
        press.xbutton.x = kLayoutArrowX;
        press.xbutton.y = kLayoutArrowY;
        XSendEvent(run.display, run.window, False, ButtonPressMask, &press);
        XSync(run.display, False);
        XUngrabServer(run.display);
        XSync(run.display, False);
        // Nothing else reaches calorix now: the next pass is 10 s away.
        EXPECT_TRUE(wait_until(list_open, 2.0))
            << "the click " << (during_frame ? "sent during a frame" : "sent after a frame")
            << " was not answered within 2 s";
        expect_clean_quit(run);
    }
    EXPECT_TRUE(during_frame) << "the server was never held in the middle of a frame";
}

}  // namespace calorix
