#include "app/exit_signals.h"

#include "sensors/gpu_tool.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace calorix {

namespace {

volatile std::sig_atomic_t g_signal = 0;
int g_wake_read = -1;
int g_wake_write = -1;

// A descriptor numbered 3 or more: when calorix was started with stdin or stdout closed, pipe2
// hands those out, and a later write to standard output would land in the pipe.
int above_stdio(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Only async-signal-safe calls: kill (inside stop_gpu_tool_waits) and write.
void on_ending_signal(int signal) {
    const int saved = errno;
    if (g_signal == 0) g_signal = signal;
    stop_gpu_tool_waits();
    if (g_wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(g_wake_write, &byte, 1);   // full: the loop is woken already
    }
    errno = saved;
}

// The handler makes the write fail with EPIPE instead of ending the process.
void on_broken_pipe(int) {}

void set_action(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted calls: Xlib's reads and writes go on; the loop's poll wakes on the pipe.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void reset_child_signal() {
    set_action(SIGCHLD, SIG_DFL);
    unblock(SIGCHLD);
}

void catch_ending_signals() {
    int ends[2];
    if (g_wake_read < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wake_read = above_stdio(ends[0]);
        g_wake_write = above_stdio(ends[1]);
    }
    for (const int signal : kEndingSignals) {
        // A signal the parent ignored stays ignored, as a shell leaves it (nohup's SIGHUP).
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        set_action(signal, on_ending_signal);
    }
}

int ending_signal_fd() { return g_wake_read; }

int ending_signal() { return g_signal; }

void end_by_signal(int signal) {
    set_action(signal, SIG_DFL);
    unblock(signal);
    raise(signal);
    std::_Exit(128 + signal);   // a blocked or ignored default never comes back here otherwise
}

void catch_broken_pipe() { set_action(SIGPIPE, on_broken_pipe); }

}  // namespace calorix
