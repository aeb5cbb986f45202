// The --selftest run: what discovery found and which settings the command line gave, as text.
#pragma once

#include "app/options.h"
#include "sensors/sensor.h"

#include <cstdio>
#include <vector>

namespace calorix {

// Prints the self-test report of the discovered sensors and the settings; gives the exit status:
// kExitFailed with no sensors, else kExitDone.
int print_selftest_report(std::FILE* out, const AppSettings& settings, const std::vector<Sensor>& sensors);

}  // namespace calorix
