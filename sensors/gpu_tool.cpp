// The GPU tool's runner: find the tool on PATH, fork and exec it, collect its output against one
// deadline, and kill and reap what it started. popen cannot be used: it keeps the pid to itself
// and reads only by blocking, so a slow tool would hold the window and a hung one could only be
// waited for. Nothing here waits unless a caller asks to (discovery, the end of sampling).

#include "sensors/gpu_tool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calorix {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken from the pipe per read.
constexpr std::size_t kReadChunk = 4096;
// The waits that have no descriptor to watch (an exit, a reaping) look again at these steps,
// doubling from the first to the last.
constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{10'000};
// The longest single poll while waiting for output; the deadline is checked after each.
constexpr std::chrono::milliseconds kLongestPoll{60'000};
// The most arguments a query has, program name and terminating null included.
constexpr std::size_t kMostArguments = 8;
// Room for the run mark: kGpuToolRunMark, '=' and a pid.
constexpr std::size_t kRunMarkSize = 64;

// The most runs going at once; calorix has one (discovery's, then the pass's).
constexpr std::size_t kMostGoingRuns = 16;
// How often the loop looks for what ended runs left while some may be there (a look reads /proc).
constexpr std::chrono::milliseconds kLeftoverLookPause{50};

// Process groups of killed runs not reaped yet; 0 marks a free slot.
std::array<pid_t, kMaxUnreapedGpuToolRuns> g_unreaped{};
// The runs going, by their tool's pid (their process group); 0 marks a free slot. Read by a
// signal handler (stop_gpu_tool_waits), hence atomics that need no lock.
std::array<std::atomic<pid_t>, kMostGoingRuns> g_going{};
static_assert(std::atomic<pid_t>::is_always_lock_free);
// Set by stop_gpu_tool_waits: every wait for the tool ends at once from then on.
std::atomic<bool> g_waits_stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Whether an ended run may have left processes outside its group (see end_leftovers_now).
bool g_leftovers_pending = false;
Clock::time_point g_next_leftover_look{};

// Keeps errno as the caller left it: the loop's next Xlib call may report it (a lost X
// connection is told apart by errno), and an ECHILD from reaping must not be what it reports.
struct KeptErrno {
    int saved = errno;
    KeptErrno() = default;
    KeptErrno(const KeptErrno&) = delete;
    KeptErrno& operator=(const KeptErrno&) = delete;
    ~KeptErrno() { errno = saved; }
};

// A descriptor numbered 3 or more (close-on-exec), so the child's dup2 onto 0, 1 and 2 cannot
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

// Reaps every child in process group `group` that has ended, without waiting; true when none of
// the group is left. Children the tool started come back to calorix when the tool dies (see
// become_subreaper), still in the group, so this collects them too.
bool reap_group_now(pid_t group) {
    for (;;) {
        const pid_t reaped = waitpid(-group, nullptr, WNOHANG);
        if (reaped > 0) continue;
        if (reaped < 0 && errno == EINTR) continue;
        return reaped < 0;   // ECHILD: nothing of the group is left to reap
    }
}

// Whether the tool has exited, without reaping it: while it is a zombie its process group cannot
// be handed to anyone else, so killing the group afterwards is safe.
bool has_exited(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
        if (errno != EINTR) return true;   // not a child any more: nothing to wait for
    }
}

bool remember_unreaped(pid_t group) {
    for (pid_t& slot : g_unreaped) {
        if (slot == 0) {
            slot = group;
            return true;
        }
    }
    return false;
}

std::size_t reap_unreaped_now() {
    std::size_t left = 0;
    for (pid_t& group : g_unreaped) {
        if (group != 0 && reap_group_now(group)) group = 0;
        if (group != 0) ++left;
    }
    return left;
}

bool has_going_slot() {
    return std::any_of(g_going.begin(), g_going.end(), [](const std::atomic<pid_t>& slot) { return slot.load() == 0; });
}

void note_going(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_going) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

// False when the run was not going any more: end_every_gpu_tool_run ended it already, and its
// group may have been reaped and its id handed on since.
bool forget_going(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_going) {
        pid_t going = pid;
        if (slot.compare_exchange_strong(going, 0)) return true;
    }
    return false;
}

bool is_going(pid_t pid) {
    return std::any_of(g_going.begin(), g_going.end(), [pid](const std::atomic<pid_t>& slot) { return slot.load() == pid; });
}

struct Child {
    pid_t pid = 0;
    char state = '?';
    pid_t group = 0;
    bool exiting = false;   // on its way out (killed, or ending by itself), not yet a zombie
};

// The kernel's flag for a process that has begun to exit (PF_EXITING in the flags word of
// /proc/<pid>/stat). It is set before the process lets go of its memory, so a process whose
// environment can no longer be read always shows it.
constexpr unsigned kProcessExiting = 0x4;

// The state, process group and exit flag of `pid` from /proc/<pid>/stat; false when it is not a
// child of `parent` (or is gone).
bool child_status(pid_t pid, pid_t parent, Child& child) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // The command name in parentheses may hold anything; the fields follow its last ')'.
    const char* fields = std::strrchr(text, ')');
    int ppid = 0;
    int group = 0;
    unsigned flags = 0;
    if (fields == nullptr ||
        std::sscanf(fields + 1, " %c %d %d %*d %*d %*d %u", &child.state, &ppid, &group, &flags) != 4) {
        return false;
    }
    child.pid = pid;
    child.group = group;
    child.exiting = (flags & kProcessExiting) != 0;
    return ppid == parent;
}

// Every child of this process, as /proc tells them: the kernel's list of the thread's children
// where it keeps one, else a look through every process.
std::vector<Child> children_now() {
    std::vector<Child> children;
    const pid_t self = getpid();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(self));
    if (FILE* list = std::fopen(path, "re")) {
        int pid = 0;
        Child child;
        while (std::fscanf(list, "%d", &pid) == 1) {
            if (child_status(pid, self, child)) children.push_back(child);
        }
        std::fclose(list);
        return children;
    }
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        Child child;
        if (pid > 0 && *end == '\0' && child_status(static_cast<pid_t>(pid), self, child)) children.push_back(child);
    }
    closedir(proc);
    return children;
}

// Whether a child of calorix in process group `group` is reaped here once it has ended: neither
// in calorix's own group (a program that links the runner may have children of its own, which it
// waits for itself) nor of a run still going (its run reaps it). Such a child is what an ended run
// left, or a child calorix did not start: one it inherited across the exec that started it (a
// wrapper's background job), or an orphan of such a child's that came back to it as a subreaper.
// Nothing else waits for either.
bool reaped_here(pid_t pid, pid_t group) { return group != getpgrp() && !is_going(pid) && !is_going(group); }

// The entry every run's environment carries, kGpuToolRunMark=<this process's pid>, written into
// `mark`; gives its length.
std::size_t run_mark(char (&mark)[kRunMarkSize]) {
    const int length = std::snprintf(mark, sizeof mark, "%s=%d", kGpuToolRunMark, static_cast<int>(getpid()));
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Whether `pid` was started by one of this process's runs: its environment (as it was exec'd,
// /proc/<pid>/environ) holds the run mark, which every run passes on to all it starts. A process
// started afresh with an environment of its own, or one this process may not read (another
// user's), counts as none of the runs'.
bool started_by_a_run(pid_t pid) {
    char mark[kRunMarkSize];
    const std::size_t mark_length = run_mark(mark);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Entries end with a NUL byte; one matches while each of its bytes matches the mark's.
    std::size_t matched = 0;
    bool mismatched = false;
    bool found = false;
    char chunk[kReadChunk];
    while (!found) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !found; ++i) {
            if (chunk[i] == '\0') {
                found = !mismatched && matched == mark_length;
                matched = 0;
                mismatched = false;
            } else if (!mismatched && matched < mark_length && chunk[i] == mark[matched]) {
                ++matched;
            } else {
                mismatched = true;
            }
        }
    }
    close(fd);
    return found;
}

// What ended runs left outside their groups: a process the tool detached into a group or session
// of its own, which came back to calorix when its parent died. Each is killed with SIGKILL and
// reaped once dead; a child that no run started is never killed, only reaped once it has ended.
// Gives how many were found (none left once this finds none): those killed, those reaped, and
// those still on their way out, whose own children come back to calorix only once they are dead
// (and whose environment cannot be read any more).
std::size_t end_leftovers_now() {
    std::size_t found = 0;
    for (const Child& child : children_now()) {
        if (!reaped_here(child.pid, child.group)) continue;
        // A child's pid stays its own until it is reaped, so the kill cannot reach another process.
        if (child.state == 'Z') {
            ++found;
            while (waitpid(child.pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
            }
        } else if (child.exiting) {
            ++found;
        } else if (started_by_a_run(child.pid)) {
            ++found;
            kill(child.pid, SIGKILL);
        }
    }
    return found;
}

// Reaps, without waiting, the children that have ended and are reaped here (reaped_here), one
// system call when none has: the kernel names the first child that has ended. One that is not
// reaped here (a run still going has exited, or a child of the program's own) hides those after
// it; a look through the children then finds them.
void reap_exited_leftovers() {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return;   // ECHILD: no child at all
        }
        if (info.si_pid == 0) return;
        const pid_t group = getpgid(info.si_pid);
        if (group < 0 || !reaped_here(info.si_pid, group)) {
            g_leftovers_pending = true;
            return;
        }
        while (waitpid(info.si_pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
        }
    }
}

// The loop's share of the leftovers: what has ended is reaped, and while some may still be
// running they are looked for now and then.
void tend_leftovers() {
    reap_exited_leftovers();
    if (!g_leftovers_pending || Clock::now() < g_next_leftover_look) return;
    g_leftovers_pending = end_leftovers_now() > 0;
    g_next_leftover_look = Clock::now() + kLeftoverLookPause;
}

// A tool that forks (a wrapper script, a helper) leaves its children to whoever reaps orphans
// when it dies, and that is not always there (containers, minimal sessions); as a subreaper
// calorix gets them back, also those that left the run's process group, and ends and reaps them
// (end_leftovers_now), so nothing a run started outlives it. What calorix inherited (children of
// the process that exec'd it) and their orphans come back too, but carry no run mark: they are
// only reaped. Set on every run, not once: the flag does not pass to a forked copy of the
// process, a "done" flag would.
void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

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
    if (!has_going_slot() || g_waits_stopped.load()) return false;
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
    run.pid = -1;
    // What left the group goes too. Children of a process still dying come back to calorix only
    // once it is dead, and so do those of a leftover just killed: the loop looks again for them.
    g_leftovers_pending = end_leftovers_now() > 0 || !reaped;
    g_next_leftover_look = Clock::now() + kLeftoverLookPause;
}

std::size_t reap_ended_gpu_tools() {
    KeptErrno kept;
    const std::size_t left = reap_unreaped_now();
    tend_leftovers();
    return left;
}

void wait_for_gpu_tool_lines(GpuToolRun& run) {
    KeptErrno kept;
    while (gpu_tool_running(run) && !gpu_tool_lines_in(run) && !g_waits_stopped.load()) {
        wait_readable(run, run.output_fd);
        read_available(run);
    }
}

void wait_for_gpu_tool(GpuToolRun& run) {
    KeptErrno kept;
    std::chrono::microseconds step = kFirstPause;
    while (!step_gpu_tool(run)) {
        if (g_waits_stopped.load()) {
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

void reap_ended_gpu_tools_within(std::chrono::milliseconds grace) {
    KeptErrno kept;
    // A process the kill has not finished yet is reaped within moments; one stuck in the driver
    // is left for later.
    const Clock::time_point until = Clock::now() + grace;
    std::chrono::microseconds step = kFirstPause;
    for (;;) {
        const std::size_t left = reap_unreaped_now();
        reap_exited_leftovers();
        if (g_leftovers_pending) g_leftovers_pending = end_leftovers_now() > 0;
        if ((left == 0 && !g_leftovers_pending) || Clock::now() >= until) break;
        pause_briefly(step);
    }
}

void end_every_gpu_tool_run() {
    KeptErrno kept;
    for (std::atomic<pid_t>& slot : g_going) {
        const pid_t pid = slot.exchange(0);
        if (pid <= 0) continue;
        kill(-pid, SIGKILL);
        if (!reap_group_now(pid)) remember_unreaped(pid);   // without a slot, the look for leftovers reaps it
    }
    g_leftovers_pending = true;
    reap_ended_gpu_tools_within(kGpuToolReapGrace);
}

void stop_gpu_tool_waits() {
    g_waits_stopped.store(true);
    for (const std::atomic<pid_t>& slot : g_going) {
        const pid_t pid = slot.load();
        if (pid > 0) kill(-pid, SIGKILL);
    }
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
