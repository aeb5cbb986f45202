// Cutting a text to a width: the rule every cut text in the window follows (the open lists, the
// legends), kept apart from any font so it is the same for every way of measuring.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace calorix {

// What stands in for the end of a cut text.
inline constexpr std::string_view kEllipsis = "...";

// The length of the longest start of `text` at most `room` pixels wide by `width`, blanks at its
// end dropped (so the dots follow a letter); 0 when nothing fits. Widths must grow with the length.
std::size_t fitting_start(std::string_view text, int room, const std::function<int(std::string_view)>& width);

}  // namespace calorix
