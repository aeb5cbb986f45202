// parse_gpu_tool_line over arbitrary text: the whole input as one line, and each of its
// newline-separated pieces with the newline kept, as the discovery query delivers them.
// The name is everything before the last comma, the temperature the number after it, none when
// that column holds no number; checked against the plain oracle of gpu_oracle.h.

#include "sensors/discovery.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/gpu_oracle.h"

#include <optional>
#include <string>

using namespace calorix;

namespace {

void check_line(const std::string& line) {
    std::string name = "untouched";
    std::optional<double> value = -1.5;
    const bool gpu = parse_gpu_tool_line(line, name, value);
    const gpu_oracle::GpuLine want = gpu_oracle::gpu_line(line);
    FUZZ_CHECK(gpu == want.gpu);
    if (!gpu) {
        FUZZ_CHECK(name == "untouched");
        return;
    }
    FUZZ_CHECK(name == want.name);
    FUZZ_CHECK(gpu_oracle::matches(want.temperature, value));
    // The same column read on its own gives the same.
    FUZZ_CHECK(parse_gpu_temperature(line.substr(0, line.find('\0')).substr(name.size() + 1)) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_line(input);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        end = end == std::string::npos ? input.size() : end + 1;
        check_line(input.substr(start, end - start));
        start = end;
    }
    return 0;
}
