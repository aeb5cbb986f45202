// Running a program as a user would: its arguments, its environment, its output and status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace calorix {

struct RunResult {
    int status = -1;          // exit status, or 128 + signal number when killed by a signal
    std::string out;          // everything written to standard output
    std::string err;          // everything written to standard error
    bool timed_out = false;   // killed after the deadline
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> set_env;   // set in the child
    std::vector<std::string> unset_env;                         // removed in the child
    double timeout_seconds = 20.0;
    // When not 0: the program starts with every descriptor from 3 up to this number (exclusive)
    // open on /dev/null, its descriptor limit raised to fit, as when started by a program that
    // leaks descriptors. Whatever the program opens then gets a number past them.
    int open_descriptors_below = 0;
    // The program starts with SIGCHLD ignored and blocked, as a parent may leave it.
    bool child_signal_ignored = false;
    // The program starts with these signals ignored (as nohup leaves SIGHUP). Every other signal
    // that ends a program (SIGTERM, SIGINT, SIGHUP) is at its default and unblocked, whatever the
    // test process inherited (a suite run under nohup, or as a script's background job).
    std::vector<int> ignored_signals = {};
};

// Path of the built calorix binary.
std::string calorix_binary();

// In a freshly forked child: applies the environment changes of `options` and executes argv
// (looked up on PATH); exits with status 127 when that fails.
[[noreturn]] void exec_with_options(const std::vector<std::string>& argv, const RunOptions& options);

// Runs argv (argv[0] is the program path, or a name looked up on PATH) with standard input from
// /dev/null, waits for it and collects its output.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// The command line that runs `argv` with `fixture_root` bind-mounted as /sys in a private mount
// namespace (unshare -m).
std::vector<std::string> with_fixture_as_sys(const std::string& fixture_root, const std::vector<std::string>& argv);
// Whether this process may make private mount namespaces (root, or user namespaces allowed);
// `why` tells the reason when not.
bool can_use_mount_namespace(std::string& why);

}  // namespace calorix
