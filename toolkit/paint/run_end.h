// How a toolkit start-up pass ends the run: the render-mode and theme passes give this, and the
// application turns it into its own exit status.
#pragma once

#include <optional>

namespace calorix {

enum class PassEnd {
    Answered,    // asked for text (the theme listing) and printed it
    BadOption,   // an option the run cannot go on with; its message is written
};

// The pass's end when the run ends there, nothing when the run goes on to the next pass.
using PassResult = std::optional<PassEnd>;

}  // namespace calorix
