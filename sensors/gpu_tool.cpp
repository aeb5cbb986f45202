// The GPU tool's runner: fork and exec the shell, read its output against one deadline, and
// kill and reap what it started. popen cannot be used: it keeps the pid to itself, so a hung
// tool could only be waited for, forever.

#include "sensors/gpu_tool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Process groups of killed runs that could not be reaped in time; 0 marks a free slot.
std::array<pid_t, kMaxUnreapedGpuToolRuns> g_unreaped{};

// A descriptor numbered 3 or more (close-on-exec), so the child's dup2 onto 0 and 1 cannot
// overwrite it; when calorix was started with stdin or stdout closed, pipe() hands those out.
int above_stdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

void pause_briefly(std::chrono::microseconds& step) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(step);
    timespec pause{static_cast<time_t>(seconds.count()),
                   static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(step - seconds).count())};
    nanosleep(&pause, nullptr);   // an interruption only makes this pause shorter
    step = std::min(step * 2, std::chrono::microseconds{10'000});
}

// Reaps every child in process group `group` until none is left (true) or `until` passes
// (false). Children the tool's shell started come back to calorix when the shell dies (see
// become_subreaper), still in the group, so this collects them too.
bool reap_group(pid_t group, Clock::time_point until) {
    std::chrono::microseconds step{200};
    for (;;) {
        const pid_t reaped = waitpid(-group, nullptr, WNOHANG);
        if (reaped > 0) continue;
        if (reaped < 0) {
            if (errno == EINTR) continue;
            return true;   // ECHILD: nothing of the group is left to reap
        }
        if (Clock::now() >= until) return false;
        pause_briefly(step);
    }
}

// Waits until `pid` has exited, without reaping it: while it is a zombie its process group
// cannot be handed to anyone else, so killing the group afterwards is safe. False when `until`
// passed first.
bool wait_for_exit(pid_t pid, Clock::time_point until) {
    std::chrono::microseconds step{200};
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            if (info.si_pid == pid) return true;
        } else if (errno != EINTR) {
            return true;   // not a child any more: nothing to wait for
        }
        if (Clock::now() >= until) return false;
        pause_briefly(step);
    }
}

// Reaps what earlier killed runs left; gives whether a slot is free for one more run.
bool reap_unreaped_runs() {
    bool free_slot = false;
    for (pid_t& group : g_unreaped) {
        if (group != 0 && reap_group(group, Clock::now())) group = 0;
        if (group == 0) free_slot = true;
    }
    return free_slot;
}

void remember_unreaped(pid_t group) {
    for (pid_t& slot : g_unreaped) {
        if (slot == 0) {
            slot = group;
            return;
        }
    }
}

// The tool's shell starts nvidia-smi as its own child. When a hung run is killed, that child
// would be handed to init, which is not always there to reap it (containers, minimal sessions);
// as a subreaper calorix gets it back and reaps it with the rest of the group. Set on every
// run, not once: the flag does not pass to a forked copy of the process, a "done" flag would.
void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

// Closes every descriptor from 3 up in the forked child: calorix's X connection and anything
// else it holds open must not live on in a tool that may hang for good. Only plain system calls
// here, between fork and exec.
void close_from_3(int open_max) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    for (int fd = 3; fd < open_max; ++fd) close(fd);
}

int descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
}

}  // namespace

GpuToolRun::GpuToolRun(const char* command) : deadline_(Clock::now() + kGpuToolDeadline) {
    if (!reap_unreaped_runs()) return;   // the driver still holds earlier runs
    become_subreaper();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const int read_end = above_stdio(ends[0]);
    const int write_end = above_stdio(ends[1]);
    const int null_input = above_stdio(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int open_max = descriptor_limit();
    const pid_t pid = read_end < 0 || write_end < 0 ? -1 : fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (dup2(write_end, STDOUT_FILENO) < 0) _exit(127);
        if (null_input >= 0) dup2(null_input, STDIN_FILENO);
        close_from_3(open_max);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (write_end >= 0) close(write_end);
    if (null_input >= 0) close(null_input);
    if (pid < 0) {
        if (read_end >= 0) close(read_end);
        return;
    }
    // Also here, so the group exists before the first kill whichever process runs first; once
    // the child has run exec this fails harmlessly, its own call having been made.
    setpgid(pid, pid);
    pid_ = pid;
    fd_ = read_end;
}

GpuToolRun::~GpuToolRun() { finish(); }

bool GpuToolRun::fill() {
    while (!done_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) {
            timed_out_ = true;
            done_ = true;
            break;
        }
        pollfd watched{fd_, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            done_ = true;
            break;
        }
        if (ready == 0) continue;   // the deadline is checked at the top
        const ssize_t got = read(fd_, buffer_, sizeof buffer_);
        if (got > 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        ended_ = got == 0;
        done_ = true;
    }
    return false;
}

bool GpuToolRun::read_piece(char* buffer, std::size_t size) {
    if (fd_ < 0 || size < 2) return false;
    std::size_t count = 0;
    while (count + 1 < size) {
        if (begin_ == end_ && !fill()) break;
        const std::size_t room = std::min(size - 1 - count, end_ - begin_);
        const void* feed = std::memchr(buffer_ + begin_, '\n', room);
        const std::size_t take = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - (buffer_ + begin_)) + 1
                                      : room;
        std::memcpy(buffer + count, buffer_ + begin_, take);
        begin_ += take;
        count += take;
        if (feed) break;
    }
    if (count == 0) return false;
    buffer[count] = '\0';
    return true;
}

void GpuToolRun::finish() {
    if (pid_ <= 0) return;
    close(fd_);
    fd_ = -1;
    // After a normal end of output the tool is given the rest of the deadline to exit, as
    // pclose would wait for it; whatever is still running then, or after an early stop, is
    // killed: the group takes along anything the shell started.
    if (ended_) wait_for_exit(pid_, deadline_);
    kill(-pid_, SIGKILL);
    if (!reap_group(pid_, Clock::now() + kGpuToolReapGrace)) remember_unreaped(pid_);
    pid_ = -1;
}
