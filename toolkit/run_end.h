// How a start-up pass says the run ends here: the toolkit's option passes and the application's
// own option walk all give this, so start-up chains them the same way.
#pragma once

#include <optional>

namespace calorix {

// The exit status when the run ends here (the pass has already written its messages), nothing
// when the run goes on to the next pass.
using RunEnd = std::optional<int>;
inline constexpr int kExitDone = 0;         // asked for text (help, version, theme listing) and got it
inline constexpr int kExitBadOption = 2;    // an option the run cannot go on with

}  // namespace calorix
