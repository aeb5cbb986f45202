// parse_gpu_tool_line over arbitrary text: the whole input as one line, and each of its
// newline-separated pieces with the newline kept, as the discovery query delivers them.
// The name is everything before the last comma and the temperature follows atof rules.

#include "sensors/discovery.h"
#include "tests/fuzz/fuzz_input.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool same_number(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

struct Expected {
    bool ok = false;
    std::string name;
    double value = 0.0;
};

Expected expected_parse(const std::string& line) {
    Expected e;
    std::size_t comma = line.rfind(',');
    if (comma == std::string::npos) return e;
    e.ok = true;
    e.name = line.substr(0, comma);
    e.value = std::atof(line.c_str() + comma + 1);
    return e;
}

void check_line(const std::string& line) {
    std::string name = "untouched";
    double value = -1.5;
    const bool ok = parse_gpu_tool_line(line, name, value);
    const Expected whole = expected_parse(line);
    if (line.find('\0') != std::string::npos) {
        // Code that treats the line as a C string sees only the part before the first NUL.
        const Expected c_string = expected_parse(line.substr(0, line.find('\0')));
        const bool matches_whole = ok == whole.ok && (!ok || (name == whole.name && same_number(value, whole.value)));
        const bool matches_c = ok == c_string.ok && (!ok || (name == c_string.name && same_number(value, c_string.value)));
        FUZZ_CHECK(matches_whole || matches_c);
        return;
    }
    FUZZ_CHECK(ok == whole.ok);
    if (ok) {
        FUZZ_CHECK(name == whole.name);
        FUZZ_CHECK(same_number(value, whole.value));
    }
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
