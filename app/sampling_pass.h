// The sampling pass as the loop takes it: one state and the transitions between its values. The
// sysfs sensors are read when a pass begins; the GPU tool's one run of the pass gives the GPU-tool
// sensors their readings when it has printed their lines. Nothing here waits or draws: the loop
// waits on pass_wait_fd until pass_wake_time, steps the pass, and draws the frame it is told to.
#pragma once

#include "sensors/gpu_tool.h"
#include "sensors/sensor.h"

#include <chrono>
#include <vector>

namespace calorix {

using PassClock = std::chrono::steady_clock;

// How long a pass's frame waits for the GPU tool's readings. A tool that answers within it costs
// the pass one frame, drawn with its readings; a slower one gets a frame of its own when it
// answers. Input is handled all the while.
inline constexpr std::chrono::milliseconds kPassFrameGrace{100};

enum class PassState {
    Idle,            // until the next pass; no run of the tool is going
    FrameWaiting,    // a pass began and started the tool; its frame waits for the lines, at most the grace
    RunOutlasting,   // the pass's frame was drawn without the tool's lines; they get a frame of their own
    RunLingering,    // the tool has delivered its lines and not exited yet; it is ended at the next pass
};

// What the loop draws after a step: nothing, the pass's frame (the next pass counts from when it
// is drawn, pass_frame_drawn), or a frame for readings that came after the pass's frame.
enum class PassFrame { Nothing, Pass, Readings };

struct SamplingPass {
    PassState state = PassState::Idle;
    PassClock::time_point next_pass{};   // when the next pass begins; the first is due at once
    PassClock::time_point frame_due{};   // FrameWaiting: the pass's frame is drawn by then at the latest
    GpuToolRun run;                      // going in every state but Idle
    std::chrono::milliseconds tool_deadline = kGpuToolDeadline;
    double interval_seconds = 1.0;       // the interval of the latest pass's frame (pass_frame_drawn)
    // When a GPU reading still shown as current becomes overdue (sampling.h); the pass is stepped
    // then to show it as not current.
    PassClock::time_point gpu_overdue_at = PassClock::time_point::max();
};

// When the loop must step the pass next: the next pass, the end of the grace, the deadline of
// the tool's run, or the moment a GPU reading becomes overdue.
PassClock::time_point pass_wake_time(const SamplingPass& pass);
// The descriptor whose readiness is a reason to step the pass (gpu_tool_wait_fd); -1 when none.
int pass_wait_fd(const SamplingPass& pass);
// Takes whatever the state and `now` call for, without waiting: the run's output, its lines handed
// to the sensors, the end of the grace, the next pass, GPU readings grown overdue (a frame of
// their own when nothing else is drawn). Gives the frame the loop must draw.
PassFrame step_sampling_pass(SamplingPass& pass, std::vector<Sensor>& sensors, PassClock::time_point now);
// At quit: the run still going is killed, and what it left is reaped, waiting at most
// kGpuToolReapGrace; nothing of the tool outlives the program.
void end_sampling(SamplingPass& pass);
// The loop drew the pass's frame at `drawn`: the next pass begins `interval_seconds` later.
void pass_frame_drawn(SamplingPass& pass, PassClock::time_point drawn, double interval_seconds);

}  // namespace calorix
