// How a sensor's reading is shown on its card and in the legends: as a current reading, or, when
// the latest pass could not read the sensor, as the last reading it kept, muted and marked, until
// a read succeeds again.
#pragma once

#include "sensors/sensor.h"
#include "toolkit/paint/rgb.h"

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

}  // namespace calorix
