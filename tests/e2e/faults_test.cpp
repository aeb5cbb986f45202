// What a machine and an X server throw at a running calorix: sensor files that vanish, stop
// parsing or cannot be read, a GPU tool that fails, falls short, floods or never ends, a window
// unmapped or moved off screen while frames go on, a burst of exposures, and an X server that dies.
// The program must keep its last readings, keep sampling the rest, print nothing and quit cleanly,
// or end promptly when its display is gone.
//
// Each case reads the summary cards off the screen: a reading of 80 or more is drawn in the
// alert colour, so a sensor held at 95 shows whether it kept its value, and another sensor moved
// to 95 shows that sampling and drawing went on.
#include "tests/e2e/calorix_session.h"
#include "tests/e2e/session.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace calorix {

using namespace reliability;

namespace {

constexpr const char* kCool = "40000\n";
constexpr const char* kHot = "95000\n";
constexpr const char* kHotter = "96000\n";

// One GPU from the tool, a CPU, a motherboard sensor and an Other one: with --sensors all they fill
// the four cards in that order.
struct FaultMachine {
    SysfsFixture sysfs;
    std::string cpu_chip;
    std::string cpu_file;
    std::string board_file;
    std::string other_file;

    explicit FaultMachine(const std::string& cpu_reading) {
        cpu_chip = add_hwmon_chip(sysfs, {"hwmon0", "k10temp\n", {{"temp1_input", cpu_reading, "Tctl\n"}}});
        std::string board = add_hwmon_chip(sysfs, {"hwmon1", "nct6798\n", {{"temp1_input", kCool, "SYSTIN\n"}}});
        std::string other = add_hwmon_chip(sysfs, {"hwmon2", "nvme\n", {{"temp1_input", kCool, "Composite\n"}}});
        cpu_file = cpu_chip + "/temp1_input";
        board_file = board + "/temp1_input";
        other_file = other + "/temp1_input";
    }
};

GpuToolAnswers one_gpu(const std::string& sampling) { return {"Example GPU 1, 40\n", sampling, 0, false}; }

CalorixLaunch fault_launch(const FaultMachine& machine, const FakeGpuTool& tool,
                           std::vector<std::string> extra = {}) {
    CalorixLaunch launch;
    launch.sysfs_root = machine.sysfs.root();
    launch.gpu_tool = &tool;
    launch.args = {"--sensors", "all", "--interval", "0.25"};
    launch.args.insert(launch.args.end(), extra.begin(), extra.end());
    return launch;
}

// Turns a file into something that opens but cannot be read as text. Permission bits do not stop
// root (CI runs as root), so there the file becomes a directory of the same name.
bool make_unreadable(const std::string& path) {
    if (!chmod_file(path, 0)) return false;
    if (geteuid() != 0) return true;
    return remove_file(path) && mkdir(path.c_str(), 0755) == 0;
}

struct SensorFault {
    const char* what;
    std::function<bool(const FaultMachine&)> apply;
};

}  // namespace

// A hot CPU sensor breaks while running: its card keeps the last reading (still alert), the
// motherboard sensor goes on being read (turns alert), nothing is printed, q quits with 0.
TEST(Faults, BrokenSensorKeepsLastValueWhileOthersGoOn) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    const std::vector<SensorFault> faults = {
        {"chip directory removed",
         [](const FaultMachine& m) {
             std::error_code error;
             std::filesystem::path device = std::filesystem::canonical(m.cpu_chip, error);
             return !error && std::filesystem::remove_all(device, error) > 0 && !error;
         }},
        {"temperature file turned into abc", [](const FaultMachine& m) { return write_file(m.cpu_file, "abc\n"); }},
        {"temperature file emptied", [](const FaultMachine& m) { return write_file(m.cpu_file, ""); }},
        {"temperature file made unreadable", [](const FaultMachine& m) { return make_unreadable(m.cpu_file); }},
    };
    for (const SensorFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        FaultMachine machine(kHot);
        FakeGpuTool tool(one_gpu("40\n"));
        CalorixRun run;
        ASSERT_TRUE(start_calorix(run, fault_launch(machine, tool)));
        ASSERT_TRUE(wait_card_alert(run.probe, 1, true)) << "the hot CPU card never showed the alert colour";
        ASSERT_TRUE(wait_card_alert(run.probe, 2, false));

        ASSERT_TRUE(fault.apply(machine));
        ASSERT_TRUE(wait_sampling_runs(tool, 4)) << "sampling stopped after the fault";
        ASSERT_TRUE(write_file(machine.board_file, kHotter));
        EXPECT_TRUE(wait_card_alert(run.probe, 2, true)) << "the motherboard sensor was not read after the fault";
        EXPECT_TRUE(card_alert(run.probe, 1)) << "the broken sensor lost its last reading";
        EXPECT_FALSE(card_alert(run.probe, 0));
        expect_clean_quit(run);
    }
}

struct GpuToolFault {
    const char* what;
    GpuToolAnswers before;
    GpuToolAnswers after;
    int held_card;   // a GPU card that must keep its alert reading; -1 when the tool still answers
    int other_card;  // the CPU card, moved to alert to show that sampling goes on
};

// The GPU tool goes wrong mid-run. A GPU that gets no line keeps its reading; whatever the tool
// prints, the hwmon sensors are still read, nothing is printed and q quits with 0.
TEST(Faults, GpuToolFailingMidRun) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    const GpuToolAnswers two_gpus = {"Example GPU 1, 40\nExample GPU 2, 95\n", "40\n95\n", 0, false};
    const std::vector<GpuToolFault> faults = {
        {"exit 1 without output", {"Example GPU 1, 95\n", "95\n", 0, false}, {"", "", 1, false}, 0, 1},
        {"one line fewer", two_gpus, {two_gpus.discovery, "40\n", 0, false}, 1, 2},
        {"a megabyte of garbage", one_gpu("40\n"), gpu_tool_answers(GpuToolCase::Garbage), -1, 1},
        {"never stops printing", one_gpu("40\n"), gpu_tool_answers(GpuToolCase::Endless), -1, 1},
    };
    for (const GpuToolFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        FaultMachine machine(kCool);
        FakeGpuTool tool(fault.before);
        CalorixRun run;
        ASSERT_TRUE(start_calorix(run, fault_launch(machine, tool)));
        if (fault.held_card >= 0) {
            ASSERT_TRUE(wait_card_alert(run.probe, fault.held_card, true));
        }
        ASSERT_TRUE(wait_card_alert(run.probe, fault.other_card, false));

        ASSERT_TRUE(set_gpu_tool_answers(tool, fault.after));
        ASSERT_TRUE(wait_sampling_runs(tool, 4)) << "sampling stopped once the tool went wrong";
        ASSERT_TRUE(write_file(machine.cpu_file, kHotter));
        EXPECT_TRUE(wait_card_alert(run.probe, fault.other_card, true)) << "the CPU sensor was not read any more";
        if (fault.held_card >= 0) {
            EXPECT_TRUE(card_alert(run.probe, fault.held_card)) << "the GPU without a line lost its reading";
        }
        expect_clean_quit(run);
    }
}

// Under a theme the rounded surfaces read pixels back from the window. Unmapped, or partly off the
// screen, those reads fail with BadMatch; the program must ride that out, go on sampling and
// drawing, and show the current readings once the window is back.
TEST(Faults, UnmappedAndOffScreenWindowUnderTheme) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    FaultMachine machine(kCool);
    FakeGpuTool tool(one_gpu("40\n"));
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, fault_launch(machine, tool, {"--theme", "nord"})));
    const std::string id = std::to_string(run.window);
    ASSERT_TRUE(wait_card_alert(run.probe, 1, false));

    ASSERT_EQ(run_xdotool({"windowunmap", "--sync", id}).status, 0);
    ASSERT_TRUE(wait_sampling_runs(tool, 8)) << "no samples while unmapped";
    ASSERT_TRUE(write_file(machine.cpu_file, kHot));
    ASSERT_TRUE(wait_sampling_runs(tool, 4));
    ASSERT_TRUE(still_running(run)) << "ended while unmapped: " << run.child.result.err;

    ASSERT_EQ(run_xdotool({"windowmap", "--sync", id}).status, 0);
    ASSERT_TRUE(make_window_probe(run.display, run.window, run.probe));
    EXPECT_TRUE(wait_card_alert(run.probe, 1, true)) << "the window did not show the reading taken while unmapped";

    // Partly off the top left of the screen: the cards stay on screen, the header does not.
    ASSERT_EQ(run_xdotool({"windowmove", "--sync", id, "-300", "-60"}).status, 0);
    ASSERT_TRUE(make_window_probe(run.display, run.window, run.probe));
    ASSERT_TRUE(write_file(machine.board_file, kHot));
    ASSERT_TRUE(wait_sampling_runs(tool, 8)) << "no samples while partly off screen";
    EXPECT_TRUE(wait_card_alert(run.probe, 2, true)) << "frames stopped while the window was partly off screen";
    ASSERT_TRUE(still_running(run)) << "ended while off screen: " << run.child.result.err;

    ASSERT_EQ(run_xdotool({"windowmove", "--sync", id, "60", "60"}).status, 0);
    ASSERT_TRUE(make_window_probe(run.display, run.window, run.probe));
    ASSERT_TRUE(write_file(machine.cpu_file, kCool));
    EXPECT_TRUE(wait_card_alert(run.probe, 1, false));
    expect_clean_quit(run);
}

namespace {

// The header title "Calorix" at (36, 44), in the default text colour without a theme.
constexpr unsigned long kPlainText = 0x141414;
bool header_drawn(const WindowProbe& probe, unsigned long text = kPlainText) {
    return count_colour(probe, 30, 28, 120, 22, text) > 20;
}

}  // namespace

// 1,000 exposures in one burst, the last over the whole window, with no sample due for the next
// ten seconds: only the exposure handling can bring the frame back (within kPromptSeconds), and
// afterwards, once every exposure was handled, a click on the layout drop-down must still be
// answered promptly, not at the next sample. In each render mode.
TEST(Faults, ExposureBurstThenClick) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    for (const char* mode : {"retained", "dirty", "immediate"}) {
        SCOPED_TRACE(mode);
        FaultMachine machine(kCool);
        FakeGpuTool tool(one_gpu("40\n"));
        CalorixRun run;
        CalorixLaunch launch = fault_launch(machine, tool);
        launch.args = {"--sensors", "all", "--interval", "10", "--render-mode", mode};
        ASSERT_TRUE(start_calorix(run, launch));
        ASSERT_TRUE(wait_until([&] { return header_drawn(run.probe); }, 10.0));
        // Start-up's frames first: a clear that lands in the middle of one is the next test's case.
        ASSERT_TRUE(wait_until_idle(run));
        ASSERT_FALSE(layout_list_open(run.probe));

        for (int i = 0; i < 999; ++i) {
            XClearArea(run.display, run.window, (i * 37) % 1100, (i * 53) % 700, 80, 60, True);
        }
        XClearArea(run.display, run.window, 0, 0, 0, 0, True);   // the whole window
        XSync(run.display, False);
        ASSERT_TRUE(wait_until([&] { return header_drawn(run.probe); }, kPromptSeconds))
            << "the exposed window was not repaired from the exposures";
        // In the immediate mode each exposure is a full frame; the first already repairs.
        ASSERT_TRUE(wait_until_idle(run, 0.3, 60.0)) << "the exposures were never all handled";

        ASSERT_TRUE(click_at(run.probe, kLayoutArrowX, kLayoutArrowY));
        EXPECT_TRUE(wait_until([&] { return layout_list_open(run.probe); }, kPromptSeconds))
            << "no prompt answer to a click after the burst";
        expect_clean_quit(run);
    }
}

// An area exposed while a frame is being drawn must still be repaired. A frame is drawn off
// screen and reaches the window in one copy at its end, so the window never shows a frame in part:
// the test starts a frame with a key press and at once clears the header (with an exposure). The
// clear counts only when it came before that frame reached the window: the sensor picker and the
// header, blanked before the press, were both still blank, and a marker that the test put on bare
// background just before the clear was still there (no frame had been copied over it). Under a
// theme a frame takes a while (rounded surfaces rendered and read back), so such a clear lands
// inside the frame or just before it. A clear that came too late is tried again. The exposure must
// bring the header back, well before the next sample.
// The immediate mode, which repairs nothing from the last frame and redraws for every exposure,
// shows the case is fair; the two repairing modes must do as well.
TEST(Faults, AreaExposedDuringAFrameIsRepaired) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    constexpr unsigned long kNordText = 0xECEFF4;
    constexpr unsigned long kMarker = 0x123456;
    constexpr int kMarkerX = 4;   // the window's top left corner: bare background
    constexpr int kMarkerY = 4;
    constexpr int kAttempts = 20;
    auto picker_painted = [](const WindowProbe& probe) {
        return probe.pixel(calorix::kPickerArrowTipX, calorix::kPickerArrowTipY) == kNordText;
    };
    for (const char* mode : {"immediate", "retained", "dirty"}) {
        SCOPED_TRACE(mode);
        FaultMachine machine(kCool);
        FakeGpuTool tool(one_gpu("40\n"));
        CalorixRun run;
        CalorixLaunch launch = fault_launch(machine, tool);
        launch.args = {"--sensors", "all", "--interval", "10", "--render-mode", mode, "--theme", "nord"};
        // A themed frame asks the server almost nothing now and is over before a look from
        // outside can fall inside it; with the colour cache off, every colour of the frame is a
        // question to the server, which holds the frame open long enough for the clear to land in it.
        launch.env.push_back({"QUORVEL_NO_CACHE", "1"});
        ASSERT_TRUE(start_calorix(run, launch));
        ASSERT_TRUE(wait_until([&] { return header_drawn(run.probe, kNordText) && picker_painted(run.probe); }, 10.0));
        GC gc = XCreateGC(run.display, run.window, 0, nullptr);
        XSetForeground(run.display, gc, kMarker);
        int attempt = 0;
        bool during_frame = false;
        while (!during_frame && attempt++ < kAttempts) {
            ASSERT_TRUE(wait_until_idle(run));
            // Blank the header and the picker's arrow without telling calorix (no exposure), then
            // make it draw a frame.
            XClearArea(run.display, run.window, 30, 28, 120, 22, False);
            XClearArea(run.display, run.window, calorix::kPickerArrowTipX - 2, calorix::kPickerArrowTipY - 2, 5, 5, False);
            XSync(run.display, False);
            ASSERT_FALSE(header_drawn(run.probe, kNordText));
            ASSERT_FALSE(picker_painted(run.probe));
            XEvent key{};
            key.xkey.type = KeyPress;
            key.xkey.display = run.display;
            key.xkey.window = run.window;
            key.xkey.root = DefaultRootWindow(run.display);
            key.xkey.same_screen = True;
            key.xkey.keycode = XKeysymToKeycode(run.display, XK_a);   // any key but Esc and q redraws
            XSendEvent(run.display, run.window, False, KeyPressMask, &key);
            XFillRectangle(run.display, run.window, gc, kMarkerX, kMarkerY, 6, 6);
            XClearArea(run.display, run.window, 30, 28, 120, 22, True);
            XSync(run.display, False);
            // The server carried out the clear before these looks.
            const bool picker_after = picker_painted(run.probe);
            during_frame = !picker_after && run.probe.pixel(kMarkerX + 2, kMarkerY + 2) == kMarker;
            EXPECT_TRUE(wait_until([&] { return header_drawn(run.probe, kNordText); }, kPromptSeconds))
                << "the header, exposed " << (during_frame ? "while a frame was drawn" : "after a frame")
                << ", stayed blank until the next sample";
        }
        XFreeGC(run.display, gc);
        EXPECT_TRUE(during_frame) << "none of " << kAttempts << " clears came before the frame's end";
        expect_clean_quit(run);
    }
}

// The X server goes away under a running calorix: it must end by itself promptly with a non-zero
// status instead of hanging on a dead connection. A second private server is used, so
// the other tests keep theirs.
TEST(Faults, XServerKilled) {
    std::string why;
    const bool fixture = mount_namespace_available(why);
    FaultMachine machine(kCool);
    FakeGpuTool tool(one_gpu("40\n"));
    CalorixRun run;
    CalorixLaunch launch = fault_launch(machine, tool);
    if (!fixture) launch.sysfs_root.clear();   // the machine's own sensors serve as well here
    XvfbServer server;
    ASSERT_TRUE(start_calorix_on_own_server(run, launch, server));
    ASSERT_TRUE(wait_sampling_runs(tool, 2));

    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
    ASSERT_TRUE(wait_child(run.child, kPromptSeconds)) << "calorix still runs after its X server died";
    EXPECT_NE(run.child.result.status, 0);
    // Xlib tells a lost connection by errno; what the GPU tool's runs did in between must not
    // turn that into a misleading "fatal IO error 10 (No child processes)".
    EXPECT_NE(run.child.result.err.find("X connection to " + server.display_name + " broken"), std::string::npos)
        << run.child.result.err;
    EXPECT_EQ(run.child.result.err.find("No child processes"), std::string::npos) << run.child.result.err;
}


// The same after a run of the GPU tool that ended its output before it exited, so that reaping it
// was the last thing calorix did before it waited again: the lost connection is still reported as
// such, not as "fatal IO error 10 (No child processes)" left over from the reaping. The server is
// killed at moments spread over the wait for the next pass, each time under a new server.
TEST(Faults, XServerKilledAfterAToolRunWasReaped) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    for (const double after_reaping : {0.0, 0.4, 0.8}) {
        SCOPED_TRACE("killed " + std::to_string(after_reaping) + " s after the run was reaped");
        FaultMachine machine(kCool);
        GpuToolAnswers answers = one_gpu("40\n");
        answers.linger_seconds = 0.2;
        answers.linger_output_closed = true;
        FakeGpuTool tool(answers);
        CalorixRun run;
        CalorixLaunch launch = fault_launch(machine, tool);
        launch.args = {"--sensors", "all", "--interval", "10"};
        XvfbServer server;
        ASSERT_TRUE(start_calorix_on_own_server(run, launch, server));
        // Discovery's run and then the first pass's, started once the window is up, have each
        // answered, lingered and been reaped (a shell and its sleep each); the next pass is 10 s
        // away. Both runs are waited for: the moment between them is too short to be seen on a
        // busy machine, and killing the server then would catch the pass's run still going.
        ASSERT_TRUE(wait_until([&] {
            const std::vector<pid_t> pids = gpu_tool_lingered_pids(tool);
            return pids.size() == 4 && process_left(pids).empty();
        }, 10.0)) << gpu_tool_lingered_pids(tool).size() << " processes lingered, not reaped: "
                  << process_left(gpu_tool_lingered_pids(tool));
        const double reaped = monotonic_seconds();
        wait_until([&] { return monotonic_seconds() >= reaped + after_reaping; }, after_reaping + 1.0);
        ASSERT_EQ(gpu_tool_calls(tool), (std::vector<std::string>{"discovery", "sampling"})) << "the next pass began";

        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
        ASSERT_TRUE(wait_child(run.child, kPromptSeconds)) << "calorix still runs after its X server died";
        EXPECT_NE(run.child.result.status, 0);
        EXPECT_NE(run.child.result.err.find("X connection to " + server.display_name + " broken"), std::string::npos)
            << run.child.result.err;
        EXPECT_EQ(run.child.result.err.find("No child processes"), std::string::npos) << run.child.result.err;
    }
}

}  // namespace calorix
