// How a sensor's reading is shown on its card and in the legends: as a current reading, or, when
// the latest pass could not read the sensor, as the last reading it kept, muted and marked, until
// a read succeeds again.
#pragma once

#include "sensors/sensor.h"
#include "toolkit/paint/rgb.h"

#include <cstdio>
#include <cstddef>

namespace calorix {

// Follows the reading of a sensor whose latest read failed.
inline constexpr const char* kNotCurrentMark = " ?";

struct ReadingLook {
    Rgb colour;
    const char* mark;   // after the reading; empty for a current one
};

// `current` for a current reading, else the muted colour and kNotCurrentMark.
inline ReadingLook reading_look(const Sensor& sensor, Rgb current, Rgb muted) {
    if (sensor.read_failed) return {muted, kNotCurrentMark};
    return {current, ""};
}

// Readings beyond these are a faulty chip's, not a temperature (2147483647 millidegrees would read
// "2147483.6"): they read as out of range, in a text no wider than a real reading's.
inline constexpr double kHighestReading = 999.9;
inline constexpr double kLowestReading = -99.9;

// The reading as the card and the legends show it, into `buffer`: "%.1f" then `unit` (" C" or
// "C") and the look's mark; ">999" or "<-99" and the unit beyond the readings above. The
// snprintf result.
inline int format_reading(char* buffer, std::size_t size, double value, const char* unit, const char* mark) {
    if (value > kHighestReading) return std::snprintf(buffer, size, ">999%s%s", unit, mark);
    if (value < kLowestReading) return std::snprintf(buffer, size, "<-99%s%s", unit, mark);
    return std::snprintf(buffer, size, "%.1f%s%s", value, unit, mark);
}

}  // namespace calorix
