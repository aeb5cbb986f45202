// The runner's accounting for its runs, between gpu_tool.cpp (which finds, starts, reads and ends
// a run) and gpu_tool_leftovers.cpp (which keeps track of the runs going and of what ended runs
// left: killed runs not yet reaped, the run mark, and processes that came back to this process,
// a child subreaper, from outside the runs' groups). The public side is in gpu_tool.h.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <sys/types.h>

namespace calorix {

using GpuToolClock = std::chrono::steady_clock;

// Keeps errno as the caller left it: the loop's next Xlib call may report it (a lost X
// connection is told apart by errno), and an ECHILD from reaping must not be what it reports.
struct KeptErrno {
    int saved = errno;
    KeptErrno() = default;
    KeptErrno(const KeptErrno&) = delete;
    KeptErrno& operator=(const KeptErrno&) = delete;
    ~KeptErrno() { errno = saved; }
};

// A pause for the waits that have no descriptor to watch (an exit, a reaping): `step` long, and
// doubled for the next one up to a bound.
void pause_briefly(std::chrono::microseconds& step);
// The first pause of such a wait.
inline constexpr std::chrono::microseconds kFirstPause{200};

// Room for the run mark: kGpuToolRunMark, '=', a pid, '.' and the process's token.
inline constexpr std::size_t kRunMarkSize = 64;
// The entry every run's environment carries, written into `mark` with its terminating NUL;
// gives its length.
std::size_t run_mark(char (&mark)[kRunMarkSize]);

// Whether stop_gpu_tool_waits was called.
bool gpu_tool_waits_stopped();
// Whether the table of runs going has room for one more.
bool has_going_slot();
void note_going(pid_t pid);
// False when the run was not going any more: end_every_gpu_tool_run ended it already, and its
// group may have been reaped and its id handed on since.
bool forget_going(pid_t pid);

// Reaps every child in process group `group` that has ended, without waiting; true when none of
// the group is left.
bool reap_group_now(pid_t group);
// Notes a killed run's group that could not be reaped yet; false when every slot is taken
// (start_gpu_tool keeps one free).
bool remember_unreaped(pid_t group);
// Reaps what it can of the killed runs noted; gives how many are still not reaped.
std::size_t reap_unreaped_now();

// Whether a run may start now: false while a child of this process that no look can account for
// is there (no process table to tell what it is; see kGpuToolBlindNotice).
bool leftovers_allow_a_start();
// The run whose tool was `tool` has ended, its group killed (and reaped, when `reaped`): what it
// left outside its group is looked for now and, while some may be there, again now and then.
void account_for_ended_run(pid_t tool, bool reaped);
// Makes this process a child subreaper, so that what a run left outside its group comes back to
// it when its parent dies.
void become_subreaper();

}  // namespace calorix
