// The signals that end calorix from outside, and the signal state calorix starts from. A
// terminal's Ctrl-C, a closed terminal or a session's end (SIGINT, SIGHUP, SIGTERM) ends the
// program as its quit does: the GPU tool's run still going and whatever it left are ended first,
// and then calorix ends by that same signal, as it would have without catching it, within
// kEndingBound of the signal whatever its X server does.
#pragma once

#include <chrono>
#include <csignal>

namespace calorix {

inline constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// How long Xlib may go on after an ending signal: a frame being drawn, or the final close, on a
// server that does not answer (stopped, or behind a stalled link) is cut off then. Twice this
// after the signal calorix ends by it whatever it is doing.
inline constexpr std::chrono::milliseconds kEndingBound{1000};

// SIGCHLD back to its default action and unblocked, whatever the parent left: with it ignored
// the kernel would reap the tool's runs by itself, and a run's process group, killed by its id
// afterwards, could by then be another process's.
void reset_child_signal();

// From here on each ending signal is caught: the handler kills the tool's runs going (so a wait
// for the tool ends at once), notes the signal, wakes the loop (ending_signal_fd) and starts the
// watchdog. The program then leaves through its normal way out and calls end_by_signal. A call
// the signal interrupts is not resumed. Xlib resumes its own waits, so a read or write blocked on
// the X connection is ended by the watchdog instead: kEndingBound after the signal it shuts the
// connection watched (watch_connection), the blocked call fails, and Xlib's I/O error path ends
// the runs and calorix; kEndingBound later the watchdog ends calorix by the signal itself.
void catch_ending_signals();
// Readable once an ending signal has arrived; -1 before catch_ending_signals.
int ending_signal_fd();
// The ending signal that arrived first; 0 while none has. Later ones change nothing.
int ending_signal();
// Ends the process by `signal` with its default action (status 128 + signal to a shell).
[[noreturn]] void end_by_signal(int signal);

// The X connection's descriptor the watchdog shuts; -1 once it is closed.
void watch_connection(int fd);
// Whether the watchdog shut the connection: a lost connection then is no news to report.
bool connection_cut_at_ending();

// While the window is open, a write to a lost X connection must fail (and reach the I/O error
// handler, which ends the tool's runs) rather than kill calorix outright with SIGPIPE.
void catch_broken_pipe();

}  // namespace calorix
