// What the GPU tool's runs leave, and how the runner accounts for it: the runs going, the killed
// runs a stuck driver has not let go of yet, the mark every run's environment carries, and the
// look for processes an ended run left outside its group, which come back to this process (a
// child subreaper) when their parent dies. The look costs nothing while this process has no child
// but its runs, and a bounded time per pass otherwise.

#include "sensors/gpu_tool_leftovers.h"

#include "sensors/gpu_tool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace calorix {

namespace {

// The most runs going at once: calorix has one at a time (discovery's, then each pass's; a pass
// starts none while the last still owes its lines, and ends a lingering one before it starts its
// own). A start that finds the slot taken is refused.
constexpr std::size_t kMostGoingRuns = 1;
// How often the loop looks again for what ended runs left while some may still be there.
constexpr std::chrono::milliseconds kLeftoverLookPause{50};
// The waits without a descriptor double their pause up to this.
constexpr std::chrono::microseconds kLongestPause{10'000};
// Without a process table, a look tries at most this many pids (one system call each) of those
// handed out after the ended run's tool.
constexpr pid_t kMostPidsPerBlindLook = 4096;
// Pids are handed out upward and wrap below this (the kernel's highest limit).
constexpr pid_t kHighestPid = 4'194'304;
// Bytes taken per read of a table file.
constexpr std::size_t kReadChunk = 4096;
// The kernel's flag for a process that has begun to exit (PF_EXITING in the flags word of
// /proc/<pid>/stat). It is set before the process lets go of its memory, so a process whose
// environment can no longer be read always shows it.
constexpr unsigned kProcessExiting = 0x4;

// Process groups of killed runs not reaped yet; 0 marks a free slot.
std::array<pid_t, kMaxUnreapedGpuToolRuns> g_unreaped{};
// The runs going, by their tool's pid (their process group); 0 marks a free slot. Read by a
// signal handler (stop_gpu_tool_waits), hence atomics that need no lock.
std::array<std::atomic<pid_t>, kMostGoingRuns> g_going{};
static_assert(std::atomic<pid_t>::is_always_lock_free);
// Set by stop_gpu_tool_waits: every wait for the tool ends at once from then on.
std::atomic<bool> g_waits_stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Set by the application (reap_every_ended_child).
bool g_reap_own_group = false;
// Whether an ended run may have left processes still to be ended or reaped: the loop looks again
// at g_next_look.
bool g_leftovers_pending = false;
GpuToolClock::time_point g_next_look{};

GpuToolProcessTable g_table;
std::size_t g_table_reads = 0;
// Without the children list: the walk through the table, kept open from one look to the next,
// and whether the sweep it belongs to has found anything so far.
DIR* g_walk = nullptr;
bool g_sweep_found = false;
// Without a table: the next pid to try (0: no ended run to look behind) and where the tries of
// this ended run began.
pid_t g_blind_next = 0;
pid_t g_blind_first = 0;
bool g_blind_said = false;

// The run mark of the process whose pid is g_mark_pid (a forked copy makes its own).
pid_t g_mark_pid = 0;
char g_mark[kRunMarkSize] = {};
std::size_t g_mark_length = 0;

// Whether `pid` is a child of this process; `info` tells whether it has ended (si_pid == pid).
bool is_child(pid_t pid, siginfo_t& info) {
    for (;;) {
        info = siginfo_t{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return true;
        if (errno != EINTR) return false;   // not a child of this process
    }
}

// Whether this process has any child at all, going runs included: one system call, no table.
bool has_any_child() {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) return true;
        if (errno != EINTR) return false;   // ECHILD
    }
}

bool is_going(pid_t pid) {
    return std::any_of(g_going.begin(), g_going.end(), [pid](const std::atomic<pid_t>& slot) { return slot.load() == pid; });
}

// Whether a child of this process in process group `group` is the runner's to reap once it has
// ended: not of a run still going (its run reaps it) and, unless the application asked for every
// child, not in the program's own group (a program that links the runner waits for its own).
// Such a child is what an ended run left, or a child this process did not start: one it
// inherited across the exec that started it (a wrapper's background job), or an orphan of such a
// child's that came back to it as a subreaper. Nothing else waits for either.
bool ours_to_reap(pid_t pid, pid_t group) {
    return (g_reap_own_group || group != getpgrp()) && !is_going(pid) && !is_going(group);
}

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
    }
}

// Opens `suffix` under the process table's root; counted.
int open_in_table(const char* suffix) {
    ++g_table_reads;
    const std::string path = g_table.root + suffix;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Reads a whole table file (they are small; the tail past `limit` bytes is dropped).
bool read_table_file(const char* suffix, std::string& text, std::size_t limit) {
    const int fd = open_in_table(suffix);
    if (fd < 0) return false;
    text.clear();
    char chunk[kReadChunk];
    while (text.size() < limit) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

struct Child {
    pid_t pid = 0;
    char state = '?';
    pid_t group = 0;
    bool exiting = false;   // on its way out (killed, or ending by itself), not yet a zombie
};

// The state, process group and exit flag of `pid` from its stat file; false when it is not a
// child of `parent` (or is gone).
bool child_status(pid_t pid, pid_t parent, Child& child) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "/%d/stat", static_cast<int>(pid));
    std::string text;
    if (!read_table_file(suffix, text, 1024) || text.empty()) return false;
    // The command name in parentheses may hold anything; the fields follow its last ')'.
    const std::size_t close_paren = text.rfind(')');
    int ppid = 0;
    int group = 0;
    unsigned flags = 0;
    if (close_paren == std::string::npos ||
        std::sscanf(text.c_str() + close_paren + 1, " %c %d %d %*d %*d %*d %u", &child.state, &ppid, &group, &flags) != 4) {
        return false;
    }
    child.pid = pid;
    child.group = group;
    child.exiting = (flags & kProcessExiting) != 0;
    return ppid == parent;
}

// What a look sees of this process's children.
enum class Sight {
    Whole,   // every child (the children list, or the end of a sweep through the table)
    Part,    // a slice of a sweep through the table; the rest follows at the next looks
    Blind,   // no process table to read
};

// The children as the kernel's children list names them; false when there is no such list.
bool children_from_list(pid_t self, std::vector<Child>& children) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "/self/task/%d/children", static_cast<int>(self));
    std::string text;
    if (!g_table.children_list || !read_table_file(suffix, text, 64 * 1024)) return false;
    const char* at = text.c_str();
    char* end = nullptr;
    for (long pid = std::strtol(at, &end, 10); end != at; pid = std::strtol(at, &end, 10)) {
        at = end;
        Child child;
        if (pid > 0 && child_status(static_cast<pid_t>(pid), self, child)) children.push_back(child);
    }
    return true;
}

// The next slice of the sweep through the table: the children among its next entries.
Sight children_from_walk(pid_t self, std::vector<Child>& children) {
    if (g_walk == nullptr) {
        ++g_table_reads;
        g_walk = opendir(g_table.root.c_str());
        if (g_walk == nullptr) return Sight::Blind;
    }
    for (std::size_t read = 0; read < kMostGpuToolTableEntriesPerLook;) {
        const dirent* entry = readdir(g_walk);
        if (entry == nullptr) {
            closedir(g_walk);
            g_walk = nullptr;
            return Sight::Whole;
        }
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        ++read;
        Child child;
        if (child_status(static_cast<pid_t>(pid), self, child)) children.push_back(child);
    }
    return Sight::Part;
}

// Whether the table shows this process at all: an empty or foreign one (an empty tmpfs over
// /proc, as some sandboxes mount) tells nothing about its children.
bool table_shows_this_process() {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "/%d/stat", static_cast<int>(getpid()));
    const int fd = open_in_table(suffix);
    if (fd < 0) return false;
    close(fd);
    return true;
}

Sight children_now(std::vector<Child>& children) {
    const pid_t self = getpid();
    if (children_from_list(self, children)) return Sight::Whole;
    if (!table_shows_this_process()) return Sight::Blind;
    return children_from_walk(self, children);
}

// Whether `pid` was started by one of this process's runs: its environment (as it was exec'd)
// holds this process's run mark, which every run passes on to all it starts. A process started
// afresh with an environment of its own, one this process may not read (another user's), or one
// carrying a mark of another process (an earlier one with the same pid included), counts as none
// of the runs'.
bool started_by_a_run(pid_t pid) {
    char mark[kRunMarkSize];
    const std::size_t mark_length = run_mark(mark);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "/%d/environ", static_cast<int>(pid));
    const int fd = open_in_table(suffix);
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

// Ends what the children seen show of the runs' leftovers: each process a run started is killed
// with SIGKILL and reaped once dead; a child that no run started is never killed, only reaped
// once it has ended. Gives how many were found: those killed, those reaped, and those still on
// their way out, whose own children come back to this process only once they are dead (and whose
// environment cannot be read any more).
std::size_t end_seen_leftovers(const std::vector<Child>& children) {
    std::size_t found = 0;
    for (const Child& child : children) {
        if (!ours_to_reap(child.pid, child.group)) continue;
        // A child's pid stays its own until it is reaped, so the kill cannot reach another process.
        if (child.state == 'Z') {
            ++found;
            reap(child.pid);
        } else if (child.exiting) {
            ++found;
        } else if (started_by_a_run(child.pid)) {
            ++found;
            kill(child.pid, SIGKILL);
        }
    }
    return found;
}

// Without a table: the killed run's tool `tool` has just been reaped. What it started outside its
// group came back to this process only as it died, and a look while it was dying may have gone
// past their pids already: the tries begin again behind it.
void look_blind_again_behind(pid_t tool) {
    if (g_blind_next == 0) return;   // no look without a table is going on
    g_blind_next = tool >= kHighestPid ? 2 : tool + 1;
    g_blind_first = g_blind_next;
    g_leftovers_pending = true;
}

void say_blind_once() {
    if (g_blind_said) return;
    g_blind_said = true;
    const std::size_t length = std::strlen(kGpuToolBlindNotice);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kGpuToolBlindNotice, length);
}

// Without a table: a run starts only while this process has no child (leftovers_allow_a_start),
// so every child there after it is the run's, born after its tool. The pids handed out after the
// tool are tried in order, a bounded number per look; each that is a child of this process is
// killed, or reaped once dead. True while any child is left.
bool end_leftovers_blind() {
    say_blind_once();
    if (!has_any_child()) {
        g_blind_next = 0;
        return false;
    }
    if (g_blind_next == 0) return true;   // nothing ended to look behind: the children are not the runs'
    for (pid_t tried = 0; tried < kMostPidsPerBlindLook; ++tried) {
        const pid_t pid = g_blind_next;
        g_blind_next = pid >= kHighestPid ? 2 : pid + 1;
        if (g_blind_next == g_blind_first) break;   // every pid tried once: what is left is not the runs'
        siginfo_t info{};
        if (!is_child(pid, info)) continue;
        const pid_t group = getpgid(pid);
        if (group >= 0 && !ours_to_reap(pid, group)) continue;
        if (info.si_pid == pid) {
            reap(pid);
        } else {
            kill(pid, SIGKILL);
        }
    }
    return has_any_child();
}

// Looks for what ended runs left outside their groups and ends what it finds. True while some may
// still be there (the loop looks again): what this look found, a sweep not over yet, or, without
// a table, a child still there.
bool end_leftovers_now() {
    std::vector<Child> children;
    const Sight sight = children_now(children);
    if (sight == Sight::Blind) return end_leftovers_blind();
    const bool found = end_seen_leftovers(children) > 0;
    if (sight == Sight::Part) {
        g_sweep_found = g_sweep_found || found;
        return true;
    }
    const bool swept_found = g_sweep_found || found;
    g_sweep_found = false;
    return swept_found;
}

// Reaps, without waiting, the children that have ended and are the runner's to reap
// (ours_to_reap), one system call when none has: the kernel names the first child that has
// ended. One that is not the runner's (a run still going has exited, or a child of the program's
// own) hides those after it; the look after a run's end finds them.
void reap_exited_leftovers() {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return;   // ECHILD: no child at all
        }
        if (info.si_pid == 0) return;
        const pid_t group = getpgid(info.si_pid);
        if (group < 0 || !ours_to_reap(info.si_pid, group)) return;
        reap(info.si_pid);
    }
}

void look_again_later(bool pending) {
    g_leftovers_pending = pending;
    g_next_look = GpuToolClock::now() + kLeftoverLookPause;
}

// The loop's share of the leftovers: what has ended is reaped, and while some may still be
// running they are looked for now and then.
void tend_leftovers() {
    reap_exited_leftovers();
    if (!g_leftovers_pending || GpuToolClock::now() < g_next_look) return;
    look_again_later(end_leftovers_now());
}

}  // namespace

void pause_briefly(std::chrono::microseconds& step) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(step);
    timespec pause{static_cast<time_t>(seconds.count()),
                   static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(step - seconds).count())};
    nanosleep(&pause, nullptr);   // an interruption only makes this pause shorter
    step = std::min(step * 2, kLongestPause);
}

std::size_t run_mark(char (&mark)[kRunMarkSize]) {
    const pid_t self = getpid();
    if (g_mark_pid != self) {
        // The token: random bytes from the kernel, else the clock (a token no earlier process's
        // mark shares all the same, down to the nanosecond of this first run).
        std::uint64_t token = 0;
        if (getrandom(&token, sizeof token, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof token)) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            token = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'007u + static_cast<std::uint64_t>(now.tv_nsec);
        }
        const int length = std::snprintf(g_mark, sizeof g_mark, "%s=%d.%016llx", kGpuToolRunMark, static_cast<int>(self),
                                         static_cast<unsigned long long>(token));
        g_mark_length = length > 0 ? static_cast<std::size_t>(length) : 0;
        g_mark_pid = self;
    }
    std::memcpy(mark, g_mark, sizeof mark);
    return g_mark_length;
}

bool gpu_tool_waits_stopped() { return g_waits_stopped.load(); }

bool has_going_slot() {
    return std::any_of(g_going.begin(), g_going.end(), [](const std::atomic<pid_t>& slot) { return slot.load() == 0; });
}

void note_going(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_going) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

bool forget_going(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_going) {
        pid_t going = pid;
        if (slot.compare_exchange_strong(going, 0)) return true;
    }
    return false;
}

bool reap_group_now(pid_t group) {
    for (;;) {
        const pid_t reaped = waitpid(-group, nullptr, WNOHANG);
        if (reaped > 0) continue;
        if (reaped < 0 && errno == EINTR) continue;
        return reaped < 0;   // ECHILD: nothing of the group is left to reap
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
        if (group != 0 && reap_group_now(group)) {
            look_blind_again_behind(group);
            group = 0;
        }
        if (group != 0) ++left;
    }
    return left;
}

bool leftovers_allow_a_start() {
    // Most of the time this process has no child between runs: one system call, no table.
    if (!has_any_child() || table_shows_this_process()) return true;
    say_blind_once();
    return false;
}

void account_for_ended_run(pid_t tool, bool reaped) {
    // A run that left nothing and was reaped leaves this process without a child but the runs
    // still going: then there is nothing to look for.
    if (reaped && !has_any_child()) return;
    g_blind_next = tool + 1;
    g_blind_first = g_blind_next;
    // Children of a process still dying come back only once it is dead, and so do those of a
    // leftover just killed: the loop looks again for them.
    look_again_later(end_leftovers_now() || !reaped);
}

// A tool that forks (a wrapper script, a helper) leaves its children to whoever reaps orphans
// when it dies, and that is not always there (containers, minimal sessions); as a subreaper this
// process gets them back, also those that left the run's process group, and ends and reaps them,
// so nothing a run started outlives it. What it inherited (children of the process that exec'd
// it) and their orphans come back too, but carry no run mark of its own: they are only reaped.
// Set on every run, not once: the flag does not pass to a forked copy of the process, a "done"
// flag would.
void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

std::size_t reap_ended_gpu_tools() {
    KeptErrno kept;
    const std::size_t left = reap_unreaped_now();
    tend_leftovers();
    return left;
}

void reap_ended_gpu_tools_within(std::chrono::milliseconds grace) {
    KeptErrno kept;
    // A process the kill has not finished yet is reaped within moments; one stuck in the driver
    // is left for later.
    const GpuToolClock::time_point until = GpuToolClock::now() + grace;
    std::chrono::microseconds step = kFirstPause;
    for (;;) {
        const std::size_t left = reap_unreaped_now();
        reap_exited_leftovers();
        if (g_leftovers_pending) g_leftovers_pending = end_leftovers_now();
        if ((left == 0 && !g_leftovers_pending) || GpuToolClock::now() >= until) break;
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
        if (g_blind_next == 0) {
            g_blind_next = pid + 1;
            g_blind_first = g_blind_next;
        }
    }
    g_leftovers_pending = has_any_child();
    reap_ended_gpu_tools_within(kGpuToolReapGrace);
}

void stop_gpu_tool_waits() {
    g_waits_stopped.store(true);
    for (const std::atomic<pid_t>& slot : g_going) {
        const pid_t pid = slot.load();
        if (pid > 0) kill(-pid, SIGKILL);
    }
}

void reap_every_ended_child() { g_reap_own_group = true; }

std::string gpu_tool_run_mark() {
    char mark[kRunMarkSize];
    const std::size_t length = run_mark(mark);
    return std::string(mark, length);
}

void set_gpu_tool_process_table(const GpuToolProcessTable& table) {
    if (g_walk != nullptr) closedir(g_walk);
    g_walk = nullptr;
    g_sweep_found = false;
    g_table = table;
}

std::size_t gpu_tool_process_table_reads() { return g_table_reads; }

}  // namespace calorix
