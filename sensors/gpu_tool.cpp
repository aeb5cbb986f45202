// The GPU tool's runner: find the tool on PATH, start it with posix_spawn in a process group of
// its own, collect its output against one deadline, read its lines, and end the run by killing
// its group. popen cannot be used: it keeps the pid to itself and reads only by blocking, so a
// slow tool would hold the window and a hung one could only be waited for. Nothing here waits
// unless a caller asks to (discovery, the end of sampling). What ended runs leave, and the
// reaping of it, is accounted for in gpu_tool_leftovers.cpp.

#include "sensors/gpu_tool.h"

#include "sensors/descriptors.h"
#include "sensors/gpu_tool_leftovers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calorix {

namespace {

using Clock = GpuToolClock;

// Bytes taken from the pipe per read.
constexpr std::size_t kReadChunk = 4096;
// The longest single poll while waiting for output; the deadline is checked after each.
constexpr std::chrono::milliseconds kLongestPoll{60'000};
// The most arguments a query has, program name and terminating null included.
constexpr std::size_t kMostArguments = 8;
// Whether the tool has exited, without reaping it: while it is a zombie its process group cannot
// be handed to anyone else, so killing the group afterwards is safe.
bool has_exited(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
        if (errno != EINTR) return true;   // not a child any more: nothing to wait for
    }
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

// Reads what the pipe holds now; closes the output once it is over: the tool closed it, the
// deadline passed, the byte bound was reached or a read failed.
void read_available(GpuToolRun& run) {
    char chunk[kReadChunk];
    while (run.output_fd >= 0) {
        if (Clock::now() >= run.deadline) {
            close_output(run);
            return;
        }
        const std::size_t room = std::min(sizeof chunk, run.max_output - run.output.size());
        const ssize_t got = read(run.output_fd, chunk, room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            run.closed_by_tool = got == 0;
            close_output(run);
            return;
        }
        run.output.append(chunk, static_cast<std::size_t>(got));
        run.lines_ended += static_cast<std::size_t>(std::count(chunk, chunk + got, '\n'));
        if (run.output.size() >= run.max_output) close_output(run);   // enough: the tool is ended with the run
    }
}

// Waits for `fd` to become readable until the run's deadline; the wait may end early.
void wait_readable(const GpuToolRun& run, int fd) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(run.deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd watched{fd, POLLIN, 0};
    poll(&watched, 1, static_cast<int>(std::min(left, kLongestPoll).count()));
}

// Starts the tool in a process group of its own, the pipe as its output, /dev/null as its input
// and error (the tool's complaints are not calorix's to show), nothing else calorix holds open
// (its X connection must not live on in a tool that may hang for good), with `envp`. Through
// posix_spawn: the child shares calorix's memory until it execs, so a run costs no copy of the
// process's page tables, and no handler of calorix's can run in it. -1 when it cannot start.
pid_t spawn_tool(const char* tool, char* const* argv, char* const* envp, int write_end, int null_device) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    bool ready = posix_spawn_file_actions_adddup2(&actions, write_end, STDOUT_FILENO) == 0;
    if (null_device >= 0) {
        ready = ready && posix_spawn_file_actions_adddup2(&actions, null_device, STDIN_FILENO) == 0 &&
                posix_spawn_file_actions_adddup2(&actions, null_device, STDERR_FILENO) == 0;
    }
    ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    ready = ready && posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0;
    pid_t pid = -1;
    if (ready) {
        int failed = posix_spawn(&pid, tool, &actions, &attributes, argv, envp);
        if (failed == ENOEXEC) {
            // A script without a "#!" line: the shell runs such a file itself.
            std::array<char*, kMostArguments + 1> shell_argv{};
            shell_argv[0] = const_cast<char*>("sh");
            shell_argv[1] = const_cast<char*>(tool);
            for (std::size_t i = 1; argv[i] != nullptr && i + 1 < shell_argv.size() - 1; ++i) shell_argv[i + 1] = argv[i];
            failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, shell_argv.data(), envp);
        }
        if (failed != 0) pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

std::optional<std::string> find_gpu_tool(const char* path_value) {
    const std::string_view path = path_value != nullptr ? path_value : kShellDefaultPath;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = path.find(':', from);
        const std::string_view entry = path.substr(from, colon == std::string_view::npos ? colon : colon - from);
        const std::string candidate = (entry.empty() ? std::string(".") : std::string(entry)) + "/" + kGpuToolName;
        if (executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        from = colon + 1;
    }
}

GpuToolRun::~GpuToolRun() { end_gpu_tool(*this); }

bool start_gpu_tool(GpuToolRun& run, std::span<const char* const> arguments, std::chrono::milliseconds deadline,
                    std::size_t max_output, std::size_t lines_wanted) {
    KeptErrno kept;
    end_gpu_tool(run);
    run.deadline = Clock::now() + deadline;
    run.max_output = max_output;
    run.lines_wanted = lines_wanted;
    run.lines_ended = 0;
    run.output.clear();
    run.closed_by_tool = false;
    if (max_output == 0 || arguments.size() + 2 > kMostArguments) return false;
    // Most machines have no GPU tool: finding that out costs a look along PATH, not a process.
    const std::optional<std::string> tool = find_gpu_tool(std::getenv("PATH"));
    if (!tool) return false;
    if (reap_unreaped_now() == kMaxUnreapedGpuToolRuns) return false;   // the driver still holds earlier runs
    if (!has_going_slot() || gpu_tool_waits_stopped() || !leftovers_allow_a_start()) return false;
    std::array<char*, kMostArguments> argv{};
    argv[0] = const_cast<char*>(kGpuToolName);
    for (std::size_t i = 0; i < arguments.size(); ++i) argv[i + 1] = const_cast<char*>(arguments[i]);
    // This process's environment with the run mark in place of any it was given itself.
    char mark[kRunMarkSize];
    const std::size_t mark_length = run_mark(mark);
    const std::string mark_name = std::string(kGpuToolRunMark) + "=";
    std::vector<char*> envp;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(mark_name)) envp.push_back(*entry);
    }
    if (mark_length > 0) envp.push_back(mark);
    envp.push_back(nullptr);

    become_subreaper();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const int read_end = above_stdio(ends[0]);
    const int write_end = above_stdio(ends[1]);
    const int null_device = above_stdio(open("/dev/null", O_RDWR | O_CLOEXEC));
    const pid_t pid = read_end < 0 || write_end < 0 ? -1 : spawn_tool(tool->c_str(), argv.data(), envp.data(), write_end, null_device);
    if (write_end >= 0) close(write_end);
    if (null_device >= 0) close(null_device);
    if (pid < 0) {
        if (read_end >= 0) close(read_end);
        return false;
    }
    note_going(pid);
    fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
    run.pid = pid;
    run.output_fd = read_end;
    run.exit_fd = run.watch_exit ? exit_descriptor(pid) : -1;
    return true;
}


bool step_gpu_tool(GpuToolRun& run) {
    KeptErrno kept;
    if (!gpu_tool_running(run)) return true;
    read_available(run);
    // A tool that closed its output but lingers is not waited for past its deadline. One that
    // exited with the wanted lines printed is done, also while a process it started (a helper in
    // a session of its own) holds the output open.
    const bool over = Clock::now() >= run.deadline || (gpu_tool_lines_in(run) && has_exited(run.pid));
    if (over) end_gpu_tool(run);
    return over;
}

void end_gpu_tool(GpuToolRun& run) {
    KeptErrno kept;
    if (run.pid <= 0) return;
    close_output(run);
    if (run.exit_fd >= 0) close(run.exit_fd);
    run.exit_fd = -1;
    // Whatever is still running, the tool or anything it started, goes with the group; SIGKILL,
    // so a tool that ignores or handles SIGTERM goes too. The tool is reaped only after this, so
    // its group cannot have been handed to another process in between. A run that
    // end_every_gpu_tool_run ended already is not killed again: its group may belong to another
    // process by now.
    const bool going = forget_going(run.pid);
    bool reaped = true;
    if (going) {
        kill(-run.pid, SIGKILL);
        reaped = reap_group_now(run.pid);
        if (!reaped) remember_unreaped(run.pid);   // start_gpu_tool kept a slot free
    }
    // What left the group goes too.
    account_for_ended_run(run.pid, reaped);
    run.pid = -1;
}

void wait_for_gpu_tool_lines(GpuToolRun& run) {
    KeptErrno kept;
    while (gpu_tool_running(run) && !gpu_tool_lines_in(run) && !gpu_tool_waits_stopped()) {
        wait_readable(run, run.output_fd);
        read_available(run);
    }
}

void wait_for_gpu_tool(GpuToolRun& run) {
    KeptErrno kept;
    std::chrono::microseconds step = kFirstPause;
    while (!step_gpu_tool(run)) {
        if (gpu_tool_waits_stopped()) {
            end_gpu_tool(run);
            break;
        }
        // Once the output is over, the exit is waited for, as pclose would.
        const int fd = gpu_tool_wait_fd(run);
        if (fd >= 0) {
            wait_readable(run, fd);
        } else {
            pause_briefly(step);
        }
    }
    reap_ended_gpu_tools_within(kGpuToolReapGrace);
}

std::vector<std::string_view> gpu_tool_lines(const GpuToolRun& run, std::size_t piece) {
    return gpu_tool_lines(run.output, run.closed_by_tool && run.output_fd < 0, piece);
}

std::vector<std::string_view> gpu_tool_lines(std::string_view output, bool whole, std::size_t piece) {
    if (!whole) output = output.substr(0, output.rfind('\n') + 1);   // npos + 1 == 0: nothing ended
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
