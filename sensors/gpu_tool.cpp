// The GPU tool's runner: fork and exec the shell, collect its output against one deadline, and
// kill and reap what it started. popen cannot be used: it keeps the pid to itself and reads only
// by blocking, so a slow tool would hold the window and a hung one could only be waited for.

#include "sensors/gpu_tool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calorix {

namespace {

using Clock = std::chrono::steady_clock;

// The shell's search path when PATH is unset (what /bin/sh itself uses then).
constexpr const char* kShellDefaultPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// The status of a child that could not run the shell, as the shell gives for "not found".
constexpr int kExecFailedStatus = 127;
// Bytes taken from the pipe per read.
constexpr std::size_t kReadChunk = 4096;
// Waits for a child to exit or be reaped poll at these steps, doubling from the first to the last.
constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{10'000};
// The longest single poll while waiting for output; the deadline is checked after each.
constexpr std::chrono::milliseconds kLongestPoll{60'000};
// Descriptors closed one by one in the child when the system cannot close them in one call,
// and when the limit is unknown or unlimited.
constexpr rlim_t kMostDescriptorsClosed = 65536;

// Process groups of killed runs that could not be reaped in time; 0 marks a free slot.
std::array<pid_t, kMaxUnreapedGpuToolRuns> g_unreaped{};

// A descriptor numbered 3 or more (close-on-exec), so the child's dup2 onto 0 and 1 cannot
// overwrite it; when calorix was started with stdin or stdout closed, pipe() hands those out.
int above_stdio(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

void pause_briefly(std::chrono::microseconds& step) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(step);
    timespec pause{static_cast<time_t>(seconds.count()),
                   static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(step - seconds).count())};
    nanosleep(&pause, nullptr);   // an interruption only makes this pause shorter
    step = std::min(step * 2, kLongestPause);
}

// Reaps every child in process group `group` until none is left (true) or `until` passes
// (false). Children the tool's shell started come back to calorix when the shell dies (see
// become_subreaper), still in the group, so this collects them too.
bool reap_group(pid_t group, Clock::time_point until) {
    std::chrono::microseconds step = kFirstPause;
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

// Whether `pid` has exited, without reaping it: while it is a zombie its process group cannot be
// handed to anyone else, so killing the group afterwards is safe.
bool has_exited(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
        if (errno != EINTR) return true;   // not a child any more: nothing to wait for
    }
}

// Waits until `pid` has exited (true) or `until` passed (false), without reaping it.
bool wait_for_exit(pid_t pid, Clock::time_point until) {
    std::chrono::microseconds step = kFirstPause;
    for (;;) {
        if (has_exited(pid)) return true;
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
    if (syscall(SYS_close_range, STDERR_FILENO + 1u, ~0u, 0u) == 0) return;
#endif
    for (int fd = STDERR_FILENO + 1; fd < open_max; ++fd) close(fd);
}

int descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return static_cast<int>(kMostDescriptorsClosed);
    }
    return static_cast<int>(std::min(limit.rlim_cur, kMostDescriptorsClosed));
}

// A descriptor that becomes readable when `pid` exits (a pidfd), or -1 where the system has none.
int exit_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return -1;
    return above_stdio(static_cast<int>(fd));   // a pidfd is close-on-exec from the start
#else
    (void)pid;
    return -1;
#endif
}

bool executable_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

void close_output(GpuToolRun& run) {
    if (run.output_fd >= 0) close(run.output_fd);
    run.output_fd = -1;
}

// Reads what the pipe holds now; closes the output once it is over.
void read_available(GpuToolRun& run) {
    char chunk[kReadChunk];
    while (run.output_fd >= 0) {
        if (Clock::now() >= run.deadline) {
            run.cut = true;
            close_output(run);
            return;
        }
        const std::size_t room = std::min(sizeof chunk, run.max_output - run.output.size());
        const ssize_t got = read(run.output_fd, chunk, room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            run.ended = got == 0;
            close_output(run);
            return;
        }
        run.output.append(chunk, static_cast<std::size_t>(got));
        run.lines_ended += static_cast<std::size_t>(std::count(chunk, chunk + got, '\n'));
        if (run.output.size() >= run.max_output) close_output(run);   // enough: the tool is ended with the run
    }
}

// Once the output is over: whether the run may be finished now. After a normal end of output the
// tool is given the rest of the deadline to exit, as pclose would wait for it; after anything
// else (cut off, read to its bound, a failed read) it is ended at once.
bool ready_to_finish(GpuToolRun& run) {
    if (!run.ended || Clock::now() >= run.deadline) return true;
    if (run.exit_fd >= 0) return has_exited(run.pid);
    // Without a descriptor to watch for the exit, wait for it here; a tool that has closed its
    // output is on its way out.
    wait_for_exit(run.pid, run.deadline);
    return true;
}

// Waits for `fd` to become readable until the run's deadline; the wait may end early.
void wait_readable(const GpuToolRun& run, int fd) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(run.deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd watched{fd, POLLIN, 0};
    poll(&watched, 1, static_cast<int>(std::min(left, kLongestPoll).count()));
}

}  // namespace

bool gpu_tool_on_path(const char* path_value) {
    const std::string_view path = path_value != nullptr ? path_value : kShellDefaultPath;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = path.find(':', from);
        const std::string_view entry = path.substr(from, colon == std::string_view::npos ? colon : colon - from);
        const std::string dir = entry.empty() ? "." : std::string(entry);
        if (executable_file(dir + "/" + kGpuToolName)) return true;
        if (colon == std::string_view::npos) return false;
        from = colon + 1;
    }
}

GpuToolRun::~GpuToolRun() { finish_gpu_tool(*this); }

bool start_gpu_tool(GpuToolRun& run, const char* command, std::chrono::milliseconds deadline,
                    std::size_t max_output, std::size_t lines_wanted) {
    finish_gpu_tool(run);
    run.deadline = Clock::now() + deadline;
    run.max_output = max_output;
    run.lines_wanted = lines_wanted;
    run.lines_ended = 0;
    run.output.clear();
    run.ended = false;
    run.cut = false;
    if (max_output == 0 || !reap_unreaped_runs()) return false;   // the driver still holds earlier runs
    become_subreaper();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const int read_end = above_stdio(ends[0]);
    const int write_end = above_stdio(ends[1]);
    const int null_input = above_stdio(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int open_max = descriptor_limit();
    const pid_t pid = read_end < 0 || write_end < 0 ? -1 : fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (dup2(write_end, STDOUT_FILENO) < 0) _exit(kExecFailedStatus);
        if (null_input >= 0) dup2(null_input, STDIN_FILENO);
        close_from_3(open_max);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(kExecFailedStatus);
    }
    if (write_end >= 0) close(write_end);
    if (null_input >= 0) close(null_input);
    if (pid < 0) {
        if (read_end >= 0) close(read_end);
        return false;
    }
    // Also here, so the group exists before the first kill whichever process runs first; once
    // the child has run exec this fails harmlessly, its own call having been made.
    setpgid(pid, pid);
    fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
    run.pid = pid;
    run.output_fd = read_end;
    run.exit_fd = exit_descriptor(pid);
    return true;
}

int gpu_tool_wait_fd(const GpuToolRun& run) {
    if (!gpu_tool_running(run)) return -1;
    return run.output_fd >= 0 ? run.output_fd : run.exit_fd;
}

bool step_gpu_tool(GpuToolRun& run) {
    if (!gpu_tool_running(run)) return true;
    read_available(run);
    if (run.output_fd >= 0 || !ready_to_finish(run)) return false;
    finish_gpu_tool(run);
    return true;
}

void wait_for_gpu_tool_lines(GpuToolRun& run) {
    while (gpu_tool_running(run) && !gpu_tool_lines_in(run)) {
        wait_readable(run, run.output_fd);
        read_available(run);
    }
}

void wait_for_gpu_tool(GpuToolRun& run) {
    while (!step_gpu_tool(run)) {
        const int fd = gpu_tool_wait_fd(run);
        if (fd >= 0) wait_readable(run, fd);
    }
}

void finish_gpu_tool(GpuToolRun& run) {
    if (run.pid <= 0) return;
    close_output(run);
    if (run.exit_fd >= 0) close(run.exit_fd);
    run.exit_fd = -1;
    // Whatever is still running, the tool or anything its shell started, goes with the group.
    kill(-run.pid, SIGKILL);
    if (!reap_group(run.pid, Clock::now() + kGpuToolReapGrace)) remember_unreaped(run.pid);
    run.pid = -1;
}

std::vector<std::string_view> gpu_tool_lines(std::string_view output, bool cut, std::size_t piece) {
    if (cut) output = output.substr(0, output.rfind('\n') + 1);   // npos + 1 == 0: nothing ended
    const std::size_t longest = piece > 1 ? piece - 1 : std::string_view::npos;
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < output.size()) {
        const std::string_view rest = output.substr(from, longest);
        const std::size_t feed = rest.find('\n');
        if (feed == std::string_view::npos) {
            lines.push_back(rest);
            from += rest.size();
        } else {
            lines.push_back(rest.substr(0, feed));
            from += feed + 1;
        }
    }
    return lines;
}

std::optional<double> parse_gpu_temperature(std::string_view column) {
    const std::string text(column.substr(0, column.find('\0')));
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace calorix
