// A fuzz target's own temporary directory, removed when the fuzzing process ends, however it
// ends: at the end of the run, on a crash or a time-out that libFuzzer reports (it leaves with
// _Exit, past every exit handler), or killed. A helper process forked at start-up holds the read
// end of a pipe whose write end only the fuzzer holds; once the fuzzer is gone the read sees the
// end of the pipe and the helper removes the directory.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace calorix {

// Makes $TMPDIR/calorix-fuzz-TAG-XXXXXX (/tmp without TMPDIR); aborts when it cannot.
inline std::string make_fuzz_temp_dir(const char* tag) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/calorix-fuzz-" + tag + "-XXXXXX";
    if (!mkdtemp(path.data())) std::abort();
    int fds[2];
    // Close-on-exec: a program the code under test starts must not keep the helper waiting.
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        // Ctrl-C reaches the whole process group; the fuzzer ends, the helper still cleans up.
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        close(fds[1]);
        char byte = 0;
        while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::error_code error;
        std::filesystem::remove_all(path, error);
        _exit(0);
    }
    close(fds[0]);   // the write end stays open, unwritten, for as long as the fuzzer runs
    return path;
}

}  // namespace calorix
