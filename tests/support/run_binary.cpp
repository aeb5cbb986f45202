/*
 * Runs a command in a forked child and collects its two output streams and its status under a
 * deadline. The child side applies the requested descriptors, signals and environment and then
 * replaces itself with the program, so the caller's process is left unchanged. The parent side
 * reads both pipes until they close or time runs out, then reaps the child. The rest builds a
 * command that sees another directory as /sys, and uses the runner to find out whether this
 * machine allows that.
 */
#include "tests/support/run_binary.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace calorix {

namespace {
// Uses the monotonic clock, so setting the system time neither shortens nor extends a deadline.
double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
}  // namespace

std::string calorix_binary() { return CALORIX_BINARY; }

void exec_with_options(const std::vector<std::string>& argv, const RunOptions& options) {
    if (options.open_descriptors_below > 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // Leaves 64 numbers above the filled range for the program's own files: filling below 1100
        // asks for a limit of 1164. If that cannot be granted the child exits with 126, apart from
        // the 127 of a failed exec.
        const auto wanted = static_cast<rlim_t>(options.open_descriptors_below) + 64;
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        const int null_fd = open("/dev/null", O_RDONLY);
        // Also over descriptors of this process that would close on exec, so none is left free.
        for (int fd = 3; fd < options.open_descriptors_below; ++fd) {
            if (fd != null_fd && dup2(null_fd, fd) < 0) _exit(126);
        }
    }
    // Ignored signals and the signal mask survive exec, so whatever the parent had would otherwise
    // reach the program.
    for (const int ending : {SIGTERM, SIGINT, SIGHUP}) {
        signal(ending, SIG_DFL);
        sigset_t unblocked;
        sigemptyset(&unblocked);
        sigaddset(&unblocked, ending);
        sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    }
    // Comes after the reset above, which would otherwise undo it for SIGHUP and the other two.
    for (const int ignored : options.ignored_signals) signal(ignored, SIG_IGN);
    if (options.child_signal_ignored) {
        signal(SIGCHLD, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGCHLD);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
    // Removal comes before setting, so a name in both lists ends up set.
    for (const auto& name : options.unset_env) unsetenv(name.c_str());
    for (const auto& [name, value] : options.set_env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int out_pipe[2];
    int err_pipe[2];
    if (argv.empty() || pipe(out_pipe) != 0) return result;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        exec_with_options(argv, options);
    }
    // The parent must drop its write ends. While it held them the pipes would never report their
    // end, and the loop below would run until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }
    double deadline = now_seconds() + options.timeout_seconds;
    // Both pipes are watched together, since a child blocked on a full error pipe would never
    // finish the output being waited for.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        int wait_ms = static_cast<int>((deadline - now_seconds()) * 1000);
        if (wait_ms <= 0) {
            result.timed_out = true;
            break;
        }
        int ready = poll(fds, 2, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is handled like data: read then returns what is left, and finally 0, which
            // closes this side. poll ignores the -1 stored after that.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    if (result.timed_out) kill(pid, SIGKILL);
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    // Reaps the child after a timeout too, and tries again when a signal interrupts the wait, so
    // status is filled in. A child killed at the deadline gives 128 + 9 = 137.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.status = 128 + WTERMSIG(status);
    }
    return result;
}

std::vector<std::string> with_fixture_as_sys(const std::string& fixture_root, const std::vector<std::string>& argv) {
    // sh takes the first word after the script as $0 and the rest as $@, so paths with spaces need
    // no quoting. The shell's exec lets the program take over its process instead of running as a
    // child of it.
    std::vector<std::string> command = {"unshare", "-m", "sh", "-c", "mount --bind \"$0\" /sys && exec \"$@\"",
                                        fixture_root};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

bool can_use_mount_namespace(std::string& why) {
    // Mounts /sys over itself and runs true, which exercises the same steps as a real run without
    // needing a fixture. A missing unshare also ends here, as status 127.
    RunResult probe = run_program(with_fixture_as_sys("/sys", {"true"}), {{}, {}, 10.0});
    if (probe.status == 0) return true;
    why = "cannot bind-mount a fixture over /sys in a private mount namespace (needs root or user namespaces): " +
          probe.err;
    return false;
}

}  // namespace calorix
