#include "app/sampling_pass.h"

#include "sensors/sampling.h"

#include <algorithm>

namespace calorix {

namespace {

bool run_owes_lines(const SamplingPass& pass) {
    return pass.state == PassState::FrameWaiting || pass.state == PassState::RunOutlasting;
}

// The tool's lines are in: the sensors take them, and the frame that shows them is the pass's own
// while it still waits, else one of their own. A run still going lingers until the next pass.
PassFrame deliver_readings(SamplingPass& pass, std::vector<Sensor>& sensors, bool run_over, PassClock::time_point now) {
    hand_out_gpu_readings(sensors, pass.run, now);
    const PassFrame frame = pass.state == PassState::FrameWaiting ? PassFrame::Pass : PassFrame::Readings;
    pass.state = run_over ? PassState::Idle : PassState::RunLingering;
    return frame;
}

// The grace is over without the tool's lines: the pass's frame shows the sysfs readings.
PassFrame give_up_waiting(SamplingPass& pass) {
    pass.state = PassState::RunOutlasting;
    return PassFrame::Pass;
}

// A run that delivered its lines has had until now to exit; a tool that prints and lingers costs
// no reading.
void end_lingering_run(SamplingPass& pass) {
    end_gpu_tool(pass.run);
    pass.state = PassState::Idle;
}

// Reads the sysfs sensors and starts the pass's run. Without a run to wait for the frame is drawn
// at once; a run of an earlier pass still owing its lines means no second one.
PassFrame begin_pass(SamplingPass& pass, std::vector<Sensor>& sensors, PassClock::time_point now) {
    if (pass.state == PassState::RunLingering) end_lingering_run(pass);
    read_sysfs_sensors(sensors);
    if (pass.state == PassState::RunOutlasting) return PassFrame::Pass;
    if (!start_gpu_sampling_run(sensors, pass.run, pass.tool_deadline)) return PassFrame::Pass;
    pass.state = PassState::FrameWaiting;
    pass.frame_due = now + kPassFrameGrace;
    return PassFrame::Nothing;
}

PassFrame step_run_and_pass(SamplingPass& pass, std::vector<Sensor>& sensors, PassClock::time_point now) {
    reap_ended_gpu_tools();
    if (pass.state != PassState::Idle) {
        const bool run_over = step_gpu_tool(pass.run);
        if (run_owes_lines(pass) && gpu_tool_lines_in(pass.run)) return deliver_readings(pass, sensors, run_over, now);
        if (run_over && pass.state == PassState::RunLingering) pass.state = PassState::Idle;
    }
    if (pass.state == PassState::FrameWaiting) return now >= pass.frame_due ? give_up_waiting(pass) : PassFrame::Nothing;
    return now >= pass.next_pass ? begin_pass(pass, sensors, now) : PassFrame::Nothing;
}

}  // namespace

PassClock::time_point pass_wake_time(const SamplingPass& pass) {
    PassClock::time_point wake = pass.state == PassState::FrameWaiting ? pass.frame_due : pass.next_pass;
    if (gpu_tool_running(pass.run)) wake = std::min(wake, pass.run.deadline);
    return std::min(wake, pass.gpu_overdue_at);
}

int pass_wait_fd(const SamplingPass& pass) { return gpu_tool_wait_fd(pass.run); }

PassFrame step_sampling_pass(SamplingPass& pass, std::vector<Sensor>& sensors, PassClock::time_point now) {
    PassFrame frame = step_run_and_pass(pass, sensors, now);
    // A pass's frame still waiting for the tool's lines shows the mark when it is drawn.
    if (mark_overdue_gpu_readings(sensors, now, pass.interval_seconds) && frame == PassFrame::Nothing &&
        pass.state != PassState::FrameWaiting) {
        frame = PassFrame::Readings;
    }
    pass.gpu_overdue_at = next_gpu_overdue(sensors, pass.interval_seconds);
    return frame;
}

void end_sampling(SamplingPass& pass) {
    end_gpu_tool(pass.run);
    pass.state = PassState::Idle;
    reap_ended_gpu_tools_within(kGpuToolReapGrace);
}

void pass_frame_drawn(SamplingPass& pass, PassClock::time_point drawn, double interval_seconds) {
    pass.interval_seconds = interval_seconds;
    pass.next_pass = drawn + std::chrono::duration_cast<PassClock::duration>(std::chrono::duration<double>(interval_seconds));
}

}  // namespace calorix
