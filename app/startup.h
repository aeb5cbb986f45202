// The order in which the command line is handed out: render-mode options, theme options, then
// calorix's own. Callable without ending the process: main does the exiting.
#pragma once

#include "app/options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace calorix {

// Runs the three passes over `args` (program name first) into `settings`, which it first resets
// to the defaults. Gives the exit status when start-up ends the run here (messages on `out` and
// `err`), nothing when discovery and the rest follow. Sets the process-wide render mode, current
// theme and rounded style; safe to call again with any arguments.
RunEnd run_startup_passes(const std::vector<std::string>& args, AppSettings& settings, std::FILE* out = stdout,
                          std::FILE* err = stderr);

// The whole program: start-up passes, discovery, self-test or the window. Gives the exit status.
int run_calorix(int argc, char** argv);

}  // namespace calorix
