// The windowed run: the display, the window, the first frame and the event loop until quit.
#pragma once

#include "app/options.h"
#include "sensors/sensor.h"

#include <vector>

inline constexpr const char* kWindowTitle = "Calorix - GPU / CPU / Motherboard";
inline constexpr int kWindowX = 60;
inline constexpr int kWindowY = 60;
inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 760;

// Gives the exit status: 1 without a display, 0 after a normal quit.
int run_window(AppSettings& settings, std::vector<Sensor>& sensors);
