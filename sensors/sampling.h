// One reading of every sensor per call, appended to each history.
#pragma once

#include "sensors/sensor.h"

#include <vector>

// Re-reads each sensor in place; a sensor that cannot be read keeps its value and history.
void sample_sensors(std::vector<Sensor>& sensors);
