/*
 * Writes the self-test's text report: the settings, one line per sensor, then which of three
 * categories occur. It prints the values the sensors already hold and takes no readings, so they
 * must be filled beforehand. An empty sensor list gives the failed status, though the report is
 * still written.
 */
#include "app/selftest.h"

namespace calorix {

int print_selftest_report(std::FILE* out, const AppSettings& settings, const std::vector<Sensor>& sensors) {
    std::fprintf(out, "sensors=%zu interval=%.2f graph=%d layout=%s\n", sensors.size(), settings.interval,
                 static_cast<int>(settings.graph_mode), layout_keyword(settings.layout));
    bool has_gpu = false;
    bool has_cpu = false;
    bool has_motherboard = false;
    for (const Sensor& sensor : sensors) {
        const std::string_view category = category_text(sensor.category);
        // A string_view need not end in a null character, so its length goes in as the precision,
        // which printf expects as an int.
        std::fprintf(out, "[%.*s] %s %.1fC %s\n", static_cast<int>(category.size()), category.data(),
                     sensor.name.c_str(), sensor.value, sensor.from_nvidia_smi ? "nvidia-smi" : sensor.path.c_str());
        has_gpu = has_gpu || sensor.category == SensorCategory::GPU;
        has_cpu = has_cpu || sensor.category == SensorCategory::CPU;
        has_motherboard = has_motherboard || sensor.category == SensorCategory::Motherboard;
    }
    std::fprintf(out, "categories gpu=%d cpu=%d motherboard=%d\n", has_gpu ? 1 : 0, has_cpu ? 1 : 0,
                 has_motherboard ? 1 : 0);
    return sensors.empty() ? kExitFailed : kExitDone;
}

}  // namespace calorix
