// Sampling on the interval, and input that stays prompt around the samples.
#include "tests/e2e/session.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using SamplingTest = EndToEnd;

TEST_F(SamplingTest, NewReadingsShowOnTheirCards) {
    launch({"--interval", "0.25"});
    const WindowProbe& probe = session.probe;
    // Card 2 is the motherboard sensor, 65 C against the threshold of 80.
    ASSERT_FALSE(card_value_alerting(probe, 2));
    ASSERT_TRUE(write_file(machine.systin, "95000\n"));
    EXPECT_TRUE(wait_until([&] { return card_value_alerting(probe, 2); }, 5.0)) << "95 C never showed";
    ASSERT_TRUE(write_file(machine.systin, "30000\n"));
    EXPECT_TRUE(wait_until([&] { return !card_value_alerting(probe, 2); }, 5.0)) << "30 C never showed";
}

TEST_F(SamplingTest, SamplesKeepComingDuringADrag) {
    launch({"--interval", "0.25"});
    const WindowProbe& probe = session.probe;
    Display* display = session.display;
    ASSERT_TRUE(write_file(machine.systin, "95000\n"));
    // Drag the interval slider within its first half second of range: every motion event is a
    // new value and a full frame, and the pointer moves faster than frames are drawn.
    ASSERT_TRUE(move_to(probe, kSliderTrackStart, kIntervalCentreY));
    ASSERT_EQ(run_xdotool({"mousedown", "1"}).status, 0);
    bool shown = false;
    double deadline = monotonic_seconds() + 5.0;
    for (int step = 0; !shown && monotonic_seconds() < deadline; ++step) {
        XWarpPointer(display, None, session.window, 0, 0, 0, 0, kSliderTrackStart + step % 12, kIntervalCentreY);
        XFlush(display);
        if (step % 64 == 0) shown = card_value_alerting(probe, 2);
        timespec pace{0, 300'000};
        nanosleep(&pace, nullptr);
    }
    run_xdotool({"mouseup", "1"});
    EXPECT_TRUE(shown) << "no new reading while the slider was dragged";
}

std::size_t sampling_runs(const FakeGpuTool& tool) {
    std::vector<std::string> calls = gpu_tool_calls(tool);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "sampling"));
}

// The sample already due keeps its time when the interval changes; the new interval counts from
// that sample on. The GPU tool runs once per sample, so its runs time the samples.
TEST_F(SamplingTest, ANewIntervalAppliesFromTheNextSampleOn) {
    double launched = monotonic_seconds();
    launch({"--interval", "10"});
    const WindowProbe& probe = session.probe;
    ASSERT_EQ(sampling_runs(machine.gpu), 1u) << "one sample before the first frame, the next 10 s later";
    // A press at the interval track's start sets the shortest interval, 0.25 s.
    ASSERT_TRUE(click_at(probe, kSliderTrackStart, kIntervalCentreY));
    ASSERT_EQ(wait_for_knob(probe, kIntervalCentreY, kSliderTrackStart, 5.0), kSliderTrackStart);
    double changed = monotonic_seconds();

    // The loop, and with it the 10 s wait, began after the launch.
    ASSERT_TRUE(wait_until([&] { return sampling_runs(machine.gpu) >= 2; }, 20.0)) << "no second sample";
    double second = monotonic_seconds();
    EXPECT_GE(second, launched + 10.0) << "the second sample came " << second - changed
                                       << " s after the change, before its old time";
    EXPECT_TRUE(wait_until([&] { return sampling_runs(machine.gpu) >= 6; }, 5.0))
        << "after the second sample the samples did not come every 0.25 s";
}

// A GPU tool whose next sampling query marks its start and then takes 0.6 s, so that a click
// can arrive while the program is busy sampling.
struct SlowGpuTool {
    TempDir dir{"slow-gpu"};
    std::string slow_flag() const { return dir.path + "/slow"; }
    std::string started_mark() const { return dir.path + "/sampling-started"; }

    SlowGpuTool() {
        std::string bin = dir.path + "/bin";
        mkdir(bin.c_str(), 0755);
        write_file(bin + "/nvidia-smi",
                   "#!/bin/sh\n"
                   "d='" + dir.path + "'\n"
                   "case \"$*\" in\n"
                   "  '--query-gpu=name,temperature.gpu --format=csv,noheader,nounits') echo 'Example GPU 1, 45' ;;\n"
                   "  '--query-gpu=temperature.gpu --format=csv,noheader,nounits')\n"
                   "    if [ -e \"$d/slow\" ]; then rm -f \"$d/slow\"; : > \"$d/sampling-started\"; sleep 0.6; fi\n"
                   "    echo 47 ;;\n"
                   "  *) exit 2 ;;\n"
                   "esac\n");
        chmod_file(bin + "/nvidia-smi", 0755);
    }
};

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST_F(SamplingTest, AClickDuringASampleIsAnsweredAtOnceWithALongInterval) {
    SlowGpuTool tool;
    ASSERT_TRUE(write_file(tool.slow_flag(), ""));
    std::vector<std::string> argv = {calorix_binary(), "--interval", "10"};
    RunOptions options;
    options.set_env = {{"PATH", tool.dir.path + "/bin:" + path_without_gpu_tool()}};
    options.unset_env = {"QUORVEL_THEME", "QUORVEL_ROUNDED", "QUORVEL_RENDER_MODE", "QUORVEL_NO_CACHE"};
    start_child(session.child, with_fixture_as_sys(machine.sysfs.root(), argv), options);

    // The first sample runs after the window was mapped and before the first frame.
    ASSERT_TRUE(wait_until([&] { return exists(tool.started_mark()); }, 10.0)) << child_stderr(session.child);
    Display* display = test_display();
    Window window = wait_for_viewable_window(display, kTitle, 5.0);
    ASSERT_NE(window, 0u);
    WindowProbe probe;
    ASSERT_TRUE(make_window_probe(display, window, probe));
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    // The sample still has most of its 0.6 s to go; the next one is 10 s away.
    double clicked = monotonic_seconds();
    EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 3.0))
        << "the list took " << monotonic_seconds() - clicked << " s to open";

    // And every time after that.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        unsigned long want = round % 2 == 0 ? kSurface : kAccent;
        ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
        EXPECT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), want, 2.0));
    }
}

}  // namespace
