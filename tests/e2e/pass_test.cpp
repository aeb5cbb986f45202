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

#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <vector>

namespace calorix {

using namespace reliability;

namespace {

constexpr const char* kCool = "40000\n";
constexpr const char* kHot = "95000\n";

// The GPU panel's legend square, first panel of the stacked layout, in the GPU's colour: drawn once
// the GPU has a reading in its history. Four stacked rows are short rows: the square 2 px under
// the row's top, at the plot's left, (398, 256) to (410, 268).
constexpr int kGpuLegendX = 404;
constexpr int kGpuLegendY = 262;
constexpr unsigned long kGpuColour = 0xFF69B4;
// The window background without a theme: what an unpainted window shows.
constexpr unsigned long kUnpainted = 0xFFFFFF;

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

// What calorix is blocked in, read from /proc/PID/syscall. Its loop waits with a timeout, the time
// to its next wake; a frame that asked the server something waits for the reply without one (xcb
// polls its one descriptor with no timeout). With its caches off (QUORVEL_NO_CACHE=1) calorix asks
// the server for every colour of every frame, so a frame under another client's server grab waits
// so until the grab ends.
enum class Blocked { InReply, InLoop, Other };

Blocked blocked_in(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string line;
    if (!std::getline(file, line)) return Blocked::Other;
    std::istringstream fields(line);
    long number = -1;
    if (!(fields >> number)) return Blocked::Other;   // "running"
    unsigned long args[3] = {};
    for (unsigned long& arg : args) {
        std::string hex;
        if (!(fields >> hex)) return Blocked::Other;
        arg = std::stoul(hex, nullptr, 16);
    }
    bool endless = false;
#ifdef SYS_poll
    if (number == SYS_poll) endless = static_cast<unsigned int>(args[2]) == UINT_MAX;   // timeout -1
    else
#endif
    if (number == SYS_ppoll) endless = args[2] == 0;   // no timespec
    else return Blocked::Other;
    return endless && args[1] == 1 ? Blocked::InReply : endless ? Blocked::Other : Blocked::InLoop;
}

// Sends a press of button 1 at window (x, y) to calorix's window through the server.
void send_click(const CalorixRun& run, int x, int y) {
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.display = run.display;
    press.xbutton.window = run.window;
    press.xbutton.root = DefaultRootWindow(run.display);
    press.xbutton.same_screen = True;
    press.xbutton.button = Button1;
    press.xbutton.x = x;
    press.xbutton.y = y;
    XSendEvent(run.display, run.window, False, ButtonPressMask, &press);
    XSync(run.display, False);
}

}  // namespace

// With a tool that answers within the pass's grace, the first frame the window shows already has
// the GPU's reading (95 on its card, drawn in the alert colour) and its legend: no frame was drawn
// with the GPU at its discovery reading (40) before it. The tool answers 50 ms into its run, well
// after the test's first looks; a run that by its own notes took longer than 70 ms (a loaded
// machine) may have missed the grace of 100 ms, and calorix is started again.
TEST(Pass, TheFirstFrameShowsAQuickToolsReading) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    constexpr double kQuickRun = 0.07;
    GpuToolAnswers answers = gpu_answers("95\n");
    answers.sampling_seconds = 0.05;
    bool quick = false;
    for (int attempt = 0; attempt < 8 && !quick; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        PassMachine machine(answers);
        CalorixRun run;
        ASSERT_TRUE(start_calorix(run, pass_launch(machine, "10")));
        const std::vector<FrameLook> looks = looks_until_first_frame(run.probe, 20.0);
        ASSERT_FALSE(looks.empty());
        const FrameLook& first = looks.back();
        ASSERT_TRUE(first.finished) << "no frame within 20 s";
        // The reading came from the first pass's run, the only one in the next 10 s.
        ASSERT_TRUE(wait_until([&] {
            const std::vector<GpuToolRunTimes> runs = sampling_runs(machine.tool);
            return runs.size() == 1 && runs[0].answered;
        }, 20.0)) << "the first pass's run never answered";
        const GpuToolRunTimes run_times = sampling_runs(machine.tool)[0];
        quick = *run_times.answered - run_times.started < kQuickRun;
        if (quick || first.gpu_alert) {
            EXPECT_TRUE(first.gpu_alert) << "the first frame shows the GPU without the tool's reading";
            EXPECT_TRUE(first.gpu_legend) << "the first frame has no GPU legend";
        }
        EXPECT_EQ(sampling_runs(machine.tool).size(), 1u);
        expect_clean_quit(run);
    }
    EXPECT_TRUE(quick) << "no run of the tool answered within " << kQuickRun << " s of its start";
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
        ASSERT_TRUE(wait_until([&] { return !sampling_runs(machine.tool).empty(); }, 20.0));
        const double started = sampling_runs(machine.tool)[0].started;
        std::optional<double> last_unpainted;
        std::optional<double> first_painted;
        for (const FrameLook& look : looks) {
            if (!look.painted) last_unpainted = look.when;
            if (look.painted && !first_painted) first_painted = look.when;
        }
        ASSERT_TRUE(first_painted.has_value());
        // The pass began after discovery's run had answered, however late a loaded machine
        // started the sampling run: its frame cannot come before that answer and the grace, 100 ms.
        const std::vector<GpuToolRunTimes> runs = gpu_tool_runs(machine.tool);
        ASSERT_TRUE(!runs.empty() && runs[0].query == "discovery" && runs[0].answered);
        ASSERT_GE(*first_painted, *runs[0].answered + 0.1)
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

// With a tool that takes 3 s, a sysfs reading that changes while a run lasts reaches its card
// within about the pass's grace and the next pass, long before the run answers: the pass's frame
// does not wait for the run. The change is made early in a run, so that the run has seconds still
// to go.
TEST(Pass, ASysfsChangeShowsWhileASlowRunLasts) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    constexpr double kRunSeconds = 3.0;
    GpuToolAnswers answers = gpu_answers("40\n");
    answers.sampling_seconds = kRunSeconds;
    PassMachine machine(answers);
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, pass_launch(machine, "0.25")));
    ASSERT_TRUE(wait_card_alert(run.probe, 1, false, 20.0));
    // A run of the loop, not the first one, that began less than half a second ago.
    std::size_t index = 0;
    ASSERT_TRUE(wait_until([&] {
        const std::vector<GpuToolRunTimes> runs = sampling_runs(machine.tool);
        index = runs.size() - 1;
        return runs.size() >= 2 && !runs.back().answered && realtime_seconds() < runs.back().started + 0.5;
    }, 30.0)) << "no run began";
    ASSERT_TRUE(write_file(machine.cpu_file, kHot));
    const double written = realtime_seconds();
    ASSERT_TRUE(wait_card_alert(run.probe, 1, true, 20.0)) << "the reading never showed";
    const double shown = realtime_seconds();
    const GpuToolRunTimes lasting = sampling_runs(machine.tool)[index];
    EXPECT_TRUE(!lasting.answered || *lasting.answered > shown)
        << "the reading showed only after the run answered, " << shown - written << " s after the change";
    expect_clean_quit(run);
}

// A tool that prints its answer and then lingers for 12 s (a driver slow to let go): at a
// one-second interval every pass still gets its reading. Each pass ends the run before it, and the
// card follows each new answer, long before a lingering run would have ended by itself.
TEST(Pass, AToolThatLingersAfterItsAnswerStillGivesAReadingEveryPass) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    constexpr double kLingerSeconds = 12.0;
    GpuToolAnswers answers = gpu_answers("95\n");
    answers.linger_seconds = kLingerSeconds;
    PassMachine machine(answers);
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, pass_launch(machine, "1")));
    ASSERT_TRUE(wait_card_alert(run.probe, 0, true));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool hot = round % 2 == 1;
        answers.sampling = hot ? "95\n" : "40\n";
        ASSERT_TRUE(set_gpu_tool_answers(machine.tool, answers));
        // The pass after the change, two intervals away; far sooner than the linger's end.
        EXPECT_TRUE(wait_card_alert(run.probe, 0, hot, kLingerSeconds / 2)) << "the card kept the last pass's reading";
    }
    const std::vector<GpuToolRunTimes> runs = sampling_runs(machine.tool);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_LT(runs[i].started - runs[i - 1].started, kLingerSeconds / 2) << "run " << i << " waited for the lingering one";
    }
    expect_clean_quit(run);
    EXPECT_TRUE(wait_until([&] { return process_left(gpu_tool_lingered_pids(machine.tool)).empty(); }, 10.0))
        << process_left(gpu_tool_lingered_pids(machine.tool));
}

// The next pass counts from the moment the pass's frame is drawn. With its caches off calorix waits
// on the server in every frame, so a server grab holds a frame until it is let go. The test holds
// the server between two passes, while calorix waits in its loop; the next pass begins and starts
// its run, and its frame, due at the end of the grace (the tool takes 0.3 s), waits for a reply.
// Seen so before the run answered, that frame can only be the pass's own: no other is due then. A
// grab that landed in the last pass's frame for the tool's reading holds the next pass back
// altogether and is tried again. The server is let go 1.3 s after the run began; the run after may
// start only an interval after that, not an interval after the pass's frame began.
TEST(Pass, TheNextPassCountsFromThePassesFrame) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = gpu_answers("40\n");
    answers.sampling_seconds = 0.3;
    PassMachine machine(answers);
    CalorixRun run;
    CalorixLaunch launch = pass_launch(machine, "1");
    launch.env = {{"QUORVEL_NO_CACHE", "1"}};
    ASSERT_TRUE(start_calorix(run, launch));
    ASSERT_TRUE(wait_until_idle(run));
    bool held = false;
    for (int attempt = 0; attempt < 6 && !held; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // Between passes: the last run answered a while ago and calorix waits in its loop.
        std::size_t index = 0;
        ASSERT_TRUE(wait_until([&] {
            const std::vector<GpuToolRunTimes> runs = sampling_runs(machine.tool);
            index = runs.size();
            return !runs.empty() && runs.back().answered && realtime_seconds() > *runs.back().answered + 0.2 &&
                   blocked_in(run.child.pid) == Blocked::InLoop;
        }, 20.0)) << "calorix never waited between passes";
        XGrabServer(run.display);
        XSync(run.display, False);
        const bool began = wait_until([&] { return sampling_runs(machine.tool).size() > index; }, 3.0);
        const bool waiting = began && wait_until([&] { return blocked_in(run.child.pid) == Blocked::InReply; }, 1.0);
        const double seen = realtime_seconds();
        // The tool answers 0.3 s into its run, while the server is held.
        const bool answered =
            began && wait_until([&] { return sampling_runs(machine.tool)[index].answered.has_value(); }, 3.0);
        const double started = began ? sampling_runs(machine.tool)[index].started : 0.0;
        wait_until([&] { return realtime_seconds() >= started + 1.3; }, 3.0);
        const double released = realtime_seconds();
        XUngrabServer(run.display);
        XSync(run.display, False);
        if (!began) continue;   // the grab held the last pass's frame for the tool's reading
        ASSERT_TRUE(answered) << "the tool never answered";
        held = waiting && *sampling_runs(machine.tool)[index].answered > seen;
        if (!held) continue;
        ASSERT_TRUE(wait_until([&] { return sampling_runs(machine.tool).size() > index + 1; }, 5.0)) << "no next run";
        const double next = sampling_runs(machine.tool)[index + 1].started;
        EXPECT_GE(next - released, 0.8) << "the next pass came " << next - started << " s after the last one began, "
                                        << next - released << " s after its frame could be drawn";
    }
    EXPECT_TRUE(held) << "the pass's frame was never seen waiting on the held server";
    expect_clean_quit(run);
}

// A click whose events Xlib read off the socket while a frame waited for the server is answered at
// once. With its caches off calorix waits on the server in every frame. The test holds the server
// and lets the gated tool answer; the frame for its reading, drawn by the pass and not for an event,
// waits for a reply (seen in calorix's system call). The click is sent meanwhile and the server let
// go: the server sends the click before the reply, so Xlib has it in its queue when the frame ends,
// and the socket holds nothing more. Nothing else reaches calorix then: the next pass is 10 s away.
TEST(Pass, AClickXlibQueuedDuringAFrameIsAnsweredAtOnce) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = gpu_answers("95\n");
    answers.sampling_waits_for_gate = true;
    bool during_frame = false;
    for (int attempt = 0; attempt < 4 && !during_frame; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        PassMachine machine(answers);
        CalorixRun run;
        CalorixLaunch launch = pass_launch(machine, "10");
        launch.env = {{"QUORVEL_NO_CACHE", "1"}};
        ASSERT_TRUE(start_calorix(run, launch));
        // The first pass's frame, drawn when its grace ended; the run still waits at the gate.
        ASSERT_TRUE(wait_until([&] { return run.probe.pixel(kPickerArrowTipX, kPickerArrowTipY) == kText; }, 10.0));
        ASSERT_TRUE(wait_until_idle(run));
        ASSERT_FALSE(layout_list_open(run.probe));
        ASSERT_TRUE(wait_until([&] { return blocked_in(run.child.pid) == Blocked::InLoop; }, 5.0));
        XGrabServer(run.display);
        XSync(run.display, False);
        ASSERT_TRUE(open_gpu_tool_gate(machine.tool));
        during_frame = wait_until([&] { return blocked_in(run.child.pid) == Blocked::InReply; }, 3.0);
        send_click(run, kLayoutArrowX, kLayoutArrowY);
        XUngrabServer(run.display);
        XSync(run.display, False);
        EXPECT_TRUE(wait_until([&] { return layout_list_open(run.probe); }, kPromptSeconds))
            << "the click " << (during_frame ? "sent during a frame" : "sent while no frame waited")
            << " was not answered within " << kPromptSeconds << " s";
        expect_clean_quit(run);
    }
    EXPECT_TRUE(during_frame) << "calorix was never seen waiting on the held server in a frame";
}

}  // namespace calorix
