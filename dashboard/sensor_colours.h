// The colours the frame and the graphs give the sensors: one per sensor by its list index, on its
// card, in the legends and in every graph, and the alert colour that no theme changes.
#pragma once

#include "toolkit/paint/rgb.h"

#include <array>
#include <cstddef>

namespace calorix {

inline constexpr std::array<Rgb, 8> sensor_palette = {{
    {255, 105, 180}, {80, 200, 255}, {120, 255, 140}, {255, 200, 80},
    {180, 140, 255}, {255, 120, 90}, {90, 255, 220}, {255, 255, 140},
}};
// The threshold line, a card value at or above the threshold, the overlay's limit label.
inline constexpr Rgb kAlertColour{230, 60, 50};

// Sensor i's colour everywhere: its palette entry by list index.
inline Rgb sensor_colour(std::size_t index) { return sensor_palette[index % sensor_palette.size()]; }

}  // namespace calorix
