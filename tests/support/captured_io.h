// Test helpers: capturing what a FILE* receives, and setting the environment for one scope.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace calorix {

// Everything written to `file`, for comparing the program's texts exactly.
struct CapturedStream {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* file = open_memstream(&buffer, &length);

    CapturedStream() = default;
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    ~CapturedStream() {
        if (file) std::fclose(file);
        std::free(buffer);
    }
    std::string text() {
        std::fflush(file);
        return std::string(buffer, length);
    }
};

// Sets (nullptr: unsets) an environment variable until the end of the scope, then restores it.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> saved;

    ScopedEnv(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(variable)) saved = old;
        set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(saved ? saved->c_str() : nullptr); }
    void set(const char* value) {
        if (value) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

}  // namespace calorix
