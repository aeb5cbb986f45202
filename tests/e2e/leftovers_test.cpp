// Nothing of the GPU tool outlives what it belongs to: a helper that a run detached into a session
// of its own is ended with its run and reaped (no zombies pile up), and every way out of calorix
// (the X server killed, SIGTERM, SIGINT, SIGHUP, a signal during discovery, no display) ends the run
// still going with all it started. What calorix was handed rather than started (a wrapper's job
// from before `exec calorix`) is left running. A signal still decides the status when the display
// goes after it. A calorix started with SIGCHLD ignored reaps its runs itself.
#include "tests/e2e/calorix_session.h"

#include "app/exit_signals.h"
#include "sensors/gpu_tool.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace calorix {

using namespace reliability;

namespace {

// The runs each case watches: with a run every quarter second, long enough for leftovers of
// many runs to pile up when they are not ended and reaped.
constexpr std::size_t kWatchedRuns = 16;

// One GPU from the tool and one hwmon sensor.
struct ToolMachine {
    SysfsFixture sysfs;
    FakeGpuTool tool;

    explicit ToolMachine(const GpuToolAnswers& answers) : tool(answers) {
        add_hwmon_chip(sysfs, {"hwmon0", "k10temp\n", {{"temp1_input", "40000\n", "Tctl\n"}}});
    }
};

GpuToolAnswers plain_answers() { return {"Example GPU 1, 40\n", "46\n"}; }

CalorixLaunch tool_launch(const ToolMachine& machine) {
    CalorixLaunch launch;
    launch.sysfs_root = machine.sysfs.root();
    launch.gpu_tool = &machine.tool;
    launch.args = {"--interval", "0.25"};
    return launch;
}

std::size_t sampling_calls(const FakeGpuTool& tool) {
    std::size_t n = 0;
    for (const std::string& call : gpu_tool_calls(tool)) n += call == "sampling";
    return n;
}

// The state letter of every child of `parent` ('Z': a zombie waiting to be reaped).
std::vector<char> child_states(pid_t parent) {
    std::vector<char> states;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return states;
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = '?';
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) states.push_back(state);
    }
    closedir(proc);
    return states;
}

std::size_t zombie_children(pid_t parent) {
    const std::vector<char> states = child_states(parent);
    return static_cast<std::size_t>(std::count(states.begin(), states.end(), 'Z'));
}

// The state letter of `pid` ('T': stopped); '?' when it is gone.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return '?';
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// How many of `pids` are running (there, and not a zombie).
std::size_t running(const std::vector<pid_t>& pids) {
    std::size_t n = 0;
    for (const pid_t pid : pids) {
        const char state = process_state(pid);
        n += state != '?' && state != 'Z';
    }
    return n;
}

// Whether `signal` is set in the mask the kernel shows on line `field` ("SigIgn", "SigBlk") of
// /proc/<pid>/status.
bool in_signal_mask(pid_t pid, const std::string& field, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
        return ((mask >> (signal - 1)) & 1u) != 0;
    }
    ADD_FAILURE() << "no " << field << " line for process " << pid;
    return false;
}

std::vector<pid_t> joined(std::vector<pid_t> a, const std::vector<pid_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parent of `pid` as /proc tells it; 0 when it is gone.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    char state = '?';
    pid_t ppid = 0;
    return fields >> state >> ppid ? ppid : 0;
}

// A wrapper that starts a job of its own before it runs `exec calorix`: a shell in a session (so a
// process group) of its own, whose `sleep` would outlive it. It waits until the job has left the
// wrapper's group, then execs its arguments. $0 is where it notes the job's pids: "child" (the
// job's shell, which calorix inherits) and "grandchild" (its sleep).
constexpr const char* kWrapperWithAJob =
    "notes=$0\n"
    "setsid sh -c 'sleep 1000 & echo \"$!\" > \"$0/grandchild\"; wait' \"$notes\" < /dev/null > /dev/null 2>&1 &\n"
    "job=$!\n"
    "echo \"$job\" > \"$notes/child\"\n"
    "in_own_group() { read -r stat < \"/proc/$1/stat\" && set -- $stat && [ \"$5\" = \"$1\" ]; }\n"
    "tries=0\n"
    "until in_own_group \"$job\"; do tries=$((tries + 1)); [ \"$tries\" -lt 1000000 ] || exit 3; done\n"
    "exec \"$@\"\n";

// Each run leaves a helper of 1000 s in a session of its own, its output elsewhere.
GpuToolAnswers answers_leaving_a_helper() {
    GpuToolAnswers answers = plain_answers();
    answers.detached_seconds = 1000;
    answers.detached_output_closed = true;
    return answers;
}

// The pid noted in `file` by the wrapper's job; 0 when none came.
pid_t noted_pid(const std::string& file) {
    pid_t pid = 0;
    wait_until([&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> pid) && pid > 0;
    }, 20.0);
    return pid;
}

// The wrapper's job, which the test ends itself once it is done with it.
struct WrapperJob {
    pid_t child = 0;
    pid_t grandchild = 0;

    explicit WrapperJob(const std::string& notes)
        : child(noted_pid(notes + "/child")), grandchild(noted_pid(notes + "/grandchild")) {}
    bool started() const { return child > 0 && grandchild > 0; }
    WrapperJob(const WrapperJob&) = delete;
    WrapperJob& operator=(const WrapperJob&) = delete;
    ~WrapperJob() {
        const std::vector<pid_t> pids = {child, grandchild};
        for (const pid_t pid : pids) {
            if (pid > 0 && running({pid}) == 1) kill(pid, SIGKILL);
        }
        // Whichever process it came back to reaps it; this one may be a subreaper itself.
        wait_until([&] {
            for (const pid_t pid : pids) waitpid(pid, nullptr, WNOHANG);
            return process_left(pids).empty();
        }, 10.0);
    }
};

// The status a shell sees for a program ended by `signal`.
constexpr int by_signal(int signal) { return 128 + signal; }

const char* signal_name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "another signal";
    }
}

// A private X server that may be stopped (SIGSTOP) as a frozen server or a stalled link is; it
// is let go on again before it is ended.
struct StoppableServer {
    XvfbServer server;
    bool stopped = false;

    StoppableServer() = default;
    StoppableServer(const StoppableServer&) = delete;
    StoppableServer& operator=(const StoppableServer&) = delete;
    ~StoppableServer() {
        go_on();
        stop_xvfb(server);
    }
    bool stop() {
        stopped = kill(server.pid, SIGSTOP) == 0;
        return stopped && wait_until([&] { return process_state(server.pid) == 'T'; }, 20.0);
    }
    void go_on() {
        if (stopped && server.pid > 0) kill(server.pid, SIGCONT);
        stopped = false;
    }
};

// Waits until calorix's hung run (the tool, its sleep and the helper it started in a session of
// its own) is going and every earlier run's helper is gone; gives the hung run's processes.
std::vector<pid_t> hung_run(const FakeGpuTool& tool) {
    std::vector<pid_t> of_the_run;
    const bool hung = wait_until([&] {
        const std::vector<pid_t> hung_pids = gpu_tool_hung_pids(tool);
        const std::vector<pid_t> helpers = gpu_tool_detached_pids(tool);
        if (hung_pids.size() < 2 || helpers.empty()) return false;
        of_the_run = {hung_pids[hung_pids.size() - 2], hung_pids.back(), helpers.back()};
        return running(of_the_run) == of_the_run.size();
    }, 20.0);
    if (!hung) {
        ADD_FAILURE() << "no run hung";
        return {};
    }
    std::vector<pid_t> earlier = gpu_tool_detached_pids(tool);
    earlier.pop_back();
    EXPECT_TRUE(wait_until([&] { return process_left(earlier).empty(); }, 20.0))
        << "the helpers of ended runs went on: " << process_left(earlier);
    return of_the_run;
}

}  // namespace

// A tool that starts a helper in a session of its own on every run, as a wrapper script might,
// with a run every quarter second. A helper that lives past its tool (0.3 s, holding the output
// open, or 1000 s with its output elsewhere) is ended with its run and reaped: calorix never has
// more than two zombies, never more than two such helpers running, and none is left after the quit.
TEST(ToolLeftovers, DetachedHelpersNeitherPileUpNorOutliveTheirRuns) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    struct HelperCase {
        const char* what;
        double seconds;
        bool output_closed;
    };
    const HelperCase cases[] = {
        {"a helper of 0.3 s holding the output open", 0.3, false},
        {"a helper of 1000 s with its output elsewhere", 1000.0, true},
    };
    for (const HelperCase& c : cases) {
        SCOPED_TRACE(c.what);
        GpuToolAnswers answers = plain_answers();
        answers.detached_seconds = c.seconds;
        answers.detached_output_closed = c.output_closed;
        ToolMachine machine(answers);
        CalorixRun run;
        ASSERT_TRUE(start_calorix(run, tool_launch(machine)));
        std::size_t most_zombies = 0;
        std::size_t most_helpers = 0;
        const bool watched = wait_until([&] {
            most_zombies = std::max(most_zombies, zombie_children(run.child.pid));
            most_helpers = std::max(most_helpers, running(gpu_tool_detached_pids(machine.tool)));
            return sampling_calls(machine.tool) >= kWatchedRuns;
        }, 120.0);
        ASSERT_TRUE(watched) << "only " << sampling_calls(machine.tool) << " sampling runs";
        const std::vector<pid_t> helpers = gpu_tool_detached_pids(machine.tool);
        ASSERT_GE(helpers.size(), kWatchedRuns) << "the runs started no helpers";
        EXPECT_LE(most_zombies, 2u) << "zombies piled up";
        EXPECT_LE(most_helpers, 2u) << "helpers of ended runs went on running";
        expect_clean_quit(run);
        EXPECT_TRUE(wait_until([&] { return process_left(helpers).empty(); }, 10.0)) << process_left(helpers);
    }
}

// Every way out of the window while a run hangs (the tool and the sleep it waits for, and a
// helper it started outside its group): the run is ended with calorix, and nothing of it is left
// once calorix has gone. The lost display still ends with status 1 and its message; a signal ends
// calorix as that signal.
TEST(ExitPaths, EveryWayOutOfTheWindowEndsTheRunStillGoing) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    struct WayOut {
        const char* what;
        int signal;   // sent to calorix; 0: its X server is killed instead
        int status;   // as a shell tells it: 128 + N for a signal
    };
    const WayOut ways[] = {
        {"the X server killed", 0, 1},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGINT", SIGINT, 128 + SIGINT},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.what);
        GpuToolAnswers answers = plain_answers();
        ToolMachine machine(answers);
        CalorixRun run;
        XvfbServer server;
        ASSERT_TRUE(start_calorix_on_own_server(run, tool_launch(machine), server));

        answers.hangs = true;
        answers.detached_seconds = 1000;
        answers.detached_output_closed = true;
        ASSERT_TRUE(set_gpu_tool_answers(machine.tool, answers));
        // The hung run's tool and sleep, and the latest helper: a run that began while the answers
        // were being written may have started a helper without hanging, and was ended since.
        std::vector<pid_t> of_the_run;
        ASSERT_TRUE(wait_until([&] {
            const std::vector<pid_t> hung = gpu_tool_hung_pids(machine.tool);
            const std::vector<pid_t> helpers = gpu_tool_detached_pids(machine.tool);
            if (hung.size() < 2 || helpers.empty()) return false;
            of_the_run = {hung[hung.size() - 2], hung.back(), helpers.back()};
            return running(of_the_run) == of_the_run.size();
        }, 20.0)) << "no run hung";
        // The earlier runs' helpers are ended with their runs, each in its own time: the way out
        // is tried once they are gone, so that only the hung run's are left to it, however busy
        // the machine.
        std::vector<pid_t> earlier = gpu_tool_detached_pids(machine.tool);
        earlier.pop_back();
        ASSERT_TRUE(wait_until([&] { return process_left(earlier).empty(); }, 20.0))
            << "the helpers of ended runs went on: " << process_left(earlier);

        if (way.signal != 0) {
            kill(run.child.pid, way.signal);
        } else {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
            server.pid = -1;
        }
        ASSERT_TRUE(wait_child(run.child, 20.0)) << "calorix did not end";
        EXPECT_EQ(run.child.result.status, way.status) << run.child.result.err;
        if (way.signal == 0) {
            EXPECT_NE(run.child.result.err.find("X connection to " + server.display_name + " broken"),
                      std::string::npos)
                << run.child.result.err;
        }
        EXPECT_TRUE(wait_until([&] { return process_left(of_the_run).empty(); }, 10.0))
            << "left behind: " << process_left(of_the_run);
        stop_xvfb(server);
    }
}

// An ending signal that arrives while the display is going away ends calorix by that signal, as
// it would without the display's loss, and the loss is still told. Deterministic: calorix is
// stopped while its X server is killed and the signal is sent, so that when it goes on both are
// there, and the signal's handler runs before calorix's next instruction, whichever Xlib call
// then finds the connection broken (the loop's, or the closing one's on the way out).
TEST(ExitPaths, ALostDisplayAfterAnEndingSignalEndsByThatSignal) {
    ToolMachine machine(plain_answers());
    CalorixRun run;
    XvfbServer server;
    CalorixLaunch launch = tool_launch(machine);
    launch.sysfs_root.clear();
    ASSERT_TRUE(start_calorix_on_own_server(run, launch, server));
    const pid_t calorix = run.child.pid;

    ASSERT_EQ(kill(calorix, SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return process_state(calorix) == 'T'; }, 20.0)) << "calorix did not stop";
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
    ASSERT_EQ(kill(calorix, SIGTERM), 0);
    ASSERT_EQ(kill(calorix, SIGCONT), 0);
    ASSERT_TRUE(wait_child(run.child, 20.0)) << "calorix did not end";
    EXPECT_EQ(run.child.result.status, 128 + SIGTERM) << run.child.result.err;
    EXPECT_EQ(run.child.result.err, "X connection to " + server.display_name +
                                        " broken (explicit kill or server shutdown).\n");
    stop_xvfb(server);
}

// The ways out before the window: a SIGTERM while discovery waits for a hung tool ends calorix at
// once (not at the tool's 30 s deadline) and the run with it; without a display, the helper that
// discovery's run left outside its group goes too.
TEST(ExitPaths, WaysOutAtStartUpLeaveNothingOfTheTool) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    struct StartUpCase {
        const char* what;
        bool hangs;   // discovery hangs, and calorix gets SIGTERM while it waits
        int status;
        const char* message;
    };
    const StartUpCase cases[] = {
        {"SIGTERM during discovery", true, 128 + SIGTERM, ""},
        {"no display", false, 1, "no display\n"},
    };
    for (const StartUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        GpuToolAnswers answers = plain_answers();
        answers.hangs = c.hangs;
        answers.detached_seconds = 1000;
        answers.detached_output_closed = true;
        ToolMachine machine(answers);
        RunOptions options;
        options.set_env = {{"PATH", path_with_gpu_tool(machine.tool)}};
        options.unset_env = {"DISPLAY"};
        ChildProcess child;
        start_child(child, with_fixture_as_sys(machine.sysfs.root(), {calorix_binary()}), options);
        ASSERT_GT(child.pid, 0);
        if (c.hangs) {
            ASSERT_TRUE(wait_until([&] { return !gpu_tool_hung_pids(machine.tool).empty(); }, 20.0))
                << "discovery did not hang";
            kill(child.pid, SIGTERM);
        }
        // Discovery's run would last until its deadline, 30 s; the signal must not wait for it.
        ASSERT_TRUE(wait_child(child, 20.0)) << "calorix did not end";
        EXPECT_EQ(child.result.status, c.status);
        EXPECT_EQ(child.result.err, c.message);
        EXPECT_EQ(gpu_tool_calls(machine.tool), std::vector<std::string>{"discovery"});
        const std::vector<pid_t> of_the_run = joined(gpu_tool_hung_pids(machine.tool), gpu_tool_detached_pids(machine.tool));
        ASSERT_FALSE(gpu_tool_detached_pids(machine.tool).empty()) << "discovery's run started no helper";
        EXPECT_TRUE(wait_until([&] { return process_left(of_the_run).empty(); }, 10.0))
            << "left behind: " << process_left(of_the_run);
    }
}

// Started with SIGCHLD ignored and blocked, calorix puts it back to its default and unblocks it,
// so the kernel does not reap the tool's runs behind its back: a run that exits while calorix is
// stopped stays a zombie until calorix goes on and reaps it. A run that lingers is then ended and
// reaped at the next pass, its whole group with it.
TEST(ExitPaths, StartedWithChildSignalIgnoredCalorixReapsItsRunsItself) {
    GpuToolAnswers answers = plain_answers();
    answers.sampling_waits_for_gate = true;
    ToolMachine machine(answers);
    CalorixRun run;
    CalorixLaunch launch = tool_launch(machine);
    // The launcher's SIGCHLD would reach the mount wrapper's shell too; the machine's own /sys
    // serves here.
    launch.sysfs_root.clear();
    launch.child_signal_ignored = true;
    ASSERT_TRUE(start_calorix(run, launch));
    const pid_t calorix = run.child.pid;
    EXPECT_FALSE(in_signal_mask(calorix, "SigIgn", SIGCHLD)) << "SIGCHLD is still ignored";
    // Starting a run blocks every signal for a moment (posix_spawn does, around the child's
    // start); the mask calorix keeps is the one seen between runs.
    EXPECT_TRUE(wait_until([&] { return !in_signal_mask(calorix, "SigBlk", SIGCHLD); }, 5.0))
        << "SIGCHLD is still blocked";
    ASSERT_TRUE(wait_until([&] { return sampling_calls(machine.tool) >= 1; }, 20.0)) << "no sampling run";

    // The run at the gate ends while calorix cannot reap it.
    ASSERT_EQ(kill(calorix, SIGSTOP), 0);
    ASSERT_TRUE(open_gpu_tool_gate(machine.tool));
    const bool zombie = wait_until([&] { return zombie_children(calorix) >= 1; }, 20.0);
    ASSERT_EQ(kill(calorix, SIGCONT), 0);
    EXPECT_TRUE(zombie) << "the run that ended was reaped by the kernel, not by calorix";
    EXPECT_TRUE(wait_until([&] { return zombie_children(calorix) == 0; }, 20.0)) << "calorix did not reap its run";

    answers.linger_seconds = 1000;
    ASSERT_TRUE(set_gpu_tool_answers(machine.tool, answers));
    ASSERT_TRUE(wait_until([&] { return gpu_tool_lingered_pids(machine.tool).size() >= 4; }, 20.0))
        << "no two runs lingered";
    const std::vector<pid_t> lingered = gpu_tool_lingered_pids(machine.tool);
    const std::vector<pid_t> first(lingered.begin(), lingered.begin() + 2);
    EXPECT_TRUE(wait_until([&] { return process_left(first).empty(); }, 20.0))
        << "the lingering run was not ended with its group: " << process_left(first);
    expect_clean_quit(run);
    EXPECT_TRUE(wait_until([&] { return process_left(lingered).empty(); }, 10.0)) << process_left(lingered);
}

// An ending signal ends calorix within a bounded time whatever its X server does: stopped (as a
// frozen server or a stalled ssh link is), the server never answers the frame being drawn or the
// final close, and calorix must still end by the signal within 3 s, its hung run and the helper
// that run started gone with it; with the server answering, the same. In the flat look, whose
// frames only send, and under a theme, whose frames read pixels back and so wait on the server.
TEST(ExitPaths, AnEndingSignalEndsCalorixWhateverItsServerDoes) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    struct Look {
        const char* what;
        std::vector<std::string> args;
    };
    const Look looks[] = {{"the flat look", {}}, {"a theme", {"--theme", "nord"}}};
    for (const bool server_stopped : {true, false}) {
        for (const Look& look : looks) {
            for (const int signal : kEndingSignals) {
                SCOPED_TRACE(std::string(signal_name(signal)) + ", " + look.what +
                             (server_stopped ? ", the X server stopped" : ", the X server answering"));
                GpuToolAnswers answers = plain_answers();
                ToolMachine machine(answers);
                CalorixLaunch launch = tool_launch(machine);
                launch.args.insert(launch.args.end(), look.args.begin(), look.args.end());
                CalorixRun run;
                StoppableServer server;
                ASSERT_TRUE(start_calorix_on_own_server(run, launch, server.server));
                answers.hangs = true;
                answers.detached_seconds = 1000;
                answers.detached_output_closed = true;
                ASSERT_TRUE(set_gpu_tool_answers(machine.tool, answers));
                const std::vector<pid_t> of_the_run = hung_run(machine.tool);
                ASSERT_FALSE(of_the_run.empty());
                if (server_stopped) {
                    ASSERT_TRUE(server.stop()) << "the X server did not stop";
                    // Whatever calorix was doing has come to wait on the server by now, or to idle.
                    ASSERT_TRUE(wait_until_idle(run));
                }

                ASSERT_EQ(kill(run.child.pid, signal), 0);
                ASSERT_TRUE(wait_child(run.child, 3.0)) << "calorix did not end within 3 s";
                EXPECT_EQ(run.child.result.status, by_signal(signal)) << run.child.result.err;
                EXPECT_EQ(run.child.result.err, "");
                EXPECT_TRUE(wait_until([&] { return process_left(of_the_run).empty(); }, 3.0))
                    << "left behind: " << process_left(of_the_run);
            }
        }
    }
}

// On an ending signal's way out the runs end before the display is closed: with the server
// stopped, calorix waits on the close until its bound, and the run still going, with the helper
// it started outside its group, is gone while calorix still waits. Deterministic: the run is held
// at the tool's gate and the next pass is ten seconds away, so calorix waits on nothing but its
// loop when the signal comes.
TEST(ExitPaths, OnAnEndingSignalTheRunsEndBeforeTheDisplayIsClosed) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = plain_answers();
    answers.sampling_waits_for_gate = true;
    answers.detached_seconds = 1000;
    answers.detached_output_closed = true;
    ToolMachine machine(answers);
    CalorixLaunch launch = tool_launch(machine);
    launch.args = {"--interval", "10"};
    CalorixRun run;
    StoppableServer server;
    ASSERT_TRUE(start_calorix_on_own_server(run, launch, server.server));
    // Discovery's helper is ended with its run; the pass's run waits at the gate, its helper running.
    std::vector<pid_t> helpers;
    ASSERT_TRUE(wait_until([&] {
        helpers = gpu_tool_detached_pids(machine.tool);
        return helpers.size() == 2 && running({helpers[0]}) == 0 && running({helpers[1]}) == 1 &&
               sampling_calls(machine.tool) == 1;
    }, 20.0)) << "the pass's run did not start its helper, or discovery's outlived its run";
    ASSERT_TRUE(wait_until_idle(run));
    ASSERT_TRUE(server.stop()) << "the X server did not stop";

    ASSERT_EQ(kill(run.child.pid, SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return running({helpers[1]}) == 0; }, 3.0)) << "the run's helper went on";
    EXPECT_TRUE(still_running(run)) << "calorix ended before the runs' end could be seen: the display was closed first";
    ASSERT_TRUE(wait_child(run.child, 3.0)) << "calorix did not end within 3 s";
    EXPECT_EQ(run.child.result.status, by_signal(SIGTERM)) << run.child.result.err;
    EXPECT_EQ(run.child.result.err, "");
}

// The first ending signal decides how calorix ends; another arriving while the hung run is being
// ended changes nothing. Deterministic: calorix is held with SIGSTOP while SIGTERM and then SIGINT
// are sent, so both are there when it goes on.
TEST(ExitPaths, TheFirstEndingSignalDecidesHowCalorixEnds) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    GpuToolAnswers answers = plain_answers();
    ToolMachine machine(answers);
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, tool_launch(machine)));
    answers.hangs = true;
    answers.detached_seconds = 1000;
    answers.detached_output_closed = true;
    ASSERT_TRUE(set_gpu_tool_answers(machine.tool, answers));
    const std::vector<pid_t> of_the_run = hung_run(machine.tool);
    ASSERT_FALSE(of_the_run.empty());

    const pid_t calorix = run.child.pid;
    ASSERT_EQ(kill(calorix, SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return process_state(calorix) == 'T'; }, 20.0)) << "calorix did not stop";
    ASSERT_EQ(kill(calorix, SIGTERM), 0);
    ASSERT_EQ(kill(calorix, SIGINT), 0);
    ASSERT_EQ(kill(calorix, SIGCONT), 0);
    ASSERT_TRUE(wait_child(run.child, 3.0)) << "calorix did not end within 3 s";
    EXPECT_EQ(run.child.result.status, by_signal(SIGTERM)) << run.child.result.err;
    EXPECT_TRUE(wait_until([&] { return process_left(of_the_run).empty(); }, 3.0))
        << "left behind: " << process_left(of_the_run);
}

// Started with SIGHUP and SIGINT ignored (nohup, a script's background job), calorix leaves them
// ignored: they come and it goes on sampling, and q still ends it with 0.
TEST(ExitPaths, SignalsCalorixWasStartedWithIgnoredStayIgnored) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    ToolMachine machine(plain_answers());
    CalorixLaunch launch = tool_launch(machine);
    launch.ignored_signals = {SIGHUP, SIGINT};
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, launch));
    const pid_t calorix = run.child.pid;
    EXPECT_TRUE(in_signal_mask(calorix, "SigIgn", SIGHUP));
    EXPECT_TRUE(in_signal_mask(calorix, "SigIgn", SIGINT));
    ASSERT_EQ(kill(calorix, SIGHUP), 0);
    ASSERT_EQ(kill(calorix, SIGINT), 0);
    // Two more passes: a signal that was caught would have ended calorix by now.
    const std::size_t before = sampling_calls(machine.tool);
    ASSERT_TRUE(wait_until([&] { return sampling_calls(machine.tool) >= before + 2 || !still_running(run); }, 20.0))
        << "sampling stopped after the signals; stderr: " << child_stderr(run.child);
    ASSERT_TRUE(still_running(run)) << "an ignored signal ended calorix, status " << run.child.result.status;
    expect_clean_quit(run);
}

// A launcher's background job in calorix's own process group (`sh -c 'sleep 0.3 & exec
// calorix'`, as a launcher script does) is calorix's child once the shell has exec'd it, and only
// calorix can reap it: it is gone, not a zombie, soon after it ends, while calorix goes on.
TEST(ToolLeftovers, ALaunchersBackgroundJobInCalorixsOwnGroupIsReaped) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    ToolMachine machine(plain_answers());
    CalorixLaunch launch = tool_launch(machine);
    launch.launcher = {"sh", "-c", "sleep 0.3 & exec \"$@\"", "launcher"};
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, launch));
    const pid_t calorix = run.child.pid;
    // Zombie or not, the sleep stays in the process table until calorix reaps it.
    ASSERT_TRUE(wait_until([&] { return !child_states(calorix).empty() || sampling_calls(machine.tool) >= 4; }, 20.0));
    EXPECT_TRUE(wait_until([&] { return child_states(calorix).empty(); }, 2.0))
        << "the launcher's job was not reaped: " << zombie_children(calorix) << " zombie children";
    EXPECT_EQ(zombie_children(calorix), 0u);
    expect_clean_quit(run);
}

// A job that the wrapper calorix was started from began before `exec calorix` (in a group of its
// own, as a shell's background job or a `setsid helper`) is calorix's child but none of its runs':
// it outlives the self-test's run of the tool and calorix's exit, while the helper that run left
// is ended.
TEST(ToolLeftovers, AJobCalorixWasStartedWithOutlivesTheSelfTest) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    ToolMachine machine(answers_leaving_a_helper());
    TempDir notes("wrapper-job");
    RunOptions options;
    options.set_env = {{"PATH", path_with_gpu_tool(machine.tool)}};
    const std::vector<std::string> wrapped = {"sh", "-c", kWrapperWithAJob, notes.path, calorix_binary(), "--selftest"};
    const RunResult result = run_program(with_fixture_as_sys(machine.sysfs.root(), wrapped), options);
    WrapperJob job(notes.path);
    ASSERT_TRUE(job.started()) << "the wrapper's job did not start, or its sleep did not";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("[GPU] Example GPU 1 40.0C nvidia-smi\n"), std::string::npos) << result.out;
    EXPECT_EQ(gpu_tool_calls(machine.tool), std::vector<std::string>{"discovery"});
    EXPECT_EQ(running({job.child, job.grandchild}), 2u) << "calorix ended the job it was started with";
    const std::vector<pid_t> helpers = gpu_tool_detached_pids(machine.tool);
    ASSERT_EQ(helpers.size(), 1u) << "discovery's run started no helper";
    EXPECT_TRUE(wait_until([&] { return process_left(helpers).empty(); }, 10.0)) << process_left(helpers);
}

// The same job under the window, with a run every quarter second whose helper is ended each time:
// the job's shell outlives the runs; once it is gone (reaped by calorix, its parent) its sleep
// comes back to calorix, a subreaper, and outlives further runs and the quit too. Also when the
// job carries a stale run mark with calorix's pid (the wrapper's pid, which exec hands on to
// calorix), as a job started by a run of an earlier process with that pid would.
TEST(ToolLeftovers, AJobCalorixWasStartedWithOutlivesItsRunsAndTheQuit) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    for (const bool stale_mark : {false, true}) {
    SCOPED_TRACE(stale_mark ? "the job carrying a stale mark with calorix's pid" : "an unmarked job");
    ToolMachine machine(answers_leaving_a_helper());
    TempDir notes("wrapper-job");
    CalorixLaunch launch = tool_launch(machine);
    const std::string wrapper =
        (stale_mark ? std::string("export ") + kGpuToolRunMark + "=$$\n" : std::string()) + kWrapperWithAJob;
    launch.launcher = {"sh", "-c", wrapper, notes.path};
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, launch));
    const pid_t calorix = run.child.pid;
    WrapperJob job(notes.path);
    ASSERT_TRUE(job.started()) << "the wrapper's job did not start, or its sleep did not";
    EXPECT_EQ(parent_of(job.child), calorix) << "calorix did not inherit the wrapper's job";

    ASSERT_TRUE(wait_until([&] { return sampling_calls(machine.tool) >= 4; }, 60.0)) << "no four sampling runs";
    EXPECT_EQ(running({job.child, job.grandchild}), 2u) << "calorix's runs ended the job it was started with";

    kill(job.child, SIGKILL);
    EXPECT_TRUE(wait_until([&] { return parent_of(job.grandchild) == calorix && process_left({job.child}).empty(); },
                           20.0))
        << "the job's sleep did not come back to calorix, or its shell was not reaped: " << process_left({job.child});
    const std::size_t runs_before = sampling_calls(machine.tool);
    ASSERT_TRUE(wait_until([&] { return sampling_calls(machine.tool) >= runs_before + 4; }, 60.0))
        << "no four more sampling runs";
    EXPECT_EQ(running({job.grandchild}), 1u) << "calorix's runs ended a process of the job that came back to it";

    std::vector<pid_t> helpers = gpu_tool_detached_pids(machine.tool);
    ASSERT_GE(helpers.size(), 8u) << "the runs started no helpers";
    helpers.resize(helpers.size() - 2);   // the latest runs' may still be going
    EXPECT_TRUE(wait_until([&] { return running(helpers) == 0; }, 10.0)) << "the helpers of ended runs went on";
    expect_clean_quit(run);
    EXPECT_EQ(running({job.grandchild}), 1u) << "calorix's exit ended a process of the job it was started with";
    const std::vector<pid_t> all_helpers = gpu_tool_detached_pids(machine.tool);
    EXPECT_TRUE(wait_until([&] { return process_left(all_helpers).empty(); }, 10.0)) << process_left(all_helpers);
    }
}

// Where /proc cannot be read (an empty tmpfs over it, as some sandboxes mount), calorix cannot tell
// what a run left from what it was handed; with a tool that leaves a helper of 1000 s on every run,
// every quarter second, the helpers must still not pile up: never more than two running, none
// once calorix has quit, and calorix says why once on standard error. Also with a tool that
// lingers after its answer, so that every run, the last at the quit included, is killed while its
// tool is alive and its helper comes back to calorix only after that.
TEST(ToolLeftovers, WithoutProcHelpersNeitherPileUpNorOutliveCalorix) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime cannot end a program without /proc (its leak check "
                    "fails at every exit, even with leak detection off)";
#endif
    for (const bool lingers : {false, true}) {
    SCOPED_TRACE(lingers ? "a tool lingering after its answer" : "a tool exiting after its answer");
    ToolMachine machine(answers_leaving_a_helper());
    CalorixLaunch launch = tool_launch(machine);
    launch.launcher = {"sh", "-c", "mount -t tmpfs none /proc && exec \"$@\"", "launcher"};
    CalorixRun run;
    ASSERT_TRUE(start_calorix(run, launch));
    if (lingers) {
        // From the window on: discovery waits for its run to exit.
        GpuToolAnswers answers = answers_leaving_a_helper();
        answers.linger_seconds = 1000;
        answers.linger_output_closed = true;
        ASSERT_TRUE(set_gpu_tool_answers(machine.tool, answers));
    }
    std::size_t most_helpers = 0;
    const double until = monotonic_seconds() + 3.0;
    wait_until([&] {
        most_helpers = std::max(most_helpers, running(gpu_tool_detached_pids(machine.tool)));
        return monotonic_seconds() >= until;
    }, 10.0);
    const std::vector<pid_t> helpers = gpu_tool_detached_pids(machine.tool);
    ASSERT_GE(sampling_calls(machine.tool), 2u) << "the runs did not go on";
    EXPECT_LE(most_helpers, 2u) << "helpers piled up";
    ASSERT_TRUE(still_running(run)) << "calorix ended early: " << run.child.result.err;
    ASSERT_TRUE(press_quit_key(run));
    ASSERT_TRUE(wait_child(run.child, 30.0)) << "q did not end calorix";
    EXPECT_EQ(run.child.result.status, 0);
    EXPECT_EQ(run.child.result.err, kGpuToolBlindNotice);
    const std::vector<pid_t> all_helpers = gpu_tool_detached_pids(machine.tool);
    EXPECT_TRUE(wait_until([&] { return process_left(all_helpers).empty(); }, 10.0)) << process_left(all_helpers);
    }
}

}  // namespace calorix
