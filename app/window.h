// The windowed run: the display, the window, the first frame and the event loop until quit.
#pragma once

#include "app/options.h"
#include "dashboard/window_geometry.h"
#include "sensors/sensor.h"

#include <vector>

namespace calorix {

inline constexpr const char* kWindowTitle = "Calorix - GPU / CPU / Motherboard";

// Gives the exit status: kExitFailed without a display, kExitDone after a normal quit.
int run_window(AppSettings& settings, std::vector<Sensor>& sensors);

}  // namespace calorix
