// Turning a fuzzer's bytes into decisions, and stopping loudly when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace calorix {

// Reads the input front to back; once it runs dry every read gives 0, so every input decodes.
struct ByteReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    bool empty() const { return pos >= size; }
    std::uint8_t u8() { return pos < size ? data[pos++] : 0; }
    std::uint16_t u16() {
        std::uint16_t high = u8();
        return static_cast<std::uint16_t>(high << 8 | u8());
    }
    // A value in [lo, hi], both included.
    int range(int lo, int hi) {
        unsigned span = static_cast<unsigned>(hi - lo) + 1;
        unsigned raw = span > 256 ? u16() : u8();
        return lo + static_cast<int>(raw % span);
    }
    bool flag() { return (u8() & 1) != 0; }
};

// An invariant of the code under test does not hold: say which, and crash so libFuzzer keeps the
// input as an artifact.
[[noreturn]] inline void invariant_failed(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant violated: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                             \
    do {                                                                  \
        if (!(condition)) invariant_failed(__FILE__, __LINE__, #condition); \
    } while (0)

}  // namespace calorix
