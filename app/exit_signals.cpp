#include "app/exit_signals.h"

#include "sensors/descriptors.h"
#include "sensors/gpu_tool.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace calorix {

namespace {

// The signal that reports the watchdog's time; calorix uses it for nothing else.
constexpr int kWatchdogSignal = SIGALRM;

volatile std::sig_atomic_t g_signal = 0;
int g_wake_read = -1;
int g_wake_write = -1;
timer_t g_watchdog{};
bool g_watchdog_made = false;
std::atomic<int> g_connection{-1};
std::atomic<bool> g_cut{false};
std::atomic<int> g_watchdog_rounds{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void set_action(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Async-signal-safe (timer_settime is).
void start_watchdog() {
    if (!g_watchdog_made) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kEndingBound);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(seconds.count());
    when.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(kEndingBound - seconds).count());
    timer_settime(g_watchdog, 0, &when, nullptr);
}

// Ends the process by `signal` from anywhere, a signal handler included (async-signal-safe).
[[noreturn]] void end_now_by(int signal) {
    set_action(signal, SIG_DFL, 0);
    unblock(signal);
    raise(signal);
    _exit(128 + signal);   // a blocked or ignored default never comes back here otherwise
}

// Only async-signal-safe calls: kill (inside stop_gpu_tool_waits), write and timer_settime.
void on_ending_signal(int signal) {
    const int saved = errno;
    if (g_signal == 0) {
        g_signal = signal;
        start_watchdog();
    }
    stop_gpu_tool_waits();
    if (g_wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(g_wake_write, &byte, 1);   // full: the loop is woken already
    }
    errno = saved;
}

// First round: the way out is still going after kEndingBound, most likely inside Xlib, waiting on
// a server that does not answer. Shutting the connection ends any wait on it at once (Xlib then
// takes its I/O error path, which ends the runs and calorix by the signal). Second round: the way
// out did not end even so; the runs' groups are killed and calorix ends by the signal here.
void on_watchdog(int) {
    const int saved = errno;
    if (g_signal == 0) {
        errno = saved;
        return;
    }
    if (g_watchdog_rounds.fetch_add(1) == 0) {
        const int fd = g_connection.load();
        if (fd >= 0) {
            g_cut.store(true);
            shutdown(fd, SHUT_RDWR);
        }
        start_watchdog();
        errno = saved;
        return;
    }
    stop_gpu_tool_waits();
    end_now_by(g_signal);
}

// The handler makes the write fail with EPIPE instead of ending the process.
void on_broken_pipe(int) {}

}  // namespace

void reset_child_signal() {
    set_action(SIGCHLD, SIG_DFL, SA_RESTART);
    unblock(SIGCHLD);
}

void catch_ending_signals() {
    int ends[2];
    if (g_wake_read < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wake_read = above_stdio(ends[0]);
        g_wake_write = above_stdio(ends[1]);
    }
    if (!g_watchdog_made) {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = kWatchdogSignal;
        g_watchdog_made = timer_create(CLOCK_MONOTONIC, &event, &g_watchdog) == 0;
        set_action(kWatchdogSignal, on_watchdog, 0);
        unblock(kWatchdogSignal);
    }
    for (const int signal : kEndingSignals) {
        // A signal the parent ignored stays ignored, as a shell leaves it (nohup's SIGHUP).
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        // Without SA_RESTART: a call of calorix's own that the signal interrupts (a write to a
        // full pipe) returns, rather than going on waiting on the way out.
        set_action(signal, on_ending_signal, 0);
    }
}

int ending_signal_fd() { return g_wake_read; }

int ending_signal() { return g_signal; }

void end_by_signal(int signal) { end_now_by(signal); }

void watch_connection(int fd) { g_connection.store(fd); }

bool connection_cut_at_ending() { return g_cut.load(); }

void catch_broken_pipe() { set_action(SIGPIPE, on_broken_pipe, SA_RESTART); }

}  // namespace calorix
