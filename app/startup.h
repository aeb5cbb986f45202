// The order in which the command line is handed out: render-mode options, theme options, then
// calorix's own. Callable without ending the process: main does the exiting.
#pragma once

#include "app/options.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Runs the three passes over `args` (program name first) into `settings`. Gives the exit status
// when start-up ends the run here, nothing when discovery and the rest follow.
std::optional<int> run_startup_passes(const std::vector<std::string>& args, AppSettings& settings,
                                      std::FILE* out = stdout, std::FILE* err = stderr);

// The whole program: start-up passes, discovery, self-test or the window. Gives the exit status.
int run_calorix(int argc, char** argv);
