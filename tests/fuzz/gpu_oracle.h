// What the GPU tool's lines must give, worked out plainly and apart from the program's parser:
// the temperature column character by character, lines and pieces byte by byte.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace calorix {

namespace gpu_oracle {

// What a temperature column must give. `known` false: a form the oracle leaves open (an exponent,
// a hexadecimal number, many digits), where only "no reading or a finite one" is required.
struct Column {
    bool known = true;
    std::optional<double> value;   // when known: the reading, or none
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading blanks, an optional sign, then digits with at most one point among them; what follows
// the number is ignored; a NUL byte ends the text. No digit there: no reading ("[N/A]", "N/A",
// "nan", "inf", nothing at all).
inline Column column(const std::string& text) {
    const std::string c = text.substr(0, text.find('\0'));
    std::size_t i = 0;
    while (i < c.size() && is_blank(c[i])) ++i;
    bool negative = false;
    if (i < c.size() && (c[i] == '+' || c[i] == '-')) negative = c[i++] == '-';
    const bool starts_with_digit =
        i < c.size() && (is_digit(c[i]) || (c[i] == '.' && i + 1 < c.size() && is_digit(c[i + 1])));
    if (!starts_with_digit) return {true, std::nullopt};
    if (c[i] == '0' && i + 1 < c.size() && (c[i + 1] == 'x' || c[i + 1] == 'X')) return {false, std::nullopt};
    double whole = 0.0;
    double fraction_scale = 1.0;
    bool in_fraction = false;
    int digits = 0;
    for (; i < c.size(); ++i) {
        if (c[i] == '.' && !in_fraction) {
            in_fraction = true;
            continue;
        }
        if (!is_digit(c[i])) break;
        if (whole > 0.0 || c[i] != '0') ++digits;
        whole = whole * 10.0 + (c[i] - '0');
        if (in_fraction) fraction_scale *= 10.0;
    }
    const bool exponent = i < c.size() && (c[i] == 'e' || c[i] == 'E');
    if (exponent || digits > 15) return {false, std::nullopt};
    const double value = whole / fraction_scale;
    return {true, negative ? -value : value};
}

// Whether `got` is what `want` requires; readings within a rounding of the exact decimal.
inline bool matches(const Column& want, const std::optional<double>& got) {
    if (!want.known) return !got || std::isfinite(*got);
    if (want.value.has_value() != got.has_value()) return false;
    if (!got) return true;
    return std::fabs(*got - *want.value) <= 1e-9 * std::fmax(1.0, std::fabs(*want.value));
}

// A "name, temperature" line: the name before the last comma of the line up to a NUL byte.
struct GpuLine {
    bool gpu = false;   // it has a comma
    std::string name;
    Column temperature;
};

inline GpuLine gpu_line(const std::string& line) {
    const std::string c = line.substr(0, line.find('\0'));
    GpuLine parsed;
    std::size_t comma = std::string::npos;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] == ',') comma = i;
    }
    if (comma == std::string::npos) return parsed;
    parsed.gpu = true;
    parsed.name = c.substr(0, comma);
    parsed.temperature = column(c.substr(comma + 1));
    return parsed;
}

// The lines of a complete output, without their line feeds, each at most `longest` bytes (a
// longer line goes on in the next piece); a last line without a line feed counts.
inline std::vector<std::string> pieces(const std::string& output, std::size_t longest) {
    std::vector<std::string> found;
    std::string current;
    bool open = false;
    for (const char byte : output) {
        // A full piece ends before the next byte, a line feed included (which then ends an
        // empty piece of its own), as a reader with a buffer of `longest` + 1 bytes takes them.
        if (current.size() == longest) {
            found.push_back(current);
            current.clear();
            open = false;
        }
        if (byte == '\n') {
            found.push_back(current);
            current.clear();
            open = false;
            continue;
        }
        current += byte;
        open = true;
    }
    if (open) found.push_back(current);
    return found;
}

}  // namespace gpu_oracle

}  // namespace calorix
