// calorix's exit statuses, and the start-up result that carries one.
#pragma once

#include "toolkit/paint/run_end.h"

#include <optional>

namespace calorix {

inline constexpr int kExitDone = 0;        // a normal quit, or the text asked for (help, version, theme listing)
inline constexpr int kExitFailed = 1;      // no X display, or a self-test that found no sensor
inline constexpr int kExitBadOption = 2;   // an option the run cannot go on with

// The exit status when the run ends here (its messages already written), nothing when it goes on.
using RunEnd = std::optional<int>;

// The exit status a toolkit pass ends the run with.
constexpr int exit_status(PassEnd end) { return end == PassEnd::Answered ? kExitDone : kExitBadOption; }

}  // namespace calorix
