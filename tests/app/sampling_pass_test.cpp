// The sampling pass as the loop steps it, against a fake GPU tool first on PATH: which frame each
// step calls for, when a run is started, and how a run that is slow or lingers is treated.
#include <gtest/gtest.h>

#include "app/sampling_pass.h"
#include "sensors/discovery.h"
#include "sensors/sampling.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/x_client.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace calorix {

namespace {

using namespace std::chrono_literals;

// The grace a pass's frame waits for the GPU readings, as the README promises it.
constexpr std::chrono::milliseconds kGrace = 100ms;

// Empty when no process the tool's runs started is left as a child of this one, running or as a
// zombie waiting to be reaped; else which one is. The test's X server is a child too and stays.
std::string tool_child_left() {
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return "cannot list /proc";
    std::string left;
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        const std::size_t open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        std::string parent;
        fields >> state >> parent;
        const std::string name = line.substr(open + 1, close - open - 1);
        if (parent == self && (state == "Z" || name != "Xvfb")) left = line;
    }
    closedir(proc);
    return left;
}

std::size_t sampling_calls(const FakeGpuTool& tool) {
    std::size_t n = 0;
    for (const std::string& call : gpu_tool_calls(tool)) n += call == "sampling";
    return n;
}

// Two GPUs from the tool and one hwmon sensor, discovered; the list in its order.
struct PassMachine {
    SysfsFixture sys;
    std::string chip = add_hwmon_chip(sys, {"hwmon0", "k10temp\n", {{"temp1_input", "50000\n", "Tctl\n"}}});
    FakeGpuTool tool{gpu_tool_answers(GpuToolCase::TwoGpus)};
    ScopedPath path{path_with_gpu_tool(tool)};
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir(), 2000ms);
};

// The interval the tests' passes run at: far longer than any test, so the only passes are those a
// test begins itself (by moving next_pass), however slowly the machine goes.
constexpr double kNoNextPass = 1000.0;

// One step as the program's loop takes it, at `now`: the pass's frame, when the step calls for
// it, is drawn at once, and the next pass counts from then (pass_frame_drawn).
PassFrame step_as_the_loop(SamplingPass& pass, std::vector<Sensor>& sensors,
                           PassClock::time_point now = PassClock::now()) {
    const PassFrame frame = step_sampling_pass(pass, sensors, now);
    if (frame == PassFrame::Pass) pass_frame_drawn(pass, now, kNoNextPass);
    return frame;
}

// Steps the pass as the loop does, waiting on its descriptor between steps, until `done` or
// `seconds` pass; gives the frames the steps called for, in order, leaving out steps that called
// for none. Each step is taken at the time it is taken, or at `at`: a pass's frame that waits for
// a quick tool's lines then sees them come first, however long a loaded machine takes to run it.
std::vector<PassFrame> step_until(SamplingPass& pass, std::vector<Sensor>& sensors, const std::function<bool()>& done,
                                  double seconds, std::optional<PassClock::time_point> at = std::nullopt) {
    std::vector<PassFrame> frames;
    wait_until([&] {
        const int fd = pass_wait_fd(pass);
        if (fd >= 0) {
            pollfd watched{fd, POLLIN, 0};
            poll(&watched, 1, 5);
        }
        const PassFrame frame = step_as_the_loop(pass, sensors, at.value_or(PassClock::now()));
        if (frame != PassFrame::Nothing) frames.push_back(frame);
        return done();
    }, seconds);
    return frames;
}

TEST(SamplingPass, AQuickToolsReadingsAreInThePassesOwnFrame) {
    PassMachine m;
    ASSERT_EQ(m.sensors.size(), 3u);
    SamplingPass pass;
    const PassClock::time_point begun = PassClock::now();
    EXPECT_EQ(step_sampling_pass(pass, m.sensors, begun), PassFrame::Nothing) << "the first pass did not wait";
    EXPECT_EQ(pass.state, PassState::FrameWaiting);
    EXPECT_EQ(pass.frame_due, begun + kGrace);
    EXPECT_EQ(m.sensors[2].history, std::deque<double>{50.0}) << "the sysfs sensor was not read at the pass's start";
    // Never at the grace's end: the lines come first.
    const std::vector<PassFrame> frames =
        step_until(pass, m.sensors, [&] { return pass.state != PassState::FrameWaiting; }, 20.0, begun);
    EXPECT_EQ(frames, std::vector<PassFrame>{PassFrame::Pass});
    EXPECT_EQ(m.sensors[0].history, std::deque<double>{47.0});
    EXPECT_EQ(m.sensors[1].history, std::deque<double>{53.0});
    pass_frame_drawn(pass, begun + 50ms, 0.25);
    EXPECT_EQ(pass.next_pass, begun + 300ms) << "the next pass counts from the pass's frame";
    end_sampling(pass);
    EXPECT_EQ(tool_child_left(), "");
}

// The sysfs file of a sensor vanishes between two passes: the very next pass's frame shows the
// sensor as not read, and once the file is back the pass after that shows it read again.
TEST(SamplingPass, AVanishedFileIsMarkedInTheNextPassesFrameAndARestoredOneInTheOneAfter) {
    PassMachine m;
    ASSERT_EQ(m.sensors.size(), 3u);
    const std::string file = m.chip + "/temp1_input";
    SamplingPass pass;
    // Each pass's steps are all taken at its start, as in the tests above: its grace cannot end
    // before the GPUs' lines, so however slowly the machine runs the tool, each pass is one frame
    // of its own that holds its GPU readings, and no run's lines are left for the next pass.
    auto one_pass = [&] {
        const PassClock::time_point begun = PassClock::now();
        pass.next_pass = begun;
        const std::vector<PassFrame> frames =
            step_until(pass, m.sensors, [&] { return pass.state != PassState::FrameWaiting; }, 20.0, begun);
        pass_frame_drawn(pass, PassClock::now(), kNoNextPass);
        return frames;
    };
    EXPECT_EQ(one_pass(), std::vector<PassFrame>{PassFrame::Pass});
    EXPECT_FALSE(m.sensors[2].read_failed);

    ASSERT_TRUE(remove_file(file));
    EXPECT_EQ(one_pass(), std::vector<PassFrame>{PassFrame::Pass});
    EXPECT_TRUE(m.sensors[2].read_failed) << "not marked in the frame of the pass that could not read it";
    EXPECT_EQ(m.sensors[2].history, std::deque<double>{50.0});
    EXPECT_FALSE(m.sensors[0].read_failed) << "a GPU that was read is marked";

    ASSERT_TRUE(write_file(file, "52000\n"));
    EXPECT_EQ(one_pass(), std::vector<PassFrame>{PassFrame::Pass});
    EXPECT_FALSE(m.sensors[2].read_failed) << "still marked in the frame of the pass that read it again";
    EXPECT_EQ(m.sensors[2].history, (std::deque<double>{50.0, 52.0}));
    end_sampling(pass);
    EXPECT_EQ(tool_child_left(), "");
}

// A pass that falls due while the tool's run still owes its lines starts no second run and gives the
// GPUs nothing, while the sysfs sensors are read all the same and the frame is drawn at once; the
// run still going then gives its readings once, in a frame of their own, and the pass after it
// starts a new run.
TEST(SamplingPass, ARunStillGoingWhenTheNextPassFallsDueStartsNone) {
    PassMachine m;
    ASSERT_EQ(m.sensors.size(), 3u);
    ASSERT_TRUE(m.sensors[0].from_nvidia_smi && m.sensors[1].from_nvidia_smi && !m.sensors[2].from_nvidia_smi);
    // Every sampling run waits at the gate until the test opens it, however long that takes.
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::TwoGpus);
    answers.sampling_waits_for_gate = true;
    ASSERT_TRUE(set_gpu_tool_answers(m.tool, answers));

    SamplingPass pass;
    pass.tool_deadline = 20s;
    const PassClock::time_point begun = PassClock::now();
    ASSERT_EQ(step_sampling_pass(pass, m.sensors, begun), PassFrame::Nothing);
    EXPECT_EQ(pass.state, PassState::FrameWaiting);
    EXPECT_GE(pass_wait_fd(pass), 0);
    EXPECT_EQ(pass_wake_time(pass), begun + kGrace);
    EXPECT_EQ(step_sampling_pass(pass, m.sensors, begun + kGrace - 1ms), PassFrame::Nothing)
        << "readings before the tool printed any";
    EXPECT_EQ(step_sampling_pass(pass, m.sensors, begun + kGrace), PassFrame::Pass) << "the grace did not end";
    EXPECT_EQ(pass.state, PassState::RunOutlasting);
    EXPECT_TRUE(m.sensors[0].history.empty());
    pass_frame_drawn(pass, begun + kGrace, 0.25);

    ASSERT_TRUE(write_file(m.chip + "/temp1_input", "51000\n"));
    EXPECT_EQ(step_as_the_loop(pass, m.sensors, pass.next_pass), PassFrame::Pass) << "the pass's frame waited";
    EXPECT_EQ(pass.state, PassState::RunOutlasting);
    EXPECT_EQ(m.sensors[2].history, (std::deque<double>{50.0, 51.0})) << "the sysfs sensor was not read";
    EXPECT_TRUE(m.sensors[0].history.empty());
    // The GPUs' readings are on their way, not failed: they are not marked as such.
    EXPECT_FALSE(m.sensors[0].read_failed);
    EXPECT_FALSE(m.sensors[1].read_failed);
    ASSERT_TRUE(wait_until([&] { return sampling_calls(m.tool) == 1; }, 20.0));
    EXPECT_EQ(sampling_calls(m.tool), 1u) << "a second run was started";

    ASSERT_TRUE(open_gpu_tool_gate(m.tool));
    const std::vector<PassFrame> frames =
        step_until(pass, m.sensors, [&] { return pass.state != PassState::RunOutlasting; }, 20.0);
    EXPECT_EQ(frames, std::vector<PassFrame>{PassFrame::Readings});
    EXPECT_EQ(m.sensors[0].history, std::deque<double>{47.0});
    EXPECT_EQ(m.sensors[1].history, std::deque<double>{53.0});
    step_until(pass, m.sensors, [&] { return pass.state == PassState::Idle; }, 20.0);
    EXPECT_EQ(pass.state, PassState::Idle) << "the run that exited was not over";
    EXPECT_EQ(pass_wait_fd(pass), -1);
    EXPECT_EQ(m.sensors[0].history, std::deque<double>{47.0}) << "the same readings were given twice";

    pass.next_pass = PassClock::now();
    const PassClock::time_point third = pass.next_pass;
    EXPECT_EQ(step_sampling_pass(pass, m.sensors, third), PassFrame::Nothing);
    EXPECT_EQ(pass.state, PassState::FrameWaiting);
    step_until(pass, m.sensors, [&] { return pass.state != PassState::FrameWaiting; }, 20.0, third);
    EXPECT_EQ(m.sensors[0].history, (std::deque<double>{47.0, 47.0}));
    EXPECT_EQ(gpu_tool_calls(m.tool), (std::vector<std::string>{"discovery", "sampling", "sampling"}));
    end_sampling(pass);
    EXPECT_EQ(tool_child_left(), "");
}

// A tool that answers twice and then hangs, as on a wedged driver: stepped as the loop steps it
// (at every wake time it gives), the pass shows the GPUs' readings as not current exactly when no
// run has delivered one for 2 s (two intervals of 0.25 s are less), in a frame of its own, while
// the hung run goes on towards its own deadline; the reading the run then delivers is current.
TEST(SamplingPass, AnOverdueGpuReadingIsNotCurrentUntilARunDeliversOne) {
    PassMachine m;
    ASSERT_EQ(m.sensors.size(), 3u);
    GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::TwoGpus);
    answers.sampling_answers_before_gate = 2;
    ASSERT_TRUE(set_gpu_tool_answers(m.tool, answers));
    constexpr double kInterval = 0.25;
    SamplingPass pass;
    pass.tool_deadline = 60s;
    PassClock::time_point delivered{};
    for (int run = 0; run < 2; ++run) {
        const PassClock::time_point begun = PassClock::now();
        pass.next_pass = begun;
        EXPECT_EQ(step_until(pass, m.sensors, [&] { return pass.state != PassState::FrameWaiting; }, 20.0, begun),
                  std::vector<PassFrame>{PassFrame::Pass});
        pass_frame_drawn(pass, begun, kInterval);
        delivered = begun;
    }
    ASSERT_EQ(m.sensors[0].history, (std::deque<double>{47.0, 47.0}));
    EXPECT_FALSE(m.sensors[0].read_failed);
    EXPECT_EQ(pass.gpu_overdue_at, delivered + 2s);

    // The loop from the third pass on, at each wake time; the third run waits at the gate.
    PassClock::time_point now = pass.next_pass;
    std::optional<PassClock::time_point> marked_at;
    PassFrame marking_frame = PassFrame::Nothing;
    for (int step = 0; step < 100 && now < delivered + 3s; ++step) {
        const PassFrame frame = step_sampling_pass(pass, m.sensors, now);
        if (frame == PassFrame::Pass) pass_frame_drawn(pass, now, kInterval);
        if (!marked_at && m.sensors[0].read_failed) {
            marked_at = now;
            marking_frame = frame;
        }
        if (step == 0) {
            ASSERT_TRUE(wait_until([&] { return sampling_calls(m.tool) == 3; }, 20.0));
        }
        const PassClock::time_point wake = pass_wake_time(pass);
        ASSERT_GT(wake, now) << "the pass wakes without moving on";
        now = wake;
    }
    ASSERT_TRUE(marked_at.has_value()) << "the hung run's GPUs never shown as not current";
    EXPECT_EQ(*marked_at - delivered, 2s);
    EXPECT_EQ(marking_frame, PassFrame::Readings) << "the mark waited for a pass's frame";
    EXPECT_TRUE(m.sensors[1].read_failed);
    EXPECT_FALSE(m.sensors[2].read_failed) << "a sysfs sensor read all along was marked";
    EXPECT_EQ(pass.state, PassState::RunOutlasting) << "the run was ended: its own deadline is 60 s";
    EXPECT_EQ(m.sensors[0].history.size(), 2u);

    // The run delivers at last: current again, with its reading.
    ASSERT_TRUE(open_gpu_tool_gate(m.tool));
    step_until(pass, m.sensors, [&] { return !m.sensors[0].read_failed; }, 20.0);
    EXPECT_FALSE(m.sensors[0].read_failed);
    EXPECT_FALSE(m.sensors[1].read_failed);
    EXPECT_EQ(m.sensors[0].history, (std::deque<double>{47.0, 47.0, 47.0}));
    end_sampling(pass);
    EXPECT_EQ(tool_child_left(), "");
}

// A tool that prints its lines and then lingers, with its output open or closed: the readings are
// in the pass's frame, no step waits for the tool, and the next pass ends the run (killed and
// reaped, its readings kept) and starts its own.
TEST(SamplingPass, ARunThatDeliveredItsLinesIsEndedAtTheNextPass) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "output closed" : "output open");
        PassMachine m;
        ASSERT_EQ(m.sensors.size(), 3u);
        GpuToolAnswers answers = gpu_tool_answers(GpuToolCase::TwoGpus);
        answers.linger_seconds = 1000;
        answers.linger_output_closed = closed;
        ASSERT_TRUE(set_gpu_tool_answers(m.tool, answers));
        SamplingPass pass;
        pass.tool_deadline = 20s;
        const PassClock::time_point begun = PassClock::now();
        ASSERT_EQ(step_sampling_pass(pass, m.sensors, begun), PassFrame::Nothing);
        EXPECT_EQ(step_until(pass, m.sensors, [&] { return pass.state != PassState::FrameWaiting; }, 20.0, begun),
                  std::vector<PassFrame>{PassFrame::Pass});
        EXPECT_EQ(pass.state, PassState::RunLingering);
        EXPECT_EQ(m.sensors[0].history, std::deque<double>{47.0});
        ASSERT_TRUE(wait_until([&] { return gpu_tool_lingered_pids(m.tool).size() == 2; }, 20.0));
        const std::vector<pid_t> lingered = gpu_tool_lingered_pids(m.tool);

        // Steps while it lingers, the tool now in its sleep: none waits, none calls for a frame,
        // the run stays. The tool lingers for 1000 s and the run's deadline is 20 s away: a step
        // that waited for the tool's exit or the end of its output would come back only at the
        // deadline, having ended the run.
        const pid_t lingering_run = pass.run.pid;
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(step_as_the_loop(pass, m.sensors, PassClock::now()), PassFrame::Nothing);
            ASSERT_EQ(pass.state, PassState::RunLingering) << "step " << i << " ended the run: it waited for the tool";
            ASSERT_EQ(pass.run.pid, lingering_run) << "step " << i << " ended the run: it waited for the tool";
            pollfd watched{pass_wait_fd(pass), POLLIN, 0};
            poll(&watched, watched.fd >= 0 ? 1 : 0, 10);
        }

        // The next pass, its steps all taken at its start: its grace cannot end before its lines.
        ASSERT_TRUE(set_gpu_tool_answers(m.tool, {answers.discovery, "60\n61\n"}));
        pass.next_pass = PassClock::now();
        const PassClock::time_point next = pass.next_pass;
        EXPECT_EQ(step_as_the_loop(pass, m.sensors, next), PassFrame::Nothing);
        EXPECT_EQ(pass.state, PassState::FrameWaiting) << "the next pass started no run";
        EXPECT_TRUE(wait_until([&] { return sampling_calls(m.tool) == 2; }, 20.0));
        EXPECT_EQ(m.sensors[0].history, std::deque<double>{47.0}) << "ending the run lost or repeated its readings";
        EXPECT_TRUE(wait_until([&] {
            step_as_the_loop(pass, m.sensors, next);
            return process_left(lingered).empty();
        }, 20.0)) << process_left(lingered);
        step_until(pass, m.sensors, [&] { return pass.state != PassState::FrameWaiting; }, 20.0, next);
        EXPECT_EQ(m.sensors[0].history, (std::deque<double>{47.0, 60.0}));
        EXPECT_EQ(sampling_calls(m.tool), 2u) << "a pass began that the program would not have begun";
        end_sampling(pass);
        EXPECT_EQ(tool_child_left(), "");
    }
}

}  // namespace

}  // namespace calorix
