// The sensor record every part of calorix reads, and its categories.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace calorix {

enum class SensorCategory { GPU, CPU, Motherboard, Other };

// "GPU", "CPU", "Motherboard", "Other".
std::string_view category_text(SensorCategory category);
// 0, 10, 20, 30: the base of the list order.
int category_sort_base(SensorCategory category);

// The longest history a sensor keeps; the oldest readings go first.
inline constexpr std::size_t kHistoryLength = 240;
// The value of a record that was never given a reading.
inline constexpr double kNoReading = -999.0;

struct Sensor {
    std::string name;
    SensorCategory category = SensorCategory::Other;
    std::string path;                 // sysfs file of the reading; empty for GPU-tool sensors
    bool from_nvidia_smi = false;
    double value = kNoReading;        // degrees Celsius
    std::deque<double> history;       // oldest first, at most kHistoryLength
    int gpu_line = -1;                // GPU-tool sensors: which line of the tool's output is theirs
    // The reading shown is not a current one: the latest pass's read of this sensor failed, or
    // (GPU-tool sensors) no run has delivered a reading for too long (sampling.h). `value` and
    // `history` are from earlier passes. Cleared by the next good read.
    bool read_failed = false;
    // GPU-tool sensors: when their latest reading arrived, discovery's first one included; the
    // clock's zero while none has.
    std::chrono::steady_clock::time_point reading_arrived{};
};

}  // namespace calorix
