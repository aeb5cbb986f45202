// Sampling on the interval, and input that stays prompt around the samples.
#include "tests/e2e/calorix_session.h"
#include "tests/e2e/session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace calorix {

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

// A reading's text as the screen shows it: where its pixels are in the text colour and in the
// muted colour, over the strip of one 7-pixel-wide text line at baseline (x, y), `chars` wide.
struct ReadingPixels {
    std::vector<std::pair<int, int>> text;
    std::vector<std::pair<int, int>> muted;
};
ReadingPixels reading_pixels(const WindowProbe& probe, int x, int y, int chars) {
    ReadingPixels seen;
    ScreenImage image = probe.grab(x, y - 11, 7 * chars, 13);
    if (image.image == nullptr) return seen;
    for (int row = y - 11; row < y + 2; ++row) {
        for (int column = x; column < x + 7 * chars; ++column) {
            const unsigned long p = probe.at(image, column, row);
            if (p == kText) seen.text.emplace_back(column - x, row - y);
            if (p == kMuted) seen.muted.emplace_back(column - x, row - y);
        }
    }
    return seen;
}

// A GPU tool that answers twice and then hangs, as on a wedged driver: the GPU's card shows its
// last reading as not current once no run has delivered one for 2 s (two intervals of 0.25 s are
// less), while the hung run still waits and long before its own deadline ends it, and as current
// again once the run delivers.
TEST_F(SamplingTest, AHungGpuToolsLastReadingIsShownAsNotCurrentUntilARunDelivers) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.sampling_answers_before_gate = 2;
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    launch({"--interval", "0.25"});
    const WindowProbe& probe = session.probe;
    // Card 0 shows the GPU: "47.0 C" at (340 + 16, 176), the mark two cells after it.
    auto card = [&] { return reading_pixels(probe, 356, 176, 8); };
    auto sampling_runs = [&] {
        std::vector<GpuToolRunTimes> runs;
        for (const GpuToolRunTimes& run : gpu_tool_runs(machine.gpu)) {
            if (run.query == "sampling") runs.push_back(run);
        }
        return runs;
    };
    ASSERT_TRUE(wait_until([&] { return sampling_runs().size() == 3; }, 20.0)) << "no third run";
    const std::vector<GpuToolRunTimes> runs = sampling_runs();
    ASSERT_TRUE(runs[1].answered.has_value());
    const double last_answer = *runs[1].answered;
    // Its reading arrived after the tool printed it: until 2 s after that the card shows it as current.
    while (realtime_seconds() < last_answer + 1.9) {
        const ReadingPixels now = card();
        ASSERT_TRUE(now.muted.empty() && now.text.size() > 30u) << "marked before 2 s";
    }
    ASSERT_TRUE(wait_until([&] { return card().text.empty() && !card().muted.empty(); }, 20.0))
        << "the hung tool's reading never shown as not current";
    const double marked = realtime_seconds();
    EXPECT_FALSE(sampling_runs()[2].answered.has_value()) << "the third run answered: nothing was overdue";
    RecordProperty("seconds_from_the_last_answer_to_the_mark_seen", std::to_string(marked - last_answer));

    ASSERT_TRUE(open_gpu_tool_gate(machine.gpu));
    EXPECT_TRUE(wait_until([&] { return card().muted.empty() && card().text.size() > 30u; }, 20.0))
        << "the reading the run delivered is not shown as current";
    EXPECT_TRUE(sampling_runs()[2].answered.has_value()) << "current again without the hung run's answer";
}

// The CPU sensor's file goes away while calorix runs and comes back: its card and its panel's
// legend show the reading it kept, muted and followed by " ?", until a read succeeds again; the
// other sensors stay as they were.
TEST_F(SamplingTest, AVanishedSensorFileShowsItsLastReadingAsNotCurrentUntilItIsBack) {
    launch({"--interval", "0.5"});
    const WindowProbe& probe = session.probe;
    struct Reading {
        const char* what;
        int x;          // the text's baseline starts at (x, y)
        int y;
        int chars;      // the reading's text without the mark
    };
    // Card 1 shows the CPU sensor: "50.0 C" at (550 + 16, 176). Its panel is the second of three
    // stacked: "[CPU] k10temp Tctl  50.0 C" at (398 + 18, 306 + 127 - 29).
    const Reading readings[] = {{"card", 566, 176, 6}, {"legend", 416, 404, 26}};
    std::vector<ReadingPixels> current;
    for (const Reading& r : readings) {
        current.push_back(reading_pixels(probe, r.x, r.y, r.chars + 2));
        EXPECT_GT(current.back().text.size(), 30u) << r.what;
        EXPECT_TRUE(current.back().muted.empty()) << r.what;
    }
    // Card 0 (the GPU) and card 2 (the motherboard sensor) keep being read.
    const ReadingPixels gpu = reading_pixels(probe, 356, 176, 8);
    const ReadingPixels board = reading_pixels(probe, 776, 176, 8);

    auto marked = [&](const Reading& r) {
        const ReadingPixels now = reading_pixels(probe, r.x, r.y, r.chars + 2);
        return now.text.empty() && !now.muted.empty();
    };
    ASSERT_TRUE(remove_file(machine.tctl));
    EXPECT_TRUE(wait_until([&] { return marked(readings[0]) && marked(readings[1]); }, 5.0))
        << "the card and the legend never showed the reading as not current";
    for (std::size_t i = 0; i < std::size(readings); ++i) {
        const Reading& r = readings[i];
        SCOPED_TRACE(r.what);
        const ReadingPixels now = reading_pixels(probe, r.x, r.y, r.chars + 2);
        // The kept reading, pixel for pixel where it was, now muted; then the mark: a space and a
        // "?" in the cell after it.
        std::vector<std::pair<int, int>> kept;
        int mark_pixels = 0;
        for (const auto& at : now.muted) {
            if (at.first < 7 * r.chars) kept.push_back(at);
            else if (at.first >= 7 * (r.chars + 1)) ++mark_pixels;
        }
        EXPECT_EQ(kept, current[i].text) << "the reading kept is not the last one";
        EXPECT_GT(mark_pixels, 5) << "no mark after the reading";
    }
    EXPECT_EQ(reading_pixels(probe, 356, 176, 8).text, gpu.text) << "the GPU's card changed";
    EXPECT_EQ(reading_pixels(probe, 776, 176, 8).text, board.text) << "the motherboard sensor's card changed";

    ASSERT_TRUE(write_file(machine.tctl, "50000\n"));
    EXPECT_TRUE(wait_until([&] { return !marked(readings[0]) && !marked(readings[1]); }, 5.0))
        << "the reading stayed marked after the file came back";
    for (std::size_t i = 0; i < std::size(readings); ++i) {
        SCOPED_TRACE(readings[i].what);
        const ReadingPixels now = reading_pixels(probe, readings[i].x, readings[i].y, readings[i].chars + 2);
        EXPECT_EQ(now.text, current[i].text);
        EXPECT_TRUE(now.muted.empty());
    }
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

// Whether the wall-clock moments from `from` to `to` fall inside the tool's run: after it started
// and before it had printed its answer.
bool inside_run(const GpuToolRunTimes& run, double from, double to) {
    return run.started < from && run.answered && to < *run.answered;
}

// The tool's sampling runs so far, oldest first.
std::vector<GpuToolRunTimes> sampling_run_times(const FakeGpuTool& tool) {
    std::vector<GpuToolRunTimes> runs = gpu_tool_runs(tool);
    std::erase_if(runs, [](const GpuToolRunTimes& run) { return run.query != "sampling"; });
    return runs;
}

// A click that arrives while the first sample is being taken (the tool takes a second over it)
// is answered at once, not 10 s later with the next sample. The
// tool notes when the run started and ended, so the test knows that its click landed inside the
// run; when it did not (a slow start under load), the program is started again.
TEST_F(SamplingTest, AClickDuringASampleIsAnsweredAtOnceWithALongInterval) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.sampling_seconds = 1.0;
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    std::optional<ChildProcess> child;
    std::optional<WindowProbe> probe;
    bool landed = false;
    for (int attempt = 0; attempt < 4 && !landed; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        probe.reset();
        child.reset();   // an earlier attempt's run is killed
        ASSERT_TRUE(wait_for_no_window(5.0));
        const std::size_t earlier_runs = sampling_run_times(machine.gpu).size();
        std::vector<std::string> argv = {calorix_binary(), "--interval", "10"};
        RunOptions options;
        options.set_env = {{"PATH", path_with_gpu_tool(machine.gpu)}};
        options.unset_env = {"QUORVEL_THEME", "QUORVEL_ROUNDED", "QUORVEL_RENDER_MODE", "QUORVEL_NO_CACHE"};
        child.emplace();
        start_child(*child, with_fixture_as_sys(machine.sysfs.root(), argv), options);

        // The first sample's run starts after the window was mapped, before the first frame.
        ASSERT_TRUE(wait_until([&] { return sampling_run_times(machine.gpu).size() > earlier_runs; }, 10.0))
            << child_stderr(*child);
        Display* display = test_display();
        Window window = wait_for_viewable_window(display, kTitle, 5.0);
        ASSERT_NE(window, 0u);
        probe.emplace();
        ASSERT_TRUE(make_window_probe(display, window, *probe));
        const double before = realtime_seconds();
        ASSERT_TRUE(click_at(*probe, kPickerBoxX, kPickerBoxY));
        const double after = realtime_seconds();
        double clicked = monotonic_seconds();
        EXPECT_TRUE(wait_for_pixel_colour(*probe, picker_check_x(), picker_check_y(0), kAccent, kPromptSeconds))
            << "the list took " << monotonic_seconds() - clicked << " s to open";
        ASSERT_TRUE(wait_until([&] { return sampling_run_times(machine.gpu)[earlier_runs].answered.has_value(); }, 10.0));
        landed = inside_run(sampling_run_times(machine.gpu)[earlier_runs], before, after);
    }
    ASSERT_TRUE(landed) << "no click landed while the first sample was being taken";

    // And every time after that.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        unsigned long want = round % 2 == 0 ? kSurface : kAccent;
        ASSERT_TRUE(click_at(*probe, kPickerBoxX, kPickerBoxY));
        EXPECT_TRUE(wait_for_pixel_colour(*probe, picker_check_x(), picker_check_y(0), want, kPromptSeconds));
    }
}

// A tool that takes 1.5 s per run, as nvidia-smi does without persistence mode: the window does not
// wait for it. A click on the layout drop-down while a run lasts opens the list before the run is
// over. The tool notes its runs, so the test knows the click landed inside one; when it did not,
// the list is closed and the click tried again in a later run.
TEST_F(SamplingTest, AClickWhileTheToolRunsIsAnsweredBeforeTheRunEnds) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.sampling_seconds = 1.5;
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    launch({"--interval", "0.25"});
    const WindowProbe& probe = session.probe;
    ASSERT_FALSE(reliability::layout_list_open(probe));
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // A run of the loop, not the first sample's, that has not printed its answer yet.
        std::size_t run = 0;
        ASSERT_TRUE(wait_until([&] {
            const std::vector<GpuToolRunTimes> runs = sampling_run_times(machine.gpu);
            run = runs.size() - 1;
            return runs.size() >= 2 && !runs.back().answered;
        }, 10.0)) << "no run of the tool began";
        const double before = realtime_seconds();
        ASSERT_TRUE(click_at(probe, reliability::kLayoutArrowX, reliability::kLayoutArrowY));
        ASSERT_TRUE(wait_until([&] { return reliability::layout_list_open(probe); }, 5.0)) << "the list never opened";
        const double opened = realtime_seconds();
        ASSERT_TRUE(wait_until([&] { return sampling_run_times(machine.gpu)[run].answered.has_value(); }, 10.0));
        const GpuToolRunTimes times = sampling_run_times(machine.gpu)[run];
        shown = inside_run(times, before, opened);
        if (!shown) {
            ASSERT_TRUE(click_at(probe, reliability::kLayoutArrowX, reliability::kLayoutArrowY));
            ASSERT_TRUE(wait_until([&] { return !reliability::layout_list_open(probe); }, 5.0));
        }
    }
    EXPECT_TRUE(shown) << "the list never opened while a run of the tool lasted";
}

// The first sample does not hold back the window either: while the tool's first sampling run is
// held at a gate, the first frame is drawn and a click is answered; once the run is let go, its
// reading reaches the GPU's card.
TEST_F(SamplingTest, TheFirstFrameAndInputDoNotWaitForTheFirstSample) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.sampling = "95\n";
    answers.sampling_waits_for_gate = true;
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    launch({"--interval", "0.25"});   // returns once the first frame is on screen
    const WindowProbe& probe = session.probe;
    std::vector<GpuToolRunTimes> runs = sampling_run_times(machine.gpu);
    ASSERT_EQ(runs.size(), 1u) << "the first sample's run should be the only one, held at the gate";
    ASSERT_FALSE(runs[0].answered.has_value());
    // Card 0 is the GPU at its discovery reading, 47 C.
    EXPECT_FALSE(card_value_alerting(probe, 0));
    ASSERT_TRUE(click_at(probe, reliability::kLayoutArrowX, reliability::kLayoutArrowY));
    EXPECT_TRUE(wait_until([&] { return reliability::layout_list_open(probe); }, 5.0)) << "the list never opened";
    runs = sampling_run_times(machine.gpu);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].answered.has_value()) << "the run ended before the click was answered";
    ASSERT_TRUE(open_gpu_tool_gate(machine.gpu));
    EXPECT_TRUE(wait_until([&] { return card_value_alerting(probe, 0); }, 10.0)) << "95 C never showed";
}

// A tool slower than a fixed few seconds still delivers: its reading reaches the GPU's card.
TEST_F(SamplingTest, AToolThatTakesSecondsDeliversItsReadingToTheCard) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.sampling_seconds = 2.5;
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    launch({"--interval", "0.25"});
    // Card 0 is the GPU, 47 C from the first sample against the threshold of 80.
    ASSERT_FALSE(card_value_alerting(session.probe, 0));
    answers.sampling = "95\n";
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    EXPECT_TRUE(wait_until([&] { return card_value_alerting(session.probe, 0); }, 15.0)) << "95 C never showed";
    // Every run took its 2.5 s: the reading can only have come from such a run.
    for (const GpuToolRunTimes& run : sampling_run_times(machine.gpu)) {
        if (run.answered) {
            EXPECT_GE(*run.answered - run.started, 2.5);
        }
    }
}

// At the shortest interval a pass falls due while the last run still lasts: it starts no second
// run, so the runs the tool notes follow one another and never overlap.
TEST_F(SamplingTest, RunsOfTheToolNeverOverlap) {
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.sampling_seconds = 0.6;
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    launch({"--interval", "0.25"});
    ASSERT_TRUE(wait_until([&] { return sampling_run_times(machine.gpu).size() >= 6; }, 20.0)) << "the runs stopped";
    const std::vector<GpuToolRunTimes> runs = sampling_run_times(machine.gpu);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i - 1].answered.has_value()) << "run " << i - 1 << " never ended";
        EXPECT_GE(runs[i].started, *runs[i - 1].answered) << "run " << i << " began while run " << i - 1 << " lasted";
    }
}

// q ends the run at once even while the tool hangs, and takes the tool (and what it started)
// along: nothing of it is left running.
TEST_F(SamplingTest, QQuitsAtOnceWhileARunLastsAndLeavesNoProcess) {
    launch({"--interval", "0.25"});
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::OneGpu);
    answers.hangs = true;
    ASSERT_TRUE(set_gpu_tool_answers(machine.gpu, answers));
    ASSERT_TRUE(wait_until([&] { return !gpu_tool_hung_pids(machine.gpu).empty(); }, 10.0)) << "no run hung";
    const std::vector<pid_t> hung = gpu_tool_hung_pids(machine.gpu);
    ASSERT_TRUE(move_to(session.probe, 640, 40));
    ASSERT_EQ(run_xdotool({"key", "q"}).status, 0);
    // The run would last until its deadline, 30 s; q must not wait for it.
    ASSERT_EQ(session.wait_status(10.0), 0) << child_stderr(session.child);
    for (const pid_t pid : hung) {
        errno = 0;
        EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "process " << pid << " of the hung run is still there";
    }
}

// The X connection of a calorix started with 1,100 descriptors open is numbered past 1024, where
// a descriptor set of select cannot reach: the loop must still wait on it, draw and answer.
TEST_F(SamplingTest, StartedWith1100OpenDescriptorsTheWindowOpensAndDraws) {
    session.open_descriptors_below = 3 + 1100;
    launch({"--interval", "0.25"});
    // Its connection to the X server, a socket, is numbered past 1024 indeed.
    int highest_socket = -1;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(session.child.pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:", 0) == 0) {
            highest_socket = std::max(highest_socket, std::stoi(entry.path().filename().string()));
        }
    }
    EXPECT_GT(highest_socket, 1024);

    ASSERT_TRUE(click_at(session.probe, kPickerBoxX, kPickerBoxY));
    EXPECT_TRUE(wait_for_pixel_colour(session.probe, picker_check_x(), picker_check_y(0), kAccent, 5.0))
        << "a click was not answered";
    ASSERT_TRUE(write_file(machine.systin, "95000\n"));
    EXPECT_TRUE(wait_until([&] { return card_value_alerting(session.probe, 2); }, 10.0)) << "sampling stopped";
    ASSERT_TRUE(move_to(session.probe, 640, 40));
    ASSERT_EQ(run_xdotool({"key", "q"}).status, 0);
    ASSERT_EQ(session.wait_status(10.0), 0);
    EXPECT_EQ(session.child.result.err, "");
}

}  // namespace

}  // namespace calorix
