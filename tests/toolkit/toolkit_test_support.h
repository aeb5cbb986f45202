// Helpers for the toolkit core's tests: connections of their own (the caches are keyed by
// connection) and a child process for what is read once per process.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace calorix {

// A new connection to the test server, so the caches meet it for the first time. It stays open
// for the whole run, so no later connection of the run comes back at its address.
inline Display* fresh_connection() {
    static auto* connections = new std::vector<Display*>;
    Display* display = XOpenDisplay(test_xvfb().display_name.c_str());
    if (display) connections->push_back(display);
    return display;
}

// Makes `value` the render mode, as the command line would.
inline void use_mode(const char* value) {
    // A refused value has its "error: ..." line on stderr.
    ASSERT_EQ(parse_render_mode_options({"calorix", "--render-mode", value}).end, std::nullopt);
}

// Number of requests `action` sends on `display`.
inline unsigned long requests_sent(Display* display, const std::function<void()>& action) {
    unsigned long before = XNextRequest(display);
    action();
    return XNextRequest(display) - before;
}

struct ChildResult {
    bool returned = false;   // the body returned (rather than the process ending inside it)
    std::string report;      // what the body gave back: empty when all its checks held
    int status = 0;          // raw wait status
};

// Runs `body` in a forked child and gives its report back. The child ends with _exit, so the
// parent's buffers, handlers and leak checks are not run twice. Its standard error is quiet.
inline ChildResult run_in_child(const std::function<std::string()>& body) {
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.report = "pipe failed";
        return result;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        result.report = "fork failed";
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, 2);
        std::string report = "\x01" + body();   // the marker byte says the body returned
        ssize_t written = write(fds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, &result.status, 0);
    if (!text.empty() && text[0] == '\x01') {
        result.returned = true;
        result.report = text.substr(1);
    } else {
        result.report = "child ended inside the body, wait status " + std::to_string(result.status);
    }
    return result;
}

// Runs `body` in a child whose QUORVEL_NO_CACHE is `value` (nullptr: unset) and whose cache
// switch has not been read yet, as in a program just started.
inline std::string with_no_cache(const char* value, const std::function<std::string()>& body) {
    return run_in_child([&] {
               if (value) {
                   setenv("QUORVEL_NO_CACHE", value, 1);
               } else {
                   unsetenv("QUORVEL_NO_CACHE");
               }
               reset_toolkit_state_for_tests();
               return body();
           })
        .report;
}

// Skips a test of cache hits when the run itself has QUORVEL_NO_CACHE set.
#define SKIP_WHEN_CACHING_OFF()                                                 \
    do {                                                                        \
        if (caching_disabled()) GTEST_SKIP() << "QUORVEL_NO_CACHE is set for this run"; \
    } while (0)

}  // namespace calorix
